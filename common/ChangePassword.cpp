/*
 * Lets the logged-in operator replace their password once the old one is proved. Typing in the old
 * password box clears m_oldMatches and restarts a short timer, whose check sets the flag again.
 * PasswordsAcceptable() joins that flag with the two new boxes, and both the OK button's state and
 * btnOkClick() rely on it. Showing the dialog must come first, since FormShow() loads the stored
 * password that the check compares with.
 */
#include "ui_ChangePassword.h"
#include "common/ChangePassword.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Operators.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "platform/PasswordHash.h"

#include <QMessageBox>
#include <QTimer>

TfrmChangePassword* frmChangePassword = nullptr;

TfrmChangePassword::TfrmChangePassword(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmChangePassword) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_oldCheck = new QTimer(this);
    m_oldCheck->setSingleShot(true);
    m_oldCheck->setInterval(250);
    connect(m_oldCheck, &QTimer::timeout, this, &TfrmChangePassword::checkOldPassword);
    connect(ui->edOldPass, &QLineEdit::textChanged, this, &TfrmChangePassword::oldPasswordChanged);
    // Leaving the box or pressing Return runs a waiting check at once. With no timer running the
    // text has already been checked, so the slow hash is not repeated.
    connect(ui->edOldPass, &QLineEdit::editingFinished, this, [this] {
        if (m_oldCheck->isActive())
            checkOldPassword();
    });
    connect(ui->edNewPass, &QLineEdit::textChanged, this, &TfrmChangePassword::updateOk);
    connect(ui->edRetype, &QLineEdit::textChanged, this, &TfrmChangePassword::updateOk);
    connect(ui->edOldPass, &QLineEdit::returnPressed, ui->edNewPass, qOverload<>(&QWidget::setFocus));
    connect(ui->edNewPass, &QLineEdit::returnPressed, ui->edRetype, qOverload<>(&QWidget::setFocus));
    connect(ui->edRetype, &QLineEdit::returnPressed, this, [this] {
        if (m_oldCheck->isActive())
            checkOldPassword();
        if (PasswordsAcceptable())
            btnOkClick();
    });
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmChangePassword::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmChangePassword::~TfrmChangePassword() { delete ui; }

void TfrmChangePassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmChangePassword::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    ui->edOldPass->setFocus();
    // By number: IDs need not be unique, so the ID could find another operator.
    OperatorRecord op;
    StoredPassword = FindOperatorByNo(CurrentUserNo, &op) == Lookup::Found ? op.UserPass : QString();
    m_oldMatches = false;
    updateOk();
}

// The former result is dropped with the first changed character, so OK stays disabled until the
// new text is checked. Each start() begins the 250 ms again: keys at 0, 100 and 200 ms lead to one
// check at about 450 ms.
void TfrmChangePassword::oldPasswordChanged() {
    m_oldMatches = false;
    updateOk();
    m_oldCheck->start();
}

// Also called directly, ahead of the timer; stopping it first keeps the same text from being
// hashed a second time.
void TfrmChangePassword::checkOldPassword() {
    m_oldCheck->stop();
    // An empty stored password never matches: an operator without one has nothing to change.
    m_oldMatches = PasswordHash::verify(ui->edOldPass->text(), StoredPassword) != PasswordHash::Match::No;
    updateOk();
}

bool TfrmChangePassword::PasswordsAcceptable() const {
    // A new password of blanks only would be stored empty once trimmed.
    return m_oldMatches && ui->edRetype->text() == ui->edNewPass->text() &&
           !ui->edNewPass->text().trimmed().isEmpty();
}

void TfrmChangePassword::updateOk() { ui->btnOk->setEnabled(PasswordsAcceptable()); }

void TfrmChangePassword::btnOkClick() {
    // While a check is still waiting m_oldMatches is false, so an old password not yet verified is
    // turned away here too.
    if (!PasswordsAcceptable())
        return;
    OperatorRecord op;
    if (FindOperatorByNo(CurrentUserNo, &op) == Lookup::Found) {
        LogUserRun(QStringLiteral("ChangePassword"));
        if (!SetOperatorPassword(op.UserNo, ui->edNewPass->text())) {
            PlayErrorSound();
            QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                                 GetMessageText(QStringLiteral("PasswordNotChanged"), CommonLanguageFile));
            return; // the dialog stays, so the operator can try again or cancel
        }
    }
    accept();
}

// A check still waiting must not run after the dialog has closed.
void TfrmChangePassword::done(int r) {
    m_oldCheck->stop();
    PlayCloseSound();
    QDialog::done(r);
}
