#include "common/SchemaCheck.h"

#include "common/Language.h"
#include "common/Schema.h"
#include "common/SysLib.h"
#include "platform/IniFile.h"
#include "platform/PasswordHash.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

Q_DECLARE_LOGGING_CATEGORY(lcSysLib)

namespace {

// How the keys of one code table's language section become rows.
struct CodeReading {
    // Both the table's name and the name of its section in the language file.
    const char* table;
    // Joined with a running number to make the key, "Type" and 7 giving Type7.
    const char* keyPrefix;
    int first;
    // The last key, itself included, that is read when a new table is filled or missing RunType
    // rows are added.
    int lastSeed;
    // The last key read when renaming. For InOutType it is 50 against 39 for the first filling, so
    // Type40 to Type50 only rename rows that are already there.
    int lastRename;
    bool endsAtShort;   // a value shorter than 3 characters ends the reading
    bool endsAtNoComma; // a value without a comma ends the reading
    // Split takes the number from the value, so "12,Door" is code 12 named Door. Index takes the
    // number from the key and the whole value as the name. IndexTag also numbers by the key but
    // splits the value into a tag before the comma and a name after it.
    enum { Split, Index, IndexTag } number;
};

// The order of these rows is the order of codeTables() and so the order in which rename() works.
const CodeReading codeReadings[] = {
    {"InOutType", "Type", 1, 39, 50, true, false, CodeReading::Split},
    {"AlarmType", "Type", 1, 19, 19, true, false, CodeReading::Split},
    {"LevelType", "Type", 1, 3, 3, false, false, CodeReading::Split},
    {"AccessType", "Type", 0, 3, 3, false, false, CodeReading::Index},
    {"InputEvent", "Event", 0, 9, 9, false, false, CodeReading::Index},
    {"OutputAction", "Action", 0, 5, 5, false, false, CodeReading::Index},
    {"RemoteType", "Type", 1, 6, 6, false, false, CodeReading::Split},
    {"CommunicationErrorType", "Type", 1, 2, 2, false, false, CodeReading::Split},
    {"RunType", "Type", 1, 99, 99, true, true, CodeReading::IndexTag},
};

// Null means that the table is not a code table. seed() uses that as its test, while readCodeTable
// uses the result without one and so must be given only names from codeReadings.
const CodeReading* codeReading(const QString& table) {
    for (const CodeReading& r : codeReadings)
        if (table == QLatin1String(r.table))
            return &r;
    return nullptr;
}

// The tables of each step, in order.
const QList<QStringList>& steps() {
    // run() counts steps from 1, so step 1 is the entry at place 0. The bounds 28 and 27 in run()
    // are tied to the length of this list and change with it. Every name here needs a table in
    // Schema, since checkTable uses the lookup's result without testing it.
    static const QList<QStringList> s{
        {QStringLiteral("MapData")},
        {QStringLiteral("ControllerUnit"), QStringLiteral("LinkUnit")},
        {QStringLiteral("Area")},
        {QStringLiteral("Site")},
        {QStringLiteral("Department")},
        {QStringLiteral("EmergencyGroup")},
        {QStringLiteral("InOutType")},
        {QStringLiteral("AlarmType")},
        {QStringLiteral("LevelType")},
        {QStringLiteral("AccessType")},
        {QStringLiteral("InputEvent")},
        {QStringLiteral("OutputAction")},
        {QStringLiteral("RemoteType")},
        {QStringLiteral("RunType")},
        {QStringLiteral("CommunicationError")},
        {QStringLiteral("CommunicationErrorType")},
        {QStringLiteral("InOut")},
        {QStringLiteral("Holiday")},
        {QStringLiteral("IOReport")},
        {QStringLiteral("RemoteControl")},
        {QStringLiteral("ReportTitle"), QStringLiteral("Report")},
        {QStringLiteral("SystemUser")},
        {QStringLiteral("SystemUserLevel")},
        {QStringLiteral("UserRun")},
        {QStringLiteral("ControllerTimeZoneGroup")},
        {QStringLiteral("ControllerParameter")},
        {QStringLiteral("Card"), QStringLiteral("CardGroup"), QStringLiteral("CardGroupScheduleLog")},
        {QStringLiteral("RemoteCommand"), QStringLiteral("RemoteBuffer")},
    };
    return s;
}

QString empty() { return QStringLiteral(""); }

} // namespace

