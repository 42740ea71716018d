#include "common/InOutStore.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "platform/FileGuard.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

Q_LOGGING_CATEGORY(lcInOutStore, "orvale.common.inoutstore")

namespace {

// ---- event records ----

struct InOutRecord {
    int controllerID;
    int inOutTypeNo;
    int no1;
    int no2;
    int cardNo;
    QDate ioDate;
    QString ioTime;
    qint64 journalId = 0; // its entry in the event journal, 0 when none
    // Perhaps stored already (an earlier run's entry, or a commit whose answer was lost): written
    // only when no equal row is there, so that nothing is stored twice.
    bool uncertain = false;
};

QList<InOutRecord> g_pendingInOut;
constexpr int MaxPendingInOut = 10000;
constexpr int InOutAttempts = 5;
// What waits goes in by transactions of at most this many records, a slice of about a frame at a
// time, so that the window keeps its turn between slices.
constexpr int MaxBatch = 500;
constexpr int SliceMs = 16;
std::function<bool()> g_confirmFault;

DatabaseLink::State linkState() {
    return frmSysLib ? frmSysLib->link()->state() : DatabaseLink::State::Up;
}

// A record's write failed: a lost connection or a held database is the link's to retry; any other
// failure while the database answers means that it takes no records now.
void noteStoreFailure(const QSqlError& error) {
    if (frmSysLib && error.isValid() && !NoteDatabaseFailure(error))
        frmSysLib->link()->noteRefusal(error);
}

// A record went in: a refusal that lasted is over, unless what still waits says otherwise.
void tookRecord() {
    if (frmSysLib)
        frmSysLib->link()->noteTaken();
}

// The insert and the look-up of an equal row, each prepared once for all the records of a batch.
// Every value is bound; the day is the one stored form of the event's day, so the look-up is an
// equality on the date index's leading columns.
class InOutStatements {
public:
    explicit InOutStatements(const QSqlDatabase& db) : m_dialect(db), m_insert(db), m_find(db) {}

    bool insert(const InOutRecord& r, QSqlError* error) {
        if (!m_insertReady &&
            !(m_insertReady = m_insert.prepare(
                  QStringLiteral("INSERT INTO ") + m_dialect.quote(QStringLiteral("InOut")) +
                  QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) VALUES "
                                 "(:ControllerID, :InOutTypeNo, :No1, :No2, :CardNo, :IODate, :IOTime)"))))
            return failed(m_insert, error);
        bind(m_insert, r);
        return m_insert.exec() || failed(m_insert, error);
    }

    bool find(const InOutRecord& r, bool* found, QSqlError* error) {
        if (!m_findReady &&
            !(m_findReady = m_find.prepare(
                  QStringLiteral("SELECT COUNT(*) FROM ") + m_dialect.quote(QStringLiteral("InOut")) +
                  QStringLiteral(" WHERE IODate = :IODate AND IOTime = :IOTime AND ControllerID = :ControllerID "
                                 "AND CardNo = :CardNo AND InOutTypeNo = :InOutTypeNo AND No1 = :No1 AND No2 = :No2"))))
            return failed(m_find, error);
        bind(m_find, r);
        if (!m_find.exec() || !m_find.next())
            return failed(m_find, error);
        *found = m_find.value(0).toInt() > 0;
        m_find.finish();
        return true;
    }

    void finish() {
        m_insert.finish();
        m_find.finish();
    }

private:
    void bind(QSqlQuery& query, const InOutRecord& r) const {
        query.bindValue(QStringLiteral(":ControllerID"), r.controllerID);
        query.bindValue(QStringLiteral(":InOutTypeNo"), r.inOutTypeNo);
        query.bindValue(QStringLiteral(":No1"), r.no1);
        query.bindValue(QStringLiteral(":No2"), r.no2);
        query.bindValue(QStringLiteral(":CardNo"), r.cardNo);
        query.bindValue(QStringLiteral(":IODate"), m_dialect.dayValue(r.ioDate));
        query.bindValue(QStringLiteral(":IOTime"), r.ioTime);
    }
    static bool failed(QSqlQuery& query, QSqlError* error) {
        *error = query.lastError();
        query.finish();
        return false;
    }

    SqlDialect m_dialect;
    QSqlQuery m_insert;
    QSqlQuery m_find;
    bool m_insertReady = false;
    bool m_findReady = false;
};

// The confirming read of a stored record: whether an equal row is found.
bool confirmInOut(InOutStatements& statements, const InOutRecord& r, bool* found, QSqlError* error) {
    if (g_confirmFault && g_confirmFault()) {
        *error =
            QSqlError(QStringLiteral("confirming read"), QStringLiteral("made to fail"), QSqlError::StatementError);
        return false;
    }
    return statements.find(r, found, error);
}

