/*
 * Writes card change records to CardGroupScheduleLog and lists, counts or deletes them by card
 * number, date range or both. Listing, counting and deleting take their WHERE clause from one
 * helper, so the same choice covers the same rows in each. Listing only builds the SQL and its
 * bound values for the caller to run, while counting and deleting run at once on the shared
 * connection in frmSysLib. Appending uses that connection too, inside a transaction of its own.
 */
#include "records/CardChangeLog.h"

#include "common/Schema.h"
#include "holders/CardStore.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CardChangeLog {

namespace {

// The conditions of a choice, with their bound values; false when it covers nothing.
bool conditions(const Choice& c, const SqlDialect& dialect, const QString& prefix, QString* where,
                QList<QPair<QString, QVariant>>* binds) {
    QStringList parts;
    if (c.byCard) {
        bool ok = false;
        const int card = c.cardNo.trimmed().toInt(&ok);
        // An unreadable number refuses the whole choice even when a date range is set; going on
        // with the dates alone would widen a delete to other cards. " 0042 " is read as 42, "12a"
        // is refused.
        if (!ok)
            return false;
        parts << prefix + QStringLiteral("CardNo = :cardno");
        *binds << qMakePair(QStringLiteral("cardno"), QVariant(card));
    }
    if (c.byDate) {
        // With both dates on 5 March the range runs from 00:00 up to, but not including,
        // 23:59:59.999 of that day.
        parts << QStringLiteral("( %1ChangeDate >= :date1 ) AND ( %1ChangeDate < :date2 )").arg(prefix);
        *binds << qMakePair(QStringLiteral("date1"), dialect.dateTimeValue(QDateTime(c.from, QTime(0, 0))))
               << qMakePair(QStringLiteral("date2"), dialect.dateTimeValue(QDateTime(c.to, QTime(23, 59, 59, 999))));
    }
    // Without this a choice with no condition would give no WHERE, and the delete would empty the
    // table.
    if (parts.isEmpty())
        return false;
    *where = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return true;
}

} // namespace

// "A1", 1 and 3 give "A1，門區可通行為1，群組編號為3".
QString changeText(const QString& controllerName, int enabled, int groupNo) {
    return controllerName.trimmed() + QStringLiteral("，門區可通行為") + QString::number(enabled) +
           QStringLiteral("，群組編號為") + QString::number(groupNo);
}

bool append(int cardNo, const QString& holder, const QString& controllerName, int enabled, int groupNo,
            const QDateTime& when, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        if (error)
            *error = tx.errorText();
        return false;
    }
    // The commit is reached only when the insert returned true; either step failing makes the
    // result false.
    return CardStore::insertChangeRecord(db, cardNo, holder.trimmed(), changeText(controllerName, enabled, groupNo),
                                         when, error) &&
           tx.commit(error);
}

Records::Selection select(const Choice& choice, const SqlDialect& dialect) {
    Records::Selection s;
    QString where;
    // A fresh Selection goes back here, not the partly filled s.
    if (!conditions(choice, dialect, QStringLiteral("T1."), &where, &s.binds))
        return {};
    s.sql = QStringLiteral("SELECT T1.* FROM CardGroupScheduleLog T1") + where +
            QStringLiteral(" ORDER BY T1.ChangeTime, T1.ChangeLogNo");
    return s;
}

QList<Records::Column> columns() {
    return {{QStringLiteral("ChangeDate"), QStringLiteral("ReportField01")},
            {QStringLiteral("ChangeTime"), QStringLiteral("ReportField02")},
            {QStringLiteral("CardNo"), QStringLiteral("ReportField03")},
            {QStringLiteral("Holder"), QStringLiteral("ReportField04")},
            {QStringLiteral("ChangeContent"), QStringLiteral("ReportField05")}};
}

namespace {
// Runs the statement head over the rows the choice picks; *ran is false when it picks none.
bool overChoice(const Choice& choice, const QString& head, QSqlQuery* q, bool* ran, QString* error) {
    *ran = false;
    if (!ConnectionReady(error))
        return false;
    QString where;
    QList<QPair<QString, QVariant>> binds;
    // A choice that covers nothing is a success with *ran left false, so callers report 0 rows and
    // no error.
    if (!conditions(choice, SqlDialect(frmSysLib->adoConn), QString(), &where, &binds))
        return true;
    *q = frmSysLib->adoDB();
    *ran = Records::run(*q, head + where, binds, error);
    return *ran;
}
} // namespace

bool count(const Choice& choice, int* rows, QString* error) {
    *rows = 0;
    QSqlQuery q;
    bool ran = false;
    if (!overChoice(choice, QStringLiteral("SELECT COUNT(*) FROM CardGroupScheduleLog"), &q, &ran, error))
        return false;
    if (ran && q.next())
        *rows = q.value(0).toInt();
    return true;
}

bool remove(const Choice& choice, int* deleted, QString* error) {
    *deleted = 0;
    QSqlQuery q;
    bool ran = false;
    if (!overChoice(choice, QStringLiteral("DELETE FROM CardGroupScheduleLog"), &q, &ran, error))
        return false;
    // Without a run q holds no statement to ask, and *deleted keeps its 0.
    if (ran)
        *deleted = q.numRowsAffected();
    return true;
}

} // namespace CardChangeLog
