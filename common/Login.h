#pragma once

#include "common/Operators.h"

#include <QDialog>

#include <functional>

namespace Ui {
class TfrmLogin;
}
class QTimer;

// The login dialog: an operator ID and password, or by itself with [System] AutoLogin.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget* owner = nullptr);
    ~TfrmLogin() override;

    Ui::TfrmLogin* ui;
    QTimer* tmrLogin = nullptr;

    // Off for the login forced after a logout: the operator who just left must not come back
    // by itself.
    bool AllowAutoLogin = true;
    LoginOutcome LastOutcome = LoginOutcome::Refused;

    void FormShow();
    void btnOkClick();
    void tmrLoginTimer();
    // The message panel for a repeat: yellow, with the reason of the last refusal.
    void ShowRetryMessage();
    // The failed login could not switch the automatic login off in the settings file: it is off
    // for the run, and the operator is told which file and why.
    void TellAutoLoginOff(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_passwordUsable = true;
};

extern TfrmLogin* frmLogin;

// When a series of login dialogs ends: at start-up after four dialogs or a cancel; from the
// menu at a cancel; after a logout only when someone is accepted (and never by itself).
enum class LoginSeries { Startup, Menu, AfterLogout };

// The series as a rule: showDialog(repeat) shows the dialog once (repeat: after a refusal),
// then DialogValue and DialogResult tell what happened. Returns whether someone was accepted.
bool LoginLoop(LoginSeries mode, const std::function<void(bool repeat)>& showDialog);

// The series with the real dialog, created into frmLogin and freed after.
bool RunLoginSeries(LoginSeries mode);

// The start-up login: up to four login dialogs (the first and three repeats after a refusal).
// Start-up goes on whatever the outcome.
void StartupLogin();
