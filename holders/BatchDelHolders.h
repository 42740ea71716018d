#pragma once

#include "holders/BatchForm.h"

namespace Ui {
class TfrmBatchDelHolders;
}

// Deletes the selected holders: each card on every controller, then its Card row and its access
// rows. Asks before it starts.
class TfrmBatchDelHolders : public TBatchForm {
    Q_OBJECT
public:
    explicit TfrmBatchDelHolders(QWidget* owner = nullptr);
    ~TfrmBatchDelHolders() override;

    Ui::TfrmBatchDelHolders* ui;
    void btnBatchDelClick();

protected:
    void beforeShow() override { checkRight(); }
};

extern TfrmBatchDelHolders* frmBatchDelHolders;
