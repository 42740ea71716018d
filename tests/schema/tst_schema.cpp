// The schema check on a fresh database of each driver, its second start, seed failures, the
// rename pass, reserved identifiers, value widths and date ranges.
#include "SchemaTestDb.h"

#include "common/Schema.h"
#include "common/SchemaCheck.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "platform/IniFile.h"
#include "platform/PasswordHash.h"

#include <QFile>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Runs SchemaCheck against real databases, SQLite and, where the server is there, MariaDB, and
// compares the tables, rows, progress lines and error texts it leaves behind. A test opens a
// SchemaTestDb, fills the settings with options(), and passes either the English language file of
// the source folder or an edited copy made by languageCopy. It then calls run() or rename() and
// reads the result back with plain queries. Tests that insert or rename rows first need a run()
// that ends Complete, because that run creates and seeds the tables. Only dialectForms works
// without a database, on the SQL text itself.
QString sourceLanguageFile() {
    return qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Language/CommonENG.TXT");
}

// Records the progress lines.
class Recorder : public SchemaProgress {
public:
    QStringList lines;
    // Nothing sets this back to false, so each run that is to be judged needs a Recorder of its
    // own.
    bool building = false;
    void line(const QString& text) override { lines << text; }
    void buildingNewDatabase() override { building = true; }
};

SchemaCheck::Options options(const SchemaTestDb& t, const QString& languageFile) {
    SchemaCheck::Options o;
    // The type must fit the connection that is passed along with these options: 0 for SQLite, 2
    // for MariaDB.
    o.dbType = t.dbType();
    o.commonLanguageFile = languageFile;
    // The folder ends in a slash because the file name is appended to it: the seeded map file
    // becomes "/opt/orvale/sample.bmp".
    o.programFolder = QStringLiteral("/opt/orvale/");
    // Each password equals the user id of its operator, so freshDatabase can use one word both to
    // check the id and to verify the hash.
    o.initialPasswords = {QStringLiteral("plume"), QStringLiteral("tavo"), QStringLiteral("wirky")};
    o.checkPrefix = QStringLiteral("Check table:");
    o.createPrefix = QStringLiteral("Create table:");
    o.modifyPrefix = QStringLiteral("Modify table:");
    return o;
}

// Returns -1 when the query fails, which keeps a missing table apart from an empty one. The name
// is quoted because InOut is a reserved word on MySQL.
int count(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + SqlDialect(db).quote(table)) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Names come back in lower case and sorted, since a MySQL server may store table names in lower
// case. Callers must therefore compare with "leveltype", not "LevelType".
QStringList tableNames(const QSqlDatabase& db) {
    QStringList names;
    QString error;
    SqlDialect(db).listTables(db, &names, &error);
    for (QString& n : names)
        n = n.toLower();
    names.sort();
    return names;
}

// Every table's row count, for "nothing changed" comparisons.
QMap<QString, int> allCounts(const QSqlDatabase& db) {
    // A table that cannot be read goes in as -1, so a lost table shows up as a difference too.
    QMap<QString, int> out;
    for (const Schema::Table& t : Schema::tables())
        out.insert(t.name, count(db, t.name));
    return out;
}

// A copy of the Common language file with edits: key -> new value (empty: removed).
QString languageCopy(const QString& folder, const QString& name,
                     const QList<std::tuple<QString, QString, QString>>& edits) {
    const QString path = folder + name;
    // QFile::copy refuses to overwrite, and seedFailureLeavesNoTable makes two copies under the
    // same name.
    QFile::remove(path);
    QFile::copy(sourceLanguageFile(), path);
    // The copy takes over the permissions of its source, so a read-only source tree would
    // otherwise make the write below fail.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    IniFile::clearCache();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    f.close();
    // Each edit scans the file from the top and changes lines that are already there. A key that
    // the section does not hold is not added.
    for (const auto& [section, key, value] : edits) {
        QString current;
        for (int i = 0; i < lines.size(); ++i) {
            const QString l = lines[i].trimmed();
            if (l.startsWith(u'[')) {
                // Drops both brackets: "[LevelType]" becomes "LevelType". The same key, such as
                // Type1, occurs in many sections, so the current one has to be tracked.
                current = l.mid(1, l.size() - 2);
                continue;
            }
            // The key is the text before the first equals sign and must match in full, so Type1
            // does not hit Type13.
            if (current == section && l.section(u'=', 0, 0) == key) {
                // Only a null QString, as made by QString(), removes the line. An empty but
                // non-null value would write the key with nothing after the equals sign.
                if (value.isNull())
                    lines.removeAt(i);
                else
                    lines[i] = key + u'=' + value;
                // Stopping at the first match also means that the loop never goes on with an index
                // shifted by removeAt.
                break;
            }
        }
    }
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(lines.join(u'\n').toUtf8());
    f.close();
    // Cleared once more after the write, so that the check reads the edited text and not an
    // earlier copy cached under the same path.
    IniFile::clearCache();
    return path;
}

