#pragma once

#include "controllers/ParameterSet.h"
#include "controllers/ProgrammingForm.h"

#include <QDialog>

#include <cstdint>

class EngineLink;

namespace Ui {
class TfrmTimeZoneGroup;
}
class QCheckBox;
class QComboBox;

// The four time-zone groups of each controller: door access, in and out access types, weekdays
// and holidays, written back at every change; download and upload of the groups.
class TfrmTimeZoneGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTimeZoneGroup(QWidget* owner = nullptr);
    ~TfrmTimeZoneGroup() override;

    // The engine its transfers go through (null: none, a transfer is refused with a message).
    void setEngine(EngineLink* engine) { m_engine = engine; }
    EngineLink* engine() const { return m_engine; }

    Ui::TfrmTimeZoneGroup* ui;
    uint8_t EditFlag = 0;
    uint8_t LoadingFlag = 0;
    int CurrentRow = -1; // ControllerNo of the shown row; -1 when the controller has none

    void FormShow();
    void btnEditClick();
    void adoTimeZoneGroupAfterScroll();
    void cbInTimer1CloseUp();
    void btnDownloadClick();
    void btnUploadClick();

    const TimeZoneGroupSet& shownSet() const { return m_set; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    struct Group {
        QCheckBox* access;
        QComboBox* in;
        QComboBox* out;
        QList<QCheckBox*> week; // Sunday first
        QCheckBox* holiday;
    };
    void showSet();
    void setEditMode(bool on);
    void updateTransferButtons();
    void transfer(bool upload);

    QList<Group> m_groups;
    ControllerListView* m_list = nullptr;
    TimeZoneGroupSet m_set;
    bool m_shown = false;
    bool m_transferring = false;
    EngineLink* m_engine = nullptr;
};

extern TfrmTimeZoneGroup* frmTimeZoneGroup;
