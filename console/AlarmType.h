#pragma once

#include <QAbstractItemView>
#include <QDialog>

namespace Ui {
class TfrmAlarmType;
}
class QTableWidgetItem;

// The alarm types: rename each and give it the wave file the computer loops for it; play it.
// Rows are neither added nor deleted. A changed cell is stored as soon as it is left.
class TfrmAlarmType : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAlarmType(QWidget* owner = nullptr);
    ~TfrmAlarmType() override;

    Ui::TfrmAlarmType* ui;
    QAbstractItemView::EditTriggers ViewOptions; // the grid as it showed first
    bool EditMode = false;

    void FormCreate();
    void FormShow();
    void FormClose();
    void btnEditClick();
    void btnPlayClick();
    // Fills the grid from the table; false (and a message) when it cannot be read.
    bool LoadRows();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void cellChanged(QTableWidgetItem* item);
    void warn(const QString& key, const QString& detail = QString());
    // A refused cell is told once the grid's editor is closed (never from inside its commit,
    // where a message box would take the focus from the editor and commit it again).
    void refuse(const QString& key, const QString& detail);
    void tellRefusal();
    QString m_refusedKey;
    QString m_refusedDetail;
    bool m_filling = false;
    bool m_shownOnce = false;
};

extern TfrmAlarmType* frmAlarmType;
