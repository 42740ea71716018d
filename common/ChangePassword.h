#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class TfrmChangePassword;
}
class QTimer;

// The current operator's new password, after the old one.
class TfrmChangePassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChangePassword(QWidget* owner = nullptr);
    ~TfrmChangePassword() override;

    Ui::TfrmChangePassword* ui;
    QString StoredPassword; // stored form; empty when the operator has no row

    void FormShow();
    void btnOkClick();
    // Whether the three boxes allow OK (the old password's check is the cached one).
    bool PasswordsAcceptable() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void oldPasswordChanged();
    void checkOldPassword();
    void updateOk();

    // The hash check is slow by design: it runs once the old password has rested for a moment
    // (or its box is left), not at every key.
    QTimer* m_oldCheck = nullptr;
    bool m_oldMatches = false;
};

extern TfrmChangePassword* frmChangePassword;
