// The live side of the main window: controller events stored, shown, sounded and exported; the
// door picture of each polled controller; the time-out log; the read-back of an unregistered
// card; the newest-event buttons.
#include "ui_Main.h"
#include "console/Main.h"
#include "platform/FileGuard.h"

#include "comm/Commands.h"
#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/ExportLine.h"
#include "common/FormMessage.h"
#include "common/Language.h"
#include "common/Globals.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/CardID.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/EventLine.h"
#include "console/MenuForms.h"
#include "console/PlanObjects.h"
#include "records/NewestEvents.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QThread>

Q_LOGGING_CATEGORY(lcEvents, "orvale.console.events")

int32_t UnregisteredCardCount = 0;

namespace {

// The first controller-table entry with this ID (polled only, when asked).
const TypeController* controllerEntry(int controllerID, bool polledOnly) {
    for (int i = 0; i < ControllerCount; ++i) {
        const TypeController& e = ControllerTable[size_t(i)];
        if (e.ControllerID == controllerID && (!polledOnly || e.Polled == 1))
            return &e;
    }
    return nullptr;
}

QString inOutTypeName(int code) {
    if (code < 0 || code > 100 || !frmSysLib)
        return {};
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT InOutTypeName FROM InOutType WHERE InOutTypeNo=:InOutTypeNo"));
    q.bindValue(QStringLiteral(":InOutTypeNo"), code);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
}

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

namespace {
qint64 takeFromJournal(const QString& line) {
    EventJournal* journal = ActiveEventJournal();
    return journal ? journal->take(line) : 0;
}
void dropFromJournal(qint64 id) {
    if (EventJournal* journal = ActiveEventJournal(); journal && id > 0)
        journal->done(id);
}
} // namespace

void TfrmORVALE::StoreEventRecord(qint64 journalId, const ControllerEvent& ev) {
    SaveJournaledInOutRecord(journalId, ev.controllerID, ev.code, ev.cardNo, ev.date, ev.timeText);
}

void TfrmORVALE::OpenEventJournal() {
    if (!frmSysLib)
        return;
    if (!m_journal)
        m_journal = new EventJournal;
    QString error;
    if (!m_journal->open(frmSysLib->EventJournalPath(), &error)) {
        // Events are still stored as they come; only their keeping across a crash is missing.
        qCCritical(lcEvents) << "acknowledged events cannot be kept on disk:" << error;
        ShowStatusText(GetMessageText(QStringLiteral("EventJournalError"), CommonLanguageFile) + u' ' + error);
        PlayErrorSound();
        return;
    }
    SetActiveEventJournal(m_journal);
    FileGuard::setEventJournalFile(frmSysLib->EventJournalPath());
    const QList<EventJournal::Entry> left = m_journal->leftOver();
    for (const EventJournal::Entry& e : left) {
        ControllerEvent ev;
        QString why;
        if (!ControllerEvent::Decode(e.line, &ev, &why)) {
            qCWarning(lcEvents) << "kept event line dropped:" << e.line << why;
            m_journal->done(e.id);
            continue;
        }
        KeepLeftOverInOutRecord(e.id, ev.controllerID, ev.code, ev.cardNo, ev.date, ev.timeText);
    }
    if (!left.isEmpty()) {
        const bool all = FlushWaitingRecords();
        qCInfo(lcEvents) << left.size() << "events kept by an earlier run:"
                         << (all ? "stored" : "still waiting for the database");
    }
}

void TfrmORVALE::CloseEventJournal(bool tell) {
    if (!m_journal)
        return;
    if (frmSysLib && frmSysLib->adoConn.isOpen() && FlushWaitingRecords())
        FlushWaitingExports();
    if (!m_exportWaiting.isEmpty())
        qCWarning(lcEvents) << m_exportWaiting.size() << "export lines not written: the database did not answer";
    m_exportWaiting.clear();
    const int waiting = m_journal->openCount();
    if (waiting > 0) {
        qCWarning(lcEvents) << waiting << "events wait for their records; kept in" << m_journal->path()
                            << "for the next start";
        if (tell)
            WarnMessage(this, QStringLiteral("EventsKeptOnDisk"),
                        QString::number(waiting) + QStringLiteral(": ") + m_journal->path());
    }
    if (ActiveEventJournal() == m_journal)
        SetActiveEventJournal(nullptr);
    ClearPendingInOut();
    delete m_journal;
    m_journal = nullptr;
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
        FlushWaitingExports();
    });
}

