#include "common/SqlDialect.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

SqlDialect::SqlDialect(const QSqlDatabase& db) : SqlDialect(db.driver()) {}

SqlDialect::SqlDialect(const QSqlDriver* driver) {
    // A null driver, and any server other than the two named here, is treated as SQLite.
    switch (driver ? driver->dbmsType() : QSqlDriver::SQLite) {
    case QSqlDriver::MySqlServer:
        m_kind = Kind::MySql;
        break;
    case QSqlDriver::MSSqlServer:
        m_kind = Kind::SqlServer;
        break;
    default:
        m_kind = Kind::SQLite;
    }
}

QVariant SqlDialect::dateTimeValue(const QDateTime& value) const {
    // SQLite has no date type and compares these values as text. Fixed widths with the largest
    // unit first make text order the same as time order: "2024-03-09 23:59:59.999" sorts before
    // "2024-03-10 00:00:00.000".
    if (m_kind == Kind::SQLite)
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value;
}

namespace {

// The number of `count` decimal digits at text[at]; -1 when one of them is not a digit.
int digits(QStringView text, qsizetype at, int count) {
    // The caller must have checked that the text reaches at + count. For "07" the steps are 0 * 10
    // + 0 = 0, then 0 * 10 + 7 = 7.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

bool SqlDialect::parseStored(QStringView text, QDate* date, QTime* time) {
    // The outputs are reset before any test, and every later failure leaves the date null.
    // toDate() depends on this, as it does not look at the result.
    text = text.trimmed();
    *date = QDate();
    *time = QTime(0, 0);
    // The length is tested first because the index reads after it need ten characters. Both
    // separators must be the same, so "2024-03/09" is refused.
    if (text.size() < 10 || (text[4] != u'-' && text[4] != u'/') || text[7] != text[4])
        return false;
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
        return false;
    *date = QDate(y, m, d);
    // A date alone is complete and keeps the midnight set above.
    if (text.size() == 10)
        return true;
    // Nineteen characters reach the end of the seconds, so a text cut short, such as "2024-03-09
    // 12:30", is refused as a whole and does not pass as its date.
    if (text.size() < 19 || (text[10] != u' ' && text[10] != u'T') || text[13] != u':' || text[16] != u':') {
        *date = QDate();
        return false;
    }
    // A non-digit gives -1 here and is caught by the range test after the fraction has been read.
    const int h = digits(text, 11, 2), n = digits(text, 14, 2), sec = digits(text, 17, 2);
    int ms = 0;
    if (text.size() > 19) {
        // Fractions: the first three digits are the milliseconds.
        if (text[19] != u'.' || text.size() == 20) {
            *date = QDate();
            return false;
        }
        // Every further character must be a digit, but only positions 20 to 22 count, so longer
        // fractions are cut and not rounded: ".1234567" gives 100 + 20 + 3 = 123 ms, and ".5"
        // gives 500 ms.
        for (qsizetype i = 20; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                *date = QDate();
                return false;
            }
            if (i < 23)
                ms += (c - u'0') * (i == 20 ? 100 : i == 21 ? 10 : 1);
        }
    }
    // Hour 24 and second 60 are out of range for QTime and fail here, which clears the date as
    // well.
    if (h < 0 || n < 0 || sec < 0 || !QTime::isValid(h, n, sec, ms)) {
        *date = QDate();
        return false;
    }
    *time = QTime(h, n, sec, ms);
    return true;
}

QDateTime SqlDialect::toDateTime(const QVariant& stored) {
    // A date-time made by the driver is returned with the time zone setting it came with; only
    // bare dates and texts are given UTC here.
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime();
    if (stored.typeId() == QMetaType::QDate)
        return QDateTime(stored.toDate(), QTime(0, 0), Qt::UTC);
    QDate date;
    QTime time;
    // An SQL NULL turns into an empty text, fails the length test and so gives an invalid
    // date-time.
    if (!parseStored(stored.toString(), &date, &time))
        return {};
    // A wall-clock value: in UTC terms, which need no zone to be built.
    return QDateTime(date, time, Qt::UTC);
}

QDate SqlDialect::toDate(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QDate)
        return stored.toDate();
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().date();
    QDate date;
    QTime time;
    // The result can be ignored because a failed parse leaves a null date. This includes a good
    // date with a bad time, such as "2024-03-09 25:00:00".
    parseStored(stored.toString(), &date, &time);
    return date;
}

