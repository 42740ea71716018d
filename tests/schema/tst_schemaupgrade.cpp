// Databases of older shapes upgraded by the schema check, then written and read back through the
// row writer: every value lands in its own column, whatever order the columns have.
#include "SchemaTestDb.h"

#include "common/Schema.h"
#include "common/SchemaCheck.h"
#include "common/SqlDialect.h"
#include "platform/PasswordHash.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>

namespace {

SchemaCheck::Options options(const SchemaTestDb& t) {
    SchemaCheck::Options o;
    o.dbType = t.dbType();
    o.commonLanguageFile = qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Language/CommonENG.TXT");
    o.programFolder = t.folder();
    o.initialPasswords = {QStringLiteral("plume"), QStringLiteral("tavo"), QStringLiteral("wirky")};
    return o;
}

QStringList zoneColumns(int fromZone = 1) {
    QStringList out;
    for (int z = fromZone; z <= 4; ++z)
        for (const char* part : {"StartHour", "StartMinute", "EndHour", "EndMinute"})
            out << QLatin1String(part) + QString::number(z);
    return out;
}

const QStringList optionColumns{QStringLiteral("FORCE"), QStringLiteral("TIMEOUT"), QStringLiteral("TIMEOUT_TIME"),
                                QStringLiteral("INOUT_MODE"), QStringLiteral("INOUT_SWAP")};

// An older table: the current one without some columns, some moved to the front, and a
// narrower text column.
Schema::Table olderShape(const QString& name, const QStringList& without, const QStringList& first,
                         const QString& narrow = QString(), int narrowWidth = 0) {
    Schema::Table t = *Schema::table(name);
    QList<Schema::Column> front, rest;
    for (Schema::Column c : t.columns) {
        if (without.contains(c.name))
            continue;
        if (c.name == narrow) {
            c.type = Schema::Type::Char;
            c.width = narrowWidth;
        }
        (first.contains(c.name) ? front : rest) << c;
    }
    t.columns = front + rest;
    return t;
}

// A value of its own for each column, as the column can hold it.
QVariant valueFor(const Schema::Column& c, int i, const SqlDialect& d) {
    switch (c.type) {
    case Schema::Type::SmallInt:
        return 100 + i;
    case Schema::Type::Int:
        return 100000 + i;
    case Schema::Type::Date:
        return d.dayValue(QDate(2024, 1, 1).addDays(i));
    case Schema::Type::DateTime:
        return d.dateTimeValue(QDateTime(QDate(2024, 1, 1).addDays(i), QTime(10, 20, 30)));
    default:
        return QStringLiteral("c%1").arg(i).left(c.width);
    }
}

bool same(const Schema::Column& c, const QVariant& stored, const QVariant& written) {
    if (c.type == Schema::Type::Date)
        return SqlDialect::toDate(stored) == SqlDialect::toDate(written);
    if (c.type == Schema::Type::DateTime)
        return SqlDialect::toDateTime(stored) == SqlDialect::toDateTime(written);
    if (c.type == Schema::Type::Char || c.type == Schema::Type::VarChar)
        return stored.toString().trimmed() == written.toString();
    return stored.toInt() == written.toInt();
}

} // namespace

class TestSchemaUpgrade : public QObject {
    Q_OBJECT
private slots:
    void olderShapes_data();
    void olderShapes();
    void recordIndexes_data();
    void recordIndexes();
    void laterRunTypesAreAdded_data();
    void laterRunTypesAreAdded();
    void failedFlagUpgradeDoesNotStopTheStart_data();
    void failedFlagUpgradeDoesNotStopTheStart();
};

void TestSchemaUpgrade::olderShapes_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("without");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("narrow");
    const QString cu = QStringLiteral("ControllerUnit"), cp = QStringLiteral("ControllerParameter");
    for (const char* driver : {"sqlite", "mariadb"}) {
        auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", driver, name) << QString(driver); };
        row("unit without Conmode and Convalue")
            << cu << QStringList{QStringLiteral("Conmode"), QStringLiteral("Convalue")} << QStringList() << QString();
        row("unit with Convalue only, in front")
            << cu << QStringList{QStringLiteral("Conmode")} << QStringList{QStringLiteral("Convalue")} << QString();
        row("unit with Conmode only") << cu << QStringList{QStringLiteral("Convalue")} << QStringList() << QString();
        row("parameters without zones and options") << cp << zoneColumns() + optionColumns << QStringList() << QString();
        row("parameters without options") << cp << optionColumns << QStringList() << QString();
        row("parameters with options before zones") << cp << zoneColumns() << QStringList{QStringLiteral("FORCE")}
                                                    << QString();
        row("parameters upgrade cut short")
            << cp << zoneColumns(3) + QStringList{QStringLiteral("INOUT_SWAP")} << QStringList() << QString();
        row("card without ShowText") << QStringLiteral("Card") << QStringList{QStringLiteral("ShowText")}
                                     << QStringList() << QString();
        row("operators with a narrow UserPass") << QStringLiteral("SystemUser") << QStringList() << QStringList()
                                                << QStringLiteral("UserPass");
    }
}

