#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;

namespace Ui {
class TfrmExportParameter;
}

// Edits [Export]: which fields an export line has and in which order, their separators, the
// card-number width, the folder and the controller filter, with a live sample line.
class TfrmExportParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportParameter(QWidget* owner = nullptr);
    ~TfrmExportParameter() override;

    Ui::TfrmExportParameter* ui;

    QString OrderText;   // the order being edited
    uint8_t Loading = 0; // 1 while the controls are being filled

    void FormShow();
    void btnOkClick();
    void btnExportClick();
    void btnEditStatusClick();
    // Recomputes OrderText from the ticks and positions; false when a position is not a number.
    bool BuildExportOrder();
    void ShowExportSample();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    // The eight fields in the order of their digits 1 to 8.
    QList<QCheckBox*> m_ticks;
    QList<QComboBox*> m_positions;
};

extern TfrmExportParameter* frmExportParameter;
