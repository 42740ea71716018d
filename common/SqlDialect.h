#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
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
    // Reads a stored date or date-time back, whatever form the driver returns. A text (SQLite) is
    // read by its digits: the value as it was stored, a wall-clock time without a zone, so no time
    // zone is looked up per value and a stored time that the local zone skips (a daylight-saving
    // gap) reads as it stands. The texts "yyyy-MM-dd", with " " or "T" and "HH:mm:ss" and optional
    // fractions, "/" in place of "-" too; anything else is invalid.
    static QDateTime toDateTime(const QVariant& stored);
    static QDate toDate(const QVariant& stored);
    // The same for a text alone; false when it is not one of those forms.
    static bool parseStored(QStringView text, QDate* date, QTime* time);

    // An identifier quoted the driver's way ("InOut", "Range" and "FORCE" are reserved on MySQL).
    QString quote(const QString& identifier) const;

    // "SELECT TOP n ..." on SQL Server, "... LIMIT n" elsewhere: wrap a query's select list.
    QString selectTop(int n, const QString& selectList, const QString& rest) const;
    // Rows offset .. offset + count - 1 of an ordered statement (one that ends with its ORDER BY).
    QString page(const QString& orderedSql, qint64 offset, int count) const;
    // The statement that counts the rows of an ordered statement.
    QString countRows(const QString& orderedSql) const;

    // Whether a long ordered result is read as statements of a slice each, every one going on after
    // the last row read: the MySQL driver stores a bound statement's whole result when it runs (the
    // server sorting all of it first), where SQLite hands out a statement's rows as they are stepped.
    bool readsLongResultsInSlices() const { return m_kind != Kind::SQLite; }

    // The number that orders a record table's rows as they were written: SQLite's own rowid, a
    // column of its own elsewhere. recordKey() is the expression for table (quoted) and column.
    QString recordKey(const QString& quotedTable, const QString& column) const;
    // The type of that column where it is one (empty on SQLite); it is the table's primary key.
    QString recordKeyType() const;

    // Column types. Date columns are DATETIME, DATE on MySQL; date-time columns (a moment, not a
    // day) are DATETIME everywhere; texts keep their declared width.
    enum class ColumnType { SmallInt, Int, Char, VarChar, Date, DateTime };
    QString columnType(ColumnType type, int width = 0) const;

    // The ending of a SELECT inside a transaction that must read the newest committed rows and keep
    // them from other writers until the commit (" FOR UPDATE" on MySQL; SQLite already holds the
    // database's write lock once the transaction has written).
    QString lockingRead() const { return m_kind == Kind::MySql ? QStringLiteral(" FOR UPDATE") : QString(); }
    // The statement that sets how many seconds the session's statements wait for a table or row
    // another session holds (0: fail at once); empty where the wait is not set. MySQL itself
    // takes no less than 1, MariaDB takes 0.
    QString lockWaitStatement(int seconds) const {
        return m_kind == Kind::MySql
                   ? QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1").arg(seconds)
                   : QString();
    }
    // Whether CREATE and ALTER take part in a transaction (MySQL commits them at once).
    bool transactionalDdl() const { return m_kind != Kind::MySql; }
    // Whether the server holds text columns to their declared width (SQLite does not).
    bool enforcesTextWidth() const { return m_kind != Kind::SQLite; }

    // The statements that add columns (each "name TYPE ...", unquoted name first) to a table:
    // one statement per column on SQLite, one for all of them elsewhere.
    QStringList addColumns(const QString& table, const QList<QPair<QString, QString>>& nameAndType) const;
    // The statement that gives an existing column a new (wider) type; empty where not needed.
    QString alterColumnType(const QString& table, const QString& column, const QString& type) const;

    // The tables of the open database, as the server names them. False with the reason when the
    // catalog cannot be read (a lost connection, a locked file): the caller must not take that
    // as "no tables".
    bool listTables(const QSqlDatabase& db, QStringList* tables, QString* error) const;
    // The declared character width of a text column; 0 when the server does not tell one.
    bool textColumnWidth(const QSqlDatabase& db, const QString& table, const QString& column, int* width,
                         QString* error) const;

    // Whether the table has an index of that name (the catalog's answer; CREATE INDEX IF NOT EXISTS
    // is not understood by every server). False with the reason when the catalog cannot be read.
    bool indexExists(const QSqlDatabase& db, const QString& table, const QString& index, bool* exists,
                     QString* error) const;
    // The key columns of that index in order, as the catalog tells them; empty when there is no
    // such index. False with the reason when the catalog cannot be read.
    bool readIndexColumns(const QSqlDatabase& db, const QString& table, const QString& index, QStringList* columns,
                          QString* error) const;
    // The columns of an index over `columns` that also carries `carried` for reads answered from
    // the index alone. The record key goes between them, so that the rows of equal `columns` stay
    // in the order they were written (the views' last order column). SQLite cannot name its rowid
    // in an index (every entry ends with it already): a carried column there would come before
    // it and break that order, so SQLite's index has `columns` alone.
    QStringList indexColumns(const QStringList& columns, const QString& recordKey, const QStringList& carried) const;
    // The statements that give an existing index new columns (quoted list), in one step where
    // the server can.
    QStringList rebuildIndex(const QString& table, const QString& index, const QString& quotedColumns) const;

private:
    Kind m_kind = Kind::SQLite;
};
