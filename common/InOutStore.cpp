#include "common/InOutStore.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

Q_LOGGING_CATEGORY(lcInOutStore, "orvale.common.inoutstore")

// ---- event records ----

namespace {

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

void bindInOut(QSqlQuery& query, const InOutRecord& r) {
    query.bindValue(QStringLiteral(":ControllerID"), r.controllerID);
    query.bindValue(QStringLiteral(":InOutTypeNo"), r.inOutTypeNo);
    query.bindValue(QStringLiteral(":No1"), r.no1);
    query.bindValue(QStringLiteral(":No2"), r.no2);
    query.bindValue(QStringLiteral(":CardNo"), r.cardNo);
    query.bindValue(QStringLiteral(":IOTime"), r.ioTime);
}

enum class Outcome { Stored, NotStored, Unknown };

// Inserts the row inside a transaction, so that a row is either stored and committed or not
// stored at all: a failed attempt never leaves a row behind for the next one to double. A commit
// that gets no answer leaves the outcome unknown.
Outcome insertInOut(const InOutRecord& r, QSqlError* error) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    ScopedTransaction tx(db);
    if (!tx.active() && tx.error().isValid() && DatabaseLink::isConnectionLoss(tx.error())) {
        *error = tx.error();
        return Outcome::NotStored;
    }
    QSqlQuery query(db);
    const bool ok = query.prepare(QStringLiteral("INSERT INTO ") + dialect.quote(QStringLiteral("InOut")) +
                                  QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                                 "VALUES (:ControllerID, :InOutTypeNo, :No1, :No2, :CardNo, "
                                                 ":IODate, :IOTime)"));
    if (ok) {
        bindInOut(query, r);
        query.bindValue(QStringLiteral(":IODate"), dialect.dayValue(r.ioDate));
    }
    if (!ok || !query.exec()) {
        *error = query.lastError();
        query.finish();
        return Outcome::NotStored;
    }
    query.finish();
    // Without a transaction of its own the insert has been committed already (or joined the one
    // open on the connection).
    if (tx.active() && !tx.commit()) {
        *error = tx.error();
        return DatabaseLink::isConnectionLoss(*error) ? Outcome::Unknown : Outcome::NotStored;
    }
    return Outcome::Stored;
}

// Whether a row equal to the record is in the table. Every value is bound; the day is the one
// stored form of the event's day, so the lookup is an equality on the date index's leading columns.
bool confirmInOut(const InOutRecord& r, bool* found, QSqlError* error) {
    QSqlQuery query = frmSysLib->adoDB();
    const SqlDialect dialect(query.driver());
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + dialect.quote(QStringLiteral("InOut")) +
                       QStringLiteral(" WHERE IODate = :IODate AND IOTime = :IOTime AND ControllerID = :ControllerID "
                                      "AND CardNo = :CardNo AND InOutTypeNo = :InOutTypeNo AND No1 = :No1 "
                                      "AND No2 = :No2"))) {
        *error = query.lastError();
        return false;
    }
    bindInOut(query, r);
    query.bindValue(QStringLiteral(":IODate"), dialect.dayValue(r.ioDate));
    if (!query.exec() || !query.next()) {
        *error = query.lastError();
        return false;
    }
    *found = query.value(0).toInt() > 0;
    return true;
}

// Up to `attempts` tries. Once the insert has been committed it is never repeated: later tries
// only confirm it. A lost connection or a busy database ends the tries at once: the link retries
// later, and the window is not held meanwhile. *stored: the row is (or may be) in the table.
bool storeInOut(InOutRecord& r, int attempts, bool* stored) {
    *stored = false;
    QString error;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1)
            QThread::msleep(50); // no message processing here: it could start the next event's store
        if (!ConnectionReady(&error))
            break;
        if (r.uncertain) {
            bool found = false;
            QSqlError e;
            if (!confirmInOut(r, &found, &e)) {
                error = e.text();
                if (NoteDatabaseFailure(e))
                    break;
                continue;
            }
            if (found) {
                *stored = true;
                return true;
            }
            r.uncertain = false;
        }
        if (!*stored) {
            QSqlError e;
            const Outcome o = insertInOut(r, &e);
            if (o != Outcome::Stored) {
                error = e.text();
                if (o == Outcome::Unknown)
                    r.uncertain = true;
                if (NoteDatabaseFailure(e))
                    break;
                continue;
            }
            *stored = true;
        }
        bool found = false;
        QSqlError e;
        if (confirmInOut(r, &found, &e) && found)
            return true;
        error = e.isValid() ? e.text() : QStringLiteral("the stored row was not found");
        if (NoteDatabaseFailure(e))
            break;
    }
    qCWarning(lcInOutStore) << "event record" << r.controllerID << r.inOutTypeNo << r.cardNo << r.ioDate << r.ioTime
                         << (*stored ? "stored but not confirmed:" : "not stored, kept for later:") << error;
    return false;
}

