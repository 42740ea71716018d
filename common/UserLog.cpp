#include "common/UserLog.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/Globals.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTime>

Q_LOGGING_CATEGORY(lcUserLog, "orvale.common.userlog")

namespace {

QString timeText(const QDateTime& at) { return at.time().toString(QStringLiteral("HH:mm:ss")); }

QVariant dayOf(const QSqlQuery& query, const QDateTime& at) { return SqlDialect(query.driver()).dayValue(at.date()); }

// RunTypeNo for a tag: an exact match first, then one that differs only in letter case.
bool findRunType(QSqlQuery& query, const QString& tag, int* runTypeNo, QString* error) {
    if (!query.prepare(QStringLiteral("SELECT RunTypeNo FROM RunType WHERE RunTypeTag = :tag ORDER BY RunTypeNo")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":tag"), tag);
    if (!query.exec())
        return QueryFailed(query, error);
    if (query.next()) {
        *runTypeNo = query.value(0).toInt();
        return true;
    }
    if (!query.exec(QStringLiteral("SELECT RunTypeNo, RunTypeTag FROM RunType ORDER BY RunTypeNo")))
        return QueryFailed(query, error);
    while (query.next()) {
        if (query.value(1).toString().trimmed().compare(tag, Qt::CaseInsensitive) == 0) {
            *runTypeNo = query.value(0).toInt();
            return true;
        }
    }
    *runTypeNo = 0;
    return true;
}

void logFailure(const char* what, const QString& error) { qCWarning(lcUserLog) << what << "failed:" << error; }

} // namespace

namespace {

bool writeUserRunAt(const QString& tag, const QDateTime& at, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    int runTypeNo = 0;
    if (!findRunType(query, tag, &runTypeNo, error))
        return false;
    if (runTypeNo == 0)
        return true; // an action without a RunType row is not logged
    query.finish();
    if (!query.prepare(QStringLiteral("INSERT INTO UserRun (UserNo, RunTypeNo, RunDate, RunTime) "
                                      "VALUES (:UserNo, :RunTypeNo, :RunDate, :RunTime)")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":UserNo"), CurrentUserNo);
    query.bindValue(QStringLiteral(":RunTypeNo"), runTypeNo);
    query.bindValue(QStringLiteral(":RunDate"), dayOf(query, at));
    query.bindValue(QStringLiteral(":RunTime"), timeText(at));
    if (!query.exec())
        return QueryFailed(query, error);
    return true;
}

bool writeRemoteControlAt(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo, const QDateTime& at,
                          QString* error);
bool writeCommunicationErrorAt(int controllerID, int communicationType, const QDateTime& at, QString* error);
bool writeOrKeep(const std::function<bool(QString*)>& write, QString* error);

} // namespace

bool WriteUserRun(const QString& tag, QString* error) {
    return writeUserRunAt(tag, QDateTime::currentDateTime(), error);
}

namespace {
void logUserRunOrKeep(const QString& tag) {
    const QDateTime at = QDateTime::currentDateTime();
    QString error;
    if (!writeOrKeep([tag, at](QString* e) { return writeUserRunAt(tag, at, e); }, &error))
        logFailure("operator log", error);
}
} // namespace

void LogUserRun(const QString& name) { logUserRunOrKeep(QStringLiteral("Run") + name); }

void LogUserEdit(const QString& name) { logUserRunOrKeep(QStringLiteral("Edit") + name); }

