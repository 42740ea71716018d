/*
 * Edits the database type and connection string and lets the operator try them before saving.
 * FormShow keeps the stored string in m_stored and shows a masked copy; EditedString puts the edit
 * and m_stored together again for both the test and the save, so FormShow has to run before
 * either. Saving does not depend on a test. DialogResult becomes 1 only after both settings were
 * written.
 */
#include "ui_DatabaseParameter.h"

#include "common/DatabaseParameter.h"

#include "common/DbConnection.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

TfrmDatabaseParameter* frmDatabaseParameter = nullptr;

TfrmDatabaseParameter::TfrmDatabaseParameter(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDatabaseParameter) {
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnAccess, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnAccessClick);
    connect(ui->btnLan, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnLanClick);
    connect(ui->btnSQL, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnSQLClick);
    connect(ui->btnMySQL, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnMySQLClick);
    connect(ui->btnTest, &QPushButton::clicked, this, &TfrmDatabaseParameter::btnTestClick);
}

TfrmDatabaseParameter::~TfrmDatabaseParameter() { delete ui; }

void TfrmDatabaseParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmDatabaseParameter::FormShow() {
    // Reset at each show, so that a dialog saved once and cancelled the next time does not report
    // the earlier save.
    DialogResult = 0;
    // With DatabaseFailed at 1 no user right is asked for, so the settings can be corrected while
    // the database is out of reach. Otherwise the bit of value 2 decides: a right of 3 enables OK,
    // a right of 1 does not.
    if (DatabaseFailed == 1) {
        ui->btnOk->setEnabled(true);
    } else {
        CurrentUserRight = CheckUserRight(QStringLiteral("DatabaseParameter"));
        ui->btnOk->setEnabled((CurrentUserRight & 2) != 0);
    }
    QPalette p = ui->edString->palette();
    p.setColor(QPalette::Base, Settings::toQColor(EditColor));
    ui->edString->setPalette(p);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    m_stored = Settings::readText(QStringLiteral("Database"), QStringLiteral("DBString"), QString(), 0);
    ui->edString->setText(DbConnection::masked(m_stored)); // a password is never shown
    switch (DBType) {
    case 1:
        ui->edString->setEnabled(true);
        ui->rbMsSql->setChecked(true);
        break;
    case 2:
        ui->edString->setEnabled(true);
        ui->rbMySQL->setChecked(true);
        break;
    default:
        // For type 0 a string under three characters locks the edit. A locked edit is saved as an
        // empty string, and TestConnection replaces so short a string with the built-in one.
        ui->edString->setEnabled(ui->edString->text().size() >= 3);
        ui->rbAccess->setChecked(true);
    }
    PlayOpenSound();
    // Takes back a wait cursor the caller may have set; without one Qt does nothing.
    QApplication::restoreOverrideCursor();
}

int TfrmDatabaseParameter::SelectedDBType() const {
    if (ui->rbMsSql->isChecked())
        return 1;
    if (ui->rbMySQL->isChecked())
        return 2;
    return 0;
}

QString TfrmDatabaseParameter::EditedString() const {
    return DbConnection::unmasked(ui->edString->text().trimmed(), m_stored);
}

// The edit is enabled first, because btnOkClick would store an empty string in place of the sample
// if it were still locked.
void TfrmDatabaseParameter::useSample(const QString& text, int dbType) {
    PlayClickSound();
    ui->edString->setEnabled(true);
    ui->edString->setText(text);
    (dbType == 1 ? ui->rbMsSql : dbType == 2 ? ui->rbMySQL : ui->rbAccess)->setChecked(true);
}

// The samples carry no password: the operator types it, and it is sealed when saved.
void TfrmDatabaseParameter::btnAccessClick() { useSample(QStringLiteral("Data Source=ORVALE.db"), 0); }

void TfrmDatabaseParameter::btnLanClick() {
    useSample(QStringLiteral("Data Source=/mnt/orvale-server/ORVALE/ORVALE.db"), 0);
}

void TfrmDatabaseParameter::btnSQLClick() {
    useSample(QStringLiteral("DRIVER=FreeTDS;SERVER=dbserver;PORT=1433;DATABASE=ORVALE;UID=orvale;PWD=;TDS_Version=7.4"),
              1);
}

void TfrmDatabaseParameter::btnMySQLClick() {
    useSample(QStringLiteral("SERVER=localhost;PORT=3306;DATABASE=ORVALE;USER=orvale;PASSWORD="), 2);
}

// Needs a valid error pointer, as the reasons are written to it directly. The checks go from cheap
// to costly: parse the string, look for the driver, then open.
bool TfrmDatabaseParameter::TestConnection(int dbType, const QString& dbString, QString* error) {
    DbConnection::Parameters p;
    QString text = dbString.trimmed();
    if (text.size() < 3)
        text = Settings::BuiltInConnectionString();
    if (!DbConnection::parse(dbType, text, ProgramFolder, &p, error))
        return false;
    if (!QSqlDatabase::isDriverAvailable(p.driver)) {
        *error = QStringLiteral("the database driver %1 is not installed").arg(p.driver);
        return false;
    }
    // A connection of its own: the program's connection is never touched.
    const QString name = QStringLiteral("DatabaseParameterTest-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase test = QSqlDatabase::addDatabase(p.driver, name);
        DbConnection::apply(p, test);
        // SQLite creates a missing file when it opens it, so without this test a mistyped path
        // would pass as a working database and leave an empty file behind.
        if (p.driver == QLatin1String("QSQLITE") && !QFileInfo::exists(p.databaseName)) {
            *error = QStringLiteral("%1 does not exist").arg(p.databaseName);
        } else {
            ok = test.open();
            if (!ok)
                *error = test.lastError().text();
            test.close();
        }
    }
    // Has to come after the inner block, which destroys the test object. Qt warns that a
    // connection is still in use if it is removed while a QSqlDatabase refers to it.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TfrmDatabaseParameter::btnTestClick() {
    QString error;
    const bool ok = TestConnection(SelectedDBType(), EditedString(), &error);
    const QString caption = GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile);
    if (ok) {
        QMessageBox::information(this, caption, GetMessageText(QStringLiteral("ConnectDatabaseOk"), CommonLanguageFile));
    } else {
        PlayErrorSound();
        QMessageBox::warning(this, caption, GetMessageText(QStringLiteral("ConnectDatabaseError"), CommonLanguageFile));
    }
}

void TfrmDatabaseParameter::btnOkClick() {
    if (DatabaseFailed == 0)
        LogUserEdit(QStringLiteral("DatabaseParameter"));
    // Masked passwords are first turned back into the real ones and then sealed, so neither the
    // mask nor the plain text goes into the settings.
    const QString dbString = ui->edString->isEnabled() ? DbConnection::sealPasswords(EditedString()) : QString();
    QString error;
    // The string is written only once the type has been, so error holds the reason of the write
    // that failed.
    if (!Settings::write(QStringLiteral("Database"), QStringLiteral("DBType"), QString::number(SelectedDBType()), &error) ||
        !Settings::write(QStringLiteral("Database"), QStringLiteral("DBString"), dbString, &error)) {
        // Nothing is reported as saved when it was not: the dialog stays open.
        PlayErrorSound();
        QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                             GetMessageText(QStringLiteral("SettingsNotSaved"), CommonLanguageFile) + u'\n' + error);
        return;
    }
    DialogResult = 1;
    accept();
}

// Runs for OK, Cancel and Esc alike, so each way of closing plays the sound.
void TfrmDatabaseParameter::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
