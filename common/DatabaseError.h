#pragma once

#include <QDialog>

namespace Ui {
class TfrmDatabaseError;
}

// Offered when the database cannot be opened: the database settings, or leave.
class TfrmDatabaseError : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseError(QWidget* owner = nullptr);
    ~TfrmDatabaseError() override;

    void FormShow();
    void btnConfigClick();
    void btnExitClick();

    // Why the connection failed (the driver's text, or why the stored password is unusable);
    // shown under the fixed caption. It carries no password.
    void SetReason(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Ui::TfrmDatabaseError* ui;
};

extern TfrmDatabaseError* frmDatabaseError;
