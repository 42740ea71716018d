// The main window's side of the event road: what the live events (console/LiveEvents) tell is
// drawn and sounded here; the door picture of each polled controller; the event journal and the
// database's state in the status line; the time-out log; the read-back of an unregistered card;
// the newest-event buttons.
#include "ui_Main.h"
#include "console/Main.h"
#include "platform/FileGuard.h"

#include "comm/Commands.h"
#include "common/DatabaseLink.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/InOutStore.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/CardID.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/EventLine.h"
#include "console/EventRecorder.h"
#include "console/LiveEvents.h"
#include "console/MenuForms.h"
#include "console/PlanObjects.h"
#include "console/StatusNotices.h"
#include "records/NewestEvents.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQueryModel>
#include <QThread>
#include <QTimer>

// The window's slots here turn the signals of m_live into grid rows, pictures, sounds and notices,
// while m_recorder stores and exports the events. ConnectEventRoad has to run first, since the
// forwarding methods use m_live without testing it. A journal or database failure is set as a
// lasting notice, and its end is told by a passing notice of the same name. At the stop,
// StoreLeftoverEvents belongs before CloseEventJournal, because a line taken after the journal is
// closed has no journal entry behind it.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)

namespace {

// The names of the status line's notices kept here.
constexpr const char* DatabaseNotice = "Database";
constexpr const char* EventJournalNotice = "EventJournal";

// A missing cell, an empty one and text that is not a whole number all give 0, so callers must
// treat 0 as "no value": "57" gives 57, "57a" gives 0.
int cellInt(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    bool ok = false;
    const int v = item ? item->text().toInt(&ok) : 0;
    return ok ? v : 0;
}

} // namespace

// Meant to be called once: a second call would make another LiveEvents and connect the grids'
// double clicks twice.
void TfrmORVALE::ConnectEventRoad() {
    // Engine and m_consoleReady are read inside the lambdas at each call, so later changes of
    // either are seen. Without an engine the line is simply empty.
    m_live = new LiveEvents(
        m_recorder, [this] { return Engine ? Engine->GetEvent() : QString(); }, [this] { return m_consoleReady; },
        this);
    connect(m_live, &LiveEvents::eventRowAdded, this, &TfrmORVALE::AddEventGridRow);
    connect(m_live, &LiveEvents::unitAlarmState, this, &TfrmORVALE::SetUnitAlarmState);
    connect(m_live, &LiveEvents::doorStatus, this, &TfrmORVALE::SetDoorPicture);
    connect(m_live, &LiveEvents::alarmRaised, this, [this](int, const QString& sound) { RunAlarm(sound); });
    connect(m_live, &LiveEvents::photoShown, this, &TfrmORVALE::ShowEventPhoto);
    connect(m_live, &LiveEvents::photoUnreadable, this, &TfrmORVALE::ShowEventNames);
    connect(m_live, &LiveEvents::photoHidden, this, &TfrmORVALE::HideEventPhoto);
    // Only the panel is hidden here; its picture and names stay set, unlike in HideEventPhoto.
    connect(m_live, &LiveEvents::photoTimedOut, ui->pnPhoto, &QWidget::hide);
    connect(m_live, &LiveEvents::clickSound, this, [] { PlayClickSound(); });
    connect(m_live, &LiveEvents::soundStopped, this, [] { StopSound(); });
    connect(m_live, &LiveEvents::passingStatusEnded, this, [this] {
        m_statusText.clear();
        RefreshStatusLine();
    });
    connect(ui->gid_View1, &QTableWidget::cellDoubleClicked, this, [this] { gid_View1DblClick(); });
    connect(ui->gid_View2, &QTableWidget::cellDoubleClicked, this, [this] { gid_View1DblClick(); });
    RegisterMenuForm(QStringLiteral("btnAlarm"), [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TfrmAlarmDataShow window(nullptr); // an instance of its own, not the event-driven one
        // The wait cursor covers only the making of the window. It has to be gone before exec,
        // which does not return until the operator closes the window.
        QApplication::restoreOverrideCursor();
        window.exec();
    });
    RegisterMenuForm(QStringLiteral("btnDoor"), [] { OpenForm(frmDoorDataShow); });
    connect(this, &TfrmORVALE::closing, this, [this] {
        // Both windows are made without a parent, so no parent widget deletes them and it must be
        // done here.
        if (AlarmWindowCreated == 1) {
            delete frmAlarmDataShow;
            frmAlarmDataShow = nullptr;
        }
        // Deleting a null pointer does nothing, so no test is needed for a run in which
        // ReadLastCard never made this window.
        delete frmCardID;
        frmCardID = nullptr;
    });
}

