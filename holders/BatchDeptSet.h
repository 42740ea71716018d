#pragma once

#include "holders/BatchForm.h"

namespace Ui {
class TfrmBatchDeptSet;
}

// Moves the selected holders to the department chosen in cmbDept (database only).
class TfrmBatchDeptSet : public TBatchForm {
    Q_OBJECT
public:
    explicit TfrmBatchDeptSet(QWidget* owner = nullptr);
    ~TfrmBatchDeptSet() override;

    Ui::TfrmBatchDeptSet* ui;
    int TargetDepartment = 0;

    void cmbDeptCloseUp();
    void btnSwitchClick();

protected:
    void beforeShow() override;
};

extern TfrmBatchDeptSet* frmBatchDeptSet;