// Progress starts at the object's own silent receiver, so the code below can call it without
// testing for null, even when run() or rename() is given none.
SchemaCheck::SchemaCheck(const QSqlDatabase& db, Options options)
    : m_db(db), m_dialect(db), m_opt(std::move(options)), m_progress(&m_silent) {}

QStringList SchemaCheck::codeTables() {
    QStringList out;
    for (const CodeReading& r : codeReadings)
        out << QLatin1String(r.table);
    return out;
}

QString SchemaCheck::message(const QString& key) const { return GetMessageText(key, m_opt.commonLanguageFile); }

// Returns false in every case so that callers can write the failure and the return in one
// statement. A later failure replaces the text of an earlier one. Without a table name the reason
// stands alone, with no colon before it.
bool SchemaCheck::fail(const QString& table, const QString& reason) {
    m_error = table.isEmpty() ? reason : table + QStringLiteral(": ") + reason;
    qCWarning(lcSysLib) << "schema:" << m_error;
    return false;
}

bool SchemaCheck::checkDbType() {
    if (m_opt.dbType >= 0 && m_opt.dbType <= 2)
        return true;
    QString text = message(QStringLiteral("DatabaseTypeError"));
    if (text.isEmpty())
        text = QStringLiteral("Unknown database type %1 (0 SQLite, 1 SQL Server, 2 MySQL).");
    // A translated text may lack the place for the number; it is then shown as it is, because
    // arg() without a place marker would only log a warning.
    return fail(QString(), text.contains(QLatin1String("%1")) ? text.arg(m_opt.dbType) : text);
}

bool SchemaCheck::loadTableList() {
    QStringList names;
    QString error;
    if (!m_dialect.listTables(m_db, &names, &error))
        return fail(QString(), error);
    // Names are kept in lower case, since servers differ in how they report them, and exists()
    // lowers its argument to match. The list is emptied first so that a second run starts from
    // what the database has now. After that only create() adds to it.
    m_tables.clear();
    for (const QString& n : names)
        m_tables << n.toLower();
    return true;
}

bool SchemaCheck::exists(const QString& table) const { return m_tables.contains(table.toLower()); }

// Failed leaves the reason in m_error, Skipped means that the progress object asked to stop, and
// Complete that all steps were done. Nothing is undone on the first two: finished tables stay, and
// a further run finds them and goes on from there.
SchemaCheck::Result SchemaCheck::run(SchemaProgress* progress) {
    m_progress = progress ? progress : &m_silent;
    m_error.clear();
    m_created.clear();
    if (!checkDbType() || !loadTableList())
        return Result::Failed;
    for (int step = 1; step <= 28; ++step) {
        if (!runStep(step))
            return Result::Failed;
        // The progress object is asked only after steps 1 to 27. A stop after step 27 leaves out
        // RemoteCommand and RemoteBuffer; after the last step there is nothing left to stop, so
        // the run counts as complete.
        if (step <= 27 && !m_progress->stepDone(step))
            return Result::Skipped;
    }
    return Result::Complete;
}

bool SchemaCheck::runStep(int step) {
    for (const QString& name : steps().at(step - 1)) {
        // RemoteBuffer is probed without a line of its own.
        if (!checkTable(name, name != QLatin1String("RemoteBuffer")))
            return false;
    }
    return true;
}

