#include "common/UserLog.h"

#include "common/Globals.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QList>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTime>

Q_LOGGING_CATEGORY(lcUserLog, "orvale.common.userlog")

namespace {

QString timeText() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

QVariant today(const QSqlQuery& query) { return SqlDialect(query.driver()).dayValue(QDate::currentDate()); }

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

bool WriteUserRun(const QString& tag, QString* error) {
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
    query.bindValue(QStringLiteral(":RunDate"), today(query));
    query.bindValue(QStringLiteral(":RunTime"), timeText());
    if (!query.exec())
        return QueryFailed(query, error);
    return true;
}

void LogUserRun(const QString& name) {
    QString error;
    if (!WriteUserRun(QStringLiteral("Run") + name, &error))
        logFailure("operator log", error);
}

void LogUserEdit(const QString& name) {
    QString error;
    if (!WriteUserRun(QStringLiteral("Edit") + name, &error))
        logFailure("operator log", error);
}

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
    query.bindValue(QStringLiteral(":RemoteDate"), today(query));
    query.bindValue(QStringLiteral(":RemoteTime"), timeText());
    query.bindValue(QStringLiteral(":RemoteTypeNo"), remoteTypeNo);
    return query.exec() || QueryFailed(query, error);
}

void LogRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo) {
    QString error;
    if (!WriteRemoteControl(userNo, controllerID, emergencyGroupNo, remoteTypeNo, &error))
        logFailure("remote-control record", error);
}

bool WriteCommunicationError(int controllerID, int communicationType, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    if (!query.prepare(QStringLiteral("INSERT INTO CommunicationError (ControllerID, CommunicationDate, "
                                      "CommunicationTime, CommunicationErrorTypeNo) VALUES (:ControllerID, "
                                      ":CommunicationDate, :CommunicationTime, :CommunicationType)")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":ControllerID"), controllerID);
    query.bindValue(QStringLiteral(":CommunicationDate"), today(query));
    query.bindValue(QStringLiteral(":CommunicationTime"), timeText());
    query.bindValue(QStringLiteral(":CommunicationType"), communicationType);
    return query.exec() || QueryFailed(query, error);
}

void LogCommunicationError(int controllerID, int communicationType) {
    QString error;
    if (!WriteCommunicationError(controllerID, communicationType, &error))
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

// Inserts the row inside a transaction, so that a row is either stored and committed or not
// stored at all: a failed attempt never leaves a row behind for the next one to double.
bool insertInOut(const InOutRecord& r, QString* error) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    const bool inTransaction = db.transaction();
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
        *error = query.lastError().text();
        query.finish();
        if (inTransaction)
            db.rollback();
        return false;
    }
    query.finish();
    if (inTransaction && !db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

// Whether a row equal to the record is in the table. Every value is bound; the day is the one
// stored form of the event's day, so the lookup is an equality on the date index's leading columns.
bool confirmInOut(const InOutRecord& r, bool* found, QString* error) {
    QSqlQuery query = frmSysLib->adoDB();
    const SqlDialect dialect(query.driver());
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + dialect.quote(QStringLiteral("InOut")) +
                       QStringLiteral(" WHERE IODate = :IODate AND IOTime = :IOTime AND ControllerID = :ControllerID "
                                      "AND CardNo = :CardNo AND InOutTypeNo = :InOutTypeNo AND No1 = :No1 "
                                      "AND No2 = :No2"))) {
        *error = query.lastError().text();
        return false;
    }
    bindInOut(query, r);
    query.bindValue(QStringLiteral(":IODate"), dialect.dayValue(r.ioDate));
    if (!query.exec() || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    *found = query.value(0).toInt() > 0;
    return true;
}

// Up to `attempts` tries. Once the insert has been committed it is never repeated: later tries
// only confirm it.
bool storeInOut(const InOutRecord& r, int attempts, bool* stored) {
    *stored = false;
    QString error;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1)
            QThread::msleep(50); // no message processing here: it could start the next event's store
        if (!ConnectionReady(&error))
            continue;
        if (!*stored) {
            if (!insertInOut(r, &error))
                continue;
            *stored = true;
        }
        bool found = false;
        if (confirmInOut(r, &found, &error) && found)
            return true;
        if (error.isEmpty())
            error = QStringLiteral("the stored row was not found");
    }
    qCWarning(lcUserLog) << "event record" << r.controllerID << r.inOutTypeNo << r.cardNo << r.ioDate << r.ioTime
                         << (*stored ? "stored but not confirmed:" : "not stored:") << error;
    return false;
}

void keepPending(const InOutRecord& r) {
    if (g_pendingInOut.size() >= MaxPendingInOut) {
        const InOutRecord& lost = g_pendingInOut.first();
        qCCritical(lcUserLog) << "event record dropped, too many waiting:" << lost.controllerID << lost.inOutTypeNo
                              << lost.cardNo << lost.ioDate << lost.ioTime;
        g_pendingInOut.removeFirst();
    }
    g_pendingInOut.append(r);
}

} // namespace

int PendingInOutCount() { return int(g_pendingInOut.size()); }
void ClearPendingInOut() { g_pendingInOut.clear(); }

bool FlushPendingInOut() {
    while (!g_pendingInOut.isEmpty()) {
        bool stored = false;
        if (!storeInOut(g_pendingInOut.first(), 1, &stored) && !stored)
            return false;
        g_pendingInOut.removeFirst();
    }
    return true;
}

bool SaveInOutRecord(int controllerID, int inOutTypeNo, int no1, int no2, int cardNo, const QDateTime& ioDate,
                     const QString& ioTime) {
    const InOutRecord r{controllerID, inOutTypeNo, no1, no2, cardNo, ioDate.date(), ioTime};
    if (!FlushPendingInOut()) {
        // The database still refuses rows: keep this event behind the waiting ones, in order.
        keepPending(r);
        return false;
    }
    bool stored = false;
    if (storeInOut(r, InOutAttempts, &stored))
        return true;
    if (!stored)
        keepPending(r);
    return false;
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
