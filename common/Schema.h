#pragma once

#include "common/SqlDialect.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The tables of the system: columns, types, defaults and keys, in the order the schema check
// visits them. The one description both the CREATE statements and the row writer use.
namespace Schema {

using Type = SqlDialect::ColumnType;

struct Column {
    Column() = default;
    Column(QString n, Type t, int w = 0, QString def = QString())
        : name(std::move(n)), type(t), width(w), defaultText(std::move(def)) {}

    QString name;
    Type type = Type::SmallInt;
    int width = 0;         // texts only
    QString defaultText;   // as the CREATE text writes it ("'1'", "0", "NULL"); empty: none
    bool notNull = false;
    bool addedLater = false;    // given to older tables by the upgrade
    bool zeroOnUpgrade = false; // existing rows get 0 once the column was added
    bool nullOnUpgrade = false; // existing rows get NULL once the column was added
    bool failureIgnored = false; // an upgrade that fails is logged and tried again at the next start
};

// A secondary index. The record tables grow by the hundred thousand rows; their date-range views,
// the purge and the confirming read of each stored event go through these.
struct Index {
    QString name;
    QStringList columns;
    // Kept in the index after the columns and the table's record key, so that a read needing only
    // these is answered from the index without reading the rows (see SqlDialect::indexColumns).
    QStringList carried;
};

struct Table {
    Table(QString n, QList<Column> c, QString key)
        : name(std::move(n)), columns(std::move(c)), primaryKey(std::move(key)) {}

    QString name;
    QList<Column> columns;
    QString primaryKey;
    // Run once after any added column of this table was given to an older table.
    QStringList afterUpgrade;
    // Created with the table, and given to an existing table that lacks them.
    QList<Index> indexes;
    // The record tables have no key of their own; this one numbers their rows in the order they
    // were written, so that rows sharing a day and a second still have one fixed order. SQLite
    // numbers every row already (rowid): there it is not a column (see SqlDialect::recordKey).
    QString recordKey;

    const Column* column(const QString& columnName) const; // case-insensitive; null when unknown
    QStringList columnNames() const;
};

// The 43 right columns of SystemUserLevel, in column order (also the operator-log names).
const QStringList& rightColumns();

// Every table, in check order (33 in all).
const QList<Table>& tables();
// The table of that name (case-insensitive); null when unknown.
const Table* table(const QString& name);

// "name TYPE [DEFAULT ...] [NOT NULL]" for CREATE and ALTER, the name left unquoted.
QString columnType(const Column& column, const SqlDialect& dialect);
QString createStatement(const Table& table, const SqlDialect& dialect);
QString createIndexStatement(const Table& table, const Index& index, const SqlDialect& dialect);
// The columns the index has on that driver, in order (unquoted).
QStringList indexColumns(const Table& table, const Index& index, const SqlDialect& dialect);

// The width of UserPass: room for an Argon2id hash text.
constexpr int UserPassWidth = 128;

// A value as its column can hold it: texts cut to the column's width.
QVariant fitted(const Column& column, const QVariant& value);

// Writes one row: every column named, every value bound and fitted to its column; columns
// not given are left to their defaults. False with the reason (an unknown column is refused).
bool insertRow(const QSqlDatabase& db, const QString& tableName, const QVariantMap& values, QString* error);

} // namespace Schema
