#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Everything that differs between the database drivers lives here: date values, identifier
// quoting, row limits, column types and ALTER forms.
class SqlDialect {
public:
    enum class Kind { SQLite, SqlServer, MySql };

    explicit SqlDialect(const QSqlDatabase& db);
    explicit SqlDialect(const class QSqlDriver* driver);
    explicit SqlDialect(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }

    // The one stored form of a date-time value, for binding. Date columns hold whole days:
    // bind dayValue() for them so that every driver compares like with like.
    QVariant dateTimeValue(const QDateTime& value) const;
    QVariant dayValue(const QDate& day) const { return dateTimeValue(QDateTime(day, QTime(0, 0))); }
    // Reads a stored date or date-time back, whatever form the driver returns.
    static QDateTime toDateTime(const QVariant& stored);
    static QDate toDate(const QVariant& stored) { return toDateTime(stored).date(); }

    // An identifier quoted the driver's way ("InOut", "Range" and "FORCE" are reserved on MySQL).
    QString quote(const QString& identifier) const;

    // "SELECT TOP n ..." on SQL Server, "... LIMIT n" elsewhere: wrap a query's select list.
    QString selectTop(int n, const QString& selectList, const QString& rest) const;

private:
    Kind m_kind = Kind::SQLite;
};