void TestSchemaUpgrade::olderShapes() {
    QFETCH(QString, driver);
    QFETCH(QString, table);
    QFETCH(QStringList, without);
    QFETCH(QStringList, first);
    QFETCH(QString, narrow);
    SCHEMA_DRIVER_SKIP(driver);
    SchemaTestDb t(driver);
    QVERIFY2(t.ok(), qPrintable(t.error()));
    QSqlDatabase db = t.db();
    const SqlDialect d(db);
    const Schema::Table& current = *Schema::table(table);

    // The older table with one row written by an older version.
    const Schema::Table old = olderShape(table, without, first, narrow, 20);
    QSqlQuery q(db);
    QVERIFY2(q.exec(Schema::createStatement(old, d)), qPrintable(q.lastError().text()));
    QVariantMap oldRow;
    for (int i = 0; i < old.columns.size(); ++i)
        oldRow.insert(old.columns[i].name, valueFor(old.columns[i], i, d));
    const QString typedPassword = QStringLiteral("typed-password-20ch");
    if (!narrow.isEmpty())
        oldRow.insert(narrow, typedPassword);
    QString error;
    QVERIFY2(Schema::insertRow(db, table, oldRow, &error), qPrintable(error));

    SchemaCheck check(db, options(t));
    QCOMPARE(check.run(), SchemaCheck::Result::Complete);
    QVERIFY(!check.createdTables().contains(table));

    // Every column is there; the older row got the values the upgrade gives it.
    const QSqlRecord record = db.record(table);
    QCOMPARE(record.count(), current.columns.size());
    const QString key = current.columns.first().name;
    QVERIFY(q.prepare(QStringLiteral("SELECT * FROM ") + d.quote(table) + QStringLiteral(" WHERE ") + d.quote(key) +
                      QStringLiteral(" = ?")));
    q.addBindValue(oldRow.value(key));
    QVERIFY(q.exec() && q.next());
    for (const Schema::Column& c : current.columns) {
        const QVariant v = q.value(c.name);
        if (c.name == QLatin1String("Conmode"))
            continue; // below
        if (oldRow.contains(c.name))
            QVERIFY2(same(c, v, oldRow.value(c.name)), qPrintable(c.name + QStringLiteral(" changed")));
        else if (c.zeroOnUpgrade)
            QVERIFY2(v.toInt() == 0 && !v.isNull(), qPrintable(c.name));
        else if (c.nullOnUpgrade || c.name == QLatin1String("Convalue"))
            QVERIFY2(v.isNull(), qPrintable(c.name));
    }
    // A controller without an address is on the RS485 bus.
    if (table == QLatin1String("ControllerUnit"))
        QCOMPARE(q.value(QStringLiteral("Conmode")).toInt(), oldRow.contains(QStringLiteral("Convalue")) &&
                                                                     oldRow.contains(QStringLiteral("Conmode"))
                                                                 ? 112
                                                                 : 0);
    q.finish();

    if (!narrow.isEmpty() && d.enforcesTextWidth()) {
        int width = 0;
        QVERIFY(d.textColumnWidth(db, table, narrow, &width, &error));
        QCOMPARE(width, Schema::UserPassWidth);
    }

    // A new row through the writer: each value in its own column.
    QVariantMap newRow;
    for (int i = 0; i < current.columns.size(); ++i)
        newRow.insert(current.columns[i].name, valueFor(current.columns[i], 500 + i, d));
    if (!narrow.isEmpty())
        newRow.insert(narrow, PasswordHash::hash(QStringLiteral("a new password")));
    QVERIFY2(Schema::insertRow(db, table, newRow, &error), qPrintable(error));
    QVERIFY(q.prepare(QStringLiteral("SELECT * FROM ") + d.quote(table) + QStringLiteral(" WHERE ") + d.quote(key) +
                      QStringLiteral(" = ?")));
    q.addBindValue(newRow.value(key));
    QVERIFY(q.exec() && q.next());
    for (const Schema::Column& c : current.columns)
        QVERIFY2(same(c, q.value(c.name), newRow.value(c.name)),
                 qPrintable(QStringLiteral("%1 reads %2").arg(c.name, q.value(c.name).toString())));
    if (!narrow.isEmpty())
        QCOMPARE(PasswordHash::verify(QStringLiteral("a new password"), q.value(narrow).toString()),
                 PasswordHash::Match::Yes);
    q.finish();

    // The next start finds everything and changes nothing.
    SchemaCheck again(db, options(t));
    QCOMPARE(again.run(), SchemaCheck::Result::Complete);
    QVERIFY(again.createdTables().isEmpty());
    QCOMPARE(db.record(table).count(), current.columns.size());
}