enum class Outcome { Stored, NotStored, Unknown };

// Writes the first records of `records` in one transaction, so that they are either all stored
// and committed or none is (a failed attempt never leaves a row for the next one to double): as
// many as the time allows (at least one, at most MaxBatch), an uncertain one only when no equal
// row is stored already. Without a transaction of its own (one is open on the connection
// already) one record goes in, joining it; a begin that met a lost connection or a held database
// writes nothing. *taken: how many the attempt held;
// (*inserted)[i]: record i was inserted (not found stored). Stored: all of them are in the table;
// NotStored: none (the failure is noted); Unknown: the commit got no answer.
Outcome writeBatch(const QList<InOutRecord>& records, const QElapsedTimer& clock, int budgetMs, qsizetype* taken,
                   QList<bool>* inserted) {
    *taken = 0;
    inserted->clear();
    QString why;
    if (records.isEmpty() || !ConnectionReady(&why))
        return Outcome::NotStored;
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.began() && (DatabaseLink::isConnectionLoss(tx.error()) || DatabaseLink::isBusy(tx.error()))) {
        noteStoreFailure(tx.error());
        return Outcome::NotStored;
    }
    const qsizetype most = tx.active() ? qMin<qsizetype>(records.size(), MaxBatch) : 1;
    InOutStatements statements(db);
    for (qsizetype i = 0; i < most && (i == 0 || budgetMs < 0 || clock.elapsed() < budgetMs); ++i) {
        const InOutRecord& r = records[i];
        bool found = false;
        QSqlError error;
        if ((r.uncertain && !statements.find(r, &found, &error)) || (!found && !statements.insert(r, &error))) {
            statements.finish();
            tx.rollBack();
            noteStoreFailure(error);
            *taken = 0;
            inserted->clear();
            return Outcome::NotStored;
        }
        inserted->append(!found);
        ++*taken;
    }
    statements.finish();
    if (!tx.active())
        return Outcome::Stored; // committed by itself, or part of the transaction open on the connection
    if (!tx.commit()) {
        const bool lost = DatabaseLink::isConnectionLoss(tx.error());
        noteStoreFailure(tx.error());
        return lost ? Outcome::Unknown : Outcome::NotStored;
    }
    return Outcome::Stored;
}

QDebug operator<<(QDebug debug, const InOutRecord& r) {
    const QDebugStateSaver saver(debug);
    debug.nospace() << r.controllerID << ' ' << r.inOutTypeNo << ' ' << r.cardNo << ' ' << r.ioDate << ' ' << r.ioTime;
    return debug;
}

// A live event: written in a transaction of its own, then confirmed; while the row is not found
// the read is repeated, up to InOutAttempts reads 50 ms apart, but the insert never is. A lost
// connection or a held or refusing database ends the try at once: the link retries later, and the
// window is not held meanwhile. *stored: the row is (or may be) in the table.
bool storeLive(InOutRecord& r, bool* stored) {
    *stored = false;
    QElapsedTimer clock;
    clock.start();
    qsizetype taken = 0;
    QList<bool> inserted;
    const Outcome outcome = writeBatch({r}, clock, -1, &taken, &inserted);
    if (outcome == Outcome::Unknown)
        r.uncertain = true;
    if (outcome != Outcome::Stored)
        return false;
    *stored = true;
    if (!inserted.value(0))
        return true; // found stored already
    InOutStatements statements(frmSysLib->adoConn);
    QString error;
    for (int attempt = 1; attempt <= InOutAttempts; ++attempt) {
        if (attempt > 1)
            QThread::msleep(50); // no message processing here: it could start the next event's store
        bool found = false;
        QSqlError e;
        if (confirmInOut(statements, r, &found, &e) && found)
            return true;
        error = e.isValid() ? e.text() : QStringLiteral("the stored row was not found");
        if (NoteDatabaseFailure(e))
            break;
    }
    qCWarning(lcInOutStore) << "event record" << r << "stored but not confirmed:" << error;
    return false;
}

void journalDone(const InOutRecord& r) {
    if (r.journalId > 0)
        if (EventJournal* j = ActiveEventJournal())
            j->done(r.journalId);
}

