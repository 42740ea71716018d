/*
 * Runs the card-group functions against a real database and compares the rows they leave behind. A
 * test sets up controllers, rows and the CardGroupDisable setting through small helpers, calls one
 * or more CardGroups functions, then reads the table back with rows() as short strings. The
 * fixture is opened before a test and closed after it, so a test builds what it needs itself. The
 * database tests cover default rows, duplicate repair and corrections, while wireValues checks the
 * values derived for a controller from a card and its optional row.
 */
#include "support/HolderTestSupport.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "holders/CardGroups.h"

#include <QtTest>

// The card-group rows: the default row rule, the duplicate repair and the values a controller is
// sent, on SQLite and MariaDB.
class TestCardGroups : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

    // By default a failed QVERIFY2 returns from this helper only: the test is marked as failed,
    // but its later lines still run.
    static void controller(int mapNo, int no, int id, int enabled = 1) {
        QString error;
        QVERIFY2(HolderTest::addController(mapNo, no, id, enabled == 1, QString(), &error), qPrintable(error));
    }
    static void row(int cardNo, int id, int enabled, int group) {
        QString error;
        QVERIFY2(HolderTest::addCardGroupRow(cardNo, id, enabled, group, &error), qPrintable(error));
    }
    // "controller:enabled/group" of every row of the card, in ControllerID order.
    static QStringList rows(int cardNo) {
        QList<CardGroups::Row> list;
        QString error;
        // A read error is returned as a list entry, so the compare in the test fails and prints
        // the database message instead of an unexplained empty list.
        if (!CardGroups::rowsOf(cardNo, &list, &error))
            return {QStringLiteral("error: ") + error};
        QStringList out;
        for (const auto& r : list)
            out << QStringLiteral("%1:%2/%3").arg(r.controllerID).arg(r.enabled).arg(r.timeZoneGroupNo);
        return out;
    }
    // The rule is read from the program's ini file, so a test must write the setting before it
    // calls a function that depends on it.
    void setting(const QByteArray& value) { m_db.writeIni("CardGroupDisable=" + value + "\n"); }