bool SchemaCheck::checkTable(const QString& name, bool writeCheckLine) {
    const Schema::Table* table = Schema::table(name);
    if (writeCheckLine)
        m_progress->line(m_opt.checkPrefix + u' ' + name);
    // A new table already has all of today's columns and needs no upgrade. Its indexes are made
    // after create() has committed, so a failure there leaves a filled table behind, and the next
    // start takes it as an existing one and adds the indexes.
    if (!exists(name))
        return create(*table) && ensureIndexes(*table, true);
    QStringList columns;
    if (!probe(*table, &columns))
        return false;
    // The columns come first because an index can contain the record key, which upgrade() may only
    // just have added.
    if (!upgrade(*table, columns) || !ensureIndexes(*table, false))
        return false;
    return name != QLatin1String("RunType") || addMissingRunTypes();
}

// Operator-log tags of later versions: an existing database gets their rows at its next start, so
// that the actions they name are logged.
bool SchemaCheck::addMissingRunTypes() {
    QSet<int> present;
    {
        // The query lives in a block of its own so that its result is closed before the inserts
        // below start; an open read can keep the table locked or the connection busy.
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT RunTypeNo FROM RunType")))
            return fail(QStringLiteral("RunType"), q.lastError().text());
        while (q.next())
            present.insert(q.value(0).toInt());
    }
    // Reads the same keys as the first filling and passes over the numbers already there. With
    // rows 1 to 40 in the table and Type1 to Type42 in the file, rows 41 and 42 are added. Rows
    // that exist are not changed, even when the file now has another tag or name for them.
    return readCodeTable(QStringLiteral("RunType"), false, [&](int number, const QString& text, const QString& extra, int) {
        if (present.contains(number))
            return true;
        qCInfo(lcSysLib) << "schema: added operator-log tag" << extra << "to RunType";
        return insert(QStringLiteral("RunType"), {{QStringLiteral("RunTypeNo"), number},
                                                  {QStringLiteral("RunTypeName"), text},
                                                  {QStringLiteral("RunTypeTag"), extra}});
    });
}

bool SchemaCheck::probe(const Schema::Table& table, QStringList* columns) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The condition is false for every row, so the server sends no data but still describes the
    // result's columns. The same statement shows that the table can be read at all; if it cannot,
    // the check ends here.
    if (!q.exec(QStringLiteral("SELECT * FROM ") + m_dialect.quote(table.name) + QStringLiteral(" WHERE 1 = 2")))
        return fail(table.name, q.lastError().text());
    const QSqlRecord record = q.record();
    // Lowered because upgrade() compares with lower-case names. The record key appears here too
    // when the table has it as a column.
    for (int i = 0; i < record.count(); ++i)
        columns->append(record.fieldName(i).trimmed().toLower());
    return true;
}

bool SchemaCheck::exec(const QString& sql, const QString& table) {
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        return fail(table, q.lastError().text());
    return true;
}

bool SchemaCheck::upgrade(const Schema::Table& table, const QStringList& present) {
    bool added = false;
    for (const Schema::Column& c : table.columns) {
        if (!c.addedLater || present.contains(c.name.toLower()))
            continue;
        // Each column on its own, with the value its older rows get: an upgrade cut short is
        // finished at the next start.
        ScopedTransaction tx(m_db, m_dialect.transactionalDdl());
        bool ok = true;
        for (const QString& sql : m_dialect.addColumns(table.name, {{c.name, Schema::columnType(c, m_dialect)}}))
            ok = ok && exec(sql, table.name);
        if (ok && (c.zeroOnUpgrade || c.nullOnUpgrade))
            ok = exec(QStringLiteral("UPDATE ") + m_dialect.quote(table.name) + QStringLiteral(" SET ") +
                          m_dialect.quote(c.name) + (c.zeroOnUpgrade ? QStringLiteral(" = 0") : QStringLiteral(" = NULL")),
                      table.name);
        if (ok && !tx.commit())
            ok = fail(table.name, tx.errorText());
        tx.rollBack();
        if (!ok && c.failureIgnored) {
            // A flag column of later firmware: the start goes on without it, the remaining
            // probes still run and the next start tries again.
            qCWarning(lcSysLib) << "schema: could not add" << c.name << "to" << table.name << ":" << m_error
                                << "- tried again at the next start";
            m_error.clear();
            continue;
        }
        if (!ok)
            return false;
        qCInfo(lcSysLib) << "schema: added" << c.name << "to" << table.name;
        added = true;
    }
    if (!table.recordKey.isEmpty() && !m_dialect.recordKeyType().isEmpty() &&
        !present.contains(table.recordKey.toLower())) {
        // The rows written so far are numbered in the order they were written; on a big record
        // table this rebuilds it once.
        m_progress->line(m_opt.modifyPrefix + u' ' + table.name);
        for (const QString& sql : m_dialect.addColumns(table.name, {{table.recordKey, m_dialect.recordKeyType()}}))
            if (!exec(sql, table.name))
                return false;
        qCInfo(lcSysLib) << "schema: added" << table.recordKey << "to" << table.name;
    }
    if (added)
        for (const QString& sql : table.afterUpgrade)
            if (!exec(sql, table.name))
                return false;
    if (table.name == QLatin1String("SystemUser"))
        return widenUserPass();
    return true;
}