void TestSchemaUpgrade::recordIndexes_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QStringList>("cardIndex"); // the card index an older version made; empty: none
    const QStringList fourColumns{QStringLiteral("CardNo"), QStringLiteral("IODate"), QStringLiteral("IOTime"),
                                  QStringLiteral("ControllerID")};
    for (const char* driver : {"sqlite", "mariadb"}) {
        QTest::addRow("%s: new database", driver) << QString(driver) << false << QStringList();
        QTest::addRow("%s: record tables without indexes", driver) << QString(driver) << true << QStringList();
        QTest::addRow("%s: card index without the code", driver) << QString(driver) << false << fourColumns;
        QTest::addRow("%s: card index of the card alone", driver)
            << QString(driver) << true << QStringList{QStringLiteral("CardNo")};
    }
}

// The record tables get their date indexes (and the controller table its ID index) when made, and an existing database that lacks them
// gets them at its next start, with its rows kept.
void TestSchemaUpgrade::recordIndexes() {
    QFETCH(bool, older);
    QFETCH(QStringList, cardIndex);
    OPEN_SCHEMA_TEST_DB(t, db);
    const SqlDialect d(db);
    const QStringList records{QStringLiteral("InOut"), QStringLiteral("UserRun"), QStringLiteral("RemoteControl"),
                              QStringLiteral("CommunicationError"), QStringLiteral("ControllerUnit")};
    const QString cardIndexName = QStringLiteral("IX_InOut_CardNo");
    QString error;
    if (!cardIndex.isEmpty() && !older) {
        // A database of an older version: every table there, the card index with its columns.
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
        QSqlQuery q(db);
        const QString oldColumns = cardIndex.join(QStringLiteral(", "));
        for (const QString& sql : d.rebuildIndex(QStringLiteral("InOut"), cardIndexName, oldColumns))
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        QStringList columns;
        QVERIFY2(d.readIndexColumns(db, QStringLiteral("InOut"), cardIndexName, &columns, &error), qPrintable(error));
        QCOMPARE(columns, cardIndex);
    }
    if (older) {
        for (const QString& name : records) {
            Schema::Table bare = *Schema::table(name);
            QVERIFY(!bare.indexes.isEmpty());
            bare.recordKey.clear(); // as older versions made them: without a key
            QSqlQuery q(db);
            QVERIFY2(q.exec(Schema::createStatement(bare, d)), qPrintable(q.lastError().text()));
            QVariantMap row;
            for (int i = 0; i < bare.columns.size(); ++i)
                row.insert(bare.columns[i].name, valueFor(bare.columns[i], i, d));
            QVERIFY2(Schema::insertRow(db, name, row, &error), qPrintable(error));
            bool present = true;
            QVERIFY2(d.indexExists(db, name, bare.indexes.first().name, &present, &error), qPrintable(error));
            QVERIFY(!present);
            if (name == QLatin1String("InOut") && !cardIndex.isEmpty())
                QVERIFY2(q.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                                    .arg(cardIndexName, d.quote(name), cardIndex.join(QStringLiteral(", ")))),
                         qPrintable(q.lastError().text()));
        }
    }
    // The card index as the views read it: by card in the views' order; on a server with a
    // record key it also holds the key and then the code, so that a holder's page is read from
    // the index alone (SQLite's entries end with the rowid, which no index can name).
    const QStringList cardColumns = d.kind() == SqlDialect::Kind::SQLite
                                        ? QStringList{QStringLiteral("CardNo"), QStringLiteral("IODate"),
                                                      QStringLiteral("IOTime"), QStringLiteral("ControllerID")}
                                        : QStringList{QStringLiteral("CardNo"), QStringLiteral("IODate"),
                                                      QStringLiteral("IOTime"), QStringLiteral("ControllerID"),
                                                      QStringLiteral("InOutNo"), QStringLiteral("InOutTypeNo")};
    for (int run = 0; run < 2; ++run) { // the second start finds them and adds nothing
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
        QStringList columns;
        QVERIFY2(d.readIndexColumns(db, QStringLiteral("InOut"), cardIndexName, &columns, &error), qPrintable(error));
        QCOMPARE(columns, cardColumns);
        for (const QString& name : records) {
            for (const Schema::Index& index : Schema::table(name)->indexes) {
                bool present = false;
                QVERIFY2(d.indexExists(db, name, index.name, &present, &error), qPrintable(error));
                QVERIFY2(present, qPrintable(name + u' ' + index.name));
            }
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + d.quote(name)) && q.next());
            const QString key = Schema::table(name)->recordKey;
            QCOMPARE(q.value(0).toInt(), (older ? 1 : 0) + (key.isEmpty() ? 0 : run));
            // Every record has its own number, the rows kept from before as well, and a new one
            // comes after them.
            if (key.isEmpty())
                continue;
            QVariantMap row;
            const Schema::Table& table = *Schema::table(name);
            for (int i = 0; i < table.columns.size(); ++i)
                row.insert(table.columns[i].name, valueFor(table.columns[i], 100 + i, d));
            QVERIFY2(Schema::insertRow(db, name, row, &error), qPrintable(error));
            QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(d.recordKey(d.quote(name), key), d.quote(name))),
                     qPrintable(q.lastError().text()));
            QList<qint64> numbers;
            while (q.next()) {
                QVERIFY(!q.value(0).isNull());
                numbers << q.value(0).toLongLong();
            }
            QCOMPARE(numbers.size(), (older ? 1 : 0) + run + 1);
            QVERIFY(numbers.last() > numbers.first() || numbers.size() == 1);
        }
    }
    // The event table's index leads with the day and the time: date ranges and the confirming
    // read of a stored event seek on it.
    const Schema::Index& events = Schema::table(QStringLiteral("InOut"))->indexes.first();
    QCOMPARE(events.columns.mid(0, 2), (QStringList{QStringLiteral("IODate"), QStringLiteral("IOTime")}));
}

