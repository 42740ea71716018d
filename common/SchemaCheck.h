#pragma once

#include "common/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace Schema {
struct Table;
}

// What the schema check reports while it runs; the wait window shows it.
class SchemaProgress {
public:
    virtual ~SchemaProgress() = default;
    virtual void line(const QString& text) { Q_UNUSED(text); }
    // The first table of a new database is being built: from now on the check cannot be skipped.
    virtual void buildingNewDatabase() {}
    // Step `step` (1..27) is done; false ends the check here (Skip).
    virtual bool stepDone(int step) {
        Q_UNUSED(step);
        return true;
    }
};

// The schema check and the rename pass on one open connection: every table probed, created with
// its first rows when missing, and given the columns of later versions. Plain logic, no window.
class SchemaCheck {
public:
    struct Options {
        int dbType = 0;                // [Database] DBType: 0, 1 or 2
        QString commonLanguageFile;    // seeds and names of the code tables, and the messages
        QString programFolder;         // ends with "/"
        QStringList initialPasswords;  // of the three first operators
        QString checkPrefix;           // progress line texts
        QString createPrefix;
        QString modifyPrefix;
    };

    enum class Result { Complete, Skipped, Failed };

    SchemaCheck(const QSqlDatabase& db, Options options);

    // The 28 steps, in their order. Failed: errorText() says why; what was done before stays.
    Result run(SchemaProgress* progress = nullptr);
    // The names of the nine code tables rewritten from the language file (no rows added).
    bool rename(SchemaProgress* progress = nullptr);

    QString errorText() const { return m_error; }
    // The tables this run created (for the caller's log and the tests).
    const QStringList& createdTables() const { return m_created; }
    int stepCount() const { return 28; }

    // The code-table names in rename order.
    static QStringList codeTables();

private:
    bool checkDbType();
    bool loadTableList();
    bool exists(const QString& table) const;
    bool runStep(int step);
    bool checkTable(const QString& name, bool writeCheckLine = true);
    bool probe(const Schema::Table& table, QStringList* columns);
    bool upgrade(const Schema::Table& table, const QStringList& present);
    bool widenUserPass();
    bool addMissingRunTypes();
    bool ensureIndexes(const Schema::Table& table, bool newTable);
    bool create(const Schema::Table& table);
    bool seed(const Schema::Table& table);
    bool exec(const QString& sql, const QString& table);
    bool insert(const QString& table, const QVariantMap& values);

    // Reading of a code table's keys as the seed and the rename share it: calls row(number, name,
    // extra) for each value; false with m_error when a value cannot be converted.
    bool readCodeTable(const QString& table, bool forRename,
                       const std::function<bool(int number, const QString& name, const QString& extra, int index)>& row);
    bool fail(const QString& table, const QString& reason);
    QString message(const QString& key) const;

    QSqlDatabase m_db;
    SqlDialect m_dialect;
    Options m_opt;
    QStringList m_tables; // as the server lists them, lower-case
    QStringList m_created;
    QString m_error;
    SchemaProgress m_silent;
    SchemaProgress* m_progress = nullptr;
};
