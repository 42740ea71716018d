#pragma once

#include <QDialog>

namespace Ui {
class TfrmBatchOperations;
}

// The batch menu: starts the three batch forms (one instance each, beside the menu) and closes
// only while none of them is open.
class TfrmBatchOperations : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBatchOperations(QWidget* owner = nullptr);
    ~TfrmBatchOperations() override;

    Ui::TfrmBatchOperations* ui;

    void FormShow();
    void btnBatchDelHolderClick();
    void btnBatchSwitchDeptClick();
    void btnBatchCardGroupClick();
    void btnCloseClick();

    static bool anyBatchFormOpen();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

extern TfrmBatchOperations* frmBatchOperations;
