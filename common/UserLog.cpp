#include "common/UserLog.h"

#include "common/DatabaseLink.h"
#include "common/Globals.h"
#include "common/InOutStore.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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

} // namespace

bool WriteUserRun(const QString& tag, QString* error) {
    return writeUserRunAt(tag, QDateTime::currentDateTime(), error);
}

namespace {
void logUserRunOrKeep(const QString& tag) {
    const QDateTime at = QDateTime::currentDateTime();
    QString error;
    if (!WriteOrKeepRecord([tag, at](QString* e) { return writeUserRunAt(tag, at, e); }, &error))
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
    if (!WriteOrKeepRecord(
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
    if (!WriteOrKeepRecord(
            [=](QString* e) { return writeCommunicationErrorAt(controllerID, communicationType, at, e); }, &error))
        logFailure("communication-error record", error);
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
