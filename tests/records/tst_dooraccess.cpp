// The door access-rights report on SQLite and MariaDB: the card-group completion (default rule of
// every new card-group row, existing rows untouched, only for an operator who may change card
// groups), the report rows and their edge cases, the join of a controller with the time-zone
// groups of its own floor plan, and the pick lists.
#include "ui_DoorAccessRep.h"

#include "RecordFixture.h"
#include "support/ModalDriver.h"
#include "support/DriverRows.h"

#include "records/DoorAccessRep.h"
#include "records/DoorAccessReport.h"

#include <QtTest>

using namespace RecordFixture;
using DoorAccessReport::By;

namespace {

// The position in the list gives the column: {1, 0, 1, 1} sets DoorAccess2 to 0, so time-zone
// group 2 may not pass this door.
bool zones(int mapNo, int controllerNo, std::initializer_list<int> doorAccess) {
    QVariantMap v{{QStringLiteral("MapNo"), mapNo}, {QStringLiteral("ControllerNo"), controllerNo}};
    int g = 1;
    for (int access : doorAccess)
        v.insert(QStringLiteral("DoorAccess%1").arg(g++), access);
    return row(QStringLiteral("ControllerTimeZoneGroup"), v);
}

// Refers to the controller by its ID, whereas zones() uses map and controller number; the report
// has to go through ControllerUnit to bring the two together.
bool cardGroup(int cardNo, int controllerID, int enabled, int group) {
    return row(QStringLiteral("CardGroup"), {{QStringLiteral("CardNo"), cardNo},
                                             {QStringLiteral("ControllerID"), controllerID},
                                             {QStringLiteral("Enabled"), enabled},
                                             {QStringLiteral("TimeZoneGroupNo"), group}});
}

// CardNo, ControllerID, Enabled, TimeZoneGroupNo of every card-group row, in that order.
QStringList cardGroups() {
    // Sorted by controller first and card second, so expected lists run 1/1, 2/1, 3/1, 1/5. A row
    // reads card/controller:enabled,group.
    QSqlQuery q = frmSysLib->adoDB();
    q.exec(QStringLiteral("SELECT CardNo, ControllerID, Enabled, TimeZoneGroupNo FROM CardGroup "
                          "ORDER BY ControllerID, CardNo"));
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1/%2:%3,%4").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt()).arg(q.value(3).toInt());
    return out;
}

// Card number, controller name, group and the index field of each report row.
QStringList report(By by, const QString& value = QString()) {
    // An empty value means no filter. A failed build gives one "<error> " entry, so it cannot pass
    // for a report without rows.
    QList<QStringList> rows;
    QString error;
    if (!DoorAccessReport::build(by, value, &rows, &error))
        return {QStringLiteral("<error> ") + error};
    QStringList out;
    for (const QStringList& r : rows)
        out << r[2] + u' ' + r[3] + u' ' + r[4] + u' ' + r[5];
    return out;
}

} // namespace

class TestDoorAccess : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    void open(bool mysql) { OPEN_PROGRAM_FIXTURE(m_program, mysql); }

    static void drivers() {
        AddDriverRows();
    }