// Indexes of later versions: an existing database gets them at its next start. Each on its own, so
// that one cut short is made at the next start.
// An index an older version made with other columns is rebuilt once with today's.
bool SchemaCheck::ensureIndexes(const Schema::Table& table, bool newTable) {
    for (const Schema::Index& index : table.indexes) {
        QStringList present;
        QString error;
        if (!m_dialect.readIndexColumns(m_db, table.name, index.name, &present, &error))
            return fail(table.name, error);
        if (present.isEmpty()) {
            if (!exec(Schema::createIndexStatement(table, index, m_dialect), table.name))
                return false;
            if (!newTable)
                qCInfo(lcSysLib) << "schema: added index" << index.name << "to" << table.name;
            continue;
        }
        const QStringList wanted = Schema::indexColumns(table, index, m_dialect);
        if (present.join(u',').compare(wanted.join(u','), Qt::CaseInsensitive) == 0)
            continue;
        // On a big record table this reads the whole table once.
        m_progress->line(m_opt.modifyPrefix + u' ' + table.name);
        QStringList quoted;
        for (const QString& c : wanted)
            quoted << m_dialect.quote(c);
        ScopedTransaction tx(m_db, m_dialect.transactionalDdl());
        bool ok = true;
        for (const QString& sql : m_dialect.rebuildIndex(table.name, index.name, quoted.join(QStringLiteral(", "))))
            ok = ok && exec(sql, table.name);
        if (ok && !tx.commit())
            ok = fail(table.name, tx.errorText());
        tx.rollBack();
        if (!ok)
            return false;
        qCInfo(lcSysLib) << "schema: rebuilt index" << index.name << "of" << table.name << "from" << present << "to"
                         << wanted;
    }
    return true;
}

bool SchemaCheck::widenUserPass() {
    if (!m_dialect.enforcesTextWidth())
        return true;
    int width = 0;
    QString error;
    if (!m_dialect.textColumnWidth(m_db, QStringLiteral("SystemUser"), QStringLiteral("UserPass"), &width, &error))
        return fail(QStringLiteral("SystemUser"), error);
    // A width of 0 is taken as nothing to widen. A column of 20 is altered to 128 once; from then
    // on this test returns first, so later starts change nothing.
    if (width == 0 || width >= Schema::UserPassWidth)
        return true;
    // Widened, never cut: the older plain passwords keep every character.
    const QString type = m_dialect.columnType(Schema::Type::VarChar, Schema::UserPassWidth);
    if (!exec(m_dialect.alterColumnType(QStringLiteral("SystemUser"), QStringLiteral("UserPass"), type),
              QStringLiteral("SystemUser")))
        return false;
    // SQL Server keeps the padding when a CHAR column becomes VARCHAR: "abc" from a CHAR(20) would
    // stay three letters and 17 blanks, and would no longer equal what was typed. Trimming removes
    // those blanks.
    if (m_dialect.kind() == SqlDialect::Kind::SqlServer)
        return exec(QStringLiteral("UPDATE SystemUser SET UserPass = RTRIM(UserPass)"), QStringLiteral("SystemUser"));
    return true;
}

