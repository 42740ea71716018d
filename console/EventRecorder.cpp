#include "console/EventRecorder.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/ExportLine.h"
#include "common/InOutStore.h"
#include "common/SysLib.h"
#include "console/ControllerTable.h"
#include "platform/FileGuard.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcEvents, "orvale.console.events")

namespace {

bool databaseUp() { return frmSysLib && frmSysLib->link()->state() == DatabaseLink::State::Up; }

// Whether the names of an event can be asked for: not while the connection is lost or closed
// (the outage is told once by the link; a statement on a closed connection would warn per event).
bool canAsk() {
    return frmSysLib && frmSysLib->adoConn.isOpen() && frmSysLib->link()->state() != DatabaseLink::State::Lost;
}

QString inOutTypeName(int code) {
    if (code < 0 || code > 100 || !canAsk())
        return {};
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT InOutTypeName FROM InOutType WHERE InOutTypeNo=:InOutTypeNo"));
    q.bindValue(QStringLiteral(":InOutTypeNo"), code);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
}

// The result 0 means that no journal holds the line; dropFromJournal ignores that id.
qint64 takeFromJournal(const QString& line) {
    EventJournal* journal = ActiveEventJournal();
    return journal ? journal->take(line) : 0;
}

void dropFromJournal(qint64 id) {
    if (EventJournal* journal = ActiveEventJournal(); journal && id > 0)
        journal->done(id);
}

// The line taken from the engine, decoded; false (and its journal entry done) when it is no event.
bool takeLine(const QString& line, ControllerEvent* ev, qint64* journalId) {
    *journalId = takeFromJournal(line);
    // The line is already in the journal at this point, so a line that does not decode must have
    // its entry closed, or it would be left over for the next start.
    QString why;
    if (!ControllerEvent::Decode(line, ev, &why)) {
        qCWarning(lcEvents) << "event line dropped:" << line << why;
        dropFromJournal(*journalId);
        return false;
    }
    return true;
}

void storeRecord(qint64 journalId, const ControllerEvent& ev) {
    SaveJournaledInOutRecord(journalId, ev.controllerID, ev.code, ev.cardNo, ev.date, ev.timeText);
}

} // namespace

EventRecorder::EventRecorder(Notice notice) : m_notice(std::move(notice)) {}

// After an explicit CloseJournal this call finds no journal and returns at once.
EventRecorder::~EventRecorder() { CloseJournal(); }

bool EventRecorder::OpenJournal(const QString& path, QString* error) {
    if (!m_journal)
        m_journal = new EventJournal;
    // Wanted even when it cannot be opened: the worker then leaves events on their controllers
    // instead of acknowledging what it cannot keep.
    SetActiveEventJournal(m_journal);
    FileGuard::setEventJournalFile(path);
    m_journalPath = path;
    // A file taken away under the running station is put back at its name with what waits (and
    // what a file found there holds comes as left over); otherwise the file is opened.
    QString reason;
    const bool detached = m_journal->isDetached();
    if (!(detached ? m_journal->reopen(&reason) : m_journal->open(path, &reason))) {
        tellJournalState(reason);
        if (error)
            *error = reason;
        return false;
    }
    tellJournalState({});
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
    // They go in by slices while the station runs, ahead of the new events.
    if (!left.isEmpty())
        qCInfo(lcEvents) << left.size() << "events kept by an earlier run wait for their records";
    return true;
}

QString EventRecorder::JournalFailure() {
    if (!m_journal)
        return {};
    if ((!m_journal->isOpen() || m_journal->isDetached()) && !m_journalPath.isEmpty()) {
        QString error;
        if (!OpenJournal(m_journalPath, &error))
            return error;
    }
    return m_journal->failure();
}

int EventRecorder::CloseJournal(QString* path, bool* onDisk) {
    if (!m_journal)
        return 0;
    if (frmSysLib && frmSysLib->adoConn.isOpen() && FlushWaitingRecords())
        FlushWaitingExports();
    if (!m_exportWaiting.isEmpty())
        qCWarning(lcEvents) << m_exportWaiting.size() << "export lines not written: the database did not answer";
    m_exportWaiting.clear();
    if (m_journal->isDetached() && !m_journalPath.isEmpty())
        OpenJournal(m_journalPath, nullptr); // what waits goes back to the file's name if it can
    const int waiting = m_journal->openCount();
    const bool kept = !m_journal->isDetached();
    if (waiting > 0 && kept)
        qCWarning(lcEvents) << waiting << "events wait for their records; kept in" << m_journal->path()
                            << "for the next start";
    else if (waiting > 0)
        qCCritical(lcEvents) << waiting << "events wait for their records and cannot be kept for the next start:"
                             << m_journal->failure();
    if (path)
        *path = m_journal->path();
    if (onDisk)
        *onDisk = kept;
    if (ActiveEventJournal() == m_journal)
        SetActiveEventJournal(nullptr);
    ClearPendingInOut();
    delete m_journal;
    m_journal = nullptr;
    m_journalPath.clear();
    return waiting;
}

