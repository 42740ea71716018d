// Start-up stage one: paths, settings, language files, the database connection, the schema
// check and the login, then stage two is armed.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/CheckPassword.h"
#include "common/DatabaseError.h"
#include "common/DatabaseInit.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Login.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/FileGuard.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStartup, "orvale.console.startup")

namespace {

// Hourglass while a dialog or wait window is created and shown.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A settings or language file far too big for its kind is left unread (its defaults apply and
// nothing is written over it); the operator is told which.
void warnOversizedFiles(QWidget* parent) {
    QStringList big;
    if (!FileGuard::withinSize(IniFileName, FileGuard::Kind::Settings))
        big << IniFileName;
    for (const QString& file : {CommonLanguageFile, MainLanguageFile})
        if (!FileGuard::withinSize(file, FileGuard::Kind::Language))
            big << file;
    if (big.isEmpty())
        return;
    qCWarning(lcStartup) << "files too large to read:" << big;
    const QString text = GetMessageText(QStringLiteral("FileTooLarge"), CommonLanguageFile);
    if (text.isEmpty())
        return; // the message file itself is one of them: the log has it
    QMessageBox::warning(parent, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                         QString(text).replace(QLatin1String("%1"), big.join(QStringLiteral(", "))));
}

// The language files the settings name cannot be read by the engine: the English pair is used for
// the run instead, and the operator is told which file.
void warnUnreadableLanguageFile(QWidget* parent, const QString& file) {
    if (file.isEmpty())
        return;
    qCWarning(lcStartup) << "language file not readable, English used:" << file;
    if (GetMessageText(QStringLiteral("LanguageFileNotText"), CommonLanguageFile).isEmpty())
        return; // the message file itself is not readable: the log has it
    WarnMessageNaming(parent, QStringLiteral("LanguageFileNotText"), QDir::toNativeSeparators(file));
}

void closeWaitWindow() {
    delete frmDatabaseInit;
    frmDatabaseInit = nullptr;
}

template <typename Dialog>
void runModal(Dialog*& global) {
    {
        WaitCursor wait;
        global = new Dialog(nullptr);
    }
    global->exec();
    delete global;
    global = nullptr;
}

} // namespace

void TfrmORVALE::tmrCreateTimer() {
    tmrCreate->stop();
    QCoreApplication::processEvents();
    if (tmrCreate->property("Tag").toInt() != 0)
        return;
    tmrCreate->setProperty("Tag", 1);
    m_stageOne = StageOne::Running;

    Settings::SetPathValues(Paths::programFolder());
    CurrentUserNo = 0;
    NoManualLogin = 1;
    DatabaseFailed = 1;
    RunMode = 0;
    EmergencyMode = 1;
    AlarmWindowCreated = 0;

    Settings::ReadSystemSettings();
    Settings::ReadExportSettings();
    const Settings::ConsoleSettings view = Settings::ReadViewSettings();
    CloseAllowed = 0;
    QPalette plan = ui->sclBase->palette();
    plan.setColor(QPalette::Window, Settings::toQColor(view.BackColor));
    ui->sclBase->setPalette(plan);
    ui->sclBase->setAutoFillBackground(true);
    Hour12H = view.Hour12H ? 1 : 0;
    InOutSizeStep = view.InOutSize;

    QString unreadable;
    if (!Settings::ReadLanguageFiles(&unreadable))
        RunLanguageSelection(); // English stays unless a language was chosen
    warnUnreadableLanguageFile(this, unreadable);
    warnOversizedFiles(this);

    Settings::ReadDatabaseSettings();

    frmSysLib = new TfrmSysLib(qApp);
    {
        WaitCursor wait;
        frmDatabaseInit = new TfrmDatabaseInit(nullptr);
        frmDatabaseInit->show();
    }
    QCoreApplication::processEvents();

    QString error;
    // Skip gives up a server that keeps the window waiting.
    const auto waiting = [] { return frmDatabaseInit == nullptr || frmDatabaseInit->ConnectionWait(); };
    if (!frmSysLib->OpenConnection(DBType, DBString, &error, waiting)) {
        qCWarning(lcStartup) << "database connection failed:" << error;
        ConnectionFailurePath(error);
        // What failed stays readable in the status panel's tooltip (the driver's text carries no
        // password), the panel itself keeping to the program's own message.
        ShowStatusTextWithDetail(GetMessageText(QStringLiteral("ConnectDatabaseError"), CommonLanguageFile), error);
        return;
    }
    DatabaseFailed = 0;
    DialogResult = 1;

    bool schemaOk = false;
    {
        WaitCursor wait;
        schemaOk = CheckDatabase(&error);
    }
    QCoreApplication::processEvents();
    closeWaitWindow();
    if (!schemaOk) {
        // The schema is not usable: stop here with the database's own words.
        qCWarning(lcStartup) << "schema check failed:" << error;
        PlayErrorSound();
        QMessageBox::critical(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile), error);
        StopStageOne(StageOne::SchemaFailed);
        return;
    }

    // Before the engine polls: what an earlier run acknowledged and could not store goes in first.
    ConnectDatabaseLink();
    OpenEventJournal();
    ClearEventGrids();
    emit loginStepReached();
    StartupLogin();

    SelectedUnitIndex = -1;
    EditMode = 0;
    Drag.Reset();
    ControllerUnitCount = 0;
    LinkUnitCount = 0;
    CaptureReferenceGeometry();
    CreatePlanObject();

    ui->grdUnit->setColumnCount(4);
    ui->grdUnit->setRowCount(1);
    AlarmShowOpen = 0;
    DoorShowOpen = 0;
    for (QWidget* w : {static_cast<QWidget*>(ui->cmbDoor), static_cast<QWidget*>(ui->edTime),
                       static_cast<QWidget*>(ui->cmbFloorPlan), static_cast<QWidget*>(ui->grdUnit)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, Settings::toQColor(ViewColor));
        w->setPalette(p);
    }
    m_stageOne = StageOne::Done;
    emit stageOneFinished();
    tmrStart->start();
    QCoreApplication::processEvents();
}

void TfrmORVALE::ConnectionFailurePath(const QString& reason) {
    closeWaitWindow();
    {
        WaitCursor wait;
        frmDatabaseError = new TfrmDatabaseError(nullptr);
    }
    frmDatabaseError->SetReason(reason);
    frmDatabaseError->exec();
    delete frmDatabaseError;
    frmDatabaseError = nullptr;
    if (DialogResult == 1) {
        Settings::ReadDatabaseConfigPassword();
        runModal(frmCheckPassword);
        if (DialogResult == 1) {
            RunDatabaseParameter();
        } else {
            PlayErrorSound();
            QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                            GetMessageText(QStringLiteral("PasswordError"), CommonLanguageFile), QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        }
    }
    StopStageOne(StageOne::ConnectionFailed);
}

void TfrmORVALE::StopStageOne(StageOne result) {
    closeWaitWindow();
    DatabaseFailed = 1;
    ui->pnControl->setEnabled(false);
    ui->mnuExit->setEnabled(true);
    m_stageOne = result;
    emit stageOneFinished();
}

void TfrmORVALE::ClearEventGrids() {
    for (auto [grid, columns] : {std::pair{ui->gid_View1, 6}, std::pair{ui->gid_View2, 4}}) {
        grid->setProperty("Tag", 0);
        grid->setColumnCount(columns);
        grid->setRowCount(2);
        for (int c = 0; c < columns; ++c)
            grid->setItem(1, c, nullptr);
    }
}
