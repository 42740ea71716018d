/*
 * Shows the login dialog as often as a series allows and reports whether an operator was accepted.
 * RunLoginSeries creates one dialog and LoginLoop runs it again and again; each show passes
 * through FormShow, which may start the timer for the automatic login. Typed and automatic logins
 * meet in btnOkClick. The loop learns the outcome from two globals: DialogValue is 1 after an
 * attempt and 0 after a cancel, DialogResult is 1 only for an accepted operator.
 */
#include "ui_Login.h"
#include "common/Login.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcOperators)

TfrmLogin* frmLogin = nullptr;

TfrmLogin::TfrmLogin(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmLogin) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    tmrLogin = new QTimer(this);
    // A short delay, so that the automatic login runs from the event loop after FormShow has
    // finished.
    tmrLogin->setInterval(200);
    tmrLogin->setSingleShot(true);
    ui->pnMsg->setText(GetMessageText(QStringLiteral("LoginID"), CommonLanguageFile));
    ui->edId->installEventFilter(this);
    ui->edPass->installEventFilter(this);
    connect(tmrLogin, &QTimer::timeout, this, &TfrmLogin::tmrLoginTimer);
    connect(ui->edId, &QLineEdit::returnPressed, ui->edPass, qOverload<>(&QWidget::setFocus));
    connect(ui->edPass, &QLineEdit::returnPressed, this, &TfrmLogin::btnOkClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLogin::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmLogin::~TfrmLogin() { delete ui; }

// A key press in either field clears NoManualLogin. The event is passed on, and text set by
// tmrLoginTimer causes no key press.
bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress)
        NoManualLogin = 0;
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmLogin::FormShow() {
    // Both must be cleared at each show, or a cancel would be taken for the previous attempt's
    // outcome.
    DialogResult = 0;
    DialogValue = 0;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    ui->edId->setFocus();
    if (AllowAutoLogin && Settings::AutoLoginOn())
        tmrLogin->start();
}

void TfrmLogin::tmrLoginTimer() {
    tmrLogin->stop();
    const QString id = Settings::readText(QStringLiteral("System"), QStringLiteral("AutoLoginId"), QString(), 49);
    QString password;
    // A password sealed for another user or machine fails as a wrong one would.
    m_passwordUsable = Settings::ReadAutoLoginPass(&password);
    if (!m_passwordUsable)
        qCWarning(lcOperators) << "the automatic-login password cannot be unsealed";
    ui->edId->setText(id);
    ui->edPass->setText(m_passwordUsable ? password : QString());
    password.fill(QChar(0));
    btnOkClick();
}

void TfrmLogin::btnOkClick() {
    // OK pressed before the timer fires must not be followed by an automatic attempt.
    tmrLogin->stop();
    // Compared with the state after the attempt, so that the warning comes only from the attempt
    // that caused the change.
    const bool offBefore = Settings::AutoLoginOffForRun();
    LastOutcome = LoginOperator(ui->edId->text(), ui->edPass->text(), m_passwordUsable);
    // The flag applies to the automatic attempt only; a typed password after it counts as usable
    // again.
    m_passwordUsable = true;
    QString reason;
    if (!offBefore && Settings::AutoLoginOffForRun(&reason))
        TellAutoLoginOff(reason);
    if (LastOutcome == LoginOutcome::Accepted)
        DialogResult = 1;
    DialogValue = 1;
    // Closes after a refusal too; LoginLoop decides whether the dialog comes back.
    accept();
}

void TfrmLogin::TellAutoLoginOff(const QString& reason) {
    WarnMessageNaming(this, QStringLiteral("AutoLoginNotSwitchedOff"), QDir::toNativeSeparators(IniFileName), reason);
}

void TfrmLogin::ShowRetryMessage() {
    QPalette p = ui->pnMsg->palette();
    p.setColor(QPalette::Window, Qt::yellow);
    ui->pnMsg->setPalette(p);
    // Without this the label would not paint the yellow background.
    ui->pnMsg->setAutoFillBackground(true);
    const char* key = LastOutcome == LoginOutcome::DatabaseError ? "ConnectDatabaseError" : "LoginError";
    ui->pnMsg->setText(GetMessageText(QLatin1String(key), CommonLanguageFile));
}

// accept() and reject() both end here, so a cancel stops the timer too.
void TfrmLogin::done(int r) {
    tmrLogin->stop();
    PlayCloseSound();
    QDialog::done(r);
}

// At start-up the first call and repeat values 0, 1 and 2 make four dialogs. The other modes have
// no limit.
bool LoginLoop(LoginSeries mode, const std::function<void(bool repeat)>& showDialog) {
    showDialog(false);
    for (int repeat = 0; mode != LoginSeries::Startup || repeat < 3; ++repeat) {
        if (DialogValue == 1 && DialogResult == 1)
            return true;
        if (DialogValue == 0 && mode != LoginSeries::AfterLogout)
            return false;
        // After a logout a closed dialog comes back as it was; a refusal brings the message.
        showDialog(DialogValue == 1);
    }
    // Reached only at start-up: the fourth dialog's outcome has not been tested inside the loop.
    return DialogValue == 1 && DialogResult == 1;
}

bool RunLoginSeries(LoginSeries mode) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One object serves the whole series, so LastOutcome is still there when ShowRetryMessage
    // needs it.
    frmLogin = new TfrmLogin(nullptr);
    frmLogin->AllowAutoLogin = mode != LoginSeries::AfterLogout;
    QApplication::restoreOverrideCursor();
    const bool accepted = LoginLoop(mode, [](bool repeat) {
        if (repeat)
            frmLogin->ShowRetryMessage();
        frmLogin->exec();
    });
    delete frmLogin;
    frmLogin = nullptr;
    return accepted;
}

void StartupLogin() { RunLoginSeries(LoginSeries::Startup); }
