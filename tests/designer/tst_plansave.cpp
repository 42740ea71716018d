/*
 * Checks how an edited plan gets its numbers and reaches the database, and how whole plans and
 * single units are added, moved and deleted. The allocation and default-value tests need no
 * database; the scenarios run one after another from a single slot, on a new database each time
 * and once per driver row. A typical scenario seeds rows, loads them into one list of units, edits
 * that list in memory and hands it to the save, then compares both the list and the rows. The
 * fingerprint links load and save: it is taken from the stored rows before the save, which refuses
 * to write when the rows no longer match it.
 */
#include "DesignerRows.h"
#include "console/ControllerTable.h"
#include "console/PlanObjects.h"
#include "console/PlanStore.h"
#include "console/PlanRows.h"
#include "console/PlanSave.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"
#include "support/PastedText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The plan's units as the designer holds them after a design-mode load.
QList<PlanSave::Unit> loadUnits(int mapNo) {
    QList<TControllerRecord> controllers;
    QList<TLinkRecord> links;
    PlanStore::ReadControllers(mapNo, true, &controllers);
    // The link numbering goes on after the controllers: with one controller on the plan the first
    // link is read with index 2.
    PlanStore::ReadLinks(mapNo, int(controllers.size()) + 1, &links);
    QList<PlanSave::Unit> units;
    // Controllers always come before links in the list, and the tests address units by that
    // position.
    for (const auto& c : controllers)
        units << c;
    for (const auto& l : links)
        units << l;
    return units;
}

// The found flag is dropped, so a missing plan is not reported to the caller; changedElsewhere
// calls this after it has deleted the plan's row.
TMapRecord plan(int mapNo) {
    TMapRecord map;
    bool found = false;
    PlanStore::ReadMap(mapNo, &map, &found);
    return map;
}

// Reads the database, not the units in memory, so edits made only to the loaded list do not change
// it. It is empty for a plan that has no row. The error text is discarded.
QString fingerprint(int mapNo) {
    QString f;
    PlanSave::Fingerprint(mapNo, &f, nullptr);
    return f;
}

// The five option columns of a parameter row of plan 1, comma-separated.
QString options(int controllerNo) {
    QSqlQuery q = frmSysLib->adoDB();
    // All columns are selected and picked by name afterwards, which keeps FORCE, a reserved word
    // in MariaDB, out of the statement text.
    q.prepare(QStringLiteral("SELECT * FROM ControllerParameter WHERE MapNo = 1 AND ControllerNo = ?"));
    q.addBindValue(controllerNo);
    // A failed query and a missing row give the same marker, which cannot be mistaken for five
    // comma-separated values.
    if (!q.exec() || !q.next())
        return QStringLiteral("<none>");
    QStringList parts;
    for (const char* name : {"FORCE", "TIMEOUT", "TIMEOUT_TIME", "INOUT_MODE", "INOUT_SWAP"})
        parts << q.value(QLatin1String(name)).toString();
    return parts.join(u',');
}

// The reference points into the list itself, so assigning through it edits the unit that will be
// saved. It must not be kept across an insert or prepend. An index that holds a link makes
// std::get throw.
TControllerRecord& controllerAt(QList<PlanSave::Unit>& units, int i) {
    return std::get<TControllerRecord>(units[i]);
}

} // namespace

// Writing a plan back: every row, the ID allocation, one transaction.
class TestPlanSave : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

