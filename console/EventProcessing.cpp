// The live side of the main window: controller events stored, shown, sounded and exported; the
// door picture of each polled controller; the time-out log; the read-back of an unregistered
// card; the newest-event buttons.
#include "ui_Main.h"
#include "console/Main.h"
#include "platform/FileGuard.h"

#include "comm/Commands.h"
#include "common/DatabaseLink.h"
#include "common/FormMessage.h"
#include "common/Language.h"
#include "common/Globals.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/CardID.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/EventLine.h"
#include "console/EventRecorder.h"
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

Q_DECLARE_LOGGING_CATEGORY(lcEvents)

int32_t UnregisteredCardCount = 0;

namespace {

// The names of the status line's notices kept here.
constexpr const char* DatabaseNotice = "Database";
constexpr const char* EventJournalNotice = "EventJournal";
// How long "restored" stays in view.
constexpr int RestoredNoticeMs = 5000;

int cellInt(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    bool ok = false;
    const int v = item ? item->text().toInt(&ok) : 0;
    return ok ? v : 0;
}

} // namespace

void TfrmORVALE::ConnectEventRoad() {
    connect(ui->gid_View1, &QTableWidget::cellDoubleClicked, this, [this] { gid_View1DblClick(); });
    connect(ui->gid_View2, &QTableWidget::cellDoubleClicked, this, [this] { gid_View1DblClick(); });
    RegisterMenuForm(QStringLiteral("btnAlarm"), [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TfrmAlarmDataShow window(nullptr); // an instance of its own, not the event-driven one
        QApplication::restoreOverrideCursor();
        window.exec();
    });
    RegisterMenuForm(QStringLiteral("btnDoor"), [] { OpenForm(frmDoorDataShow); });
    connect(this, &TfrmORVALE::closing, this, [this] {
        if (AlarmWindowCreated == 1) {
            delete frmAlarmDataShow;
            frmAlarmDataShow = nullptr;
        }
        delete frmCardID;
        frmCardID = nullptr;
    });
}

void TfrmORVALE::btnAlarmClick() { ui->btnAlarm->click(); }

void TfrmORVALE::btnDoorClick() { ui->btnDoor->click(); }

// ---- hand-over ----

void TfrmORVALE::EngineEventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued) {
    m_handovers.append({pollIndex, controllerID, status, eventQueued});
    m_eventsWaiting = int(m_handovers.size());
    // Nothing is shown before the console is up, and nothing runs inside an event being
    // processed (a plan load there lets further hand-overs through): they wait their turn.
    if (!m_consoleReady || m_inEvent)
        return;
    DrainWaitingEvents();
}

void TfrmORVALE::DrainWaitingEvents() {
    if (m_inEvent)
        return;
    while (!m_handovers.isEmpty() && m_consoleReady) {
        const Handover h = m_handovers.takeFirst();
        m_eventsWaiting = int(m_handovers.size());
        EventPending = h.eventQueued ? 1 : 0;
        m_inEvent = true;
        ProcessControllerEvent(h.pollIndex);
        SetDoorPicture(h.controllerID, h.status);
        m_inEvent = false;
    }
}

void TfrmORVALE::OpenEventJournal() {
    if (!frmSysLib)
        return;
    QString error;
    if (!m_recorder->OpenJournal(frmSysLib->EventJournalPath(), &error))
        TellEventFileState(true, error);
}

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
        m_eventFileTimer->setInterval(EventFileNoticeMs);
        connect(m_eventFileTimer, &QTimer::timeout, this, [this] {
            const QString failure = m_recorder->JournalFailure();
            if (!failure.isEmpty() && ++m_eventFileTicks % EventFileSoundTicks == 0)
                PlayErrorSound();
            TellEventFileState(!failure.isEmpty(), failure);
        });
    }
    SetNotice(QLatin1String(EventJournalNotice),
              GetMessageText(QStringLiteral("EventJournalError"), CommonLanguageFile) + u' ' + reason);
    if (!m_eventFileFailing) {
        m_eventFileFailing = true;
        m_eventFileTicks = 0;
        m_eventFileTimer->start();
        PlayErrorSound();
    }
}

