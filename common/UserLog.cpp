/*
 * Writes the operator, remote-control and communication-error logs, reads an operator's rights,
 * and purges old records. A log call builds a LogRecord; the Log functions pass it to
 * WriteOrKeepLogRecord, while the Write functions try it at once through WriteLogRecord and report
 * the outcome. WriteLogRecord and FindLogRecord share rowFor, so a record is looked up with the
 * same columns and values it is inserted with. The statements run on work queries of the common
 * connection, after ConnectionReady has agreed.
 */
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

// Milliseconds are dropped: 09:05:07.900 is stored as 09:05:07. Two records alike in all other
// columns and made within the same second therefore give identical rows.
QString timeText(const QDateTime& at) { return at.time().toString(QStringLiteral("HH:mm:ss")); }

// The query's error, noted with the link (a lost connection, a held database); false.
bool failed(const QSqlQuery& query, QSqlError* error) {
    *error = query.lastError();
    NoteDatabaseFailure(*error);
    return false;
}

// RunTypeNo for a tag: an exact match first, then one that differs only in letter case; 0 when
// none.
bool findRunType(QSqlQuery& query, const QString& tag, int* runTypeNo, QSqlError* error) {
    // The order makes the lowest RunTypeNo win when a tag occurs more than once.
    if (!query.prepare(QStringLiteral("SELECT RunTypeNo FROM RunType WHERE RunTypeTag = :tag ORDER BY RunTypeNo")))
        return failed(query, error);
    query.bindValue(QStringLiteral(":tag"), tag);
    if (!query.exec())
        return failed(query, error);
    if (query.next()) {
        *runTypeNo = query.value(0).toInt();
        return true;
    }
    // The second pass compares in the program, so it does not depend on the database's collation.
    // Blanks around the stored tag are ignored as well: "runcard " matches the tag "RunCard".
    if (!query.exec(QStringLiteral("SELECT RunTypeNo, RunTypeTag FROM RunType ORDER BY RunTypeNo")))
        return failed(query, error);
    while (query.next()) {
        if (query.value(1).toString().trimmed().compare(tag, Qt::CaseInsensitive) == 0) {
            *runTypeNo = query.value(0).toInt();
            return true;
        }
    }
    *runTypeNo = 0;
    // An unknown tag is no failure: the result is true with number 0, and false is kept for a
    // statement that failed.
    return true;
}

// The table of a log record, its columns in the table's order and their values; *none when the
// record writes no row (a tag without a RunType row).
struct LogRow {
    QString table;
    QStringList columns;
    QVariantList values;
};

bool rowOf(QSqlQuery& query, const LogRecord& r, LogRow* row, bool* none, QSqlError* error) {
    *none = false;
    // The day is put in the form the query's own driver needs, so the same record can be written
    // to either kind of database.
    const QVariant day = SqlDialect(query.driver()).dayValue(r.at.date());
    const QString time = timeText(r.at);
    switch (r.table) {
    case LogRecord::Table::UserRun: {
        int runTypeNo = 0;
        if (!findRunType(query, r.tag, &runTypeNo, error))
            return false;
        // Ends the SELECT, so that its cursor or read lock is not held when the same query object
        // goes on to the record's own statement.
        query.finish();
        *none = runTypeNo == 0; // an action without a RunType row is not logged
        *row = {QStringLiteral("UserRun"),
                {QStringLiteral("UserNo"), QStringLiteral("RunTypeNo"), QStringLiteral("RunDate"),
                 QStringLiteral("RunTime")},
                {r.userNo, runTypeNo, day, time}};
        return true;
    }
    case LogRecord::Table::RemoteControl:
        *row = {QStringLiteral("RemoteControl"),
                {QStringLiteral("UserNo"), QStringLiteral("ControllerID"), QStringLiteral("EmergencyGroupNo"),
                 QStringLiteral("RemoteDate"), QStringLiteral("RemoteTime"), QStringLiteral("RemoteTypeNo")},
                {r.userNo, r.controllerID, r.emergencyGroupNo, day, time, r.typeNo}};
        return true;
    case LogRecord::Table::CommunicationError:
        *row = {QStringLiteral("CommunicationError"),
                {QStringLiteral("ControllerID"), QStringLiteral("CommunicationDate"),
                 QStringLiteral("CommunicationTime"), QStringLiteral("CommunicationErrorTypeNo")},
                {r.controllerID, day, time, r.typeNo}};
        return true;
    }
    return false;
}

// The names :v0, :v1 and so on must match those made by placeholders; both count from 0 in the
// order of the columns, so columns and values need the same length and order.
void bindRow(QSqlQuery& query, const LogRow& row) {
    for (qsizetype i = 0; i < row.values.size(); ++i)
        query.bindValue(QStringLiteral(":v%1").arg(i), row.values[i]);
}