// The first `taken` waiting records are committed: each inserted one is read back; one that cannot
// be confirmed is in the table all the same and is not written again.
void confirmAndDrop(qsizetype taken, const QList<bool>& inserted) {
    InOutStatements statements(frmSysLib->adoConn);
    int unconfirmed = 0;
    QString error;
    for (qsizetype i = 0; i < taken; ++i) {
        const InOutRecord& r = g_pendingInOut[i];
        bool found = false;
        QSqlError e;
        if (inserted.value(i) && (!confirmInOut(statements, r, &found, &e) || !found)) {
            ++unconfirmed;
            error = e.isValid() ? e.text() : QStringLiteral("the stored row was not found");
        }
        journalDone(r);
    }
    statements.finish();
    if (unconfirmed > 0)
        qCWarning(lcInOutStore) << unconfirmed << "waiting event records stored but not confirmed:" << error;
    g_pendingInOut.remove(0, taken);
}

// One batch from the head of the waiting events; false when it failed (they all stay). The writes
// take half of what is left of the budget, their confirming reads the other half.
bool storeWaitingBatch(const QElapsedTimer& clock, int budgetMs) {
    qsizetype taken = 0;
    QList<bool> inserted;
    const int writing = budgetMs < 0 ? -1 : int(clock.elapsed() + (budgetMs - clock.elapsed()) / 2);
    const Outcome outcome = writeBatch(g_pendingInOut, clock, writing, &taken, &inserted);
    if (outcome == Outcome::Unknown)
        for (qsizetype i = 0; i < taken; ++i)
            g_pendingInOut[i].uncertain = true;
    if (outcome != Outcome::Stored)
        return false;
    confirmAndDrop(taken, inserted);
    return true;
}

void keepPending(const InOutRecord& r) {
    if (g_pendingInOut.size() >= MaxPendingInOut) {
        const InOutRecord& lost = g_pendingInOut.first();
        if (lost.journalId > 0)
            qCWarning(lcInOutStore) << "too many events wait: the oldest stays on disk for the next start:" << lost;
        else
            qCCritical(lcInOutStore) << "event record dropped, too many waiting:" << lost;
        g_pendingInOut.removeFirst();
    }
    g_pendingInOut.append(r);
    if (frmSysLib)
        frmSysLib->link()->noteWaiting();
}

// ---- log records ----

// A log record that could not be written now: written, with the moment it happened, once the
// database takes records again; meanwhile also in the log-record file (fileId, 0 when it could
// not be put there).
struct WaitingLogRow {
    LogRecord record;
    qint64 fileId = 0;
    bool uncertain = false; // its write got no answer: written only when no equal row is found
};

QList<WaitingLogRow> g_waitingRows;
LogRecordFile g_logFile;
bool g_logFileFailureTold = false;

void keepLogRow(const LogRecord& record, bool uncertain) {
    WaitingLogRow row{record, 0, uncertain};
    if (!g_logFile.path().isEmpty()) {
        QString error;
        row.fileId = g_logFile.keep(record, uncertain, &error);
        if (row.fileId == 0 && !g_logFileFailureTold)
            qCWarning(lcInOutStore) << "log records wait in memory only, an exit loses them:" << error;
        g_logFileFailureTold = row.fileId == 0;
    }
    g_waitingRows.append(row);
    if (frmSysLib)
        frmSysLib->link()->noteWaiting();
}

void logRowDone() {
    if (g_waitingRows.first().fileId > 0)
        g_logFile.done(g_waitingRows.first().fileId);
    g_waitingRows.removeFirst();
}

// The oldest waiting log record; false when it could not be written (it stays).
bool storeWaitingRow() {
    WaitingLogRow& row = g_waitingRows.first();
    QSqlError error;
    bool found = false;
    if (row.uncertain && !FindLogRecord(row.record, &found, &error)) {
        noteStoreFailure(error);
        return false;
    }
    if (found || WriteLogRecord(row.record, &error)) {
        logRowDone();
        return true;
    }
    if (DatabaseLink::isConnectionLoss(error) && !row.uncertain) {
        row.uncertain = true;
        g_logFile.markUncertain(row.fileId);
    }
    noteStoreFailure(error);
    return false;
}

// Writes what waits in order, the events first; stops at the first that fails, or once budgetMs
// have passed (negative: no limit).
DatabaseLink::Flush flushWaiting(int budgetMs, bool eventsOnly) {
    if (g_pendingInOut.isEmpty() && (eventsOnly || g_waitingRows.isEmpty()))
        return DatabaseLink::Flush::Done;
    // A table held by another session fails the write at once: it waits for the next retry.
    const NoLockWait noWait;
    QElapsedTimer clock;
    clock.start();
    const auto over = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    while (!g_pendingInOut.isEmpty()) {
        if (over())
            return DatabaseLink::Flush::More;
        if (!storeWaitingBatch(clock, budgetMs))
            return DatabaseLink::Flush::Failed;
    }
    if (eventsOnly)
        return DatabaseLink::Flush::Done;
    while (!g_waitingRows.isEmpty()) {
        if (over())
            return DatabaseLink::Flush::More;
        if (!storeWaitingRow())
            return DatabaseLink::Flush::Failed;
    }
    return DatabaseLink::Flush::Done;
}