void TfrmORVALE::CloseEventJournal(bool tell) {
    QString path;
    const int waiting = m_recorder->CloseJournal(&path);
    if (waiting > 0 && tell)
        WarnMessage(this, QStringLiteral("EventsKeptOnDisk"), QString::number(waiting) + QStringLiteral(": ") + path);
}

void TfrmORVALE::ConnectDatabaseLink() {
    if (!frmSysLib)
        return;
    DatabaseLink* link = frmSysLib->link();
    connect(link, &DatabaseLink::connectionLost, this,
            [this](const QString& reason) { TellDatabaseState(QStringLiteral("DatabaseLost"), reason, true); });
    connect(link, &DatabaseLink::databaseBusy, this,
            [this](const QString& reason) { TellDatabaseState(QStringLiteral("DatabaseBusy"), reason, true); });
    connect(link, &DatabaseLink::connectionRestored, this, [this] {
        TellDatabaseState(QStringLiteral("DatabaseRestored"), QString(), false);
        m_recorder->FlushWaitingExports();
    });
}

void TfrmORVALE::TellDatabaseState(const QString& key, const QString& reason, bool failure) {
    QString text = GetMessageText(key, CommonLanguageFile);
    if (!reason.isEmpty())
        text += u' ' + reason;
    qCWarning(lcEvents) << text;
    // A failure stays in the status line while it lasts, its end for a few seconds; the texts
    // of the polls and the events come behind it.
    if (failure) {
        m_notices->setNotice(QLatin1String(DatabaseNotice), text);
        PlayErrorSound();
    } else {
        m_notices->setPassingNotice(QLatin1String(DatabaseNotice), text, RestoredNoticeMs);
        PlayOkSound();
    }
}

void TfrmORVALE::StoreLeftoverEvents() {
    m_handovers.clear();
    m_eventsWaiting = 0;
    if (Engine)
        m_recorder->StoreLeftovers([this] { return Engine->GetEvent(); });
}

void TfrmORVALE::ProcessControllerEvent(int pollIndex) {
    Q_UNUSED(pollIndex); // the hand-over carries the polled controller and its status
    if (PhotoCountdown > 0 && --PhotoCountdown == 0)
        ui->pnPhoto->hide();
    m_statusFromEvent = false;
    if (EventPending >= 1 && Engine) {
        const QString line = Engine->GetEvent();
        if (!line.isEmpty())
            ProcessEventLine(line);
    }
    // The engine's text for this exchange goes (the notices stay); a failure this event
    // reported stays readable.
    if (!m_statusFromEvent) {
        m_statusText.clear();
        RefreshStatusLine();
    }
    EventPending = 0;
    ++m_eventsProcessed;
}

void TfrmORVALE::ProcessEventLine(const QString& line) {
    EventRecorder::Recorded rec;
    if (!m_recorder->Record(line, &rec))
        return; // not an event: neither stored nor exported; the events after it go on
    const ControllerEvent& ev = rec.event;
    if (rec.cardFound)
        ShowEventPhoto(ev.cardNo, ev.controllerID, rec.staff, rec.holder, rec.photo);
    else if (ev.code < 30)
        HideEventPhoto(); // never one holder's picture beside another's event

    if (ev.code == 31 || ev.code == 32) {
        SetUnitAlarmState(ev.controllerID, ev.code == 31 ? 1 : 0);
    } else if (ev.code < 30) {
        ui->pnInOut->setEnabled(false);
        if (ev.code == 25)
            ++UnregisteredCardCount;
        AddEventRow(ui->gid_View1, ui->gid_View2, DisplayNumber,
                    {ev.dateText, ev.timeText, rec.door, rec.staff, rec.holder, rec.status},
                    {QString::number(ev.cardNo), QString::number(ev.code), QString::number(ev.controllerID),
                     QString::number(UnregisteredCardCount)});
        ui->pnInOut->setEnabled(true);
    }
    if (ev.code < 20)
        PlayClickSound();
    if (ev.code == 40)
        StopSound();
    if (ev.code >= 41 && ev.code <= 49)
        RunAlarm(ev.code);

    m_recorder->Export(ev);
}

