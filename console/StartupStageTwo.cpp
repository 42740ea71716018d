// Start-up stage two: the engine, the controller table and its poll list, the purge, the
// translation, the operator's rights and the first plan.
#include "ui_Main.h"
#include "console/Main.h"
#include "comm/Commands.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/LiveEvents.h"
#include "console/PlanObjects.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

void TfrmORVALE::tmrStartTimer() {
    tmrStart->stop();
    QCoreApplication::processEvents();
    if (m_stageTwoDone || m_stageOne != StageOne::Done)
        return;
    if (!Engine) {
        Engine = CreateConsoleEngine(this);
        if (Engine) {
            connect(Engine, &ConsoleEngine::eventHandover, this, &TfrmORVALE::EngineEventHandover);
            connect(Engine, &ConsoleEngine::statusText, this, &TfrmORVALE::ShowStatusText);
            connect(Engine, &ConsoleEngine::timeOutLog, this, &TfrmORVALE::WriteTimeOutLog);
            connect(Engine, &ConsoleEngine::commandDropped, this, &TfrmORVALE::ReportDroppedCommand);
            connect(Engine, &ConsoleEngine::eventFileFailing, this, &TfrmORVALE::TellEventFileState);
            ConnectEmergencyOutcomes();
            connect(Engine, &ConsoleEngine::communicationChanged, this,
                    [](int controllerID, int type) { LogCommunicationError(controllerID, type); });
        } else {
            qCWarning(lcApp) << "no communication engine: controllers are not polled";
        }
    }
    LoadControllerTable();
    AutoDeleteRecords();
    QCoreApplication::processEvents();
    ApplyMainLanguage();
    ApplyUserRights();
    FillFloorPlanList();
    RunMode = 1;
    m_live->PhotoCountdown = 0;
    SetModeLook(true);
    LoadFloorPlan(1);
    QCoreApplication::processEvents();
    // Only now can an event be shown: rights are applied and the plan is on screen.
    m_consoleReady = true;
    m_stageTwoDone = true;
    DrainWaitingEvents();
    emit stageTwoFinished();
    ReportDatabaseError();
}

void TfrmORVALE::ReportDroppedCommand(const QString& command) {
    qCWarning(lcApp) << "command not sent:" << command;
    // An operator's door or emergency command that will not go out is told at once; the clock
    // line (hourly, sent again) and transfer lines only leave the log line.
    if (!Cmd::isDoorCommand(command))
        return;
    ShowStatusText(GetMessageText(QStringLiteral("CommandNotSent"), CommonLanguageFile) + u' ' + command);
    PlayErrorSound();
}

void TfrmORVALE::LoadControllerTable() {
    if (Engine)
        Engine->ClearControllers();
    QList<TPollEntry> poll;
    QList<TDoorEntry> doors;
    QString error;
    if (!LoadControllerRows(&poll, &doors, &error))
        m_dbError = error;
    if (Engine)
        for (const TPollEntry& entry : std::as_const(poll))
            Engine->AddController(entry.ControllerID, entry.Conmode, entry.Convalue);
    ui->cmbDoor->clear();
    for (const TDoorEntry& door : std::as_const(doors))
        ui->cmbDoor->addItem(door.Name, door.ControllerID); // commands go to the entry's own ID
    if (!doors.isEmpty())
        ui->cmbDoor->setCurrentIndex(0);
    if (Engine)
        Engine->OpenComm();
}
