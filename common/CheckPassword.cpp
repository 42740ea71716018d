#include "ui_CheckPassword.h"
#include "common/CheckPassword.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/PasswordHash.h"

#include <QLoggingCategory>

TfrmCheckPassword* frmCheckPassword = nullptr;

bool CheckDatabaseConfigPassword(const QString& typed) {
    const QString stored = DatabaseConfigPassword.trimmed();
    if (PasswordHash::isHash(stored))
        return PasswordHash::verify(typed, stored) == PasswordHash::Match::Yes;
    // A plain value (set by hand, or the installation's default) is compared as the text it is,
    // limited as the settings reader limits it.
    if (stored.isEmpty() || typed.trimmed() != stored.left(49))
        return false;
    // Only a value that is really in the file is replaced; the default stays a default.
    if (Settings::readText(QStringLiteral("System"), QStringLiteral("DatabaseConfigPassword"), QString(), 0)
            .trimmed() == stored) {
        const QString hashed = PasswordHash::hash(stored);
        if (!hashed.isEmpty() && Settings::write(QStringLiteral("System"), QStringLiteral("DatabaseConfigPassword"), hashed))
            DatabaseConfigPassword = hashed;
    }
    return true;
}

TfrmCheckPassword::TfrmCheckPassword(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmCheckPassword) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogResult = 0;
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmCheckPassword::btnOkClick);
    connect(ui->edPass, &QLineEdit::returnPressed, this, &TfrmCheckPassword::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCheckPassword::~TfrmCheckPassword() { delete ui; }

void TfrmCheckPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmCheckPassword::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    ui->edPass->setFocus();
}

void TfrmCheckPassword::btnOkClick() {
    if (CheckDatabaseConfigPassword(ui->edPass->text()))
        DialogResult = 1;
    accept();
}

void TfrmCheckPassword::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