// Builds the list for both statements. For a UserRun row, the unnamed form joined by commas is
// ":v0, :v1, :v2, :v3"; the named form joined by AND starts "UserNo = :v0 AND RunTypeNo = :v1".
QString placeholders(const LogRow& row, const QString& join, bool named) {
    QStringList parts;
    for (qsizetype i = 0; i < row.columns.size(); ++i)
        parts << (named ? row.columns[i] + QStringLiteral(" = ") : QString()) + QStringLiteral(":v%1").arg(i);
    return parts.join(join);
}

// The statement could not be tried (no connection, or it is lost): no database error, the reason
// as its text.
bool notTried(QSqlError* error) {
    // With the type NoError, isValid() is false on this error although its text holds the reason.
    // Callers must go by the returned false, not by isValid().
    QString why;
    if (ConnectionReady(&why))
        return false;
    *error = QSqlError(QString(), why, QSqlError::NoError);
    return true;
}

// The row of a record on a fresh work query; false when no statement could be tried or the run
// type could not be read.
bool rowFor(const LogRecord& record, QSqlQuery* query, LogRow* row, bool* none, QSqlError* error) {
    *error = QSqlError();
    // This check comes first because the work query below needs the common connection to exist and
    // be open.
    if (notTried(error))
        return false;
    *query = frmSysLib->adoDB();
    return rowOf(*query, record, row, none, error);
}

void logFailure(const char* what, const QString& error) {
    qCWarning(lcUserLog) << what << "failed:" << error;
}

// A log record written now or, when the database cannot take it, kept to be written in its turn.
void writeOrKeep(const char* what, const LogRecord& record) {
    // The caller is not told of a failure: it goes to the logging category only, so the operator's
    // action carries on.
    QString error;
    if (!WriteOrKeepLogRecord(record, &error))
        logFailure(what, error);
}

LogRecord userRunRecord(const QString& tag) {
    LogRecord r;
    r.table = LogRecord::Table::UserRun;
    // The time and the operator are fixed when the record is built. A record that waits for the
    // database is thus stored later with the moment and the user of the action itself.
    r.at = QDateTime::currentDateTime();
    r.userNo = CurrentUserNo;
    r.tag = tag;
    return r;
}

LogRecord remoteControlRecord(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo) {
    LogRecord r;
    r.table = LogRecord::Table::RemoteControl;
    r.at = QDateTime::currentDateTime();
    r.userNo = userNo;
    r.controllerID = controllerID;
    r.emergencyGroupNo = emergencyGroupNo;
    r.typeNo = remoteTypeNo;
    return r;
}

LogRecord communicationErrorRecord(int controllerID, int communicationType) {
    LogRecord r;
    r.table = LogRecord::Table::CommunicationError;
    r.at = QDateTime::currentDateTime();
    r.controllerID = controllerID;
    r.typeNo = communicationType;
    return r;
}

// The writer's outcome as the callers of the Write functions want it.
bool written(const LogRecord& record, QString* error) {
    // Turns the QSqlError into plain text for callers, who may pass a null error when only the
    // outcome matters.
    QSqlError e;
    if (WriteLogRecord(record, &e))
        return true;
    if (error)
        *error = e.text().trimmed();
    return false;
}

} // namespace

// True also when the record needs no row, so a caller does not go on retrying a tag without a
// RunType row. The error pointer must not be null, since rowFor clears it first.
bool WriteLogRecord(const LogRecord& record, QSqlError* error) {
    QSqlQuery query;
    LogRow row;
    bool none = false;
    if (!rowFor(record, &query, &row, &none, error))
        return false;
    if (none)
        return true;
    // Table and column names are the constants set in rowOf; the values are bound, never joined
    // into the text.
    if (!query.prepare(QStringLiteral("INSERT INTO ") + row.table + QStringLiteral(" (") +
                       row.columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                       placeholders(row, QStringLiteral(", "), false) + u')'))
        return failed(query, error);
    bindRow(query, row);
    return query.exec() || failed(query, error);
}

// Tells whether a row equal in every column of the record is already stored. On a failed read
// *found is false too, so the return value has to be tested first.
bool FindLogRecord(const LogRecord& record, bool* found, QSqlError* error) {
    *found = false;
    QSqlQuery query;
    LogRow row;
    bool none = false;
    if (!rowFor(record, &query, &row, &none, error))
        return false;
    if (none) {
        *found = true; // there is nothing to write
        return true;
    }
    // The day and time lead each of these tables' date index.
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + row.table + QStringLiteral(" WHERE ") +
                       placeholders(row, QStringLiteral(" AND "), true)))
        return failed(query, error);
    bindRow(query, row);
    // COUNT(*) gives one row even when nothing matches, so a missing row is treated as an error
    // and not as "not found".
    if (!query.exec() || !query.next())
        return failed(query, error);
    *found = query.value(0).toInt() > 0;
    return true;
}

// Takes the complete tag, whereas LogUserRun and LogUserEdit put "Run" or "Edit" before a name:
// LogUserEdit with "SystemParameter" looks for the tag "EditSystemParameter".
bool WriteUserRun(const QString& tag, QString* error) {
    return written(userRunRecord(tag), error);
}

