// Shut-down: the two exit paths and the stop sequence. Polling is paused before the timers
// stop, and the worker is stopped and joined before the database connection closes.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/DatabaseLink.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/SystemExit.h"
#include "console/ConsoleEngine.h"
#include "console/MenuForms.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSqlError>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
void taskModalBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
} // namespace

void TfrmORVALE::mnuExitClick() {
    if (CloseAllowed == 1)
        return; // already stopping
    if (NoManualLogin == 1) {
        hide();
        QCoreApplication::processEvents();
        CloseAllowed = 1;
        StopCommunicationAndClose();
        return;
    }
    DialogValue = 0;
    DialogResult = 0;
    TOperatorConfirm::LastOutcome = LoginOutcome::Refused;
    OpenForm(frmSystemExit);
    if (DialogValue != 1)
        return;
    if (DialogResult == 1) {
        CloseAllowed = 1;
        StopCommunicationAndClose();
        return;
    }
    if (TOperatorConfirm::LastOutcome == LoginOutcome::DatabaseError) {
        // The password could not be checked: say so, not that it was wrong.
        QString reason = frmSysLib ? frmSysLib->link()->reason() : QString();
        if (reason.isEmpty() && frmSysLib)
            reason = frmSysLib->adoConn.lastError().text();
        WarnMessage(this, QStringLiteral("ConnectDatabaseError"), reason);
        return;
    }
    taskModalBox(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                 GetMessageText(QStringLiteral("LoginError"), CommonLanguageFile));
}

void TfrmORVALE::mnuDatabaseParameterClick() {
    // A result left over from an earlier dialog must not end the program.
    DialogResult = 0;
    if (!OpenMenuForm(QStringLiteral("mnuDatabaseParameter"))) {
        PlayErrorSound();
        return;
    }
    if (DialogResult != 1)
        return;
    taskModalBox(this, windowTitle(), GetMessageText(QStringLiteral("ExitSystem"), CommonLanguageFile));
    CloseAllowed = 1;
    StopCommunicationAndClose();
}

// The language selection dialog and the database settings dialog of stage one are opened
// through the forms registered for their menu entries.
void TfrmORVALE::RunLanguageSelection() {
    DialogResult = 0;
    if (OpenMenuForm(QStringLiteral("mnuLanguageSelect")) && DialogResult == 1)
        Settings::ReadLanguageFiles();
}

void TfrmORVALE::RunDatabaseParameter() { OpenMenuForm(QStringLiteral("mnuDatabaseParameter")); }

void TfrmORVALE::StopCommunicationAndClose() {
    setEnabled(false);
    m_consoleReady = false;
    if (Engine)
        Engine->PausePolling();
    tmrRemote->stop();
    tmrStart->stop();
    tmrClock->stop();
    tmrClock->setProperty("Tag", 100); // a tick in progress must not start it again
    QCoreApplication::processEvents();
    Delay(100);
    QCoreApplication::processEvents();
    tmrEnd->start();
}

void TfrmORVALE::TerminateRequested(int signalNumber) {
    qCWarning(lcApp) << "signal" << signalNumber << "received: the program stops";
    m_quietClose = true;
    if (CloseAllowed == 1)
        return; // already stopping
    CloseAllowed = 1;
    StopCommunicationAndClose();
}

void TfrmORVALE::tmrEndTimer() {
    tmrEnd->stop();
    if (m_engineWaits > 0) {
        // The close frees the engine, which is still inside a wait further up this stack.
        m_closeWaiting = true;
        return;
    }
    close();
}

void TfrmORVALE::EndEngineWait() {
    if (--m_engineWaits == 0 && m_closeWaiting) {
        m_closeWaiting = false;
        tmrEnd->start();
    }
}

void TfrmORVALE::closeEvent(QCloseEvent* event) {
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TfrmORVALE::FormClose() {
    if (CloseAllowed == 0)
        return false; // refused without a word
    if (m_closed)
        return true;
    m_closed = true;
    FreeClockBitmaps();
    emit closing();
    QCoreApplication::processEvents();
    if (Engine) {
        Engine->CloseComm();
        if (Engine->WorkerAlive())
            qCWarning(lcApp) << "the polling worker did not end in time";
        // The controllers have forgotten these events once they were acknowledged.
        StoreLeftoverEvents();
        delete Engine;
        Engine = nullptr;
    }
    CloseEventJournal(!m_quietClose);
    if (DatabaseFailed == 0 && frmSysLib)
        frmSysLib->CloseConnection();
    QCoreApplication::processEvents();
    callProgramExit(0);
    return true;
}