// The MariaDB row is always listed; OPEN_SCHEMA_TEST_DB decides at run time, so without the server
// it is reported as skipped instead of silently absent.
void addDrivers() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("mariadb") << QStringLiteral("mariadb");
}

} // namespace

// Qt Test calls the slot with the suffix _data first and then runs its partner once for each row.
// The slots without such a partner open an SQLite database themselves or, like dialectForms, need
// none.
class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void freshDatabase_data() { addDrivers(); }
    void freshDatabase();
    void seedFailureLeavesNoTable_data() { addDrivers(); }
    void seedFailureLeavesNoTable();
    void codeTableReading();
    void renameAfterLanguageSwitch_data() { addDrivers(); }
    void renameAfterLanguageSwitch();
    void reservedWordsAndWidths_data() { addDrivers(); }
    void reservedWordsAndWidths();
    void wholeDayRanges_data() { addDrivers(); }
    void wholeDayRanges();
    void unknownDbTypeIsRefused();
    void unreadableDatabaseCreatesNothing();
    void dialectForms();
};

void TestSchema::freshDatabase() {
    OPEN_SCHEMA_TEST_DB(t, db);

    Recorder first;
    SchemaCheck check(db, options(t, sourceLanguageFile()));
    QCOMPARE(check.run(&first), SchemaCheck::Result::Complete);
    QCOMPARE(check.createdTables().size(), 33);
    QVERIFY(first.building);
    QCOMPARE(tableNames(db).size(), 33);
    // Each table's check line comes before its create line; RemoteBuffer has only the latter.
    QCOMPARE(first.lines.size(), 32 + 33);
    QCOMPARE(first.lines.at(0), QStringLiteral("Check table: MapData"));
    QCOMPARE(first.lines.at(1), QStringLiteral("Create table: MapData"));
    QCOMPARE(first.lines.last(), QStringLiteral("Create table: RemoteBuffer"));

    // Only tables with seeded rows are listed. The loop below takes 0 for the others, so an
    // unexpected row in an unlisted table fails, and so does the -1 of a table that cannot be
    // read.
    const QMap<QString, int> expected{
        {QStringLiteral("MapData"), 1},        {QStringLiteral("Area"), 1},
        {QStringLiteral("Site"), 1},           {QStringLiteral("Department"), 1},
        {QStringLiteral("EmergencyGroup"), 10}, {QStringLiteral("InOutType"), 31},
        {QStringLiteral("AlarmType"), 10},     {QStringLiteral("LevelType"), 3},
        {QStringLiteral("AccessType"), 4},     {QStringLiteral("InputEvent"), 10},
        {QStringLiteral("OutputAction"), 6},   {QStringLiteral("RemoteType"), 6},
        {QStringLiteral("RunType"), 64},       {QStringLiteral("CommunicationErrorType"), 2},
        {QStringLiteral("ReportTitle"), 1},    {QStringLiteral("SystemUser"), 3},
        {QStringLiteral("SystemUserLevel"), 3}};
    const QMap<QString, int> counts = allCounts(db);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() == expected.value(it.key(), 0),
                 qPrintable(QStringLiteral("%1 has %2 rows").arg(it.key()).arg(it.value())));

    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT MapName, MapFile FROM MapData")) && q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Floor Plan #1"));
    QCOMPARE(q.value(1).toString().trimmed(), QStringLiteral("/opt/orvale/sample.bmp"));
    // Number 10 is the last of the ten groups, so its numbered name shows that the seeding counted
    // through to the end.
    QVERIFY(q.exec(QStringLiteral("SELECT EmergencyGroupName, OpenSound, OpenAlarmTypeNo FROM EmergencyGroup "
                                  "WHERE EmergencyGroupNo = 10")) &&
            q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Emergency Group #10"));
    QCOMPARE(q.value(1).toString().trimmed(), QStringLiteral("Alarm3.wav"));
    QCOMPARE(q.value(2).toInt(), 1);

    // The operators' passwords are stored hashed and verify against the initial passwords.
    QVERIFY(q.exec(QStringLiteral("SELECT UserId, UserPass, UserLevelNo FROM SystemUser ORDER BY UserNo")));
    for (const char* id : {"plume", "tavo", "wirky"}) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString().trimmed(), QLatin1String(id));
        const QString stored = q.value(1).toString();
        QVERIFY(PasswordHash::isHash(stored));
        // The stored text cannot be compared directly because it is a hash; verify checks it
        // against the initial password, which here is the id itself.
        QCOMPARE(PasswordHash::verify(QLatin1String(id), stored), PasswordHash::Match::Yes);
    }
    QVERIFY(q.exec(QStringLiteral("SELECT DesignMode, AlarmOk FROM SystemUserLevel ORDER BY UserLevelNo")));
    // The three levels, in the order of their numbers, hold 3, 1 and 0, and each level has the
    // same value in both columns read here.
    for (int right : {3, 1, 0}) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), right);
        QCOMPARE(q.value(1).toInt(), right);
    }
    QVERIFY(q.exec(QStringLiteral("SELECT AlarmTypeSound FROM AlarmType ORDER BY AlarmTypeNo")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QString());
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Alarm1.wav"));

    // Date columns: DATE on MySQL, DATETIME elsewhere.
    if (t.isMySql()) {
        // DATABASE() limits the lookup to the schema of this test, since the server's catalog
        // covers the other databases as well.
        QVERIFY(q.exec(QStringLiteral("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                      "DATABASE() AND TABLE_NAME = 'InOut' AND COLUMN_NAME = 'IODate'")) &&
                q.next());
        QCOMPARE(q.value(0).toString().toLower(), QStringLiteral("date"));
    } else {
        // SQLite keeps the text of the CREATE statement in sqlite_master, so the declared type is
        // looked up in that text.
        QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Card'")) && q.next());
        QVERIFY(q.value(0).toString().contains(QLatin1String("\"StartDate\" DATETIME")));
    }
    // These counts pin the width of the tables: adding or dropping a column in the schema means
    // changing the number here.
    QCOMPARE(db.record(QStringLiteral("ControllerParameter")).count(), 62);
    QCOMPARE(db.record(QStringLiteral("ControllerTimeZoneGroup")).count(), 22);
    QCOMPARE(db.record(QStringLiteral("SystemUserLevel")).count(), 45);
    QCOMPARE(db.record(QStringLiteral("ReportTitle")).count(), 26);
    QCOMPARE(db.record(QStringLiteral("Card")).count(), 17);

    // A second start: 32 check lines, nothing created, nothing changed.
    Recorder second;
    SchemaCheck again(db, options(t, sourceLanguageFile()));
    QCOMPARE(again.run(&second), SchemaCheck::Result::Complete);
    QVERIFY(again.createdTables().isEmpty());
    QVERIFY(!second.building);
    QCOMPARE(second.lines.size(), 32);
    QVERIFY(second.lines.filter(QStringLiteral("Create")).isEmpty());
    // Equal counts show that seeding belongs to the creation of a table: MapData still has 1 row
    // and RunType 64, not twice as many.
    QCOMPARE(allCounts(db), counts);
}

void TestSchema::seedFailureLeavesNoTable() {
    OPEN_SCHEMA_TEST_DB(t, db);

    // [LevelType] without Type3: the default "0" has no code number.
    const QString broken = languageCopy(t.folder(), QStringLiteral("CommonENG.TXT"),
                                        {{QStringLiteral("LevelType"), QStringLiteral("Type3"), QString()}});
    SchemaCheck check(db, options(t, broken));
    QCOMPARE(check.run(), SchemaCheck::Result::Failed);
    QVERIFY2(check.errorText().contains(QLatin1String("LevelType")), qPrintable(check.errorText()));
    QVERIFY(check.errorText().contains(QLatin1String("Type3")));
    const QStringList after = tableNames(db);
    // Tables are built one after the other and the run stops at the first failure: AlarmType comes
    // before LevelType and stays, while AccessType comes after it and is never reached.
    QVERIFY(after.contains(QStringLiteral("alarmtype")));
    QVERIFY(!after.contains(QStringLiteral("leveltype")));
    QVERIFY(!after.contains(QStringLiteral("accesstype")));

    // Two values with one number break the key: again nothing of the table stays.
    const QString duplicate = languageCopy(t.folder(), QStringLiteral("CommonENG.TXT"),
                                           {{QStringLiteral("LevelType"), QStringLiteral("Type3"), QStringLiteral("1,Twice")}});
    // This run starts on the half-built database of the first one, so it gets straight to
    // LevelType, the first table still missing.
    SchemaCheck dup(db, options(t, duplicate));
    QCOMPARE(dup.run(), SchemaCheck::Result::Failed);
    QVERIFY(!tableNames(db).contains(QStringLiteral("leveltype")));

    // The mended file: the next start seeds the table and goes on to the end.
    SchemaCheck mended(db, options(t, sourceLanguageFile()));
    QCOMPARE(mended.run(), SchemaCheck::Result::Complete);
    QCOMPARE(count(db, QStringLiteral("LevelType")), 3);
    // MapData was seeded by the first failed run; the two later runs found it in place and did not
    // seed it again.
    QCOMPARE(count(db, QStringLiteral("MapData")), 1);
    QCOMPARE(tableNames(db).size(), 33);
}

void TestSchema::codeTableReading() {
    SchemaTestDb t(QStringLiteral("sqlite"));
    QVERIFY(t.ok());
    const QString longName = QStringLiteral("A name far longer than twenty");
    // Each edit exercises another rule for reading a section; the row counts and values below show
    // its effect.
    const QString file = languageCopy(
        t.folder(), QStringLiteral("CommonENG.TXT"),
        {{QStringLiteral("InOutType"), QStringLiteral("Type6"), QString()},          // ends the reading
         {QStringLiteral("InOutType"), QStringLiteral("Type2"), QStringLiteral("1,") + longName},   // cut to its width
         {QStringLiteral("AccessType"), QStringLiteral("Type2"), QString()},         // reads as "0"
         {QStringLiteral("RunType"), QStringLiteral("Type3"), QStringLiteral("NoComma")}});
    SchemaCheck check(t.db(), options(t, file));
    QCOMPARE(check.run(), SchemaCheck::Result::Complete);
    QSqlDatabase db = t.db();
    // Reading stops at the missing Type6, so Type1 to Type5 give 5 rows where the full file gives
    // 31.
    QCOMPARE(count(db, QStringLiteral("InOutType")), 5);
    // In AccessType a gap does not end the reading: the missing Type2 becomes a row named "0", and
    // the table keeps its 4 rows.
    QCOMPARE(count(db, QStringLiteral("AccessType")), 4);
    // A RunType value needs a comma between tag and name. Type3 has none and ends the reading,
    // which leaves the 2 rows before it instead of 64.
    QCOMPARE(count(db, QStringLiteral("RunType")), 2);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT InOutTypeName, InOutTypeCode FROM InOutType WHERE InOutTypeNo = 1")) &&
            q.next());
    // The column holds 20 characters, so "A name far longer than twenty" is stored as "A name far
    // longer th".
    QCOMPARE(q.value(0).toString(), longName.left(20));
    // The seeded code is the row's own number as text; an operator may change it later, as
    // renameAfterLanguageSwitch does.
    QCOMPARE(q.value(1).toString(), QStringLiteral("1"));
    QVERIFY(q.exec(QStringLiteral("SELECT AccessTypeName FROM AccessType WHERE AccessTypeNo = 2")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0"));
    QVERIFY(q.exec(QStringLiteral("SELECT RunTypeTag FROM RunType WHERE RunTypeNo = 1")) && q.next());
    QVERIFY(q.value(0).toString().startsWith(QLatin1String("Run")));
}

void TestSchema::renameAfterLanguageSwitch() {
    OPEN_SCHEMA_TEST_DB(t, db);
    QCOMPARE(SchemaCheck(db, options(t, sourceLanguageFile())).run(), SchemaCheck::Result::Complete);
    QSqlQuery q(db);
    // Operator edits of codes and sounds survive a language change.
    QVERIFY(q.exec(QStringLiteral("UPDATE InOutType SET InOutTypeCode = 'K7' WHERE InOutTypeNo = 31")));
    QVERIFY(q.exec(QStringLiteral("UPDATE AlarmType SET AlarmTypeSound = 'Siren.wav' WHERE AlarmTypeNo = 2")));
    const QMap<QString, int> before = allCounts(db);

    // The value forms differ by table. In "31,Porte ouverte" the number picks the row, so key
    // Type13 renames row 31; AccessType has a bare name, and there Type1 stands for row 1; RunType
    // puts a tag before the comma.
    const QString second = languageCopy(
        t.folder(), QStringLiteral("CommonTST.TXT"),
        {{QStringLiteral("InOutType"), QStringLiteral("Type13"), QStringLiteral("31,Porte ouverte")},
         {QStringLiteral("InOutType"), QStringLiteral("Type40"), QStringLiteral("77,Nowhere")}, // no such row
         {QStringLiteral("AlarmType"), QStringLiteral("Type3"), QStringLiteral("2,Effraction")},
         {QStringLiteral("AccessType"), QStringLiteral("Type1"), QStringLiteral("Carte")},
         {QStringLiteral("RunType"), QStringLiteral("Type1"), QStringLiteral("RunAddFloorPlan,Ajout de plan")},
         {QStringLiteral("CommunicationErrorType"), QStringLiteral("Type1"), QStringLiteral("1,Hors ligne")}});
    Recorder lines;
    SchemaCheck rename(db, options(t, second));
    QVERIFY2(rename.rename(&lines), qPrintable(rename.errorText()));
    // The pass reports one line for each table it renames, from InOutType to RunType, and no check
    // or create lines.
    QCOMPARE(lines.lines.size(), 9);
    QCOMPARE(lines.lines.first(), QStringLiteral("Modify table: InOutType"));
    QCOMPARE(lines.lines.last(), QStringLiteral("Modify table: RunType"));
    // Renaming updates rows that exist and inserts none, so a number without a row, such as 77,
    // must not add one.
    QCOMPARE(allCounts(db), before);

    auto value = [&](const QString& sql) {
        QSqlQuery r(db);
        return r.exec(sql) && r.next() ? r.value(0).toString().trimmed() : QStringLiteral("<none>");
    };
    QCOMPARE(value(QStringLiteral("SELECT InOutTypeName FROM InOutType WHERE InOutTypeNo = 31")),
             QStringLiteral("Porte ouverte"));
    QCOMPARE(value(QStringLiteral("SELECT InOutTypeCode FROM InOutType WHERE InOutTypeNo = 31")), QStringLiteral("K7"));
    QCOMPARE(value(QStringLiteral("SELECT AlarmTypeName FROM AlarmType WHERE AlarmTypeNo = 2")),
             QStringLiteral("Effraction"));
    QCOMPARE(value(QStringLiteral("SELECT AlarmTypeSound FROM AlarmType WHERE AlarmTypeNo = 2")),
             QStringLiteral("Siren.wav"));
    QCOMPARE(value(QStringLiteral("SELECT AccessTypeName FROM AccessType WHERE AccessTypeNo = 1")), QStringLiteral("Carte"));
    QCOMPARE(value(QStringLiteral("SELECT RunTypeName FROM RunType WHERE RunTypeNo = 1")), QStringLiteral("Ajout de plan"));
    QCOMPARE(value(QStringLiteral("SELECT RunTypeTag FROM RunType WHERE RunTypeNo = 1")), QStringLiteral("RunAddFloorPlan"));
    QCOMPARE(value(QStringLiteral("SELECT CommunicationErrorTypeName FROM CommunicationErrorType WHERE "
                                  "CommunicationErrorTypeNo = 1")),
             QStringLiteral("Hors ligne"));

    // A file whose value has no code number ends the pass with the reason.
    const QString broken = languageCopy(t.folder(), QStringLiteral("CommonBAD.TXT"),
                                        {{QStringLiteral("RemoteType"), QStringLiteral("Type2"), QStringLiteral("x,Bad")}});
    SchemaCheck bad(db, options(t, broken));
    // The part before the comma must be a number. "x" is not, so rename() returns false and the
    // error text names the section.
    QVERIFY(!bad.rename());
    QVERIFY(bad.errorText().contains(QLatin1String("RemoteType")));
}

void TestSchema::reservedWordsAndWidths() {
    OPEN_SCHEMA_TEST_DB(t, db);
    QCOMPARE(SchemaCheck(db, options(t, sourceLanguageFile())).run(), SchemaCheck::Result::Complete);
    const SqlDialect d(db);
    QString error;

    // The column names go in unquoted, as insertRow does the quoting itself, whereas the
    // hand-written statements below have to call d.quote. The day goes through dayValue because
    // the type of a date column depends on the driver.
    QVERIFY2(Schema::insertRow(db, QStringLiteral("InOut"),
                               {{QStringLiteral("ControllerID"), 7},
                                {QStringLiteral("InOutTypeNo"), 31},
                                {QStringLiteral("No1"), 0},
                                {QStringLiteral("No2"), 0},
                                {QStringLiteral("CardNo"), 1234},
                                {QStringLiteral("IODate"), d.dayValue(QDate(2024, 3, 9))},
                                {QStringLiteral("IOTime"), QStringLiteral("08:15:00")}},
                               &error),
             qPrintable(error));
    QVERIFY2(Schema::insertRow(db, QStringLiteral("ControllerParameter"),
                               {{QStringLiteral("MapNo"), 1}, {QStringLiteral("ControllerNo"), 2}, {QStringLiteral("FORCE"), 1}},
                               &error),
             qPrintable(error));
    QSqlQuery q(db);
    // Range is a reserved word on MySQL and would be a syntax error unquoted. The statement needs
    // no WHERE because ReportTitle is seeded with a single row.
    QVERIFY(q.prepare(QStringLiteral("UPDATE ReportTitle SET ") + d.quote(QStringLiteral("Range")) + QStringLiteral(" = ?")));
    q.addBindValue(QStringLiteral("2024/03/01 - 2024/03/31"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

    QVERIFY(q.exec(QStringLiteral("SELECT CardNo, IOTime FROM ") + d.quote(QStringLiteral("InOut"))) && q.next());
    QCOMPARE(q.value(0).toInt(), 1234);
    QCOMPARE(q.value(1).toString(), QStringLiteral("08:15:00"));
    QVERIFY(q.exec(QStringLiteral("SELECT ") + d.quote(QStringLiteral("FORCE")) + QStringLiteral(", MasterPin1, DI5, ") +
                   d.quote(QStringLiteral("TIMEOUT")) + QStringLiteral(" FROM ControllerParameter")) &&
            q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 7926); // defaults fill the columns not written
    QCOMPARE(q.value(2).toInt(), 5);
    QCOMPARE(q.value(3).toInt(), 0);
    QVERIFY(q.exec(QStringLiteral("SELECT ") + d.quote(QStringLiteral("Range")) + QStringLiteral(" FROM ReportTitle")) &&
            q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("2024/03/01 - 2024/03/31"));

    // A value longer than its column is cut to the column, on every driver.
    QVERIFY2(Schema::insertRow(db, QStringLiteral("Area"),
                               {{QStringLiteral("AreaNo"), 2},
                                {QStringLiteral("AreaName"), QStringLiteral("An area name of thirty chars!!")}},
                               &error),
             qPrintable(error));
    QVERIFY(q.exec(QStringLiteral("SELECT AreaName FROM Area WHERE AreaNo = 2")) && q.next());
    // Twenty characters remain of "An area name of thirty chars!!", so the cut falls inside the
    // word "thirty".
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("An area name of thir"));
    // An unknown column is refused before anything is written.
    QVERIFY(!Schema::insertRow(db, QStringLiteral("Area"), {{QStringLiteral("Nope"), 1}}, &error));
    QVERIFY(error.contains(QLatin1String("Nope")));
}

void TestSchema::wholeDayRanges() {
    OPEN_SCHEMA_TEST_DB(t, db);
    QCOMPARE(SchemaCheck(db, options(t, sourceLanguageFile())).run(), SchemaCheck::Result::Complete);
    const SqlDialect d(db);
    QString error;
    // The two bounds of the range and the day on either side of it; 2024 is a leap year, so
    // February 29 is the day just before March 1.
    for (const QDate day : {QDate(2024, 2, 29), QDate(2024, 3, 1), QDate(2024, 3, 5), QDate(2024, 3, 6)})
        QVERIFY2(Schema::insertRow(db, QStringLiteral("UserRun"),
                                   {{QStringLiteral("UserNo"), 1},
                                    {QStringLiteral("RunTypeNo"), 1},
                                    {QStringLiteral("RunDate"), d.dayValue(day)},
                                    {QStringLiteral("RunTime"), QStringLiteral("23:59:59")}},
                                   &error),
                 qPrintable(error));
    QSqlQuery q(db);
    // The bounds carry 12:00 and 01:00 on purpose. Compared as points in time, a March 1 value at
    // the start of the day would lie before noon and drop out, so only the date part may count.
    // RunTime is a separate column and plays no role.
    QVERIFY(OpenQueryByDateRange(q, QStringLiteral("SELECT RunDate FROM UserRun WHERE RunDate BETWEEN :date1 AND :date2 "
                                                   "ORDER BY RunDate"),
                                 QDateTime(QDate(2024, 3, 1), QTime(12, 0)), QDateTime(QDate(2024, 3, 5), QTime(1, 0))));
    // The values go through toDate because SQLite has no date type of its own and the drivers
    // return dates in different forms.
    QList<QDate> days;
    while (q.next())
        days << SqlDialect::toDate(q.value(0));
    QCOMPARE(days, (QList<QDate>{QDate(2024, 3, 1), QDate(2024, 3, 5)}));
}

void TestSchema::unknownDbTypeIsRefused() {
    SchemaTestDb t(QStringLiteral("sqlite"));
    QVERIFY(t.ok());
    SchemaCheck::Options o = options(t, sourceLanguageFile());
    // The connection itself is a working SQLite one, so the refusal can only come from this
    // number.
    o.dbType = 5;
    SchemaCheck check(t.db(), o);
    QCOMPARE(check.run(), SchemaCheck::Result::Failed);
    QVERIFY2(check.errorText().contains(QLatin1String("5")), qPrintable(check.errorText()));
    // The type has to be refused before the first CREATE, otherwise a table would be left here.
    QVERIFY(tableNames(t.db()).isEmpty());
}

void TestSchema::unreadableDatabaseCreatesNothing() {
    SchemaTestDb t(QStringLiteral("sqlite"));
    QVERIFY(t.ok());
    {
        // Build, then drop one table: a later start would create it.
        SchemaCheck check(t.db(), options(t, sourceLanguageFile()));
        QCOMPARE(check.run(), SchemaCheck::Result::Complete);
        QSqlQuery q(t.db());
        // With only this table missing, a check that mistook an unreadable catalog for an empty
        // one would try to create tables and give itself away.
        QVERIFY(q.exec(QStringLiteral("DROP TABLE RemoteBuffer")));
    }
    // Another program holds the file locked: the catalog cannot be read, so nothing is taken
    // for missing and nothing is created.
    {
        QSqlDatabase locker = t.second(QStringLiteral("locker"));
        QSqlQuery lock(locker);
        // An exclusive transaction keeps other connections from reading the file too, not just
        // from writing to it.
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        {
            // The short timeout makes the blocked read give up after 50 ms instead of waiting out
            // the driver's much longer default.
            QSqlDatabase waiting = t.second(QStringLiteral("waiting"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
            SchemaCheck check(waiting, options(t, sourceLanguageFile()));
            QCOMPARE(check.run(), SchemaCheck::Result::Failed);
            QVERIFY2(check.errorText().contains(QLatin1String("locked")), qPrintable(check.errorText()));
            QVERIFY(check.createdTables().isEmpty());
            waiting.close();
        }
        // removeDatabase wants no QSqlDatabase or query of the connection alive any more, hence
        // the inner block that ends check and waiting first.
        QSqlDatabase::removeDatabase(QStringLiteral("waiting"));
        // The lock has to be released before the next part, which must be able to read the
        // catalog.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    // A read-only file: the missing table cannot be created and the check says why.
    {
        // Reading still works on this connection, so the check finds RemoteBuffer missing and
        // fails only when it tries to create it.
        QSqlDatabase readOnly = t.second(QStringLiteral("readonly"), QStringLiteral("QSQLITE_OPEN_READONLY"));
        SchemaCheck check(readOnly, options(t, sourceLanguageFile()));
        QCOMPARE(check.run(), SchemaCheck::Result::Failed);
        // The error text starts with the name of the table that could not be created.
        QVERIFY2(check.errorText().startsWith(QLatin1String("RemoteBuffer")), qPrintable(check.errorText()));
        readOnly.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("readonly"));
    // Read through the first, writable connection, which would see the table if it had been
    // created after all.
    QVERIFY(!tableNames(t.db()).contains(QStringLiteral("remotebuffer")));
}

void TestSchema::dialectForms() {
    const SqlDialect lite(SqlDialect::Kind::SQLite), my(SqlDialect::Kind::MySql), ms(SqlDialect::Kind::SqlServer);
    const QList<QPair<QString, QString>> two{{QStringLiteral("FORCE"), QStringLiteral("SMALLINT DEFAULT 0")},
                                             {QStringLiteral("TIMEOUT"), QStringLiteral("SMALLINT DEFAULT 0")}};
    // SQLite adds one column per ALTER TABLE, so two columns take two statements. MySQL and SQL
    // Server take both in one: MySQL repeats ADD COLUMN for each, SQL Server lists them after a
    // single ADD.
    QCOMPARE(lite.addColumns(QStringLiteral("T"), two).size(), 2);
    QCOMPARE(my.addColumns(QStringLiteral("T"), two),
             QStringList{QStringLiteral("ALTER TABLE `T` ADD COLUMN `FORCE` SMALLINT DEFAULT 0, ADD COLUMN `TIMEOUT` "
                                        "SMALLINT DEFAULT 0")});
    QCOMPARE(ms.addColumns(QStringLiteral("T"), two),
             QStringList{QStringLiteral("ALTER TABLE [T] ADD [FORCE] SMALLINT DEFAULT 0, [TIMEOUT] SMALLINT DEFAULT 0")});
    QCOMPARE(my.columnType(SqlDialect::ColumnType::Date), QStringLiteral("DATE"));
    QCOMPARE(ms.columnType(SqlDialect::ColumnType::Date), QStringLiteral("DATETIME"));
    QCOMPARE(lite.columnType(SqlDialect::ColumnType::Date), QStringLiteral("DATETIME"));
    // SQLite cannot change the type of an existing column, so the dialect returns an empty text
    // and a caller has to treat that as nothing to run.
    QVERIFY(lite.alterColumnType(QStringLiteral("SystemUser"), QStringLiteral("UserPass"), QStringLiteral("VARCHAR(128)"))
                .isEmpty());
    QCOMPARE(ms.alterColumnType(QStringLiteral("SystemUser"), QStringLiteral("UserPass"), QStringLiteral("VARCHAR(128)")),
             QStringLiteral("ALTER TABLE [SystemUser] ALTER COLUMN [UserPass] VARCHAR(128)"));
    // The same table description serves every dialect: the one passed in decides the brackets and
    // the DATETIME for a date column.
    QVERIFY(Schema::createStatement(*Schema::table(QStringLiteral("InOut")), ms)
                .contains(QLatin1String("[IODate] DATETIME")));
}

// No window is opened here, so a core application without a GUI is enough and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