void LogUserRun(const QString& name) {
    writeOrKeep("operator log", userRunRecord(QStringLiteral("Run") + name));
}

void LogUserEdit(const QString& name) {
    writeOrKeep("operator log", userRunRecord(QStringLiteral("Edit") + name));
}

bool ReadUserRight(const QString& rightColumn, uint8_t* value, QString* error) {
    *value = 0;
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    // The LEFT JOIN keeps the operator's row when its level is missing; the level columns are then
    // NULL.
    if (!query.prepare(QStringLiteral("SELECT SystemUser.UserNo, SystemUserLevel.* FROM SystemUser LEFT JOIN "
                                      "SystemUserLevel ON SystemUser.UserLevelNo = SystemUserLevel.UserLevelNo "
                                      "WHERE SystemUser.UserNo = :UserNo ORDER BY SystemUser.UserNo")))
        return QueryFailed(query, error);
    query.bindValue(QStringLiteral(":UserNo"), CurrentUserNo);
    if (!query.exec())
        return QueryFailed(query, error);
    // The column is looked up among the level's own columns, never put into the SQL text.
    const int column = query.record().indexOf(rightColumn);
    // Index -1 is an unknown name, and 0 is SystemUser.UserNo, the first column selected. Letting
    // 0 through would hand out the operator's number as a right.
    if (column < 1 || rightColumn.compare(QLatin1String("UserNo"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = QStringLiteral("SystemUserLevel has no column %1").arg(rightColumn);
        return false;
    }
    // Only the low byte is kept, so 259 would read as 3. When CurrentUserNo has no row, the value
    // stays 0 and the call still returns true: no rights, but no error.
    if (query.next())
        *value = uint8_t(query.value(column).toInt() & 0xFF); // NULL (a missing level) reads 0
    return true;
}

// A failed read gives 0, the same as having no right. Callers that must tell the two apart use
// ReadUserRight.
uint8_t GetUserRight(const QString& rightColumn) {
    uint8_t value = 0;
    QString error;
    if (!ReadUserRight(rightColumn, &value, &error))
        logFailure("right query", error);
    return value;
}

// Not a pure query: each call also logs "Run" plus the column name, before the right is known, so
// refused openings are recorded too. GetUserRight reads without logging.
uint8_t CheckUserRight(const QString& rightColumn) {
    LogUserRun(rightColumn);
    return GetUserRight(rightColumn);
}

bool WriteRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo, QString* error) {
    return written(remoteControlRecord(userNo, controllerID, emergencyGroupNo, remoteTypeNo), error);
}

void LogRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo) {
    writeOrKeep("remote-control record", remoteControlRecord(userNo, controllerID, emergencyGroupNo, remoteTypeNo));
}

bool WriteCommunicationError(int controllerID, int communicationType, QString* error) {
    return written(communicationErrorRecord(controllerID, communicationType), error);
}

void LogCommunicationError(int controllerID, int communicationType) {
    writeOrKeep("communication-error record", communicationErrorRecord(controllerID, communicationType));
}

// ---- purge ----

QDate PurgeCutoff(const QDate& today, int deleteMonth) {
    // addMonths stops at the last day of a shorter month, and the result is then moved to the
    // first. On 31 May with 3 months it goes back to the end of February and gives 1 February, so
    // whole months are kept. A negative count is taken as 0, which gives the first of the current
    // month.
    const QDate back = today.addMonths(-qMax(0, deleteMonth));
    return QDate(back.year(), back.month(), 1);
}

bool PurgeRecordsBefore(const QDate& cutoff, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery query = frmSysLib->adoDB();
    const SqlDialect dialect(query.driver());
    const QDateTime day(cutoff, QTime(0, 0));
    // InOut is quoted because INOUT is a reserved word in MySQL; the other three names can stand
    // as they are.
    const std::pair<QString, const char*> tables[] = {{dialect.quote(QStringLiteral("InOut")), "IODate"},
                                                      {QStringLiteral("UserRun"), "RunDate"},
                                                      {QStringLiteral("RemoteControl"), "RemoteDate"},
                                                      {QStringLiteral("CommunicationError"), "CommunicationDate"}};
    // The tables are purged one after another and the first failure ends the loop. No transaction
    // is opened here; a later call with the same cutoff takes up whatever remains.
    for (const auto& [table, field] : tables) {
        if (!DeleteBeforeDate(query, table, QLatin1String(field), day))
            return QueryFailed(query, error);
    }
    return true;
}

// Does nothing while AutoDelete is 0. The cutoff is worked out from the current day and the
// running DeleteMonth on each call, and a failure is only logged.
void AutoDeleteRecords() {
    if (AutoDelete == 0)
        return;
    QString error;
    if (!PurgeRecordsBefore(PurgeCutoff(QDate::currentDate(), DeleteMonth), &error))
        logFailure("record purge", error);
}
