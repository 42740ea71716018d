// The batch actions over a holder selection on SQLite and MariaDB, against the controller
// simulator: the selection rules, batch delete, department change and batch card-group set.
#include "support/DriverRows.h"
#include "CardToolsRig.h"
#include "holders/BatchJobs.h"
#include "holders/HolderSelection.h"

#include <QtTest>

class TestBatchJobs : public QObject {
    Q_OBJECT
    CardToolsRig m_rig;

    static int departmentOf(int cardNo) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("SELECT DepartmentNo FROM Card WHERE CardNo = ?");
        q.addBindValue(cardNo);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    static QStringList texts(const std::vector<std::string>& v) {
        QStringList out;
        for (const std::string& s : v)
            out << QString::fromStdString(s);
        return out;
    }

private slots:
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_CARD_RIG(m_rig, mysql);
        QVERIFY(CardToolsRig::addDepartment(2, "Sales"));
        QVERIFY(CardToolsRig::addDepartment(5, "Works"));
        QVERIFY(CardToolsRig::addCard(1, "A1", 1, 1, 1));
        QVERIFY(CardToolsRig::addCard(2, "A2", 2, 1, 2));
        QVERIFY(CardToolsRig::addCard(3, "A3", 3, 1, 2));
        QVERIFY(CardToolsRig::addCard(4, "A4", 4, 1, 5));
        QVERIFY(CardToolsRig::addCard(9, "A9", 9, 1, 8)); // a department that does not exist
    }
    void cleanup() { m_rig.close(); }

    void selectionRules() {
        HolderSelection s;
        QString error;
        QVERIFY(s.loadDepartments(&error));
        QCOMPARE(s.departments().size(), 3);
        QVERIFY(s.addHolder("4"));
        QVERIFY(!s.addHolder(" 4 ")); // once only
        QVERIFY(s.addHolder("1"));
        QVERIFY(s.addDepartment(1)); // department 2
        QVERIFY(!s.addDepartment(1));
        QVERIFY(!s.addDepartment(7)); // no such node
        QVERIFY(s.addDepartment(2));  // department 5
        QCOMPARE(s.selectedDepartments(), QStringList({"2", "5"}));
        QList<int> cards;
        QVERIFY(s.expand(&cards, &error));
        // Singles first in the order picked, then the members; holder 4 (also in 5) once.
        QCOMPARE(cards, QList<int>({4, 1, 2, 3}));
        QCOMPARE(s.addAllDepartments(), 1);
        s.clearDepartments();
        QVERIFY(s.expand(&cards, &error));
        QCOMPARE(cards, QList<int>({4, 1}));
        s.clear();
        QVERIFY(s.expand(&cards, &error));
        QVERIFY(cards.isEmpty());
        // The holder grid lists only holders whose department exists.
        QList<HolderSelection::Row> rows;
        QVERIFY(s.holderRows(-1, &rows, &error));
        QCOMPARE(rows.size(), 4);
        QVERIFY(s.holderRows(1, &rows, &error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).cardNo, 3);
    }

    void batchDeleteRemovesCardsEverywhere() {
        QVERIFY(m_rig.addController(1, 5, true, "Gate"));
        QVERIFY(m_rig.addController(2, 6, true, "Back"));
        QVERIFY(CardToolsRig::addGroupRow(2, 5, 1, 1));
        QVERIFY(CardToolsRig::addGroupRow(2, 6, 1, 2));
        QVERIFY(CardToolsRig::addGroupRow(3, 5, 1, 1));
        m_rig.startEngine();
        BatchJobs jobs(m_rig.engine());
        jobs.setPause(CardToolsRig::noPacing);
        QList<int> positions;
        jobs.setProgress([&](int p, int) { positions << p; });
        const BatchJobs::Result r = jobs.deleteHolders({2, 7});
        QVERIFY(r.ok);
        QCOMPARE(r.done, 2);
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo = 2"), 0);
        QCOMPARE(CardToolsRig::groupRows(2), QString());
        QCOMPARE(CardToolsRig::groupRows(3), QString("5:1:1"));
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card"), 4);
        // The delete went to every controller, also for a card that had no row any more.
        // (The engine hands a broadcast to each network controller under its own address.)
        // Each slot is then read back from every enabled controller before the rows go.
        QCOMPARE(texts(m_rig.cardCommands(5)), QStringList({"005HC0002", "005HA0002", "005HC0007", "005HA0007"}));
        QCOMPARE(texts(m_rig.cardCommands(6)), QStringList({"006HC0002", "006HA0002", "006HC0007", "006HA0007"}));
        QVERIFY(r.kept.isEmpty());
        QCOMPARE(positions.last(), 3);
        // An empty selection sends and deletes nothing.
        QVERIFY(jobs.deleteHolders({}).ok);
        QCOMPARE(m_rig.cardCommands(5).size(), size_t(4));
    }

    void batchDeleteKeepsACardAControllerMayStillHold_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("fault");
        QTest::newRow("delete missed") << "HC" << int(ControllerSim::Fault::Deaf);
        QTest::newRow("read-back reply lost") << "HA" << int(ControllerSim::Fault::Silent);
        QTest::newRow("read-back garbled") << "HA" << int(ControllerSim::Fault::BadData);
    }
    void batchDeleteKeepsACardAControllerMayStillHold() {
        QFETCH(QString, letters);
        QFETCH(int, fault);
        QVERIFY(m_rig.addController(1, 5, true, "Gate"));
        QVERIFY(m_rig.addController(2, 6, true, "Back"));
        QVERIFY(m_rig.addController(3, 8, true, "Yard", true)); // off line: nothing there answers
        QVERIFY(CardToolsRig::addGroupRow(2, 6, 1, 2));
        m_rig.sim->setCard(5, 2, "0000000A20200021");
        m_rig.sim->setCard(6, 2, "0000000A20200021");
        m_rig.sim->setCard(6, 3, "0000000A30300031");
        m_rig.sim->setFaultFor(6, letters.toStdString(), ControllerSim::Fault(fault));
        m_rig.startEngine(ControllerSim::Fault(fault) == ControllerSim::Fault::Silent
                              ? CardToolsRig::faultyControllerSettings()
                              : LoopbackCommSettings());
        BatchJobs jobs(m_rig.engine());
        jobs.setPause(CardToolsRig::noPacing);
        const BatchJobs::Result r = jobs.deleteHolders({2, 3});
        QVERIFY(r.ok);
        QCOMPARE(r.done, 0);
        QCOMPARE(r.kept.size(), 2);
        // Controller 6 (delete missed, or its read-back not answered right) and the off-line
        // controller 8 are named for each card.
        QCOMPARE(r.kept.at(0).first, 2);
        QCOMPARE(r.kept.at(0).second, QList<int>({6, 8}));
        QCOMPARE(r.kept.at(1).second, QList<int>({6, 8}));
        QCOMPARE(m_rig.sim->card(5, 2), std::string());
        // What may remain stays findable: rows kept, cards disabled, a change record each.
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo IN (2, 3) AND Enabled = 0"), 2);
        QCOMPARE(CardToolsRig::groupRows(2), QString("6:1:2"));
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM CardGroupScheduleLog WHERE CardNo IN (2, 3) AND "
                                       "ChangeContent LIKE '%006, 008%'"),
                 2);
        // Once the controllers hear (the off-line one taken out of service), a repeated delete goes through.
        m_rig.sim->setFault(6, ControllerSim::Fault::None);
        QVERIFY(ProgramFixture::exec("UPDATE ControllerUnit SET ControllerEnabled = 0 WHERE ControllerID = 8"));
        const BatchJobs::Result again = jobs.deleteHolders({2, 3});
        QVERIFY(again.ok);
        QCOMPARE(again.done, 2);
        QVERIFY(again.kept.isEmpty());
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card WHERE CardNo IN (2, 3)"), 0);
        QCOMPARE(m_rig.sim->card(6, 2), std::string());
        QCOMPARE(m_rig.sim->card(6, 3), std::string());
    }

    void departmentChange() {
        BatchJobs jobs(nullptr);
        BatchJobs::Result r = jobs.setDepartment({1, 2, 77}, 5);
        QVERIFY(r.ok);
        QCOMPARE(r.done, 2);
        QCOMPARE(departmentOf(1), 5);
        QCOMPARE(departmentOf(2), 5);
        QCOMPARE(departmentOf(3), 2);
        // No department, or one that does not exist: refused, nothing moved.
        for (int target : {0, 8}) {
            r = jobs.setDepartment({3, 4}, target);
            QVERIFY(!r.ok);
            QCOMPARE(r.messageKey, QString("NoDepartmentChosen"));
            QCOMPARE(departmentOf(3), 2);
            QCOMPARE(departmentOf(4), 5);
        }
    }

    void cardGroupSetSendsEachHoldersOwnRecord() {
        QVERIFY(m_rig.addController(1, 7, true, "Gate"));
        QVERIFY(m_rig.addController(2, 12, true, "Back"));
        QVERIFY(m_rig.addController(3, 20, false, "Off"));
        QVERIFY(CardToolsRig::addCard(12, "3F2A1B7C", 42, 1, 1));
        QVERIFY(CardToolsRig::addCard(13, "B0B", 7, 0, 1)); // disabled card
        QVERIFY(CardToolsRig::addGroupRow(12, 7, 0, 1));    // updated, not doubled
        m_rig.startEngine();
        BatchJobs jobs(m_rig.engine());
        jobs.setPause(CardToolsRig::noPacing);
        const BatchJobs::CardGroupResult r = jobs.setCardGroups({12, 13, 50}, {7, 12, 20}, true, 3);
        QVERIFY(r.result.ok);
        QCOMPARE(r.controllers.size(), 3);
        QCOMPARE(texts(m_rig.cardCommands(7)), QStringList({"007HA0012003F2A1B7C300421", "007HA00130000000B0B300070"}));
        QCOMPARE(texts(m_rig.cardCommands(12)),
                 QStringList({"012HA0012003F2A1B7C300421", "012HA00130000000B0B300070"}));
        QCOMPARE(CardToolsRig::groupRows(12), QString("7:1:3 12:1:3 20:1:3"));
        QCOMPARE(CardToolsRig::groupRows(13), QString("7:1:3 12:1:3 20:1:3"));
        // Holder 50 has no card row: its access rows are written, no record is sent for it.
        QCOMPARE(CardToolsRig::groupRows(50), QString("7:1:3 12:1:3 20:1:3"));
        QCOMPARE(r.controllers.at(0).sent, 2);
        QCOMPARE(r.controllers.at(0).noCard, QList<int>({50}));
        QVERIFY(!r.controllers.at(2).sendable);
        QCOMPARE(r.controllers.at(2).sent, 0);
        QCOMPARE(r.failures(), 0);
        // Again with "Disable": the rows change, and the records carry 0.
        const BatchJobs::CardGroupResult again = jobs.setCardGroups({12}, {7}, false, 9);
        QVERIFY(again.result.ok);
        QCOMPARE(CardToolsRig::groupRows(12), QString("7:0:1 12:1:3 20:1:3"));
        QCOMPARE(QString::fromStdString(m_rig.cardCommands(7).back()), QString("007HA0012003F2A1B7C100420"));
    }

    void cardGroupSetNamesHoldersASilentControllerDidNotTake() {
        QVERIFY(m_rig.addController(1, 7, true, "Gate"));
        m_rig.sim->setFault(7, ControllerSim::Fault::Silent);
        m_rig.startEngine(CardToolsRig::faultyControllerSettings());
        BatchJobs jobs(m_rig.engine());
        jobs.setPause(CardToolsRig::noPacing);
        const BatchJobs::CardGroupResult r = jobs.setCardGroups({1, 2}, {7}, true, 1);
        QVERIFY(r.result.ok);
        QCOMPARE(r.controllers.at(0).failed, QList<int>({1, 2}));
        QCOMPARE(r.failures(), 2);
        QCOMPARE(m_rig.cardCommands(7).size(), size_t(4));      // two sends per holder
        QCOMPARE(CardToolsRig::groupRows(1), QString("7:1:1")); // the row stays written
    }

    void pickByControllerNumberTakesEveryPlan() {
        QVERIFY(m_rig.addController(3, 31, true, "Plan1", true, 1));
        QVERIFY(m_rig.addController(3, 32, true, "Plan2", true, 2));
        QVERIFY(m_rig.addController(4, 40, true, "Other", true, 1));
        QList<int> ids;
        QString error;
        QVERIFY(BatchJobs::controllersByNumber({"3"}, &ids, &error));
        QCOMPARE(ids, QList<int>({31, 32}));
        QVERIFY(BatchJobs::controllersByNumber({"4", "3"}, &ids, &error));
        QCOMPARE(ids.size(), 3);
    }
};

QTEST_MAIN(TestBatchJobs)
#include "tst_batchjobs.moc"