void journalDone(const InOutRecord& r) {
    if (r.journalId > 0)
        if (EventJournal* j = ActiveEventJournal())
            j->done(r.journalId);
}

void keepPending(const InOutRecord& r) {
    if (g_pendingInOut.size() >= MaxPendingInOut) {
        const InOutRecord& lost = g_pendingInOut.first();
        if (lost.journalId > 0)
            qCWarning(lcInOutStore) << "too many events wait: the oldest stays on disk for the next start:"
                                 << lost.controllerID << lost.inOutTypeNo << lost.cardNo << lost.ioDate << lost.ioTime;
        else
            qCCritical(lcInOutStore) << "event record dropped, too many waiting:" << lost.controllerID
                                  << lost.inOutTypeNo << lost.cardNo << lost.ioDate << lost.ioTime;
        g_pendingInOut.removeFirst();
    }
    g_pendingInOut.append(r);
    if (frmSysLib)
        frmSysLib->link()->noteWaiting();
}

bool linkUp() { return frmSysLib && frmSysLib->link()->state() == DatabaseLink::State::Up; }

bool saveRecord(InOutRecord r) {
    // While the database is away or held, nothing is tried here: the event waits its turn behind
    // the others, and the link's retries write them all in arrival order.
    if (!linkUp()) {
        keepPending(r);
        return false;
    }
    const NoLockWait noWait;
    if (!FlushPendingInOut()) {
        keepPending(r);
        return false;
    }
    bool stored = false;
    if (storeInOut(r, InOutAttempts, &stored)) {
        journalDone(r);
        return true;
    }
    if (stored)
        journalDone(r); // in the table, only its confirmation failed
    else
        keepPending(r);
    return false;
}

// ---- other records that wait for the database ----

// A log row that could not be written because the connection was lost or the database held: it
// is written (with the time it happened) once the database answers again.
QList<std::function<bool(QString*)>> g_waitingRows;

} // namespace

// Runs the write; one that failed for the connection's sake waits. False when it failed.
bool WriteOrKeepRecord(const std::function<bool(QString*)>& write, QString* error) {
    if (!g_waitingRows.isEmpty() && linkUp())
        FlushWaitingRecords();
    if (g_waitingRows.isEmpty() && write(error))
        return true;
    if (!g_waitingRows.isEmpty() || !frmSysLib || frmSysLib->link()->state() != DatabaseLink::State::Up) {
        g_waitingRows.append(write);
        if (frmSysLib)
            frmSysLib->link()->noteWaiting();
        if (error && error->isEmpty())
            *error = QStringLiteral("kept until the database answers");
    }
    return false;
}

int PendingInOutCount() { return int(g_pendingInOut.size()); }
int WaitingRecordCount() { return int(g_pendingInOut.size() + g_waitingRows.size()); }
void ClearPendingInOut() {
    g_pendingInOut.clear();
    g_waitingRows.clear();
}

namespace {

// Writes what waits in order, the events first; stops at the first that fails, or once budgetMs
// have passed (negative: no limit).
DatabaseLink::Flush flushWaiting(int budgetMs, bool eventsOnly) {
    if (g_pendingInOut.isEmpty() && (eventsOnly || g_waitingRows.isEmpty()))
        return DatabaseLink::Flush::Done;
    // A table held by another session fails the write at once: it waits for the next retry.
    const NoLockWait noWait;
    QElapsedTimer clock;
    clock.start();
    const auto more = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    while (!g_pendingInOut.isEmpty()) {
        if (more())
            return DatabaseLink::Flush::More;
        bool stored = false;
        InOutRecord& r = g_pendingInOut.first();
        if (!storeInOut(r, 1, &stored) && !stored)
            return DatabaseLink::Flush::Failed;
        journalDone(r);
        g_pendingInOut.removeFirst();
    }
    if (eventsOnly)
        return DatabaseLink::Flush::Done;
    while (!g_waitingRows.isEmpty()) {
        if (more())
            return DatabaseLink::Flush::More;
        QString error;
        if (!g_waitingRows.first()(&error))
            return DatabaseLink::Flush::Failed;
        g_waitingRows.removeFirst();
    }
    return DatabaseLink::Flush::Done;
}

} // namespace

DatabaseLink::Flush FlushWaitingRecordsFor(int budgetMs) { return flushWaiting(budgetMs, false); }

bool FlushPendingInOut() { return flushWaiting(-1, true) == DatabaseLink::Flush::Done; }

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
