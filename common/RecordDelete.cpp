/*
 * Removes rows by date range from up to four record tables and reports the row count of each.
 * Validate decides whether the dates and the table bits allow a run, and DeleteRecords calls it
 * again itself, so a caller that skipped the check is still refused.
 */
#include "common/RecordDelete.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSqlDriver>
#include <QSqlError>

namespace RecordDelete {

QDate DefaultStart(const QDate& today) { return QDate(today.year() - 1, 1, 1); }

QDate DefaultEnd(const QDate& today) {
    const int year = today.year() - 1;
    // 29 February 2024 leads to 2023, whose February has 28 days, so min(29, 28) keeps the date
    // valid.
    const int day = std::min(today.day(), QDate(year, today.month(), 1).daysInMonth());
    return QDate(year, today.month(), day);
}

Check Validate(const QDate& from, const QDate& to, unsigned tables) {
    // Tested before the dates, so a missing choice wins over a reversed range.
    if ((tables & (InOut | UserRun | RemoteControl | CommunicationError)) == 0)
        return Check::NothingChosen;
    if (!from.isValid() || !to.isValid() || from > to)
        return Check::Reversed;
    return Check::Ok;
}

bool DeleteRecords(const QDate& from, const QDate& to, unsigned tables, QList<Deleted>* deleted, QString* failedTable,
                   QString* error) {
    deleted->clear();
    failedTable->clear();
    if (Validate(from, to, tables) != Check::Ok) {
        *error = QStringLiteral("nothing to delete");
        return false;
    }
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    QSqlQuery query = frmSysLib->adoDB();
    const SqlDialect dialect(db);
    struct Target {
        Table bit;
        const char* name;
        const char* dateField;
    };
    const Target targets[] = {{InOut, "InOut", "IODate"},
                              {UserRun, "UserRun", "RunDate"},
                              {RemoteControl, "RemoteControl", "RemoteDate"},
                              {CommunicationError, "CommunicationError", "CommunicationDate"}};
    ScopedTransaction tx(db, db.driver()->hasFeature(QSqlDriver::Transactions));
    if (!tx.began(error))
        return false;
    for (const Target& t : targets) {
        if (!(tables & t.bit))
            continue;
        const QString name = QLatin1String(t.name);
        if (!DeleteBetweenDates(query, dialect.quote(name), QLatin1String(t.dateField), QDateTime(from, QTime(0, 0)),
                                QDateTime(to, QTime(0, 0)))) {
            *failedTable = name;
            *error = query.lastError().text();
            // With an open transaction the earlier tables get their rows back, so their counts are
            // dropped. Without one those rows are gone, and the list still tells the caller from
            // which tables.
            if (tx.active())
                deleted->clear();
            return false;
        }
        deleted->append({name, query.numRowsAffected()});
    }
    if (!tx.commit(error)) {
        deleted->clear();
        return false;
    }
    return true;
}

} // namespace RecordDelete
