/*
 * Runs the card, department and holder list functions against a real database, then checks both
 * what they return and which rows they leave behind. init opens the fixture before each test and
 * cleanup closes it, once for each global row set up in initTestCase_data, so the tests count on
 * an empty Card table at their start. Cards mostly enter through add, and list statements are read
 * back through cardNos, which reduces a result to its card numbers in row order. Situations the
 * card and department functions would not produce themselves, such as blanks around a holder, are
 * written with plain SQL.
 */
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "holders/CardGroups.h"
#include "holders/CardStore.h"
#include "holders/Departments.h"
#include "holders/HolderQuery.h"

#include <QtTest>

// Card rows, departments and the holder list queries on SQLite and MariaDB.
class TestHolders : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

    // Starts from the defaults for the number, so a test names just the values it cares about. An
    // empty staff text keeps the default one ("Staff #9" for card 9). A failed check returns from
    // this helper alone: the failure is recorded, but the calling test runs on.
    static void add(int no, const QString& holder, int department = 1, int enabled = 1,
                    const QString& staff = QString()) {
        CardRecord c = CardStore::defaults(no);
        c.Holder = holder;
        c.DepartmentNo = department;
        c.Enabled = enabled;
        if (!staff.isEmpty())
            c.Staff = staff;
        bool taken = false;
        QString error;
        QVERIFY2(CardStore::insert(c, &taken, &error), qPrintable(error));
    }
    // Runs the grid or the print statement and keeps the order of the rows, so callers can check
    // sorting too. A statement that fails gives {-1}, which matches no expected list; an empty
    // list would look like a search without hits.
    static QList<int> cardNos(const HolderQuery& query, bool print = false) {
        QSqlQuery q = frmSysLib->adoDB();
        QString error;
        if (!query.exec(q, print ? query.printSql() : query.gridSql(), &error))
            return {-1};
        QList<int> out;
        // The column is found by name, so the helper does not depend on where either statement
        // places it.
        const int col = q.record().indexOf(QStringLiteral("CardNo"));
        while (q.next())
            out << q.value(col).toInt();
        return out;
    }