// Goes through the button itself, so the same handlers run as for the operator's click, and a
// disabled button does nothing.
void TfrmORVALE::btnAlarmClick() { ui->btnAlarm->click(); }

void TfrmORVALE::btnDoorClick() { ui->btnDoor->click(); }

// ---- hand-over ----

void TfrmORVALE::EngineEventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued) {
    m_live->EngineEventHandover(pollIndex, controllerID, status, eventQueued);
}

void TfrmORVALE::DrainWaitingEvents() { m_live->DrainWaitingEvents(); }

int TfrmORVALE::EventsProcessed() const { return m_live->EventsProcessed(); }

int TfrmORVALE::EventsWaiting() const { return m_live->EventsWaiting(); }

void TfrmORVALE::OpenEventJournal() {
    if (!frmSysLib)
        return;
    QString error;
    // A failure here is only logged, whereas a failing event journal below also starts the notice
    // and the retries.
    if (!OpenLogRecordFile(frmSysLib->LogRecordPath(), &error))
        qCWarning(lcEvents) << "log records that wait for the database are kept in memory only:" << error;
    if (!m_recorder->OpenJournal(frmSysLib->EventJournalPath(), &error))
        TellEventFileState(true, error);
}

// Called at the start and then at every timer tick. m_eventFileFailing separates the beginning of
// a failure (timer started, error sound) from its continuation (notice refreshed) and its end
// (timer stopped, passing notice). A good state without a failure before it changes nothing, so
// the timer is known to exist when it is stopped.
void TfrmORVALE::TellEventFileState(bool failing, const QString& reason) {
    if (!failing) {
        if (!m_eventFileFailing)
            return;
        m_eventFileFailing = false;
        m_eventFileTimer->stop();
        m_notices->setPassingNotice(QLatin1String(EventJournalNotice),
                                    GetMessageText(QStringLiteral("EventJournalRestored"), CommonLanguageFile),
                                    RestoredNoticeMs);
        return;
    }
    if (!m_eventFileTimer) {
        // While it lasts a journal that could not be opened is tried again, with the error sound
        // now and then; the notice itself stays in the status line.
        m_eventFileTimer = new QTimer(this);
        m_eventFileTimer->setInterval(EventFileRetryMs);
        connect(m_eventFileTimer, &QTimer::timeout, this, [this] {
            // JournalFailure first tries to open or put back the file, so asking for the state is
            // also the retry.
            const QString failure = m_recorder->JournalFailure();
            // The counter moves only on failing ticks, and the sound comes when it reaches a
            // multiple of EventFileSoundTicks.
            if (!failure.isEmpty() && ++m_eventFileTicks % EventFileSoundTicks == 0)
                PlayErrorSound();
            TellEventFileState(!failure.isEmpty(), failure);
        });
    }
    // Set again on each failing call, so that a changed reason reaches the notice.
    SetNotice(QLatin1String(EventJournalNotice),
              GetMessageText(QStringLiteral("EventJournalError"), CommonLanguageFile), reason);
    if (!m_eventFileFailing) {
        m_eventFileFailing = true;
        m_eventFileTicks = 0;
        m_eventFileTimer->start();
        PlayErrorSound();
    }
}

void TfrmORVALE::CloseEventJournal(bool tell) {
    QString path;
    bool onDisk = true;
    // The recorder first tries to store what waits, so the number is what still remained
    // afterwards. path and onDisk are filled before the journal is deleted.
    const int waiting = m_recorder->CloseJournal(&path, &onDisk);
    CloseLogRecordFile(); // what still waits in it is stored at the next start
    // With tell false only the message box is left out; the recorder logs the waiting events
    // either way.
    if (waiting > 0 && tell)
        WarnMessage(this, QLatin1String(onDisk ? "EventsKeptOnDisk" : "EventsNotKeptOnDisk"),
                    QString::number(waiting) + QStringLiteral(": ") + path);
}