QString SqlDialect::quote(const QString& identifier) const {
    switch (m_kind) {
    case Kind::MySql:
        return u'`' + identifier + u'`';
    case Kind::SqlServer:
        return u'[' + identifier + u']';
    case Kind::SQLite:
        return u'"' + identifier + u'"';
    }
    return identifier;
}

// The rest must run to the end of the statement, ORDER BY included, because LIMIT is put after it.
// With 5, "*" and "FROM t ORDER BY x" the results are "SELECT TOP 5 * FROM t ORDER BY x" and
// "SELECT * FROM t ORDER BY x LIMIT 5". arg() works on the literal alone, so a "%1" in the
// caller's SQL is left as it is.
QString SqlDialect::selectTop(int n, const QString& selectList, const QString& rest) const {
    if (m_kind == Kind::SqlServer)
        return QStringLiteral("SELECT TOP %1 ").arg(n) + selectList + u' ' + rest;
    return QStringLiteral("SELECT ") + selectList + u' ' + rest + QStringLiteral(" LIMIT %1").arg(n);
}

QString SqlDialect::page(const QString& orderedSql, qint64 offset, int count) const {
    // SQL Server accepts OFFSET only as part of an ORDER BY clause, so an unordered statement
    // fails there. Offset 200 with count 100 skips 200 rows and returns the 201st to the 300th.
    if (m_kind == Kind::SqlServer)
        return orderedSql + QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(offset).arg(count);
    return orderedSql + QStringLiteral(" LIMIT %1 OFFSET %2").arg(count).arg(offset);
}

QString SqlDialect::countRows(const QString& orderedSql) const {
    // SQL Server takes an ORDER BY in a derived table only with a row limit.
    const QString inner = m_kind == Kind::SqlServer ? orderedSql + QStringLiteral(" OFFSET 0 ROWS") : orderedSql;
    return QStringLiteral("SELECT COUNT(*) FROM (") + inner + QStringLiteral(") Counted");
}

// The table must come already quoted, while the column is quoted here. SQLite ignores the column
// name.
QString SqlDialect::recordKey(const QString& quotedTable, const QString& column) const {
    if (m_kind == Kind::SQLite)
        return quotedTable + QStringLiteral(".rowid");
    return quotedTable + u'.' + quote(column);
}

QString SqlDialect::recordKeyType() const {
    switch (m_kind) {
    case Kind::SQLite:
        return {};
    // The server numbers the rows itself in both forms, so an INSERT leaves this column out.
    case Kind::MySql:
        return QStringLiteral("BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY");
    case Kind::SqlServer:
        return QStringLiteral("BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY");
    }
    return {};
}

// The width is used by Char and VarChar alone; callers asking for those must pass it, as the
// default is 0.
QString SqlDialect::columnType(ColumnType type, int width) const {
    switch (type) {
    case ColumnType::SmallInt:
        return QStringLiteral("SMALLINT");
    case ColumnType::Int:
        return QStringLiteral("INT");
    case ColumnType::Char:
        return QStringLiteral("CHAR(%1)").arg(width);
    case ColumnType::VarChar:
        return QStringLiteral("VARCHAR(%1)").arg(width);
    case ColumnType::Date:
        return m_kind == Kind::MySql ? QStringLiteral("DATE") : QStringLiteral("DATETIME");
    case ColumnType::DateTime:
        return QStringLiteral("DATETIME");
    }
    return {};
}