private slots:
    // CurrentUserNo is a global that the fixture does not own; left at 77 it would carry one
    // test's operator into the next.
    void cleanup() {
        m_program.close();
        CurrentUserNo = 0;
    }

    // The setting says "disable", so the expected Enabled value is its opposite: 1 gives 0 and 0
    // gives 1. Both databases run both settings, four rows in all.
    void completionFollowsTheDefaultRule_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("enabled");
        for (bool mysql : {false, true}) {
            const char* db = mysql ? "mariadb: " : "sqlite: ";
            QTest::newRow((QByteArray(db) + "CardGroupDisable 1").constData()) << mysql << QByteArray("1") << 0;
            QTest::newRow((QByteArray(db) + "CardGroupDisable 0").constData()) << mysql << QByteArray("0") << 1;
        }
    }

    void completionFollowsTheDefaultRule() {
        QFETCH(bool, mysql);
        QFETCH(QByteArray, setting);
        QFETCH(int, enabled);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        // Written before complete() is called, as the default for the new rows comes from this
        // setting.
        m_program.writeIni("CardGroupDisable=" + setting + "\n");
        QVERIFY(card(1, QStringLiteral("S1"), QStringLiteral("Ann"), 1));
        QVERIFY(card(2, QStringLiteral("S2"), QStringLiteral("Bob"), 1, 0)); // disabled cards too
        QVERIFY(card(3, QStringLiteral("S3"), QStringLiteral("Cy"), 1));
        QVERIFY(controller(1, 1, 1, QStringLiteral("One")));
        // Number 2 but ID 5: the new rows must carry the ID, and a mix-up with the number would
        // show as 1/2 in place of 1/5.
        QVERIFY(controller(1, 2, 5, QStringLiteral("Five")));
        QVERIFY(cardGroup(3, 5, 0, 3)); // kept as it is
        int added = 0;
        QString error;
        QVERIFY2(DoorAccessReport::complete(&added, &error), qPrintable(error));
        // Three cards times two controllers make six pairs; 3/5 is there already, so five are
        // added. It differs from the default in group 3, which shows that it was not overwritten.
        QCOMPARE(added, 5);
        const QString e = QString::number(enabled);
        QCOMPARE(cardGroups(), QStringList({QStringLiteral("1/1:%1,1").arg(e), QStringLiteral("2/1:%1,1").arg(e),
                                            QStringLiteral("3/1:%1,1").arg(e), QStringLiteral("1/5:%1,1").arg(e),
                                            QStringLiteral("2/5:%1,1").arg(e), QStringLiteral("3/5:0,3")}));
        // A second run finds every pair present and must set the count back from 5 to 0.
        QVERIFY2(DoorAccessReport::complete(&added, &error), qPrintable(error));
        QCOMPARE(added, 0);
    }

    void completionRefusesAnUnreadableSetting() {
        open(false);
        // Neither 0 nor 1: the completion must stop with a reason and write no row, as a guessed
        // default could open doors to every card.
        m_program.writeIni("CardGroupDisable=yes\n");
        QVERIFY(card(1, QStringLiteral("S1"), QStringLiteral("Ann"), 1));
        QVERIFY(controller(1, 1, 1, QStringLiteral("One")));
        int added = -1;
        QString error;
        QVERIFY(!DoorAccessReport::complete(&added, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(cardGroups(), QStringList());
    }

    void reportRows_data() { drivers(); }

    void reportRows() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        QVERIFY(department(21, QStringLiteral("Sales")));
        QVERIFY(department(22, QStringLiteral("Works")));
        QVERIFY(controller(1, 1, 1, QStringLiteral("One")));
        QVERIFY(controller(1, 2, 2, QStringLiteral("Two")));
        QVERIFY(controller(1, 3, 3, QStringLiteral("NoZones"))); // no time-zone-group row
        // Shares number 3 with NoZones on plan 1. A join on the number alone would lend this
        // door's zones to NoZones and report card 10 there as well.
        QVERIFY(controller(2, 3, 4, QStringLiteral("Plan2No3")));
        QVERIFY(controller(1, 4, 6, QStringLiteral("Plan1No4")));
        QVERIFY(zones(1, 1, {1, 1, 1, 1}));
        QVERIFY(zones(1, 2, {1, 0, 1, 1})); // group 2 may not pass door Two
        QVERIFY(zones(2, 3, {1, 1, 1, 1}));
        QVERIFY(zones(2, 4, {1, 1, 1, 1})); // number 4 on another plan: not door Plan1No4's
        QVERIFY(card(2, QStringLiteral("S2"), QStringLiteral("Ann"), 21));
        QVERIFY(card(9, QStringLiteral("S9"), QStringLiteral("Bob"), 22));
        QVERIFY(card(10, QStringLiteral("S10"), QStringLiteral("Cy"), 21));
        QVERIFY(card(11, QStringLiteral("S11"), QStringLiteral("Off"), 21, 0)); // disabled card
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Nodept"), 99)); // no department row
        // Of the ten card-group rows below only three may reach the report: card 2 at One, card 9
        // at One with group 4, the highest valid group, and card 10 at Plan2No3. Each of the
        // others fails for a single reason, so a dropped condition shows up as one extra row.
        QVERIFY(cardGroup(2, 1, 1, 1));
        QVERIFY(cardGroup(2, 2, 1, 2));  // DoorAccess2 of Two is 0
        QVERIFY(cardGroup(9, 1, 1, 4));
        QVERIFY(cardGroup(9, 2, 0, 1));  // row disabled
        QVERIFY(cardGroup(10, 1, 1, 5)); // group outside 1..4
        QVERIFY(cardGroup(10, 3, 1, 1)); // controller without time-zone groups
        QVERIFY(cardGroup(10, 4, 1, 1)); // plan 2, number 3: its own row, once
        QVERIFY(cardGroup(10, 6, 1, 1)); // plan 1, number 4: no row of its own
        QVERIFY(cardGroup(11, 1, 1, 1));
        QVERIFY(cardGroup(12, 1, 1, 1));
        // Card 10 sorts before 2 and 9: the index compares text.
        QCOMPARE(report(By::Card),
                 QStringList({QStringLiteral("10 Plan2No3 1 21"), QStringLiteral("2 One 1 21"), QStringLiteral("9 One 4 22")}));
        // The value is matched whole. The last field is the holder's department here, 21 for card
        // 2.
        QCOMPARE(report(By::Card, QStringLiteral("2")), QStringList({QStringLiteral("2 One 1 21")}));
        QCOMPARE(report(By::Department, QStringLiteral("22")), QStringList({QStringLiteral("9 One 4 22")}));
        QCOMPARE(report(By::Department).size(), 3);
        // A door is picked as "map,number", not by ID: "2,3" is Plan2No3, whose ID is 4.
        QCOMPARE(report(By::Door, QStringLiteral("2,3")), QStringList({QStringLiteral("10 Plan2No3 1 3")}));
        // NoZones is a known door without time-zone groups, so the result is an empty report and
        // not an error.
        QCOMPARE(report(By::Door, QStringLiteral("1,3")), QStringList());
        // By door the last field is the controller number, so Plan2No3 shows 3. The rows go by
        // door first, which puts card 10 last, unlike the order by card above.
        QCOMPARE(report(By::Door),
                 QStringList({QStringLiteral("2 One 1 1"), QStringLiteral("9 One 4 1"), QStringLiteral("10 Plan2No3 1 3")}));
    }

    void pickLists() {
        open(false);
        QList<DoorAccessReport::Entry> entries;
        QString error;
        QVERIFY(DoorAccessReport::cardList(QStringLiteral("All"), &entries, &error));
        QVERIFY(entries.isEmpty()); // an empty table leaves the list empty, without the All entry
        QVERIFY(card(7, QStringLiteral("S7"), QStringLiteral("Ann "), 1));
        QVERIFY(DoorAccessReport::cardList(QStringLiteral("All"), &entries, &error));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].text, QStringLiteral("All"));
        // The empty value of the All entry is what the report takes as "no filter".
        QCOMPARE(entries[0].value, QString());
        // The number is padded to four digits in the text only; the value stays "7", the form the
        // report filter expects. The name loses its trailing space.
        QCOMPARE(entries[1].text, QStringLiteral("[卡片編號]:0007　[人員名稱]:Ann"));
        QCOMPARE(entries[1].value, QStringLiteral("7"));
        QVERIFY(department(21, QStringLiteral("Sales ")));
        QVERIFY(DoorAccessReport::departmentList(QStringLiteral("All"), &entries, &error));
        QVERIFY(entries.contains(DoorAccessReport::Entry{QStringLiteral("21：Sales"), QStringLiteral("21")}));
        QVERIFY(controller(2, 3, 4, QStringLiteral("Gate ")));
        QVERIFY(DoorAccessReport::doorList(QStringLiteral("All"), &entries, &error));
        // Two entries, although the list still held the departments: each call replaces the
        // content and does not append.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].text, QStringLiteral("4:Gate"));
        // The text shows the ID 4, while the value is the map and number pair that the report by
        // door expects.
        QCOMPARE(entries[1].value, QStringLiteral("2,3"));
    }

    // The dialog completes only for an operator who may change card groups, and once.
    void dialogCompletesOnlyWithTheRight_data() {
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("completes");
        QTest::newRow("may change card holders") << 3 << true;
        QTest::newRow("may only open") << 1 << false;
    }

    void dialogCompletesOnlyWithTheRight() {
        QFETCH(int, right);
        QFETCH(bool, completes);
        open(false);
        // The right is found in two steps: CurrentUserNo 77 leads to the SystemUser row, and its
        // level 9 to this row, whose CardHolder column holds the right under test.
        QVERIFY(row(QStringLiteral("SystemUserLevel"),
                    {{QStringLiteral("UserLevelNo"), 9}, {QStringLiteral("UserLevelName"), QStringLiteral("t")},
                     {QStringLiteral("CardHolder"), right}}));
        QVERIFY(row(QStringLiteral("SystemUser"), {{QStringLiteral("UserNo"), 77},
                                                   {QStringLiteral("UserLevelNo"), 9},
                                                   {QStringLiteral("UserId"), QStringLiteral("zed")}}));
        CurrentUserNo = 77;
        QVERIFY(card(1, QStringLiteral("S1"), QStringLiteral("Ann"), 1));
        QVERIFY(controller(1, 1, 1, QStringLiteral("One")));
        TfrmDoorAccessRep dialog;
        // Closes any message the dialog may open, so that the test cannot block on it.
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        dialog.show();
        // Building succeeds with either right; without it only the completion is left out.
        QVERIFY(dialog.BuildDoorAccessData());
        QCOMPARE(dialog.completed(), completes);
        QCOMPARE(cardGroups().size(), completes ? 1 : 0);
        // One card and one controller make a single row. With it deleted, a second completion
        // would have to write it again, so the count of 0 below proves that the same dialog does
        // not repeat it.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM CardGroup")));
        QVERIFY(dialog.BuildDoorAccessData()); // once per dialog
        QCOMPARE(cardGroups().size(), 0);
    }

    void failedBuildLeavesNoRows() {
        open(false);
        QVERIFY(department(21, QStringLiteral("Sales")));
        QVERIFY(controller(1, 1, 1, QStringLiteral("One")));
        QVERIFY(zones(1, 1, {1, 1, 1, 1}));
        QVERIFY(card(2, QStringLiteral("S2"), QStringLiteral("Ann"), 21));
        QVERIFY(cardGroup(2, 1, 1, 1));
        TfrmDoorAccessRep dialog;
        dialog.show();
        // The first build must yield a row; otherwise the empty list at the end would prove
        // nothing.
        QVERIFY(dialog.BuildDoorAccessData());
        QCOMPARE(dialog.reportRows().size(), 1);
        // Forces the next build to fail in the database while the dialog still holds the row of
        // the first one.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE Department")));
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        QVERIFY(!dialog.BuildDoorAccessData());
        // The failure is told once, and the old row is gone, so nobody can take or print it as the
        // current result.
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(dialog.reportRows().isEmpty());
    }
};

QTEST_MAIN(TestDoorAccess)
#include "tst_dooraccess.moc"