void TestSchemaUpgrade::laterRunTypesAreAdded_data() {
    QTest::addColumn<QString>("driver");
    for (const char* driver : {"sqlite", "mariadb"})
        QTest::newRow(driver) << QString(driver);
}

// An operator-log tag added to the language file in a later version gets its RunType row in an
// existing database at the next start; the rows it has are left as they are.
void TestSchemaUpgrade::laterRunTypesAreAdded() {
    OPEN_SCHEMA_TEST_DB(t, db);
    {
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
    }
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("DELETE FROM RunType WHERE RunTypeTag = 'EditLanguageSelect'")));
    QVERIFY(q.exec(QStringLiteral("UPDATE RunType SET RunTypeName = 'Kept' WHERE RunTypeNo = 1")));
    q.finish();
    {
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
    }
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM RunType WHERE RunTypeTag = 'EditLanguageSelect'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.exec(QStringLiteral("SELECT RunTypeName FROM RunType WHERE RunTypeNo = 1")) && q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Kept"));
}

void TestSchemaUpgrade::failedFlagUpgradeDoesNotStopTheStart_data() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("sqlite"); // a trigger refuses the first flag's update
}

// A failed upgrade of one of the controller flags is logged and skipped: the other flags are still
// added, the start completes, and the next start adds the missing flag.
void TestSchemaUpgrade::failedFlagUpgradeDoesNotStopTheStart() {
    OPEN_SCHEMA_TEST_DB(t, db);
    const SqlDialect d(db);
    const QStringList flags{QStringLiteral("FORCE"), QStringLiteral("TIMEOUT"), QStringLiteral("TIMEOUT_TIME"),
                            QStringLiteral("INOUT_MODE"), QStringLiteral("INOUT_SWAP")};
    Schema::Table older = *Schema::table(QStringLiteral("ControllerParameter"));
    older.columns.erase(std::remove_if(older.columns.begin(), older.columns.end(),
                                       [&](const Schema::Column& c) { return flags.contains(c.name); }),
                        older.columns.end());
    QSqlQuery q(db);
    QVERIFY2(q.exec(Schema::createStatement(older, d)), qPrintable(q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (1, 1)")));
    QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse_force BEFORE UPDATE ON ControllerParameter WHEN "
                                   "(SELECT COUNT(*) FROM pragma_table_info('ControllerParameter') WHERE name = "
                                   "'TIMEOUT') = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END")),
             qPrintable(q.lastError().text()));
    q.finish();
    const auto columns = [&] {
        QStringList names;
        const QSqlRecord r = db.record(QStringLiteral("ControllerParameter"));
        for (int i = 0; i < r.count(); ++i)
            names << r.fieldName(i).toUpper();
        return names;
    };
    {
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
    }
    QStringList now = columns();
    QVERIFY(!now.contains(QStringLiteral("FORCE")));
    for (const QString& f : flags.mid(1))
        QVERIFY2(now.contains(f), qPrintable(f));
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_force")));
    q.finish();
    {
        SchemaCheck check(db, options(t));
        QVERIFY2(check.run() == SchemaCheck::Result::Complete, qPrintable(check.errorText()));
    }
    QVERIFY(columns().contains(QStringLiteral("FORCE")));
}

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"