QStringList SqlDialect::addColumns(const QString& table, const QList<QPair<QString, QString>>& nameAndType) const {
    QStringList out;
    // Without this, the MySQL and SQL Server branches would return a statement that ends after
    // ADD.
    if (nameAndType.isEmpty())
        return out;
    const QString head = QStringLiteral("ALTER TABLE ") + quote(table) + QStringLiteral(" ADD ");
    switch (m_kind) {
    case Kind::SQLite:
        // SQLite adds one column per statement.
        for (const auto& [name, type] : nameAndType)
            out << head + QStringLiteral("COLUMN ") + quote(name) + u' ' + type;
        break;
    case Kind::MySql: {
        QStringList parts;
        for (const auto& [name, type] : nameAndType)
            parts << QStringLiteral("COLUMN ") + quote(name) + u' ' + type;
        // The head already ends with the first ADD, so the separator supplies it for each later
        // column: "ALTER TABLE `t` ADD COLUMN `a` INT, ADD COLUMN `b` INT".
        out << head + parts.join(QStringLiteral(", ADD "));
        break;
    }
    case Kind::SqlServer: {
        QStringList parts;
        for (const auto& [name, type] : nameAndType)
            parts << quote(name) + u' ' + type;
        // SQL Server takes a single ADD for the whole list and no COLUMN word: "ADD [a] INT, [b]
        // INT".
        out << head + parts.join(QStringLiteral(", "));
        break;
    }
    }
    return out;
}

QString SqlDialect::alterColumnType(const QString& table, const QString& column, const QString& type) const {
    switch (m_kind) {
    case Kind::SQLite:
        return {}; // declared widths are not enforced: nothing to widen
    // MODIFY COLUMN replaces the whole definition, so a NOT NULL or a default that should stay
    // must be part of the type text.
    case Kind::MySql:
        return QStringLiteral("ALTER TABLE ") + quote(table) + QStringLiteral(" MODIFY COLUMN ") + quote(column) +
               u' ' + type;
    case Kind::SqlServer:
        return QStringLiteral("ALTER TABLE ") + quote(table) + QStringLiteral(" ALTER COLUMN ") + quote(column) +
               u' ' + type;
    }
    return {};
}

bool SqlDialect::listTables(const QSqlDatabase& db, QStringList* tables, QString* error) const {
    tables->clear();
    if (!db.isOpen()) {
        *error = QStringLiteral("the database connection is not open");
        return false;
    }
    QString sql;
    switch (m_kind) {
    case Kind::SQLite:
        sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
        break;
    case Kind::MySql:
        sql = QStringLiteral("SHOW TABLES");
        break;
    case Kind::SqlServer:
        sql = QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE'");
        break;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        tables->append(q.value(0).toString());
    return true;
}

bool SqlDialect::textColumnWidth(const QSqlDatabase& db, const QString& table, const QString& column, int* width,
                                 QString* error) const {
    *width = 0;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (m_kind == Kind::SQLite) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(") + quote(table) + u')')) {
            *error = q.lastError().text();
            return false;
        }
        static const QRegularExpression widthPattern(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        while (q.next()) {
            // In table_info, value 1 is the column's name and value 2 its declared type.
            if (q.value(1).toString().compare(column, Qt::CaseInsensitive) != 0)
                continue;
            // "VARCHAR(40)" gives 40. A type without a single number in brackets, such as "INT" or
            // "DECIMAL(10,2)", leaves the width at 0.
            const QRegularExpressionMatch m = widthPattern.match(q.value(2).toString());
            if (m.hasMatch())
                *width = m.captured(1).toInt();
            return true;
        }
        return true;
    }
    // MySQL's catalog covers all databases of the server, so the query is held to the current one;
    // SQL Server's view covers only the current database already.
    const QString sql = m_kind == Kind::MySql
                            ? QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?")
                            : QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS "
                                             "WHERE TABLE_NAME = ? AND COLUMN_NAME = ?");
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    q.addBindValue(table);
    q.addBindValue(column);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // A missing column has no row and a non-text column has a NULL length. Both give 0 with a true
    // result, so 0 alone does not show that the column exists.
    if (q.next())
        *width = q.value(0).toInt();
    return true;
}