private slots:
    // The rows added here are global data: the tests of this class run once for each of them, and
    // init() picks the database from the mysql column.
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
    }
    void cleanup() { m_db.close(); }

    // The setting is read as a number and only 1 switches the default off, so 01 disables while 2
    // does not. Text that is no number is reported as unreadable, with enabled still 1.
    void ruleFromSetting_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("enabled");
        // A null QByteArray stands for a missing key; ruleFromSetting() then writes an ini without
        // the CardGroupDisable line.
        QTest::newRow("absent") << QByteArray() << true << 1;
        QTest::newRow("0") << QByteArray("0") << true << 1;
        QTest::newRow("1") << QByteArray("1") << true << 0;
        QTest::newRow("01") << QByteArray("01") << true << 0;
        QTest::newRow("2") << QByteArray("2") << true << 1;
        QTest::newRow("yes: no number") << QByteArray("yes") << false << 1;
        // The value is cut to its first 9 characters before it is converted: 0000000001 becomes
        // nine zeros, hence 0, and the rows stay enabled.
        QTest::newRow("ten characters cut to 9") << QByteArray("0000000001") << true << 1;
    }
    void ruleFromSetting() {
        QFETCH(QByteArray, value);
        m_db.writeIni(value.isNull() ? QByteArray() : "CardGroupDisable=" + value + "\n");
        const CardGroups::DefaultRule rule = CardGroups::defaultRule();
        QTEST(rule.readable, "readable");
        QTEST(rule.enabled, "enabled");
        // The shortcut must give the same value as the full rule, also when the setting is
        // unreadable.
        QTEST(CardGroups::defaultEnabled(), "enabled");
    }

    // The expected strings follow rows(): 5:0/1 is controller 5, not enabled, group 1. The setting
    // changes the enabled part only; the default group stays 1.
    void defaultRowsForEveryController_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("enabled") << QByteArray("0") << QStringList{"1:1/1", "2:1/1", "5:1/1"};
        QTest::newRow("CardGroupDisable=1") << QByteArray("1") << QStringList{"1:0/1", "2:0/1", "5:0/1"};
    }
    void defaultRowsForEveryController() {
        QFETCH(QByteArray, value);
        setting(value);
        controller(1, 1, 5);
        controller(1, 2, 1, 0); // disabled controllers get their row too
        controller(2, 1, 2);
        controller(2, 2, 5);     // the same ID on a second plan: one row
        int added = -1;
        QString error;
        QVERIFY2(CardGroups::addDefaultRows(7, &added, &error), qPrintable(error));
        // Four controllers were added but only the IDs 5, 1 and 2 differ, so three rows are due.
        QCOMPARE(added, 3);
        QTEST(rows(7), "expected");
        QVERIFY(rows(8).isEmpty());
        // A second pass adds nothing.
        QVERIFY(CardGroups::addDefaultRows(7, &added, &error));
        QCOMPARE(added, 0);
        QTEST(rows(7), "expected");
    }

    void existingRowsStayUntouched() {
        controller(1, 1, 1);
        controller(1, 2, 2);
        row(7, 2, 5, 9); // out of range, kept as it is
        int added = 0;
        QString error;
        QVERIFY(CardGroups::addDefaultRows(7, &added, &error));
        // Only controller 1 lacked a row. The existing row for controller 2 keeps its values 5 and
        // 9, since correcting them is the task of clampRows().
        QCOMPARE(added, 1);
        QCOMPARE(rows(7), (QStringList{"1:1/1", "2:5/9"}));
    }

    // An unreadable setting stops the call before a row is written, rather than falling back to
    // the enabled value the rule reports. The count is set to 0 even on failure; it starts at -1
    // here to show that.
    void settingNotANumberAddsNothing() {
        setting("yes");
        controller(1, 1, 1);
        int added = -1;
        QString error;
        QVERIFY(!CardGroups::addDefaultRows(7, &added, &error));
        QCOMPARE(added, 0);
        QVERIFY(!error.isEmpty());
        QVERIFY(rows(7).isEmpty());
    }

    // Having no controllers is not an error: the call succeeds and adds nothing.
    void noControllersNoRows() {
        int added = -1;
        QString error;
        QVERIFY(CardGroups::addDefaultRows(7, &added, &error));
        QCOMPARE(added, 0);
        QVERIFY(rows(7).isEmpty());
    }

    void duplicateRepair() {
        row(7, 3, 1, 2);
        row(7, 3, 0, 4);
        row(7, 3, 0, 1);
        row(7, 4, 0, 3);
        row(8, 3, 1, 1);
        row(8, 3, 1, 1);
        row(9, 1, 0, 2);
        int repaired = -1;
        QString error;
        QVERIFY2(CardGroups::repairDuplicates(&repaired, &error), qPrintable(error));
        // The count is of repaired pairs, not of deleted rows: card 7 with controller 3 and card 8
        // with controller 3 make 2, although three surplus rows go.
        QCOMPARE(repaired, 2);
        // Seven rows went in; one remains for each of the pairs 7/3, 7/4, 8/3 and 9/1.
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup")), 4);
        // One row per pair, with the values of a row the pair had; other pairs untouched.
        const QStringList seven = rows(7);
        QCOMPARE(seven.size(), 2);
        // Which of the duplicates survives is left open, but enabled and group must come from the
        // same row; a mixture such as 3:1/4 would fail.
        QVERIFY2(QStringList({"3:1/2", "3:0/4", "3:0/1"}).contains(seven.at(0)), qPrintable(seven.at(0)));
        QCOMPARE(seven.at(1), QStringLiteral("4:0/3"));
        QCOMPARE(rows(8), QStringList{"3:1/1"});
        QCOMPARE(rows(9), QStringList{"1:0/2"});
        QVERIFY(CardGroups::repairDuplicates(&repaired, &error));
        QCOMPARE(repaired, 0);
    }

    void duplicateRepairIsAllOrNothing() {
        // The rows go in before the trigger is created, because it would refuse those of card 8 as
        // well.
        row(7, 3, 1, 2);
        row(7, 3, 0, 4);
        row(8, 3, 1, 1);
        // The trigger is written in the dialect of the open database: an empty mysqlSchema selects
        // the SQLite form with RAISE, otherwise SIGNAL raises the error.
        row(8, 3, 0, 1);
        // The re-insert of the second pair fails: nothing of the repair may stay.
        QVERIFY(m_db.exec(m_db.mysqlSchema.isEmpty()
                              ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CardGroup WHEN NEW.CardNo = 8 "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                              : QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CardGroup FOR EACH ROW "
                                               "BEGIN IF NEW.CardNo = 8 THEN SIGNAL SQLSTATE '45000' SET "
                                               "MESSAGE_TEXT = 'refused'; END IF; END")));
        int repaired = -1;
        QString error;
        QVERIFY(!CardGroups::repairDuplicates(&repaired, &error));
        QVERIFY(!error.isEmpty());
        // The total alone could hide a loss in one card made up by another, so both cards are also
        // counted separately below.
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup")), 4);
        QCOMPARE(rows(7).size(), 2);
        QCOMPARE(rows(8).size(), 2);
    }

    void clampToggleAndDelete() {
        row(7, 1, 5, 0);
        row(7, 2, -1, 9);
        row(7, 3, 1, 4);
        row(7, 4, 0, 1);
        row(8, 1, 7, 7);
        QString error;
        QVERIFY(CardGroups::clampRows(7, &error));
        // Enabled becomes 0 unless it is 0 or 1, so 5 and -1 both give 0. A group outside 1 to 4
        // becomes 1, as 0 and 9 do here. Rows already in range stay as they are.
        QCOMPARE(rows(7), (QStringList{"1:0/1", "2:0/1", "3:1/4", "4:0/1"}));
        QCOMPARE(rows(8), QStringList{"1:7/7"}); // another card's rows stay
        QVERIFY(CardGroups::toggleEnabled(7, 4, &error));
        QVERIFY(CardGroups::toggleEnabled(7, 3, &error));
        QVERIFY(CardGroups::toggleEnabled(8, 1, &error)); // 7 -> 0
        QCOMPARE(rows(7), (QStringList{"1:0/1", "2:0/1", "3:0/4", "4:1/1"}));
        // Toggling touches Enabled alone: the group 7 of this row is out of range and remains.
        QCOMPARE(rows(8), QStringList{"1:0/7"});
        QVERIFY(CardGroups::setRow(7, 2, 1, 3, &error));
        QCOMPARE(rows(7).at(1), QStringLiteral("2:1/3"));
        QVERIFY(CardGroups::deleteRowsOf(7, &error));
        QVERIFY(rows(7).isEmpty());
        QCOMPARE(rows(8).size(), 1);
    }

    // A card is valid on the controller only if both the card and its row have Enabled exactly 1.
    // A row's group outside 1 to 4 is sent as 1. Without a row the group is 1 and the default rule
    // takes the place of the row's Enabled.
    void wireValues_data() {
        QTest::addColumn<int>("cardEnabled");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<int>("rowEnabled");
        QTest::addColumn<int>("rowGroup");
        QTest::addColumn<int>("defaultEnabled");
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("valid");
        QTest::newRow("row enabled") << 1 << true << 1 << 3 << 1 << 3 << true;
        QTest::newRow("row disabled") << 1 << true << 0 << 2 << 1 << 2 << false;
        QTest::newRow("card disabled") << 0 << true << 1 << 2 << 1 << 2 << false;
        QTest::newRow("group 7 sent as 1") << 1 << true << 1 << 7 << 1 << 1 << true;
        QTest::newRow("group 0 sent as 1") << 1 << true << 1 << 0 << 1 << 1 << true;
        QTest::newRow("row Enabled 2 is not ticked") << 1 << true << 2 << 1 << 1 << 1 << false;
        QTest::newRow("card Enabled 2 is not ticked") << 2 << true << 1 << 1 << 1 << 1 << false;
        QTest::newRow("no row, rule enabled") << 1 << false << 0 << 0 << 1 << 1 << true;
        QTest::newRow("no row, CardGroupDisable") << 1 << false << 0 << 0 << 0 << 1 << false;
    }
    void wireValues() {
        QFETCH(int, cardEnabled);
        QFETCH(bool, hasRow);
        QFETCH(int, rowEnabled);
        QFETCH(int, rowGroup);
        QFETCH(int, defaultEnabled);
        std::optional<CardGroups::Row> r;
        // The optional stays empty for the rows with hasRow = false. That differs from a row full
        // of zeros, which would be a disabled one.
        if (hasRow)
            r = CardGroups::Row{1, 1, rowEnabled, rowGroup};
        QTEST(CardGroups::wireGroup(r), "group");
        QTEST(CardGroups::wireValid(cardEnabled, r, defaultEnabled), "valid");
    }
};

QTEST_GUILESS_MAIN(TestCardGroups)
#include "tst_cardgroups.moc"