bool SchemaCheck::create(const Schema::Table& table) {
    if (table.name == QLatin1String("MapData"))
        m_progress->buildingNewDatabase();
    m_progress->line(m_opt.createPrefix + u' ' + table.name);
    const QString sql = Schema::createStatement(table, m_dialect);
    // The table and its first rows come together or not at all, so that the next start seeds a
    // table whose seed failed.
    if (ScopedTransaction tx(m_db, m_dialect.transactionalDdl()); tx.active()) {
        if (exec(sql, table.name) && seed(table)) {
            if (tx.commit()) {
                m_created << table.name;
                m_tables << table.name.toLower();
                return true;
            }
            fail(table.name, tx.errorText());
        }
        return false;
    }
    if (!exec(sql, table.name))
        return false;
    ScopedTransaction tx(m_db);
    if (seed(table) && tx.commit()) {
        m_created << table.name;
        m_tables << table.name.toLower();
        return true;
    }
    if (m_error.isEmpty()) // the seed ran, its transaction did not begin or commit
        fail(table.name, tx.errorText());
    const QString reason = m_error;
    tx.rollBack();
    QSqlQuery drop(m_db);
    if (!drop.exec(QStringLiteral("DROP TABLE ") + m_dialect.quote(table.name)))
        qCWarning(lcSysLib) << "schema: cannot remove the half-made table" << table.name << drop.lastError().text();
    m_error = reason;
    return false;
}

bool SchemaCheck::insert(const QString& table, const QVariantMap& values) {
    QString error;
    if (!Schema::insertRow(m_db, table, values, &error))
        return fail(table, error);
    return true;
}

// Calls row once for each entry read, with the code number, the name, the part before the comma
// and the key's running number. A false from row ends the reading and is returned, so row has to
// set the error itself. An early end by one of the two flags is a normal end and returns true.
bool SchemaCheck::readCodeTable(
    const QString& table, bool forRename,
    const std::function<bool(int number, const QString& name, const QString& extra, int index)>& row) {
    const CodeReading* r = codeReading(table);
    const IniFile ini(m_opt.commonLanguageFile);
    const int last = forRename ? r->lastRename : r->lastSeed;
    for (int i = r->first; i <= last; ++i) {
        const QString key = QLatin1String(r->keyPrefix) + QString::number(i);
        // A missing key reads as "0". For InOutType, AlarmType and RunType that is shorter than 3
        // characters and ends the reading. In the other Split tables it has no comma and leads to
        // the error below, and in an Index table it becomes the name.
        const QString v = ini.readString(table, key, QStringLiteral("0"));
        const qsizetype comma = v.indexOf(u',');
        if ((r->endsAtShort && v.size() < 3) || (r->endsAtNoComma && comma < 0))
            break;
        // The whole value is the name here, commas included, and there is no part before a comma
        // to hand on.
        if (r->number == CodeReading::Index) {
            if (!row(i, v.trimmed(), QString(), i))
                return false;
            continue;
        }
        // Only the first comma splits: "12,Door, open" gives "12" and "Door, open".
        const QString a = comma < 0 ? QString() : v.left(comma);
        const QString b = comma < 0 ? v : v.mid(comma + 1);
        if (r->number == CodeReading::IndexTag) {
            if (!row(i, b, a, i))
                return false;
            continue;
        }
        bool ok = false;
        // Blanks around the number are allowed. Any other character in it makes the conversion
        // fail, and the file, section, key and value are then reported so that the entry can be
        // found.
        const int number = a.trimmed().toInt(&ok);
        if (!ok) {
            QString text = message(QStringLiteral("LanguageValueError"));
            if (text.isEmpty())
                text = QStringLiteral("The language file %1 has no code number in [%2] %3=%4.");
            return fail(table, text.arg(m_opt.commonLanguageFile, table, key, v));
        }
        // Number and running number can differ: Type3 with the value "12,Door" passes 12 as the
        // number and 3 as the index.
        if (!row(number, b, a, i))
            return false;
    }
    return true;
}