bool SqlDialect::indexExists(const QSqlDatabase& db, const QString& table, const QString& index, bool* exists,
                             QString* error) const {
    *exists = false;
    QStringList columns;
    // *exists is false after a failure too, so only the returned bool tells an unreadable catalog
    // from a missing index.
    if (!readIndexColumns(db, table, index, &columns, error))
        return false;
    *exists = !columns.isEmpty(); // every index has a key column
    return true;
}

bool SqlDialect::readIndexColumns(const QSqlDatabase& db, const QString& table, const QString& index,
                                  QStringList* columns, QString* error) const {
    columns->clear();
    QString sql;
    switch (m_kind) {
    case Kind::SQLite:
        // Only an index of that table: pragma_index_info takes any index name.
        sql = QStringLiteral("SELECT ii.name FROM sqlite_master m, pragma_index_info(m.name) ii WHERE m.type = 'index' "
                             "AND lower(m.tbl_name) = lower(?) AND lower(m.name) = lower(?) ORDER BY ii.seqno");
        break;
    case Kind::MySql:
        sql = QStringLiteral("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                             "AND TABLE_NAME = ? AND INDEX_NAME = ? ORDER BY SEQ_IN_INDEX");
        break;
    // OBJECT_ID gives NULL for an unknown table, which matches nothing and leaves the list empty.
    // Included columns are left out because they are not part of the key.
    case Kind::SqlServer:
        sql = QStringLiteral("SELECT c.name FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id "
                             "AND ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id "
                             "AND c.column_id = ic.column_id WHERE i.object_id = OBJECT_ID(?) AND i.name = ? "
                             "AND ic.is_included_column = 0 ORDER BY ic.key_ordinal");
        break;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    // The values are bound by position: all three statements ask for the table first and the index
    // second.
    q.addBindValue(table);
    q.addBindValue(index);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        columns->append(q.value(0).toString().trimmed());
    // next() returns false at the end of the rows and on an error alike. Without this test, a read
    // that broke off would pass for an index with fewer columns, or for none.
    if (q.lastError().isValid()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

QStringList SqlDialect::indexColumns(const QStringList& columns, const QString& recordKey,
                                     const QStringList& carried) const {
    // With nothing to carry, the record key is not added either.
    if (carried.isEmpty() || m_kind == Kind::SQLite)
        return columns;
    QStringList out = columns;
    // Columns {a}, record key id and carried {b} give {a, id, b}.
    if (!recordKey.isEmpty())
        out << recordKey;
    return out + carried;
}

QStringList SqlDialect::rebuildIndex(const QString& table, const QString& index, const QString& quotedColumns) const {
    switch (m_kind) {
    case Kind::SQLite:
        // The order matters: an index name is unique within an SQLite database, so CREATE fails
        // while the old index stands. Run in one transaction, a failed CREATE can be rolled back
        // together with the DROP. The arg() form with several strings fills all places in one
        // pass, so a "%" in a name is not taken for a place marker.
        return {QStringLiteral("DROP INDEX ") + quote(index),
                QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(quote(index), quote(table), quotedColumns)};
    case Kind::MySql:
        // One statement: the table never stands without the index, and it is rebuilt once.
        return {QStringLiteral("ALTER TABLE %1 DROP INDEX %2, ADD INDEX %2 (%3)")
                    .arg(quote(table), quote(index), quotedColumns)};
    // DROP_EXISTING needs an index of this name to be there already; the statement fails on a
    // table without it.
    case Kind::SqlServer:
        return {QStringLiteral("CREATE INDEX %1 ON %2 (%3) WITH (DROP_EXISTING = ON)")
                    .arg(quote(index), quote(table), quotedColumns)};
    }
    return {};
}