// Whether a new record may be written now: not while the connection is lost or the database held
// (the link's retries write what waits, in order), and only once what waits ahead of it has gone
// in (for about a frame here; a longer backlog goes in by the link's slices, and the new record
// behind it).
bool writableNow(bool eventsOnly) {
    const DatabaseLink::State state = linkState();
    if (state == DatabaseLink::State::Lost || state == DatabaseLink::State::Busy)
        return false;
    if (g_pendingInOut.isEmpty() && (eventsOnly || g_waitingRows.isEmpty()))
        return true;
    return flushWaiting(SliceMs, eventsOnly) == DatabaseLink::Flush::Done;
}

bool saveRecord(InOutRecord r) {
    if (!writableNow(true)) {
        keepPending(r);
        return false;
    }
    const NoLockWait noWait;
    bool stored = false;
    const bool confirmed = storeLive(r, &stored);
    if (!stored) {
        keepPending(r);
        return false;
    }
    journalDone(r); // in the table, even when only its confirmation failed
    tookRecord();
    return confirmed;
}

} // namespace

bool WriteOrKeepLogRecord(const LogRecord& record, QString* error) {
    if (!writableNow(false)) {
        keepLogRow(record, false);
        if (error)
            *error = QStringLiteral("kept until the database takes it");
        return false;
    }
    const NoLockWait noWait;
    QSqlError e;
    if (WriteLogRecord(record, &e)) {
        tookRecord();
        return true;
    }
    if (error)
        *error = e.text().trimmed();
    // Not tried for want of a connection: only a lost one is waited for.
    if (!e.isValid() && linkState() != DatabaseLink::State::Lost)
        return false;
    noteStoreFailure(e);
    keepLogRow(record, DatabaseLink::isConnectionLoss(e));
    return false;
}

bool OpenLogRecordFile(const QString& path, QString* error) {
    QList<LogRecordFile::Entry> left;
    const bool ok = g_logFile.open(path, &left, error);
    FileGuard::setLogRecordFile(path);
    // An earlier run's records come first; any kept before the file was opened follow them.
    QList<WaitingLogRow> rows;
    for (const LogRecordFile::Entry& e : std::as_const(left))
        rows.append(WaitingLogRow{e.record, e.id, e.uncertain});
    for (WaitingLogRow& row : g_waitingRows) {
        QString why;
        if (row.fileId == 0 && ok)
            row.fileId = g_logFile.keep(row.record, row.uncertain, &why);
        rows.append(row);
    }
    g_waitingRows = rows;
    if (!g_waitingRows.isEmpty() && frmSysLib)
        frmSysLib->link()->noteWaiting();
    return ok;
}

void CloseLogRecordFile() {
    g_logFile.close();
    FileGuard::setLogRecordFile(QString());
}

void SetConfirmingReadFault(std::function<bool()> fault) {
    g_confirmFault = std::move(fault);
}

int PendingInOutCount() {
    return int(g_pendingInOut.size());
}
int WaitingRecordCount() {
    return int(g_pendingInOut.size() + g_waitingRows.size());
}
void ClearPendingInOut() {
    const auto lost = std::count_if(g_waitingRows.cbegin(), g_waitingRows.cend(),
                                    [](const WaitingLogRow& row) { return row.fileId == 0; });
    if (lost > 0)
        qCWarning(lcInOutStore) << lost << "log records that waited for the database are lost: they are not on disk";
    g_pendingInOut.clear();
    g_waitingRows.clear();
}

DatabaseLink::Flush FlushWaitingRecordsFor(int budgetMs) { return flushWaiting(budgetMs, false); }

bool FlushWaitingRecords() { return flushWaiting(-1, false) == DatabaseLink::Flush::Done; }

bool SaveInOutRecord(int controllerID, int inOutTypeNo, int no1, int no2, int cardNo, const QDateTime& ioDate,
                     const QString& ioTime) {
    return saveRecord(InOutRecord{controllerID, inOutTypeNo, no1, no2, cardNo, ioDate.date(), ioTime});
}

bool SaveJournaledInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                              const QString& ioTime) {
    return saveRecord(InOutRecord{controllerID, inOutTypeNo, 0, 0, cardNo, ioDate, ioTime, journalId});
}

void KeepLeftOverInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                             const QString& ioTime) {
    keepPending(InOutRecord{controllerID, inOutTypeNo, 0, 0, cardNo, ioDate, ioTime, journalId, true});
}