private slots:
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        // The column comes from the global data of initTestCase_data, which is why the test
        // functions themselves never mention the driver.
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
    }
    void cleanup() { m_db.close(); }

    void checkBeforeWriting_data() {
        QTest::addColumn<int>("cardNo");
        QTest::addColumn<QString>("cardID");
        QTest::addColumn<int>("pin");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("holder");
        // The fault travels as int, so expected and actual values compare as plain numbers.
        QTest::addColumn<int>("fault");
        using F = CardStore::Fault;
        // Both dates are valid and in order. Each refused row spoils one value and leaves the
        // others good, so the fault can come from that value alone.
        const QDate s(2000, 1, 1), e(2099, 12, 31);
        QTest::newRow("card 0") << 0 << "1" << 0 << s << e << "A" << int(F::CardNo);
        QTest::newRow("card 1") << 1 << "1" << 0 << s << e << "A" << int(F::None);
        QTest::newRow("card 2000") << 2000 << "1" << 0 << s << e << "A" << int(F::None);
        QTest::newRow("card 2001") << 2001 << "1" << 0 << s << e << "A" << int(F::CardNo);
        // The PIN range is tested on both sides: 0 and 9999 pass, while -1 and 10000 are refused.
        QTest::newRow("PIN -1") << 5 << "1" << -1 << s << e << "A" << int(F::Pin);
        QTest::newRow("PIN 9999") << 5 << "1" << 9999 << s << e << "A" << int(F::None);
        QTest::newRow("PIN 10000") << 5 << "1" << 10000 << s << e << "A" << int(F::Pin);
        QTest::newRow("ID not hex") << 5 << "12Z4" << 0 << s << e << "A" << int(F::CardID);
        // All eleven characters are hex digits, so it is the length that is refused here and not
        // the content.
        QTest::newRow("ID of 11") << 5 << "12345678901" << 0 << s << e << "A" << int(F::CardID);
        QTest::newRow("end before start") << 5 << "1" << 0 << e << s << "A" << int(F::Dates);
        // Equal dates are accepted: a card may be valid for a single day.
        QTest::newRow("one day") << 5 << "1" << 0 << s << s << "A" << int(F::None);
        // A null QDate sorts before every valid date, so comparing start with end would let this
        // row through. The missing date has to be noticed by itself.
        QTest::newRow("no date") << 5 << "1" << 0 << QDate() << e << "A" << int(F::Dates);
        QTest::newRow("holder of 21") << 5 << "1" << 0 << s << e << QString(21, u'x') << int(F::TextTooLong);
    }
    void checkBeforeWriting() {
        QFETCH(int, cardNo);
        QFETCH(int, fault);
        // The defaults are asked for with a number inside 1 to 2000, and the tested number is set
        // afterwards. Numbers 0 and 2001 thus reach the check unchanged, on a record that is
        // otherwise complete.
        CardRecord c = CardStore::defaults(qBound(1, cardNo, 2000));
        c.CardNo = cardNo;
        QFETCH(QString, cardID);
        QFETCH(int, pin);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, holder);
        c.CardID = cardID;
        c.PIN = pin;
        c.StartDate = start;
        c.ExpiredDate = end;
        c.Holder = holder;
        QCOMPARE(int(CardStore::check(c)), fault);
        bool taken = false;
        QString error;
        // insert has to refuse whatever check refuses, without the caller asking check first. The
        // row count then proves that a refused card left nothing in the table.
        QCOMPARE(CardStore::insert(c, &taken, &error), fault == int(CardStore::Fault::None));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Card")), fault == int(CardStore::Fault::None) ? 1 : 0);
    }

    void takenNumberWritesNothing() {
        add(4, QStringLiteral("Ann"));
        CardRecord c = CardStore::defaults(4);
        c.Holder = QStringLiteral("Bob");
        bool taken = false;
        QString error;
        QVERIFY(!CardStore::insert(c, &taken, &error));
        // The flag tells a number already in use from other failures, which also return false.
        QVERIFY(taken);
        CardRecord back;
        bool found = false;
        // Reading card 4 back shows that the second insert did not overwrite the first holder.
        QVERIFY(CardStore::load(4, &back, &found, &error));
        QCOMPARE(back.Holder, QStringLiteral("Ann"));
    }

    void roundTripAndEnabledOnlyZeroOrOne() {
        CardRecord c = CardStore::defaults(9);
        c.CardID = QStringLiteral("ab12");
        // A leap day, which a faulty conversion of the date on either driver would shift or lose.
        c.StartDate = QDate(2024, 2, 29);
        c.ExpiredDate = QDate(2031, 12, 31);
        // Neither 0 nor 1: insert stores any such value as 0, so the card comes back disabled.
        c.Enabled = 2;
        c.ShowText = QStringLiteral("  padded  ");
        bool taken = false, found = false;
        QString error;
        QVERIFY(CardStore::insert(c, &taken, &error));
        CardRecord back;
        QVERIFY(CardStore::load(9, &back, &found, &error));
        QVERIFY(found);
        QCOMPARE(back.CardID, QStringLiteral("AB12"));
        QCOMPARE(back.StartDate, QDate(2024, 2, 29));
        QCOMPARE(back.ExpiredDate, QDate(2031, 12, 31));
        QCOMPARE(back.Enabled, 0);
        // Staff was not set above, so this is the text that defaults made from the card number.
        QCOMPARE(back.Staff, QStringLiteral("Staff #9"));
        // The value is raised to 1 first. The 0 read after writing 7 is then the result of that
        // write and not a leftover from the insert.
        QVERIFY(CardStore::setEnabled(9, 1, &error));
        QVERIFY(CardStore::load(9, &back, &found, &error));
        QCOMPARE(back.Enabled, 1);
        QVERIFY(CardStore::setEnabled(9, 7, &error));
        QVERIFY(CardStore::load(9, &back, &found, &error));
        QCOMPARE(back.Enabled, 0);
    }

    void enabledRule_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<bool>("box");
        QTest::addColumn<int>("enabled");
        // A fixed day, passed to the rule as today, so the rows give the same result whenever the
        // test runs. Both ends of the period count as valid: a card starting or ending on the 15th
        // is enabled, one starting on the 16th or ended on the 14th is not.
        const QDate t(2026, 6, 15);
        QTest::newRow("starts today") << t << t.addDays(10) << true << 1;
        QTest::newRow("ends today") << t.addDays(-10) << t << true << 1;
        QTest::newRow("starts tomorrow") << t.addDays(1) << t.addDays(10) << true << 0;
        QTest::newRow("ended yesterday") << t.addDays(-10) << t.addDays(-1) << true << 0;
        // The dates alone would enable this card; a clear box overrules them.
        QTest::newRow("box clear") << t << t << false << 0;
    }
    void enabledRule() {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(bool, box);
        QTEST(CardStore::enabledByRule(start, end, QDate(2026, 6, 15), box), "enabled");
    }

    void firstFree_data() {
        QTest::addColumn<QList<int>>("nos");
        QTest::addColumn<int>("free");
        QTest::newRow("empty") << QList<int>{} << 1;
        QTest::newRow("1 2 3 5") << QList<int>{1, 2, 3, 5} << 4;
        QTest::newRow("2 3") << QList<int>{2, 3} << 1;
        QList<int> all;
        for (int i = 1; i <= 2000; ++i)
            all << i;
        // With all 2000 numbers in use the result is 2001, one past the range, which check refuses
        // as a card number. Callers have to treat it as no free number.
        QTest::newRow("all taken") << all << 2001;
        // Index 1999 holds number 2000, so the gap is the last valid number.
        all.removeAt(1999);
        QTest::newRow("2000 free") << all << 2000;
    }
    void firstFree() {
        QFETCH(QList<int>, nos);
        QTEST(CardStore::firstFreeCardNo(nos), "free");
    }

    void firstFreeFromTable() {
        for (int n : {1, 2, 3, 5})
            add(n, QStringLiteral("H%1").arg(n));
        // The overload that reads the numbers from the table. With 1, 2, 3 and 5 stored it finds
        // the gap at 4; once 4 is filled, the next free number lies behind 5.
        int free = 0;
        QString error;
        QVERIFY(CardStore::firstFreeCardNo(&free, &error));
        QCOMPARE(free, 4);
        add(4, QStringLiteral("H4"));
        QVERIFY(CardStore::firstFreeCardNo(&free, &error));
        QCOMPARE(free, 6);
    }

    void removeTakesTheCardGroupRows() {
        add(3, QStringLiteral("A"));
        add(4, QStringLiteral("B"));
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) VALUES (3, 1, 1, 1)")));
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) VALUES (4, 1, 1, 1)")));
        QString error;
        QVERIFY(CardStore::remove(3, &error));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM Card")), 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup")), 1);
        // Here the helper returns the column value itself: the one row left belongs to card 4, so
        // the removal took the rows of card 3 and no others.
        QCOMPARE(m_db.count(QStringLiteral("SELECT CardNo FROM CardGroup")), 4);
    }

    void searches_data() {
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("rows");
        using S = HolderQuery::SearchBy;
        QTest::newRow("holder") << int(S::Holder) << " Bob " << QList<int>{2, 5};
        QTest::newRow("card number") << int(S::CardNo) << "3" << QList<int>{3};
        // The key is no number, yet the search is accepted and finds nothing. It must not be read
        // as 3 by dropping the trailing letter.
        QTest::newRow("card number not a number") << int(S::CardNo) << "3x" << QList<int>{};
        QTest::newRow("card ID in lower case") << int(S::CardID) << "00abc" << QList<int>{4};
        QTest::newRow("holder in another case") << int(S::Holder) << "bOB" << QList<int>{2, 5};
        QTest::newRow("holder stored with blanks") << int(S::Holder) << "eve" << QList<int>{6};
        QTest::newRow("staff") << int(S::Staff) << "S-1" << QList<int>{1};
        QTest::newRow("staff in another case") << int(S::Staff) << "s-1" << QList<int>{1};
        QTest::newRow("all") << int(S::All) << "" << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("enabled") << int(S::Enabled) << "" << QList<int>{1, 2, 4, 5, 6};
        QTest::newRow("disabled") << int(S::Disabled) << "" << QList<int>{3};
        // The quotes have to arrive as part of the value. Spliced into the statement, the OR part
        // would be true for every row and the list would not be empty.
        QTest::newRow("a quote is only a key") << int(S::Holder) << "x' OR '1'='1" << QList<int>{};
    }
    void searches() {
        add(1, QStringLiteral("Ann"), 1, 1, QStringLiteral("S-1"));
        add(2, QStringLiteral("Bob"));
        add(3, QStringLiteral("Cid"), 2, 0);
        add(4, QStringLiteral("Dan"));
        add(5, QStringLiteral("Bob"), 2);
        add(6, QStringLiteral("Eve"));
        // Set by SQL so that the stored ID is exactly this text, whatever insert does to an ID.
        QVERIFY(m_db.exec(QStringLiteral("UPDATE Card SET CardID = '00ABC' WHERE CardNo = 4")));
        // A name written by another program with blanks around it.
        QVERIFY(m_db.exec(QStringLiteral("UPDATE Card SET Holder = ' Eve ' WHERE CardNo = 6")));
        QFETCH(int, by);
        QFETCH(QString, key);
        HolderQuery query;
        QVERIFY(query.search(HolderQuery::SearchBy(by), key));
        QList<int> got = cardNos(query);
        std::sort(got.begin(), got.end()); // key searches have no order of their own
        QTEST(got, "rows");
    }

    void emptyKeyIsRefused() {
        HolderQuery query;
        // Gives the query a state other than its initial one, so a refused search that reset the
        // filter would show up in the statement text.
        query.filterDepartment(2);
        const QString before = query.gridSql();
        QVERIFY(!query.search(HolderQuery::SearchBy::Holder, QStringLiteral("   ")));
        QCOMPARE(query.gridSql(), before);
        // All needs no key, so an empty one is accepted here.
        QVERIFY(query.search(HolderQuery::SearchBy::All, QString()));
    }

    void sortTogglesAndPrintFollowsTheSearch() {
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Department (DepartmentNo, DepartmentName) VALUES (2, 'Sales')")));
        add(1, QStringLiteral("Cid"), 2);
        add(2, QStringLiteral("Ann"), 1);
        add(3, QStringLiteral("Bob"), 2);
        add(4, QStringLiteral("Dan"), 9); // a department that does not exist
        HolderQuery query;
        // Without a sort the list runs by card number.
        QCOMPARE(cardNos(query), (QList<int>{1, 2, 3, 4}));
        QVERIFY(query.sortBy(QStringLiteral("Holder")));
        // The first click on a column sorts downwards: Dan, Cid, Bob, Ann are cards 4, 1, 3, 2.
        // The second click on the same column turns the order round.
        QCOMPARE(cardNos(query), (QList<int>{4, 1, 3, 2}));
        QVERIFY(query.sortBy(QStringLiteral("Holder")));
        QCOMPARE(cardNos(query), (QList<int>{2, 3, 1, 4}));
        QVERIFY(!query.sortBy(QStringLiteral("Holder; DROP TABLE Card")));
        // The printed list: the rows of the search in force, also a holder without department.
        query.filterDepartment(2);
        // By holder, Bob (3) would come before Cid (1). The order 1, 3 shows that the sort is gone
        // once the filter is set.
        QCOMPARE(cardNos(query), (QList<int>{1, 3}));
        QCOMPARE(cardNos(query, true), (QList<int>{1, 3}));
        // Dan belongs to department 9, so he is found only if the search replaces the filter on
        // department 2. The print statement must also keep him although no Department row matches.
        QVERIFY(query.search(HolderQuery::SearchBy::Holder, QStringLiteral("Dan")));
        QCOMPARE(cardNos(query, true), (QList<int>{4}));
        // -1 lifts the department filter, the same number that numberOfFilterItem gives for an
        // empty item.
        query.filterDepartment(-1);
        QCOMPARE(cardNos(query, true), (QList<int>{2, 1, 3, 4})); // department, then card number
        QSqlQuery q = frmSysLib->adoDB();
        QString error;
        QVERIFY(query.exec(q, query.printSql(), &error));
        QVERIFY(q.next());
        QCOMPARE(q.value(q.record().indexOf(QStringLiteral("DepartmentName"))).toString().trimmed(),
                 QStringLiteral("Department #1")); // the seeded row
    }

    void departments() {
        QVERIFY(m_db.exec(QStringLiteral("DELETE FROM Department")));
        for (int n : {1, 2, 4})
            QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Department (DepartmentNo, DepartmentName) VALUES (%1, 'D')").arg(n)));
        int no = 0;
        QString error;
        QVERIFY(Departments::add(QStringLiteral("Department"), &no, &error));
        QCOMPARE(no, 3);
        QList<DepartmentRow> rows;
        QVERIFY(Departments::list(&rows, &error));
        QCOMPARE(rows.size(), 4);
        // The list comes in number order, so index 2 is department 3, and add has appended the
        // number to the given name.
        QCOMPARE(rows.at(2).DepartmentName, QStringLiteral("Department #3"));
        QVERIFY(Departments::add(QStringLiteral("Department"), &no, &error));
        QCOMPARE(no, 5);
        QVERIFY(Departments::remove(2, &error));
        QVERIFY(Departments::list(&rows, &error));
        QCOMPARE(rows.size(), 4);
        // update refuses a name of 21 characters and does not shorten it.
        QVERIFY(!Departments::update(DepartmentRow{1, QString(21, u'x'), QString()}, &error));
        QVERIFY(Departments::update(DepartmentRow{1, QStringLiteral("Hall"), QStringLiteral("desk")}, &error));
        QVERIFY(Departments::list(&rows, &error));
        QCOMPARE(Departments::filterItem(rows.at(0)), QStringLiteral("1:Hall"));
        QCOMPARE(Departments::numberOfFilterItem(QStringLiteral("12:Sales")), 12);
        QCOMPARE(Departments::numberOfFilterItem(QString()), -1);
        QCOMPARE(Departments::firstFreeNo({}), 1);
    }

    // A department name cut to its column, or left with half a character by the cell's limit, is
    // stored as whole characters.
    void departmentNamesAreStoredWhole() {
        QVERIFY(m_db.exec(QStringLiteral("DELETE FROM Department")));
        // One visible character, but two UTF-16 units in a QString, so cutting by length can split
        // it. D and ten of them make 21 units; a cut at 20 would halve the tenth, and the whole
        // characters that fit are D and nine of them.
        const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
        int no = 0;
        QString error;
        QVERIFY2(Departments::add(u'D' + grin.repeated(10), &no, &error), qPrintable(error));
        QVERIFY2(Departments::add(QStringLiteral("Hall"), &no, &error), qPrintable(error));
        // left(1) is half a character. update drops it and stores the rest, so the description,
        // which is nothing but such a half, ends up empty.
        QVERIFY2(
            Departments::update(DepartmentRow{2, QStringLiteral("Hall") + grin + grin.left(1), grin.left(1)}, &error),
            qPrintable(error));
        QList<DepartmentRow> rows;
        QVERIFY(Departments::list(&rows, &error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).DepartmentName, u'D' + grin.repeated(9));
        QCOMPARE(rows.at(1).DepartmentName, QStringLiteral("Hall") + grin);
        QCOMPARE(rows.at(1).Description, QString());
    }
};

QTEST_GUILESS_MAIN(TestHolders)
#include "tst_holders.moc"