bool ReadUserRight(const QString& rightColumn, uint8_t* value, QString* error) {
    *value = 0;
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    if (!query.prepare(QStringLiteral("SELECT SystemUser.UserNo, SystemUserLevel.* FROM SystemUser LEFT JOIN "
                                      "SystemUserLevel ON SystemUser.UserLevelNo = SystemUserLevel.UserLevelNo "
                                      "WHERE SystemUser.UserNo = :UserNo ORDER BY SystemUser.UserNo")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":UserNo"), CurrentUserNo);
    if (!query.exec())
        return QueryFailed(query, error);
    // The column is looked up among the level's own columns, never put into the SQL text.
    const int column = query.record().indexOf(rightColumn);
    if (column < 1 || rightColumn.compare(QLatin1String("UserNo"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = QStringLiteral("SystemUserLevel has no column %1").arg(rightColumn);
        return false;
    }
    if (query.next())
        *value = uint8_t(query.value(column).toInt() & 0xFF); // NULL (a missing level) reads 0
    return true;
}

uint8_t GetUserRight(const QString& rightColumn) {
    uint8_t value = 0;
    QString error;
    if (!ReadUserRight(rightColumn, &value, &error))
        logFailure("right query", error);
    return value;
}

uint8_t CheckUserRight(const QString& rightColumn) {
    LogUserRun(rightColumn);
    return GetUserRight(rightColumn);
}

bool WriteRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo, QString* error) {
    return writeRemoteControlAt(userNo, controllerID, emergencyGroupNo, remoteTypeNo, QDateTime::currentDateTime(),
                                error);
}

namespace {
bool writeRemoteControlAt(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo, const QDateTime& at,
                          QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    if (!query.prepare(QStringLiteral("INSERT INTO RemoteControl (UserNo, ControllerID, EmergencyGroupNo, "
                                      "RemoteDate, RemoteTime, RemoteTypeNo) VALUES (:UserNo, :ControllerID, "
                                      ":EmergencyGroupNo, :RemoteDate, :RemoteTime, :RemoteTypeNo)")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":UserNo"), userNo);
    query.bindValue(QStringLiteral(":ControllerID"), controllerID);
    query.bindValue(QStringLiteral(":EmergencyGroupNo"), emergencyGroupNo);
    query.bindValue(QStringLiteral(":RemoteDate"), dayOf(query, at));
    query.bindValue(QStringLiteral(":RemoteTime"), timeText(at));
    query.bindValue(QStringLiteral(":RemoteTypeNo"), remoteTypeNo);
    return query.exec() || QueryFailed(query, error);
}
} // namespace

void LogRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo) {
    const QDateTime at = QDateTime::currentDateTime();
    QString error;
    if (!writeOrKeep(
            [=](QString* e) { return writeRemoteControlAt(userNo, controllerID, emergencyGroupNo, remoteTypeNo, at, e); },
            &error))
        logFailure("remote-control record", error);
}

bool WriteCommunicationError(int controllerID, int communicationType, QString* error) {
    return writeCommunicationErrorAt(controllerID, communicationType, QDateTime::currentDateTime(), error);
}

namespace {
bool writeCommunicationErrorAt(int controllerID, int communicationType, const QDateTime& at, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    if (!query.prepare(QStringLiteral("INSERT INTO CommunicationError (ControllerID, CommunicationDate, "
                                      "CommunicationTime, CommunicationErrorTypeNo) VALUES (:ControllerID, "
                                      ":CommunicationDate, :CommunicationTime, :CommunicationType)")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":ControllerID"), controllerID);
    query.bindValue(QStringLiteral(":CommunicationDate"), dayOf(query, at));
    query.bindValue(QStringLiteral(":CommunicationTime"), timeText(at));
    query.bindValue(QStringLiteral(":CommunicationType"), communicationType);
    return query.exec() || QueryFailed(query, error);
}
} // namespace

void LogCommunicationError(int controllerID, int communicationType) {
    const QDateTime at = QDateTime::currentDateTime();
    QString error;
    if (!writeOrKeep([=](QString* e) { return writeCommunicationErrorAt(controllerID, communicationType, at, e); },
                     &error))
        logFailure("communication-error record", error);
}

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
    if (!tx.commit()) {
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
    qCWarning(lcUserLog) << "event record" << r.controllerID << r.inOutTypeNo << r.cardNo << r.ioDate << r.ioTime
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
            qCWarning(lcUserLog) << "too many events wait: the oldest stays on disk for the next start:"
                                 << lost.controllerID << lost.inOutTypeNo << lost.cardNo << lost.ioDate << lost.ioTime;
        else
            qCCritical(lcUserLog) << "event record dropped, too many waiting:" << lost.controllerID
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

// Runs the write; one that failed for the connection's sake waits. False when it failed.
bool writeOrKeep(const std::function<bool(QString*)>& write, QString* error) {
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

} // namespace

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

// ---- purge ----

QDate PurgeCutoff(const QDate& today, int deleteMonth) {
    const QDate back = today.addMonths(-qMax(0, deleteMonth));
    return QDate(back.year(), back.month(), 1);
}

bool PurgeRecordsBefore(const QDate& cutoff, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    const SqlDialect dialect(query.driver());
    const QDateTime day(cutoff, QTime(0, 0));
    const std::pair<QString, const char*> tables[] = {{dialect.quote(QStringLiteral("InOut")), "IODate"},
                                                      {QStringLiteral("UserRun"), "RunDate"},
                                                      {QStringLiteral("RemoteControl"), "RemoteDate"},
                                                      {QStringLiteral("CommunicationError"), "CommunicationDate"}};
    for (const auto& [table, field] : tables) {
        if (!DeleteBeforeDate(query, table, QLatin1String(field), day))
            return QueryFailed(query, error);
    }
    return true;
}

void AutoDeleteRecords() {
    if (AutoDelete == 0)
        return;
    QString error;
    if (!PurgeRecordsBefore(PurgeCutoff(QDate::currentDate(), DeleteMonth), &error))
        logFailure("record purge", error);
}