private slots:
    void allocation_data() {
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("placing");
        QTest::addColumn<int>("atSave");
        // Three nearly full sets for the upper end of the range: 1 to 999, 2 to 999 and 1 to 998.
        QList<int> all, fromTwo, belowLast;
        for (int i = 1; i <= 999; ++i) {
            all << i;
            if (i >= 2)
                fromTwo << i;
            if (i <= 998)
                belowLast << i;
        }
        QTest::newRow("none used") << QList<int>{} << 1 << 1;
        QTest::newRow("gap at 4") << QList<int>{1, 2, 3, 5} << 4 << 4;
        // Here the two rules part. Placing takes the lowest free number, 1. The save takes a free
        // number directly above a used one: 3 is used, so 2 gives nothing and 3 gives 4.
        QTest::newRow("free below the lowest") << QList<int>{2, 3} << 1 << 4;
        QTest::newRow("deleted unit (0) ignored") << QList<int>{0, 1} << 2 << 2;
        // Nothing can follow 999, so the save falls back to the free 1 instead of handing out
        // 1000.
        QTest::newRow("only 999 used") << QList<int>{999} << 1 << 1;
        QTest::newRow("998 used") << belowLast << 999 << 999;
        QTest::newRow("2..999 used") << fromTwo << 1 << 1;
        // 0 is the answer for "no number left"; it is never a valid ID, which is also why a 0 in
        // the used set is ignored.
        QTest::newRow("all 999 used") << all << 0 << 0;
    }
    void allocation() {
        QFETCH(QList<int>, used);
        QFETCH(int, placing);
        QFETCH(int, atSave);
        const QSet<int> set(used.begin(), used.end());
        QCOMPARE(ControllerIds::PlacingID(set), placing);
        QCOMPARE(ControllerIds::FreeIDAtSave(set), atSave);
    }

    void newControllerDefaults() {
        const TControllerRecord c = NewControllerRecord(7, QStringLiteral("Controller"));
        // The number becomes part of the name when the record is made. The name is not adapted if
        // the save later gives another ID, as saveAndReload shows.
        QCOMPARE(c.ControllerName, QStringLiteral("Controller #7"));
        QCOMPARE(c.ControllerNo, 7);
        QCOMPARE(c.EmergencyGroupFlag, QStringLiteral("XXXXXXXXXX"));
        QCOMPARE(c.DI, (std::array<int32_t, 8>{1, 2, 0, 0, 5, 5, 0, 0}));
        QCOMPARE(c.KT, (std::array<int32_t, 4>{5, 2, 5, 5}));
        QCOMPARE(c.Week[3], QStringLiteral("1111111"));
        // State 2 marks a new record. The scenarios set 1 by hand for a unit that was opened in
        // its dialog.
        QCOMPARE(c.RecordState, 2);
    }

    // The database tests run on SQLite and on MariaDB (skipped there without the test server).
    void database_data() {
        AddDriverRows();
    }

    void database() {
        // The scenarios are private functions, not slots, so QtTest does not run them by itself; a
        // new scenario must be added to this list to run at all.
        QFETCH(bool, mysql);
        // Each case on a fresh database of its own.
        for (void (TestPlanSave::*step)() :
             {&TestPlanSave::saveAndReload, &TestPlanSave::clashes, &TestPlanSave::failedSaveLeavesEverything,
              &TestPlanSave::noFreeID, &TestPlanSave::changedElsewhere, &TestPlanSave::moveUnits,
              &TestPlanSave::addPlanKeepsLinks, &TestPlanSave::deletePlanKeepsLinks,
              &TestPlanSave::parametersChangedElsewhereKept, &TestPlanSave::textsEndingInHalfACharacter}) {
            OPEN_PROGRAM_FIXTURE(m_db, mysql);
            (this->*step)();
            // Closed before the result is looked at, so that a failed scenario does not leave its
            // database open.
            m_db.close();
            // A failing QVERIFY or QCOMPARE returns only from the scenario it stands in. Without
            // this check the loop would carry on with the next one.
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // The full round trip: one stored controller is edited, one new controller is placed, two
    // links are renumbered, and everything is read back. Plan 2 is there to show that IDs are
    // shared between plans while its rows stay as they are.
    void saveAndReload() {
        QVERIFY(addPlan(2));
        QVERIFY(addController(2, 2, 2)); // on another plan
        QVERIFY(addController(1, 4, 4, 300, 200));
        // Values unlike the defaults, so that the checks after the reload can tell a kept row from
        // one written anew.
        QVERIFY(
            exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo, MasterCard1, MasterPin1, DI3, "
                                "EndMinute4) VALUES (1, 4, '0000000123', 1234, 7, 45)")));
        // FORCE has to be quoted in the way of the connected database, since MariaDB reserves the
        // word; the other four names need no quoting.
        QVERIFY(
            exec(QStringLiteral("UPDATE ControllerParameter SET %1 = 1, %2 = 1, %3 = 33, %4 = 2, %5 = 1 WHERE "
                                "MapNo = 1")
                     .arg(SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("FORCE")), QStringLiteral("TIMEOUT"),
                          QStringLiteral("TIMEOUT_TIME"), QStringLiteral("INOUT_MODE"), QStringLiteral("INOUT_SWAP"))));
        QVERIFY(
            exec(QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, DoorAccess2, Week2) VALUES "
                                "(1, 4, 0, '0111110')")));
        // The links start as 3 and 7, with gaps, to show that the save numbers them anew from 1 in
        // list order.
        QVERIFY(addLink(1, 3, 2));
        QVERIFY(addLink(1, 7, 9));

        QList<PlanSave::Unit> units = loadUnits(1);
        QCOMPARE(units.size(), 3);
        TControllerRecord fresh = NewControllerRecord(2, QStringLiteral("Controller")); // 2 is taken on plan 2
        fresh.ShowLeft = 700;
        fresh.ShowTop = 650;
        // Placed between the stored controller and the links, so the links move on to the third
        // and fourth place of the list.
        units.insert(1, fresh);
        controllerAt(units, 0).ShowLeft = 310;
        controllerAt(units, 0).Convalue = QStringLiteral("10.0.0.7:5001");
        controllerAt(units, 0).Conmode = 1;

        TMapRecord map = plan(1);
        map.MapName = QStringLiteral("Lobby");
        // Taken before the save and after the edits, which is fine because those exist only in
        // memory.
        const QString before = fingerprint(1);
        const PlanSave::Outcome out = PlanSave::Save(map, &units, true, &before);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::None));
        // The save returns the fingerprint of what it has just written, so the next save can use
        // it without reading the plan again.
        QCOMPARE(out.fingerprint, fingerprint(1));

        // The objects took their numbers.
        QCOMPARE(controllerAt(units, 0).ControllerID, 4);
        // Stored IDs are 2 on plan 2 and 4 here, so the wanted 2 is refused and the number above
        // it, 3, is free.
        QCOMPARE(controllerAt(units, 1).ControllerID, 3); // one above a stored ID, not stored
        QCOMPARE(controllerAt(units, 1).ControllerNo, 3);
        QCOMPARE(std::get<TLinkRecord>(units[2]).LinkNo, 1);
        QCOMPARE(std::get<TLinkRecord>(units[3]).LinkNo, 2);
        // UnitIndex counts places in the whole list from 1, whereas LinkNo counts the links alone:
        // the second link is the fourth unit.
        QCOMPARE(std::get<TLinkRecord>(units[3]).UnitIndex, 4);

        // And so did the database.
        QCOMPARE(value(QStringLiteral("SELECT MapName FROM MapData WHERE MapNo = 1")).toString().trimmed(),
                 QStringLiteral("Lobby"));
        QList<PlanSave::Unit> again = loadUnits(1);
        QCOMPARE(again.size(), 4);
        // Read back in ControllerNo order: the placed controller (3) comes first now.
        const TControllerRecord& kept = controllerAt(again, 1);
        QCOMPARE(kept.ControllerID, 4);
        QCOMPARE(kept.ControllerNo, 4);
        // Left comes from the edit, top from the seeded row.
        QCOMPARE(QPoint(kept.ShowLeft, kept.ShowTop), QPoint(310, 200));
        QCOMPARE(kept.MasterCard1, QStringLiteral("0000000123"));
        QCOMPARE(kept.MasterPin1, 1234);
        // The arrays count from 0 and the columns from 1: DI[2] is DI3, EndMinuteN[3] is
        // EndMinute4, and Week[1] is Week2.
        QCOMPARE(kept.DI[2], 7);
        QCOMPARE(kept.EndMinuteN[3], 45);
        QCOMPARE(kept.DoorAccess[1], 0);
        QCOMPARE(kept.Week[1], QStringLiteral("0111110"));
        QCOMPARE(kept.Conmode, 1);
        QCOMPARE(kept.Convalue, QStringLiteral("10.0.0.7:5001"));
        const TControllerRecord& placed = controllerAt(again, 0);
        QCOMPARE(placed.ControllerID, 3);
        // The name still carries the number asked for at placing, although the ID became 3.
        QCOMPARE(placed.ControllerName, QStringLiteral("Controller #2"));
        QCOMPARE(QPoint(placed.ShowLeft, placed.ShowTop), QPoint(700, 650));
        QCOMPARE(placed.MasterPin2, 7926);
        QCOMPARE(placed.DuressPin[3], 8693);
        QCOMPARE(placed.Week[0], QStringLiteral("1111111"));

        // The option columns: kept for the stored controller, the defaults for the new one.
        QCOMPARE(options(4), QStringLiteral("1,1,33,2,1"));
        QCOMPARE(options(3), QStringLiteral("0,0,10,0,0"));

        QCOMPARE(column(QStringLiteral("SELECT LinkNo FROM LinkUnit WHERE MapNo = 1 ORDER BY LinkNo")),
                 (QList<int>{1, 2}));
        QCOMPARE(column(QStringLiteral("SELECT LinkMapNo FROM LinkUnit WHERE MapNo = 1 ORDER BY LinkNo")),
                 (QList<int>{2, 9}));
        // Every controller row of the plan has ControllerNo = ControllerID, with matching rows.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit WHERE MapNo = 1 AND ControllerNo <> "
                                      "ControllerID"))
                     .toInt(),
                 0);
        // The new controller got its parameter row from the save; only the row for 4 was inserted
        // above.
        QCOMPARE(column(QStringLiteral("SELECT ControllerNo FROM ControllerParameter WHERE MapNo = 1 ORDER BY 1")),
                 (QList<int>{3, 4}));
        QCOMPARE(column(QStringLiteral("SELECT ControllerNo FROM ControllerTimeZoneGroup WHERE MapNo = 1 ORDER BY 1")),
                 (QList<int>{3, 4}));
        // The other plan is untouched.
        QCOMPARE(column(QStringLiteral("SELECT ControllerID FROM ControllerUnit WHERE MapNo = 2")), (QList<int>{2}));

        // A second save of what was saved writes the same rows.
        const PlanSave::Outcome second = PlanSave::Save(map, &again, true, &out.fingerprint);
        // This list is in ControllerNo order, 3 before 4, while the first save had 4 before 3. The
        // equal fingerprint shows that the list order of the controllers leaves no trace in it.
        QCOMPARE(int(second.failure), int(PlanSave::Failure::None));
        QCOMPARE(second.fingerprint, out.fingerprint);
    }

    // Names and descriptions as the plan's, controller's and link's dialogs hand them over after a
    // paste at their fields' limits (20 and 40 wide): stored as the whole characters before the half.
    void textsEndingInHalfACharacter() {
        using namespace PastedText;
        QVERIFY(addController(1, 1, 1));
        QVERIFY(addLink(1, 1, 1));
        QList<PlanSave::Unit> units = loadUnits(1);
        controllerAt(units, 0).ControllerName = cutAtLimit(20);
        controllerAt(units, 0).Description = cutAtLimit(40);
        // Marks the controller as opened in its dialog, where these texts would have been entered.
        controllerAt(units, 0).RecordState = 1;
        std::get<TLinkRecord>(units[1]).LinkName = cutAtLimit(20);
        std::get<TLinkRecord>(units[1]).Description = cutAtLimit(40);
        TMapRecord map = plan(1);
        map.MapName = cutAtLimit(20);
        map.Description = cutAtLimit(40);
        // Without a fingerprint there is nothing to compare with, and the save goes ahead.
        const PlanSave::Outcome out = PlanSave::Save(map, &units, true, nullptr);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::None));
        // Each of the three tables holds a single row for plan 1, so the plan number alone finds
        // the value.
        for (const auto& [column, from, width] :
             {std::tuple{"MapName", "MapData", 20}, std::tuple{"Description", "MapData", 40},
              std::tuple{"ControllerName", "ControllerUnit", 20}, std::tuple{"Description", "ControllerUnit", 40},
              std::tuple{"LinkName", "LinkUnit", 20}, std::tuple{"Description", "LinkUnit", 40}})
            QCOMPARE(stored(QLatin1String(column), QLatin1String(from) + QStringLiteral(" WHERE MapNo = 1")),
                     wholeWithin(width));
    }

    // The passes: untouched icons keep a contested ID before opened ones, and both before new ones.
    void clashes() {
        QVERIFY(addController(1, 3, 3));
        QVERIFY(addController(1, 6, 6));
        QList<PlanSave::Unit> units = loadUnits(1);
        controllerAt(units, 0).ControllerID = 6; // typed in its dialog: clashes with the stored 6
        controllerAt(units, 0).RecordState = 1;
        TControllerRecord fresh = NewControllerRecord(3, QStringLiteral("C"));
        // The list is now new (wants 3), opened (stored as 3, wants 6), untouched (6). List order
        // alone would serve the new one first; the expected numbers come from the order of the
        // passes instead.
        units.prepend(fresh);
        const PlanSave::Outcome out = PlanSave::Save(plan(1), &units, false, nullptr);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::None));
        QCOMPARE(controllerAt(units, 0).ControllerID, 3); // new, and 3 was given up by its icon
        // With 6 taken, the number directly above it is the next free one.
        QCOMPARE(controllerAt(units, 1).ControllerID, 7); // opened: 6 was kept by the untouched icon
        QCOMPARE(controllerAt(units, 2).ControllerID, 6);
        QCOMPARE(column(QStringLiteral("SELECT ControllerID FROM ControllerUnit WHERE MapNo = 1 ORDER BY 1")),
                 (QList<int>{3, 6, 7}));
        // The prepended controller pushed this one to the second place, and the save brought
        // UnitIndex up to date.
        QCOMPARE(controllerAt(units, 1).UnitIndex, 2);
    }

    void failedSaveLeavesEverything() {
        QVERIFY(addController(1, 1, 1, 40, 50));
        QVERIFY(addLink(1, 1, 1));
        QList<PlanSave::Unit> units = loadUnits(1);
        // The new controller makes the save insert rows as well as update them, so a rollback has
        // both to undo.
        units << NewControllerRecord(2, QStringLiteral("C"));
        controllerAt(units, 0).ShowLeft = 999;
        // A copy from before the save. Index 2 is the new controller, behind the stored controller
        // and the link.
        QList<PlanSave::Unit> kept = units;
        const QString before = fingerprint(1);
        // A parameter row left behind for the new controller would raise this count.
        const int params = value(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")).toInt();
        // A statement late in the save fails: its table is gone.
        QVERIFY(exec(QStringLiteral("DROP TABLE ControllerTimeZoneGroup")));
        const PlanSave::Outcome out = PlanSave::Save(plan(1), &units, true, &before);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::Database));
        QVERIFY(!out.error.isEmpty());
        // The plan's rows must be exactly those from before the save; the next three checks look
        // at single tables, including the parameters, which the fingerprint does not cover.
        QCOMPARE(fingerprint(1), before);
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit WHERE MapNo = 1")).toInt(), 40);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")).toInt(), params);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM MapData WHERE MapNo = 1")).toInt(), 1);
        QCOMPARE(controllerAt(units, 2).ControllerID, controllerAt(kept, 2).ControllerID);
        QCOMPARE(controllerAt(units, 0).ShowLeft, 999); // the objects still hold the edit
    }

    void noFreeID() {
        QVERIFY(addPlan(2));
        // One transaction around the 999 inserts, as committing each by itself would be much
        // slower.
        QVERIFY(frmSysLib->adoConn.transaction());
        // All the IDs are used up on plan 2, yet the save of plan 1 fails: the range is shared by
        // all plans.
        for (int id = 1; id <= 999; ++id)
            QVERIFY(addController(2, id, id));
        QVERIFY(frmSysLib->adoConn.commit());
        QVERIFY(addController(1, 1, 0)); // a stored controller that was never given an ID
        QList<PlanSave::Unit> units = loadUnits(1);
        const QString before = fingerprint(1);
        const PlanSave::Outcome out = PlanSave::Save(plan(1), &units, true, &before);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::NoFreeID));
        QCOMPARE(fingerprint(1), before);
        // The failed save must not leave a made-up number in the object either.
        QCOMPARE(controllerAt(units, 0).ControllerID, 0);
        QCOMPARE(value(QStringLiteral("SELECT MAX(ControllerID) FROM ControllerUnit")).toInt(), 999);
    }

    // Move To: the highest number on the target plus 1, a controller's three rows together.
    void moveUnits() {
        QVERIFY(addPlan(2));
        QVERIFY(addPlan(3));
        QVERIFY(addController(1, 4, 4));
        QVERIFY(exec(
            QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo, MasterPin1) VALUES (1, 4, 4321)")));
        QVERIFY(exec(QStringLiteral(
            "INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, Week1) VALUES (1, 4, '1000001')")));
        QVERIFY(addController(2, 7, 7));
        QVERIFY(addLink(1, 1, 3));
        int newNo = 0;
        QString error;
        // The highest number on plan 2 is 7, so the controller arrives there as 8.
        QVERIFY2(PlanRows::MoveUnit(PlanRows::Kind::Controller, 1, 4, 2, &newNo, &error), qPrintable(error));
        QCOMPARE(newNo, 8);
        // The seeded values serve as markers: finding them under the new keys shows that the rows
        // were moved and not created with defaults.
        QCOMPARE(
            value(QStringLiteral("SELECT MasterPin1 FROM ControllerParameter WHERE MapNo = 2 AND ControllerNo = 8"))
                .toInt(),
            4321);
        QCOMPARE(value(QStringLiteral("SELECT Week1 FROM ControllerTimeZoneGroup WHERE MapNo = 2 AND ControllerNo = 8"))
                     .toString()
                     .trimmed(),
                 QStringLiteral("1000001"));
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit WHERE MapNo = 1")).toInt(), 0);
        QVERIFY(PlanRows::MoveUnit(PlanRows::Kind::Controller, 2, 8, 3, &newNo, &error)); // to an empty plan
        // With no controller on plan 3 the highest number counts as 0, which gives 1.
        QCOMPARE(newNo, 1);
        QVERIFY(PlanRows::MoveUnit(PlanRows::Kind::Link, 1, 1, 1, &newNo, &error)); // to the shown plan itself
        // The link itself counts towards the highest number, so a move within the plan turns 1
        // into 2 and still leaves a single row.
        QCOMPARE(newNo, 2);
        QCOMPARE(value(QStringLiteral("SELECT LinkNo FROM LinkUnit WHERE MapNo = 1")).toInt(), 2);
    }

    // A plan added before others: they move up with their rows, links keep their targets.
    void addPlanKeepsLinks() {
        QVERIFY(addPlan(2));
        QVERIFY(addPlan(3));
        QVERIFY(addController(2, 5, 5));
        QVERIFY(addController(3, 6, 6));
        QVERIFY(addLink(1, 1, 3)); // plan 1 leads to plan 3
        QVERIFY(addLink(3, 1, 1)); // plan 3 leads to plan 1
        QString error;
        // Inserting at 2 turns the old plans 2 and 3 into 3 and 4. Plan 1 lies before the new one
        // and keeps its number.
        QVERIFY2(PlanRows::AddPlan(2, QStringLiteral("New"), QString(), QString(), &error), qPrintable(error));
        QCOMPARE(column(QStringLiteral("SELECT MapNo FROM MapData ORDER BY MapNo")), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(value(QStringLiteral("SELECT MapName FROM MapData WHERE MapNo = 2")).toString().trimmed(),
                 QStringLiteral("New"));
        QCOMPARE(value(QStringLiteral("SELECT MapName FROM MapData WHERE MapNo = 4")).toString().trimmed(),
                 QStringLiteral("Plan 3"));
        // Controllers are looked up by ID, since the plan number is the very thing that changes.
        QCOMPARE(value(QStringLiteral("SELECT MapNo FROM ControllerUnit WHERE ControllerID = 5")).toInt(), 3);
        QCOMPARE(value(QStringLiteral("SELECT MapNo FROM ControllerUnit WHERE ControllerID = 6")).toInt(), 4);
        // The target was plan 3 and has to follow it to 4; the target in the next check is plan 1,
        // which did not move.
        QCOMPARE(value(QStringLiteral("SELECT LinkMapNo FROM LinkUnit WHERE MapNo = 1")).toInt(), 4);
        QCOMPARE(value(QStringLiteral("SELECT LinkMapNo FROM LinkUnit WHERE MapNo = 4")).toInt(), 1);
        // Appended after the last plan.
        QVERIFY(PlanRows::AddPlan(5, QStringLiteral("Last"), QString(), QString(), &error));
        QCOMPARE(column(QStringLiteral("SELECT MapNo FROM MapData ORDER BY MapNo")), (QList<int>{1, 2, 3, 4, 5}));
    }

    // Deleting a plan takes its rows; later plans move down; links to it lead nowhere.
    void deletePlanKeepsLinks() {
        QVERIFY(addPlan(2));
        QVERIFY(addPlan(3));
        QVERIFY(addPlan(4));
        QVERIFY(addController(2, 5, 5));
        QVERIFY(exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (2, 5)")));
        QVERIFY(addController(3, 6, 6));
        // The four links cover the cases for deleting plan 2: a target behind it, the deleted plan
        // as target, a plan that leads to itself and moves down, and a link on the deleted plan.
        QVERIFY(addLink(1, 1, 3));
        QVERIFY(addLink(1, 2, 2));
        QVERIFY(addLink(4, 1, 4));
        QVERIFY(addLink(2, 1, 1));
        int controllers = 0, links = 0;
        QString error;
        QVERIFY(PlanRows::CountUnits(2, &controllers, &links, &error));
        QCOMPARE(controllers, 1);
        QCOMPARE(links, 1);
        QVERIFY2(PlanRows::DeletePlan(2, &error), qPrintable(error));
        QCOMPARE(column(QStringLiteral("SELECT MapNo FROM MapData ORDER BY MapNo")), (QList<int>{1, 2, 3}));
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit WHERE ControllerID = 5")).toInt(), 0);
        // The only parameter row belonged to plan 2.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")).toInt(), 0);
        QCOMPARE(value(QStringLiteral("SELECT MapNo FROM ControllerUnit WHERE ControllerID = 6")).toInt(), 2);
        QCOMPARE(column(QStringLiteral("SELECT LinkMapNo FROM LinkUnit WHERE MapNo = 1 ORDER BY LinkNo")),
                 (QList<int>{2, 0})); // to the old plan 3, which is 2 now; to the deleted one: nowhere
        // The link on plan 4 pointed to its own plan, so both its plan number and its target went
        // from 4 to 3.
        QCOMPARE(value(QStringLiteral("SELECT LinkMapNo FROM LinkUnit WHERE MapNo = 3")).toInt(), 3);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM LinkUnit")).toInt(), 3);
        // The last plan: nothing left.
        for (int i = 0; i < 3; ++i)
            QVERIFY(PlanRows::DeletePlan(1, &error));
        // Each deletion moves the next plan down to number 1, so deleting plan 1 three times
        // removes all three.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM MapData")).toInt(), 0);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM LinkUnit")).toInt(), 0);
    }

    // While the plan is edited, another station changes a controller's master PIN and a week
    // mask: the save writes the plan's own columns and keeps those, also for a controller whose
    // ID (and so its ControllerNo) the dialog changed.
    void parametersChangedElsewhereKept() {
        QVERIFY(addController(1, 4, 4));
        QVERIFY(addController(1, 5, 5));
        for (const int no : {4, 5}) {
            // MasterPin1 is changed behind the designer's back below, EndHour is not; both must
            // survive the save.
            QVERIFY(exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo, MasterPin1, EndHour) "
                                        "VALUES (1, ?, 1111, 19)"),
                         {no}));
            QVERIFY(exec(QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, Week1, InTimer3) "
                                        "VALUES (1, ?, '1111111', 2)"),
                         {no}));
        }
        QList<PlanSave::Unit> units = loadUnits(1);
        QCOMPARE(units.size(), 2);
        // Taken before the other station's changes, so the save succeeds only if the fingerprint
        // leaves out the parameter and time-zone tables.
        const QString before = fingerprint(1);
        for (const int no : {4, 5}) {
            // The loaded units still hold 1111. A save that wrote its loaded parameters back would
            // undo this update.
            QVERIFY(exec(QStringLiteral("UPDATE ControllerParameter SET MasterPin1 = 2468 WHERE MapNo = 1 AND "
                                        "ControllerNo = ?"),
                         {no}));
            QVERIFY(exec(QStringLiteral("UPDATE ControllerTimeZoneGroup SET Week1 = '0000011', InTimer3 = 4 WHERE "
                                        "MapNo = 1 AND ControllerNo = ?"),
                         {no}));
        }
        QCOMPARE(fingerprint(1), before); // the plan's own rows did not change
        controllerAt(units, 0).ShowLeft = 120;
        // The unit is still stored under ControllerNo 5. The save has to find its parameter rows
        // by that old number and carry them over to 9.
        controllerAt(units, 1).ControllerID = 9; // typed in its dialog
        controllerAt(units, 1).RecordState = 1;
        const PlanSave::Outcome out = PlanSave::Save(plan(1), &units, true, &before);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::None));
        QCOMPARE(
            value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit WHERE MapNo = 1 AND ControllerNo = 4")).toInt(),
            120);
        // 4 kept its number and 9 was 5 before, so the same checks cover a plain save and one that
        // renumbers.
        for (const int no : {4, 9}) {
            QCOMPARE(value(QStringLiteral("SELECT MasterPin1 FROM ControllerParameter WHERE MapNo = 1 AND "
                                          "ControllerNo = ?"),
                           {no})
                         .toInt(),
                     2468);
            QCOMPARE(value(QStringLiteral("SELECT EndHour FROM ControllerParameter WHERE MapNo = 1 AND "
                                          "ControllerNo = ?"),
                           {no})
                         .toInt(),
                     19);
            QCOMPARE(value(QStringLiteral("SELECT Week1 FROM ControllerTimeZoneGroup WHERE MapNo = 1 AND "
                                          "ControllerNo = ?"),
                           {no})
                         .toString()
                         .trimmed(),
                     QStringLiteral("0000011"));
            QCOMPARE(value(QStringLiteral("SELECT InTimer3 FROM ControllerTimeZoneGroup WHERE MapNo = 1 AND "
                                          "ControllerNo = ?"),
                           {no})
                         .toInt(),
                     4);
        }
        // No row may stay behind under the old number 5.
        QCOMPARE(column(QStringLiteral("SELECT ControllerNo FROM ControllerParameter WHERE MapNo = 1 ORDER BY 1")),
                 (QList<int>{4, 9}));
        QCOMPARE(column(QStringLiteral("SELECT ControllerNo FROM ControllerTimeZoneGroup WHERE MapNo = 1 ORDER BY 1")),
                 (QList<int>{4, 9}));
    }

    void changedElsewhere() {
        QVERIFY(addController(1, 1, 1));
        QList<PlanSave::Unit> units = loadUnits(1);
        const QString before = fingerprint(1);
        QVERIFY(!before.isEmpty());
        // Another station moves the controller and saves.
        QVERIFY(exec(QStringLiteral("UPDATE ControllerUnit SET ShowLeft = 77 WHERE MapNo = 1")));
        controllerAt(units, 0).ShowLeft = 11;
        PlanSave::Outcome out = PlanSave::Save(plan(1), &units, true, &before);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::ChangedElsewhere));
        // The other station's 77 stands; the local 11 was not written.
        QCOMPARE(value(QStringLiteral("SELECT ShowLeft FROM ControllerUnit WHERE MapNo = 1")).toInt(), 77);
        // ... or deletes the plan.
        const QString now = fingerprint(1);
        QVERIFY(exec(QStringLiteral("DELETE FROM MapData WHERE MapNo = 1")));
        QCOMPARE(fingerprint(1), QString());
        out = PlanSave::Save(plan(1), &units, true, &now);
        QCOMPARE(int(out.failure), int(PlanSave::Failure::ChangedElsewhere));
        // The deletion above took only the plan's row. The controller row is still there because
        // the refused save touched nothing.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit WHERE MapNo = 1")).toInt(), 1);
    }
};

// Runs on a QCoreApplication, so no display is needed; code that needs a GUI application object
// cannot be tested here.
QTEST_GUILESS_MAIN(TestPlanSave)
#include "tst_plansave.moc"