bool EventRecorder::Record(const QString& line, Recorded* out) {
    *out = Recorded();
    ControllerEvent& ev = out->event;
    qint64 journalId = 0;
    if (!takeLine(line, &ev, &journalId))
        return false;
    if (!ev.timeValid)
        qCWarning(lcEvents) << "event with an impossible time kept as received:" << line;
    if (ValidControllerID(ev.controllerID))
        if (const TypeController* entry = FindController(ev.controllerID, false))
            out->door = entry->ControllerName;
    out->status = inOutTypeName(ev.code);
    storeRecord(journalId, ev);
    if (ev.cardNo >= 1 && canAsk()) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("SELECT CardNo, Staff, Holder, Photo, Site FROM Card WHERE CardNo=:CardNo"));
        q.bindValue(QStringLiteral(":CardNo"), ev.cardNo);
        if (q.exec() && q.next()) {
            out->cardFound = true;
            out->staff = q.value(1).toString().trimmed();
            out->holder = q.value(2).toString().trimmed();
            out->photo = q.value(3).toString().trimmed();
        } else if (q.lastError().isValid()) {
            qCWarning(lcEvents) << "card lookup failed:" << q.lastError().text();
        }
    }
    return true;
}

void EventRecorder::Export(const ControllerEvent& event) {
    FlushWaitingExports();
    // A new line is written directly only when none waits, otherwise it would overtake older ones.
    // With A and B waiting and the database down, C is appended and the order stays A, B, C.
    if (m_exportWaiting.isEmpty()) {
        QString error;
        if (WriteExportLine(event.controllerID, event.code, event.cardNo, event.stamp, &error)) {
            reportWriteFailure(false, &m_exportReported, error);
            return;
        }
        // With the database up, the failure is put down to the file: it is reported and the line
        // is not queued.
        if (databaseUp()) {
            reportWriteFailure(true, &m_exportReported, error);
            return;
        }
    }
    // The line takes the holder's names from the database: it is written, in its turn, once the
    // database answers again.
    m_exportWaiting.append({event.controllerID, event.code, event.cardNo, event.stamp});
}

void EventRecorder::FlushWaitingExports() {
    while (!m_exportWaiting.isEmpty() && databaseUp()) {
        const WaitingExport w = m_exportWaiting.first();
        QString error;
        if (!WriteExportLine(w.controllerID, w.code, w.cardNo, w.stamp, &error)) {
            // A lost database keeps the line at the head for the next flush. A line refused by the
            // file is removed after the report, so it does not block those behind it.
            if (!databaseUp())
                return;
            reportWriteFailure(true, &m_exportReported, error); // the file itself refused it
        }
        m_exportWaiting.removeFirst();
    }
}

void EventRecorder::StoreLeftovers(const std::function<QString()>& nextLine) {
    for (QString line = nextLine(); !line.isEmpty(); line = nextLine()) {
        ControllerEvent ev;
        qint64 journalId = 0;
        if (!takeLine(line, &ev, &journalId))
            continue;
        storeRecord(journalId, ev);
        Export(ev);
    }
}

void EventRecorder::UpdateHolderSite(int cardNo, int controllerID) {
    const TypeController* entry = FindController(controllerID, false);
    if (!entry || !canAsk())
        return;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE Card SET Site=:Site WHERE CardNo=:CardNo"));
    q.bindValue(QStringLiteral(":Site"), entry->Site.trimmed());
    q.bindValue(QStringLiteral(":CardNo"), cardNo);
    if (!q.exec())
        qCWarning(lcEvents) << "holder site not updated:" << q.lastError().text();
}

QString EventRecorder::AlarmSound(int code) const {
    if (!canAsk())
        return {};
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT AlarmTypeSound FROM AlarmType WHERE AlarmTypeNo=:AlarmTypeNo"));
    q.bindValue(QStringLiteral(":AlarmTypeNo"), code - 40);
    if (!q.exec() || !q.next())
        return {};
    const QString sound = q.value(0).toString().trimmed();
    return sound.size() > 4 ? sound : QString();
}

void EventRecorder::WriteTimeOutLog(const QString& fileName, int controllerID, const QString& text) {
    QString error;
    const bool ok = AppendTextLine(fileName, TimeOutLogLine(controllerID, QDateTime::currentDateTime(), text), &error);
    reportWriteFailure(!ok, &m_timeOutLogReported, error);
}

void EventRecorder::tellJournalState(const QString& failure) {
    // A lasting condition gives a line when it begins (or its reason changes) and when it ends,
    // not one per retry.
    if (failure == m_journalTold)
        return;
    if (failure.isEmpty())
        qCInfo(lcEvents) << "the event file can be used again:" << m_journalPath << m_journal->openCount()
                         << "events wait in it";
    else
        qCCritical(lcEvents) << "events cannot be kept on disk; they stay on their controllers:" << failure;
    m_journalTold = failure;
}

// Each caller passes its own flag, which a success clears. For the results fail, fail, success,
// fail the notice is given at the first and the fourth.
void EventRecorder::reportWriteFailure(bool failed, bool* reported, const QString& what) {
    if (!failed) {
        *reported = false;
        return;
    }
    if (*reported)
        return;
    *reported = true;
    qCWarning(lcEvents) << "cannot write:" << what;
    if (m_notice)
        m_notice(what);
}
