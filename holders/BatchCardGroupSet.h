#pragma once

#include "holders/BatchForm.h"

#include <QList>
#include <QPointer>

namespace Ui {
class TfrmBatchCardGroupSet;
}
class TfrmMultiDeviceSelect;
struct BatchCardGroupAccount;

// Gives every selected holder one access setting (enabled or not, time-zone group 1..4) on one
// controller (single mode) or on the controllers picked in the pick dialog (multi mode), and
// sends each holder's card record to those controllers at once.
class TfrmBatchCardGroupSet : public TBatchForm {
    Q_OBJECT
public:
    explicit TfrmBatchCardGroupSet(QWidget* owner = nullptr);
    ~TfrmBatchCardGroupSet() override;

    Ui::TfrmBatchCardGroupSet* ui;

    // Handed back by the pick dialog: the ControllerIDs of the confirmed pick, consumed by a run.
    QList<int> PickedControllers;
    uint8_t PickMade = 0;

    void cmbControllerClick();
    void cmbControllerCloseUp();
    void btnMultiSetClick();
    void btnSetCardGroupClick();
    void MultiControllerSet();

    // The account of the last run, as the message shows it.
    QString lastAccount() const { return m_account; }

protected:
    void beforeShow() override;

private:
    void run(const QList<int>& controllerIDs);
    int chosenGroup() const;

    int m_target = 0;
    QString m_account;
    QPointer<TfrmMultiDeviceSelect> m_pick;
};

extern TfrmBatchCardGroupSet* frmBatchCardGroupSet;