void TfrmORVALE::TellDatabaseState(const QString& key, const QString& reason, bool failure) {
    QString text = GetMessageText(key, CommonLanguageFile);
    if (!reason.isEmpty())
        text += u' ' + reason;
    qCWarning(lcEvents) << text;
    // A failure stays in the status line while it lasts; the poll's own texts do not wipe it.
    m_databaseNotice = failure ? text : QString();
    ShowStatusText(text);
    if (failure)
        PlayErrorSound();
    else
        PlayOkSound();
}

void TfrmORVALE::StoreLeftoverEvents() {
    m_handovers.clear();
    m_eventsWaiting = 0;
    if (!Engine)
        return;
    for (QString line = Engine->GetEvent(); !line.isEmpty(); line = Engine->GetEvent()) {
        const qint64 journalId = takeFromJournal(line);
        ControllerEvent ev;
        QString why;
        if (!ControllerEvent::Decode(line, &ev, &why)) {
            qCWarning(lcEvents) << "event line dropped:" << line << why;
            dropFromJournal(journalId);
            continue;
        }
        StoreEventRecord(journalId, ev);
        ExportOrKeep(ev.controllerID, ev.code, ev.cardNo, ev.stamp);
    }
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
    // The engine's text for this exchange goes; a failure this event reported stays readable.
    if (!m_statusFromEvent)
        SetStatusPanel(2, m_databaseNotice);
    EventPending = 0;
    ++m_eventsProcessed;
}