// Called by create() right after the CREATE, so a false from here also takes the new table away
// again. Tables that match no branch start without rows.
bool SchemaCheck::seed(const Schema::Table& table) {
    const QString& name = table.name;
    if (name == QLatin1String("MapData"))
        return insert(name, {{QStringLiteral("MapNo"), 1},
                             {QStringLiteral("MapName"), message(QStringLiteral("FloorPlan")) + QStringLiteral(" #1")},
                             {QStringLiteral("MapFile"), m_opt.programFolder + QStringLiteral("sample.bmp")},
                             {QStringLiteral("Description"), empty()}});
    // The table's name serves three times: for the column names, for the message key and as the
    // target, so Area gets AreaNo 1 and a name made of its translated word and " #1".
    if (name == QLatin1String("Area") || name == QLatin1String("Site") || name == QLatin1String("Department"))
        return insert(name, {{name + QStringLiteral("No"), 1},
                             {name + QStringLiteral("Name"), message(name) + QStringLiteral(" #1")},
                             {QStringLiteral("Description"), empty()}});
    if (name == QLatin1String("EmergencyGroup")) {
        const QString group = message(QStringLiteral("EmergencyGroup"));
        // Ten groups, numbered 1 to 10, with the number repeated in the name. One failed row ends
        // the loop, and create() then removes them all.
        for (int n = 1; n <= 10; ++n)
            if (!insert(name, {{QStringLiteral("EmergencyGroupNo"), n},
                               {QStringLiteral("EmergencyGroupName"), group + QStringLiteral(" #") + QString::number(n)},
                               {QStringLiteral("OpenSound"), QStringLiteral("Alarm3.wav")},
                               {QStringLiteral("CloseSound"), empty()},
                               {QStringLiteral("OpenAlarmTypeNo"), 1},
                               {QStringLiteral("CloseAlarmTypeNo"), 0},
                               {QStringLiteral("OpenKey"), 0},
                               {QStringLiteral("CloseKey"), 0},
                               {QStringLiteral("Description"), empty()}}))
                return false;
        return true;
    }
    if (codeReading(name)) {
        return readCodeTable(name, false, [&](int number, const QString& text, const QString& extra, int index) {
            // Number and name are common to all code tables and the three with an extra column add
            // it below. The alarm sound is chosen by the key's running number, not by the code, so
            // the exception is the entry under Type1 whatever code it has.
            QVariantMap row{{name + QStringLiteral("No"), number}, {name + QStringLiteral("Name"), text}};
            if (name == QLatin1String("InOutType"))
                row.insert(QStringLiteral("InOutTypeCode"), extra);
            else if (name == QLatin1String("AlarmType"))
                row.insert(QStringLiteral("AlarmTypeSound"), index == 1 ? empty() : QStringLiteral("Alarm1.wav"));
            else if (name == QLatin1String("RunType"))
                row.insert(QStringLiteral("RunTypeTag"), extra);
            return insert(name, row);
        });
    }
    if (name == QLatin1String("ReportTitle")) {
        QVariantMap row{{QStringLiteral("ReportCorp"), QStringLiteral("KELMA")},
                        {QStringLiteral("ReportName"), QStringLiteral("REPORT")},
                        {QStringLiteral("Description"), empty()},
                        {QStringLiteral("PrintDate"), QStringLiteral("Report Date:")},
                        {QStringLiteral("Page"), QStringLiteral("Page:")},
                        {QStringLiteral("Range"), empty()}};
        // Together with the six values above, this gives all 26 columns of the title row a value.
        for (int i = 1; i <= 20; ++i)
            row.insert(QStringLiteral("ReportField%1").arg(i), empty());
        return insert(name, row);
    }
    if (name == QLatin1String("SystemUser")) {
        const char* ids[] = {"plume", "tavo", "wirky"};
        const char* names[] = {"Manager", "User", "Guest"};
        for (int n = 1; n <= 3; ++n) {
            const QString password = m_opt.initialPasswords.value(n - 1, QLatin1String(ids[n - 1]));
            const QString hashed = PasswordHash::hash(password);
            // An empty result means that hashing failed. It ends the seed, and with it the
            // creation of the table, so no operator is stored without a hash. The hash has to fit
            // UserPassWidth, since insertRow would cut a longer one and it could no longer be
            // verified.
            if (hashed.isEmpty())
                return fail(name, QStringLiteral("the password of operator %1 cannot be hashed").arg(n));
            // Operator n gets level n. The levels 1 to 3 are made in the next step, and no foreign
            // key ties the two tables, so the order does not matter to the database.
            if (!insert(name, {{QStringLiteral("UserNo"), n},
                               {QStringLiteral("UserLevelNo"), n},
                               {QStringLiteral("UserId"), QLatin1String(ids[n - 1])},
                               {QStringLiteral("UserPass"), hashed},
                               {QStringLiteral("UserName"), QLatin1String(names[n - 1])}}))
                return false;
        }
        return true;
    }
    if (name == QLatin1String("SystemUserLevel")) {
        const char* levels[] = {"plume", "tavo", "wirky"};
        for (int n = 1; n <= 3; ++n) {
            QVariantMap row{{QStringLiteral("UserLevelNo"), n}, {QStringLiteral("UserLevelName"), QLatin1String(levels[n - 1])}};
            // Level 1 gets 3 in each right column, level 2 gets 1 and level 3 gets 0. All columns
            // are written out, so their default of '1' plays no part in these rows.
            const int right = n == 1 ? 3 : n == 2 ? 1 : 0;
            for (const QString& column : Schema::rightColumns())
                row.insert(column, right);
            if (!insert(name, row))
                return false;
        }
        return true;
    }
    return true;
}

