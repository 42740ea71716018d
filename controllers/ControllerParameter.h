#pragma once

#include "controllers/ParameterSet.h"
#include "controllers/ProgrammingForm.h"

#include <QDialog>

#include <cstdint>

class EngineLink;

namespace Ui {
class TfrmControllerParameter;
}
class QComboBox;
class QLineEdit;

// The controller parameter register: the controllers on the left, the selected controller's
// parameter set on four pages, Edit, Download, Upload and Close. Every change of a list, check
// box or box is checked and written back at once; nothing is stored half.
class TfrmControllerParameter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmControllerParameter(QWidget* owner = nullptr);
    ~TfrmControllerParameter() override;

    // The engine its transfers go through (null: none, a transfer is refused with a message).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    Ui::TfrmControllerParameter* ui;
    uint8_t EditFlag = 0;
    uint8_t LoadingFlag = 0;
    uint8_t ShownFlag = 0;
    int ShownControllerNo = -1;

    void FormShow();
    void btnEditClick();
    void adoControllerParameterAfterScroll();
    // The one change handler: checks every control and writes the whole row.
    void edDI1CloseUp();
    void btnDownloadClick();
    void btnUploadClick();

    // The set the controls show (the stored row), for tests.
    const ControllerParameterSet& shownSet() const { return m_set; }
    bool transferRunning() const { return m_transferring; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    struct TimeBox {
        QLineEdit* box;
        int* hour;
        int* minute;
    };
    QList<QComboBox*> inputLists() const;
    bool fillCodeList(const QString& sql, const QList<QComboBox*>& lists, QString* error);
    void setEditMode(bool on);
    void updateTransferButtons();
    void showSet();
    // Reads the controls into *set; false (with the message shown) when one holds bad input.
    bool readControls(ControllerParameterSet* set);
    bool save();
    void transfer(bool upload);

    ControllerListView* m_list = nullptr;
    ControllerParameterSet m_set;
    bool m_transferring = false;
    bool m_saving = false;
    EngineLink* m_engine = nullptr;
};

extern TfrmControllerParameter* frmControllerParameter;
