#pragma once

#include <QDialog>

class EngineLink;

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
    // Handed on to the batch forms it opens (null: no engine).
    void setEngine(EngineLink* engine) { m_engine = engine; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    EngineLink* m_engine = nullptr;
};

extern TfrmBatchOperations* frmBatchOperations;