void TfrmORVALE::ConnectDatabaseLink() {
    if (!frmSysLib)
        return;
    DatabaseLink* link = frmSysLib->link();
    connect(link, &DatabaseLink::connectionLost, this,
            [this](const QString& reason) { TellDatabaseState(QStringLiteral("DatabaseLost"), reason, true); });
    connect(link, &DatabaseLink::databaseBusy, this,
            [this](const QString& reason) { TellDatabaseState(QStringLiteral("DatabaseBusy"), reason, true); });
    connect(link, &DatabaseLink::databaseRefused, this, [this](DatabaseLink::Refusal refusal, const QString& reason) {
        // The condition by name; what the database said is the tooltip's and the log's.
        const char* key = refusal == DatabaseLink::Refusal::Full       ? "DatabaseFull"
                          : refusal == DatabaseLink::Refusal::ReadOnly ? "DatabaseReadOnly"
                          : refusal == DatabaseLink::Refusal::Damaged  ? "DatabaseDamaged"
                                                                       : "DatabaseRefused";
        TellDatabaseState(QLatin1String(key), reason, true);
    });
    connect(link, &DatabaseLink::connectionRestored, this, [this] {
        TellDatabaseState(QStringLiteral("DatabaseRestored"), QString(), false);
        // Without this the held export lines would stay until the next event is exported, since
        // Export is otherwise what flushes them.
        m_recorder->FlushWaitingExports();
    });
}

void TfrmORVALE::TellDatabaseState(const QString& key, const QString& reason, bool failure) {
    // The link has logged the condition with the database's words when it began.
    const QString text = GetMessageText(key, CommonLanguageFile);
    // A failure stays in the status line while it lasts, its end for a few seconds; the texts
    // of the polls and the events come behind it.
    if (failure) {
        m_notices->setNotice(QLatin1String(DatabaseNotice), text, reason);
        PlayErrorSound();
    } else {
        m_notices->setPassingNotice(QLatin1String(DatabaseNotice), text, RestoredNoticeMs);
        PlayOkSound();
    }
}

void TfrmORVALE::StoreLeftoverEvents() {
    m_live->DropWaitingEvents();
    // The recorder calls the lambda until it gives an empty line, all before this statement ends,
    // so the one test of Engine covers those calls.
    if (Engine)
        m_recorder->StoreLeftovers([this] { return Engine->GetEvent(); });
}

void TfrmORVALE::ProcessControllerEvent(int pollIndex) { m_live->ProcessControllerEvent(pollIndex); }

// The order of valueCells matters: gid_View1DblClick reads card number, event code, controller ID
// and unregistered-card count from columns 0 to 3 of gid_View2.
void TfrmORVALE::AddEventGridRow(const QStringList& viewCells, const QStringList& valueCells) {
    ui->pnInOut->setEnabled(false);
    AddEventRow(ui->gid_View1, ui->gid_View2, DisplayNumber, viewCells, valueCells);
    ui->pnInOut->setEnabled(true);
}

void TfrmORVALE::ShowEventPhoto(const QString& staff, const QString& holder, const QImage& photo) {
    ui->lblStaff->setText(staff);
    ui->lblHolder->setText(holder);
    ui->imgPhoto->setPixmap(QPixmap::fromImage(photo));
    ui->pnPhoto->show();
    ui->pnPhoto->raise();
}

void TfrmORVALE::ShowEventNames(const QString& staff, const QString& holder) {
    // The old picture is removed so that an earlier holder's photo does not stand beside the new
    // names. The panel's visibility is left as it is.
    ui->imgPhoto->clear();
    ui->lblStaff->setText(staff);
    ui->lblHolder->setText(holder);
}

void TfrmORVALE::HideEventPhoto() {
    ui->pnPhoto->hide();
    ui->imgPhoto->clear();
    ui->lblStaff->clear();
    ui->lblHolder->clear();
}

// An empty sound means a silent alarm: the window is still brought up. It is made at the first
// alarm and used again for later ones.
void TfrmORVALE::RunAlarm(const QString& sound) {
    if (!sound.isEmpty())
        PlayLoopSound(ProgramSoundFile(sound));
    if (AlarmWindowCreated == 0) {
        frmAlarmDataShow = new TfrmAlarmDataShow(nullptr);
        AlarmWindowCreated = 1;
    }
    frmAlarmDataShow->ShowNewAlarm();
}