// Changes names only and adds no rows: a number in the file without a row in the table updates
// nothing and is not an error. There is no transaction around the walk, so after a failure the
// tables already done keep their new names, and running it again is harmless.
bool SchemaCheck::rename(SchemaProgress* progress) {
    m_progress = progress ? progress : &m_silent;
    m_error.clear();
    for (const QString& name : codeTables()) {
        m_progress->line(m_opt.modifyPrefix + u' ' + name);
        const Schema::Column* nameColumn = Schema::table(name)->column(name + QStringLiteral("Name"));
        // The text is the same for every row of the table and is built once. The name is the first
        // question mark and the number the second, and the binding below follows that order.
        const QString sql = QStringLiteral("UPDATE ") + m_dialect.quote(name) + QStringLiteral(" SET ") +
                            m_dialect.quote(name + QStringLiteral("Name")) + QStringLiteral(" = ? WHERE ") +
                            m_dialect.quote(name + QStringLiteral("No")) + QStringLiteral(" = ?");
        const bool ok = readCodeTable(name, true, [&](int number, const QString& text, const QString&, int) {
            QSqlQuery q(m_db);
            if (!q.prepare(sql))
                return fail(name, q.lastError().text());
            // This UPDATE does not go through insertRow, so the name is cut to its column here: 40
            // characters for RunTypeName and 20 for the other code tables.
            q.addBindValue(Schema::fitted(*nameColumn, text));
            q.addBindValue(number);
            if (!q.exec())
                return fail(name, q.lastError().text());
            return true;
        });
        if (!ok)
            return false;
        // Rename has no numbered steps and reports 0 for each table. The answer is not looked at,
        // so the progress object cannot stop a rename as it can stop run().
        m_progress->stepDone(0);
    }
    return true;
}