void TfrmORVALE::ShowEventPhoto(int cardNo, int controllerID, const QString& staff, const QString& holder,
                                const QString& photo) {
    if (photo.size() > 4) {
        const QPixmap picture(photo);
        if (picture.isNull()) {
            // The photo cannot be shown: the labels still name this card's holder, and nothing
            // of the previous holder stays beside it; the holder's site stays as it was.
            qCInfo(lcEvents) << "holder photo cannot be read:" << photo;
            ui->imgPhoto->clear();
            ui->lblStaff->setText(staff);
            ui->lblHolder->setText(holder);
            return;
        }
        ui->lblStaff->setText(staff);
        ui->lblHolder->setText(holder);
        ui->imgPhoto->setPixmap(picture);
        ui->pnPhoto->show();
        ui->pnPhoto->raise();
        PhotoCountdown = 15;
    } else {
        HideEventPhoto();
    }
    m_recorder->UpdateHolderSite(cardNo, controllerID);
}

void TfrmORVALE::HideEventPhoto() {
    ui->pnPhoto->hide();
    ui->imgPhoto->clear();
    ui->lblStaff->clear();
    ui->lblHolder->clear();
    PhotoCountdown = 0;
}

void TfrmORVALE::RunAlarm(int code) {
    if (const QString sound = m_recorder->AlarmSound(code); !sound.isEmpty())
        PlayLoopSound(ProgramSoundFile(sound));
    if (AlarmWindowCreated == 0) {
        frmAlarmDataShow = new TfrmAlarmDataShow(nullptr);
        AlarmWindowCreated = 1;
    }
    frmAlarmDataShow->adoShow->clear();
    if (frmAlarmDataShow->isVisible())
        frmAlarmDataShow->RefreshAlarmList();
    else
        frmAlarmDataShow->show(); // modeless; showing refreshes the list
}

void TfrmORVALE::SetDoorPicture(int controllerID, const QString& status) {
    if (!PlanPicture || controllerID <= 0)
        return;
    const QString s = status.trimmed();
    if (s.size() < 15)
        return;
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        auto* unit = qobject_cast<TControllerUnit*>(w);
        if (!unit || unit->ControllerID != controllerID)
            continue;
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
    for (QWidget* w : std::as_const(PlanPicture->Units)) {
        auto* unit = qobject_cast<TControllerUnit*>(w);
        if (unit && unit->ControllerID == controllerID) {
            unit->setPixmap(state == 1 ? ui->imgDoorOpen->pixmap() : ui->imgDoorClose->pixmap());
            return;
        }
    }
}

void TfrmORVALE::WriteTimeOutLog(int controllerID, const QString& text) {
    m_recorder->WriteTimeOutLog(TimeOutLogFile, controllerID, text);
}

// ---- double click on an event row ----

void TfrmORVALE::gid_View1DblClick() {
    if (ui->gid_View1->rowCount() < 2 || ui->gid_View1->property("Tag").toInt() < 1) {
        PlayErrorSound();
        return;
    }
    const int row = qMax(1, ui->gid_View1->currentRow());
    const int cardNo = cellInt(ui->gid_View2, row, 0);
    const int code = cellInt(ui->gid_View2, row, 1);
    const int controllerID = cellInt(ui->gid_View2, row, 2);
    const int count = cellInt(ui->gid_View2, row, 3);
    if (code != 25) {
        DialogValue = cardNo;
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

void TfrmORVALE::ReadLastCard(int controllerID) {
    if (!Engine) {
        PlayErrorSound();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui->pnInOut->setEnabled(false);
    BeginEngineWait();
    for (int attempt = 0; attempt < 5 && Engine && CloseAllowed == 0; ++attempt) {
        if (Engine->SendCommand(Cmd::lastCard(controllerID))) {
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