void TfrmORVALE::ProcessEventLine(const QString& line) {
    const qint64 journalId = takeFromJournal(line);
    ControllerEvent ev;
    QString why;
    if (!ControllerEvent::Decode(line, &ev, &why)) {
        // Not an event: neither stored nor exported; the events after it go on.
        qCWarning(lcEvents) << "event line dropped:" << line << why;
        dropFromJournal(journalId);
        return;
    }
    if (!ev.timeValid)
        qCWarning(lcEvents) << "event with an impossible time kept as received:" << line;
    const TypeController* entry = ValidControllerID(ev.controllerID) ? controllerEntry(ev.controllerID, false) : nullptr;
    const QString door = entry ? entry->ControllerName : QString();
    const QString status = inOutTypeName(ev.code);

    StoreEventRecord(journalId, ev);

    QString staff, holder, photo;
    bool found = false;
    if (ev.cardNo >= 1 && frmSysLib) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("SELECT CardNo, Staff, Holder, Photo, Site FROM Card WHERE CardNo=:CardNo"));
        q.bindValue(QStringLiteral(":CardNo"), ev.cardNo);
        if (q.exec() && q.next()) {
            found = true;
            staff = q.value(1).toString().trimmed();
            holder = q.value(2).toString().trimmed();
            photo = q.value(3).toString().trimmed();
        } else if (q.lastError().isValid()) {
            qCWarning(lcEvents) << "card lookup failed:" << q.lastError().text();
        }
    }
    if (found)
        ShowEventPhoto(ev.cardNo, ev.controllerID, staff, holder, photo);
    else if (ev.code < 30)
        HideEventPhoto(); // never one holder's picture beside another's event

    if (ev.code == 31 || ev.code == 32) {
        SetUnitAlarmState(ev.controllerID, ev.code == 31 ? 1 : 0);
    } else if (ev.code < 30) {
        ui->pnInOut->setEnabled(false);
        if (ev.code == 25)
            ++UnregisteredCardCount;
        AddEventRow(ui->gid_View1, ui->gid_View2, DisplayNumber,
                    {ev.dateText, ev.timeText, door, staff, holder, status},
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

    ExportOrKeep(ev.controllerID, ev.code, ev.cardNo, ev.stamp);
}

namespace {
bool databaseUp() { return frmSysLib && frmSysLib->link()->state() == DatabaseLink::State::Up; }
} // namespace

void TfrmORVALE::ExportOrKeep(int controllerID, int code, int cardNo, const QString& stamp) {
    FlushWaitingExports();
    if (m_exportWaiting.isEmpty()) {
        QString error;
        if (WriteExportLine(controllerID, code, cardNo, stamp, &error)) {
            ReportWriteFailure(false, &m_exportReported, error);
            return;
        }
        if (databaseUp()) {
            ReportWriteFailure(true, &m_exportReported, error);
            return;
        }
    }
    // The line takes the holder's names from the database: it is written, in its turn, once the
    // database answers again.
    m_exportWaiting.append({controllerID, code, cardNo, stamp});
}

void TfrmORVALE::FlushWaitingExports() {
    while (!m_exportWaiting.isEmpty() && databaseUp()) {
        const WaitingExport w = m_exportWaiting.first();
        QString error;
        if (!WriteExportLine(w.controllerID, w.code, w.cardNo, w.stamp, &error)) {
            if (!databaseUp())
                return;
            ReportWriteFailure(true, &m_exportReported, error); // the file itself refused it
        }
        m_exportWaiting.removeFirst();
    }
}

void TfrmORVALE::ShowEventPhoto(int cardNo, int controllerID, const QString& staff, const QString& holder,
                                const QString& photo) {
    if (photo.size() > 4) {
        const QPixmap picture(photo);
        if (picture.isNull()) {
            // The photo cannot be shown: the labels still name this card's holder, and nothing
            // of the previous holder stays beside it.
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
    // The holder's site is the site of the controller where the card was last reported.
    const TypeController* entry = controllerEntry(controllerID, false);
    if (!entry || !frmSysLib)
        return;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE Card SET Site=:Site WHERE CardNo=:CardNo"));
    q.bindValue(QStringLiteral(":Site"), entry->Site.trimmed());
    q.bindValue(QStringLiteral(":CardNo"), cardNo);
    if (!q.exec())
        qCWarning(lcEvents) << "holder site not updated:" << q.lastError().text();
}

void TfrmORVALE::HideEventPhoto() {
    ui->pnPhoto->hide();
    ui->imgPhoto->clear();
    ui->lblStaff->clear();
    ui->lblHolder->clear();
    PhotoCountdown = 0;
}

void TfrmORVALE::RunAlarm(int code) {
    if (frmSysLib) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("SELECT AlarmTypeSound FROM AlarmType WHERE AlarmTypeNo=:AlarmTypeNo"));
        q.bindValue(QStringLiteral(":AlarmTypeNo"), code - 40);
        if (q.exec() && q.next()) {
            const QString sound = q.value(0).toString().trimmed();
            if (sound.size() > 4)
                PlayLoopSound(ProgramSoundFile(sound));
        }
    }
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
    const TypeController* entry = controllerEntry(controllerID, true);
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
    QString error;
    const bool ok =
        AppendTextLine(TimeOutLogFile, TimeOutLogLine(controllerID, QDateTime::currentDateTime(), text), &error);
    ReportWriteFailure(!ok, &m_timeOutLogReported, error);
}

void TfrmORVALE::ReportWriteFailure(bool failed, bool* reported, const QString& what) {
    if (!failed) {
        *reported = false;
        return;
    }
    if (*reported)
        return;
    *reported = true;
    qCWarning(lcEvents) << "cannot write:" << what;
    ShowStatusText(what);
    m_statusFromEvent = true;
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