void TfrmORVALE::SetDoorPicture(int controllerID, const QString& status) {
    if (!PlanPicture || controllerID <= 0)
        return;
    const QString s = status.trimmed();
    // The door's state is the 15th character of the trimmed status, so a shorter one tells nothing
    // and the picture stays.
    if (s.size() < 15)
        return;
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        auto* unit = qobject_cast<TControllerUnit*>(w);
        if (!unit || unit->ControllerID != controllerID)
            continue;
        // Tag remembers the picture last set here, 11 for open and 10 for closed, so repeated
        // polls do not set it again. With Tag 10, a '1' sets the open picture and Tag 11; the next
        // '1' changes nothing. Other characters leave both alone.
        const int tag = unit->property("Tag").toInt();
        if (s[14] == u'1' && tag != 11) {
            unit->setPixmap(ui->imgDoorOpen->pixmap());
            unit->setProperty("Tag", 11);
        } else if (s[14] == u'0' && tag != 10) {
            unit->setPixmap(ui->imgDoorClose->pixmap());
            unit->setProperty("Tag", 10);
        }
        return;
    }
}

void TfrmORVALE::SetUnitAlarmState(int controllerID, int state) {
    const TypeController* entry = FindController(controllerID, true);
    if (!entry || (state != 0 && state != 1))
        return;
    if (!PlanPicture)
        return;
    if (entry->MapNo != PlanPicture->MapNo)
        LoadFloorPlan(entry->MapNo); // the display jumps to the plan of the reporting door
    // Searched only after the plan switch above, so that the units are those of the reporting
    // door's plan.
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        auto* unit = qobject_cast<TControllerUnit*>(w);
        if (unit && unit->ControllerID == controllerID) {
            unit->setPixmap(state == 1 ? ui->imgDoorOpen->pixmap() : ui->imgDoorClose->pixmap());
            return;
        }
    }
}

void TfrmORVALE::WriteTimeOutLog(int controllerID, const QString& text) {
    // A failed write is not returned to the caller: the recorder tells it once and stays quiet
    // until a write has succeeded again.
    m_recorder->WriteTimeOutLog(TimeOutLogFile, controllerID, text);
}

// ---- double click on an event row ----

void TfrmORVALE::gid_View1DblClick() {
    // Row 0 is the header, so fewer than two rows cannot hold an event.
    if (ui->gid_View1->rowCount() < 2 || ui->gid_View1->property("Tag").toInt() < 1) {
        PlayErrorSound();
        return;
    }
    // With no current row (-1) or the header current (0), the newest event in row 1 is taken.
    const int row = qMax(1, ui->gid_View1->currentRow());
    const int cardNo = cellInt(ui->gid_View2, row, 0);
    const int code = cellInt(ui->gid_View2, row, 1);
    const int controllerID = cellInt(ui->gid_View2, row, 2);
    const int count = cellInt(ui->gid_View2, row, 3);
    if (code != 25) {
        DialogValue = cardNo;
        // DialogValue is already set when the event is refused here. Code 10 with card 57 goes on
        // to the holder window; code 41, or card 0, gives only the error sound.
        if (code >= 31 || cardNo < 1) {
            PlayErrorSound();
            return;
        }
        if (!OpenMenuForm(QStringLiteral("HolderData")))
            PlayErrorSound(); // the holder window comes with the card-holder register
        return;
    }
    // Only the newest unregistered card can still be read back from its controller.
    if (count != UnregisteredCardCount || controllerID < 1)
        return;
    ReadLastCard(controllerID);
}

// Asks up to five times, with a pause of 100 after each failed attempt. Success leaves by break
// and not by return, because the panel, the cursor and the engine wait must be put back below on
// every path.
void TfrmORVALE::ReadLastCard(int controllerID) {
    if (!Engine) {
        PlayErrorSound();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui->pnInOut->setEnabled(false);
    BeginEngineWait();
    // Engine and CloseAllowed are tested before each attempt, so a change during the delay ends
    // the loop before the pointer is used again.
    for (int attempt = 0; attempt < 5 && Engine && CloseAllowed == 0; ++attempt) {
        if (Engine->SendCommand(Cmd::lastCard(controllerID))) {
            // A command that was answered can still bring a reply without a readable card; that
            // counts as a failed attempt too.
            if (const auto card = Cmd::readLastCard(Engine->LastReply())) {
                if (!frmCardID)
                    frmCardID = new TfrmCardID(nullptr);
                frmCardID->ShowCardID(*card);
                break;
            }
        }
        Delay(100);
    }
    ui->pnInOut->setEnabled(true);
    QApplication::restoreOverrideCursor();
    EndEngineWait();
}
