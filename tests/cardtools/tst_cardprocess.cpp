// The card process jobs against the controller simulator on SQLite and MariaDB: what each
// controller receives, what is refused before anything is sent, and the account at the end.
#include "support/DriverRows.h"
#include "CardToolsRig.h"
#include "holders/CardProcessJob.h"

#include <QtTest>

// Runs CardProcessJob's download and readCards against simulated controllers and compares three
// things: the commands each controller received, the account the job returns, and the rows left in
// the database. Each test first fills the card and access tables or the simulator's slots, sets
// any fault, and then starts the engine. After that it builds the job with a replaced pause so
// that no pacing time passes. The rig is shared by all tests, but init opens it and cleanup closes
// it around each data row, so nothing carries over.
class TestCardProcess : public QObject {
    Q_OBJECT
    CardToolsRig m_rig;

    // Reads the list from the database on each call. A failed load only prints a warning and
    // returns the list as it stands, so the failure shows up later in the checks of the calling
    // test.
    QList<CardProcessController> controllers() {
        QList<CardProcessController> list;
        QString error;
        if (!LoadControllerList(&list, &error))
            qWarning() << error;
        return list;
    }
    static QString cardRow(int no) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("SELECT Enabled, CardID, PIN, Staff, Holder, DepartmentNo FROM Card WHERE CardNo = ?");
        q.addBindValue(no);
        if (!q.exec() || !q.next())
            return "<none>";
        QStringList p;
        for (int i = 0; i < 6; ++i)
            p << q.value(i).toString().trimmed();
        return p.join('|');
    }

private slots:
    // These rows are global data: each test below runs once per database row, multiplied by its
    // own data rows.
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_CARD_RIG(m_rig, mysql);
        // The order matters, because tests pick controllers by index. In controllers() the
        // disabled controller 7 is at index 1, while a download result leaves it out, so there
        // index 1 is controller 9.
        QVERIFY(m_rig.addController(1, 5, true, "Gate"));
        QVERIFY(m_rig.addController(2, 7, false, "Off"));
        QVERIFY(m_rig.addController(3, 9, true, "Back"));
    }
    void cleanup() { m_rig.close(); }

    // The accepted range is 1 to 2000. Anything else becomes "1" as a whole: 2001 is not cut down
    // to 2000, and "1a" is rejected for its letter rather than read up to it.
    void rangeField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("1") << "1"
                           << "1";
        QTest::newRow("2000") << "2000"
                              << "2000";
        QTest::newRow("0") << "0"
                           << "1";
        QTest::newRow("2001") << "2001"
                              << "1";
        QTest::newRow("letters") << "1a"
                                 << "1";
        QTest::newRow("empty") << ""
                               << "1";
        QTest::newRow("negative") << "-3"
                                  << "1";
    }
    void rangeField() {
        QFETCH(QString, typed);
        QTEST(CardProcessJob::rangeFieldText(typed), "kept");
    }

    void downloadSendsEachCardToEachEnabledController() {
        QVERIFY(CardToolsRig::addCard(12, "3F2A1B7C", 42, 1, 1, "Ann", "Hello  "));
        QVERIFY(CardToolsRig::addCard(13, "ABCD", 7, 1));
        QVERIFY(CardToolsRig::addCard(14, "1", 1, 0));
        QVERIFY(CardToolsRig::addCard(30, "FF", 1, 1)); // outside the range
        QVERIFY(CardToolsRig::addGroupRow(12, 5, 1, 3));
        QVERIFY(CardToolsRig::addGroupRow(13, 5, 0, 7)); // not allowed there; a group out of range
        QVERIFY(CardToolsRig::addGroupRow(12, 9, 1, 2));
        // The engine starts after the tables are filled, an order the other tests keep as well.
        m_rig.startEngine();
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        int deleteAsked = 0;
        // The callback is asked once per enabled controller, so the counter ends at 2. It agrees
        // only the first time, which is why controller 5 gets a delete-all and controller 9 does
        // not.
        job.setDeleteAll([&] { return ++deleteAsked == 1; }); // checked for the first controller only
        job.setDeleteAllWaitMs(0);
        const CardProcessResult r = job.download(controllers(), 10, 20);
        QVERIFY(!r.refused);
        // Cards 12, 13 and 14 lie in 10 to 20 and two controllers are enabled: 3 * 2 = 6. The
        // count is of records delivered, not of different cards.
        QCOMPARE(r.cardCount, 6);
        QCOMPARE(r.failureCount, 0);
        QCOMPARE(r.controllers.size(), 2);
        QCOMPARE(deleteAsked, 2);
        const std::vector<std::string> five = m_rig.cardCommands(5);
        QCOMPARE(five.size(), size_t(4));
        QCOMPARE(QString::fromStdString(five[0]), QString("005HD"));
        // The record splits into controller 005, command HA, card 0012, the card ID padded to ten
        // digits (003F2A1B7C), access group 3, PIN 0042, the enabled digit 1 and the text without
        // its trailing blanks.
        QCOMPARE(QString::fromStdString(five[1]), QString("005HA0012003F2A1B7C300421Hello"));
        // The access row holds group 7 and is not allowed. The group falls back to 1, and the last
        // digit is 0 although the card itself is enabled: both the card and its access row must
        // allow entry.
        QCOMPARE(QString::fromStdString(five[2]), QString("005HA0013000000ABCD100070"));
        // Card 14 has no access row on 5: sent as the default row would be; the card is disabled.
        QCOMPARE(QString::fromStdString(five[3]), QString("005HA00140000000001100010"));
        QVERIFY(m_rig.cardCommands(7).empty());
        const std::vector<std::string> nine = m_rig.cardCommands(9);
        // Three cards and no delete-all in front of them, so the first command is already card 12,
        // here with group 2 from its row for controller 9.
        QCOMPARE(nine.size(), size_t(3));
        QCOMPARE(QString::fromStdString(nine[0]), QString("009HA0012003F2A1B7C200421Hello"));
        QVERIFY(!r.controllers.at(1).cleared);
    }

    void downloadNamesTheSilentController() {
        for (int n = 1; n <= 3; ++n)
            QVERIFY(CardToolsRig::addCard(n, "A" + QString::number(n), n, 1));
        m_rig.sim->setFault(9, ControllerSim::Fault::Silent);
        m_rig.startEngine(CardToolsRig::faultyControllerSettings());
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        const CardProcessResult r = job.download(controllers(), 1, 3);
        QCOMPARE(r.cardCount, 3);
        // Failures are counted per record, not per attempt: three cards tried three times each
        // give 3 here and 9 commands on the line. Three failed records are not yet enough for the
        // job to leave the controller.
        QCOMPARE(r.failureCount, 3);
        QCOMPARE(r.controllers.at(0).controllerID, 5);
        QCOMPARE(r.controllers.at(0).sent, 3);
        QCOMPARE(r.controllers.at(1).controllerID, 9);
        QCOMPARE(r.controllers.at(1).failed, 3);
        QCOMPARE(r.failuresText(), QString("ID=9: 3"));
        QCOMPARE(m_rig.sim->cardCount(5), 3);
        // Three attempts per record.
        QCOMPARE(m_rig.cardCommands(9).size(), size_t(9));
    }

    void everyPauseGoesThroughThePacing() {
        QVERIFY(CardToolsRig::addCard(1, "A1", 1, 1));
        m_rig.startEngine();
        CardProcessJob job(m_rig.engine());
        QList<int> pauses;
        // Records each requested wait instead of sleeping, but still runs the event loop so that
        // pending events are delivered as they would be during a real wait.
        job.setPause([&](int ms) {
            pauses << ms;
            QCoreApplication::processEvents();
        });
        job.setDeleteAll([] { return true; });
        job.setDeleteAllWaitMs(10000);
        QElapsedTimer t;
        t.start();
        const CardProcessResult r = job.download({controllers().at(0)}, 1, 1);
        QCOMPARE(r.cardCount, 1);
        // The settle wait, the wait after the delete-all and the gap after the record: none in real time.
        QCOMPARE(pauses.count(CardProcessJob::SettleDelayMs), CardProcessJob::SettleRounds);
        // The 10000 ms wait after the delete-all is cut into slices of 100 ms, which gives 100
        // calls. The three counts can be told apart only while SettleDelayMs is neither 100 nor
        // 10.
        QCOMPARE(pauses.count(100), 100);
        QCOMPARE(pauses.count(10), 1);
        // The delete-all wait alone would take 10 s, so finishing within 5 s shows that it was not
        // slept through.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    void anUnconfirmedDeleteAllIsCountedAndNamed_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(ControllerSim::Fault::Silent);
        QTest::newRow("delete missed") << int(ControllerSim::Fault::Deaf);
        QTest::newRow("reply garbled") << int(ControllerSim::Fault::BadCrc);
    }
    void anUnconfirmedDeleteAllIsCountedAndNamed() {
        QFETCH(int, fault);
        for (int n = 1; n <= 2; ++n)
            QVERIFY(CardToolsRig::addCard(n, "A" + QString::number(n), n, 1));
        // The fault is tied to the HD command, so card records to controller 9 are answered
        // normally and the only failure can come from the delete-all.
        m_rig.sim->setFaultFor(9, "HD", ControllerSim::Fault(fault));
        m_rig.startEngine(CardToolsRig::faultyControllerSettings());
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        job.setDeleteAll([] { return true; });
        job.setDeleteAllWaitMs(0);
        const CardProcessResult r = job.download(controllers(), 1, 2);
        QCOMPARE(r.controllers.size(), 2);
        QVERIFY(!r.controllers.at(0).clearFailed);
        QVERIFY(r.controllers.at(1).clearFailed);
        // The cards still went to it, and the failed delete-all is one failure of controller 9.
        QCOMPARE(r.controllers.at(1).sent, 2);
        // Two cards on two controllers. The failed delete-all adds to failureCount but takes
        // nothing away from the delivered records.
        QCOMPARE(r.cardCount, 4);
        QCOMPARE(r.failureCount, 1);
        QCOMPARE(r.failuresText(), QString("ID=9: 1"));
        QCOMPARE(r.clearFailedText(), QString("9"));
    }

    void theAccountMatchesWhatTheControllerHolds_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("failed"); // -1: as the engine's rules for a silent controller decide
        // Three attempts per record: only a fault on all three of one record makes it fail.
        QTest::newRow("cut replies") << int(ControllerSim::Fault::ShortText) << 4 << 0 << 1;
        QTest::newRow("bad checksums") << int(ControllerSim::Fault::BadCrc) << 3 << 0 << -1;
        // Two late replies leave the third attempt of the record, so nothing fails.
        QTest::newRow("late replies") << int(ControllerSim::Fault::Late) << 2 << 1500 << 0;
        QTest::newRow("lost replies") << int(ControllerSim::Fault::Silent) << 2 << 0 << -1;
    }
    void theAccountMatchesWhatTheControllerHolds() {
        QFETCH(int, fault);
        QFETCH(int, count);
        QFETCH(int, lateMs);
        for (int n = 1; n <= 4; ++n)
            QVERIFY(CardToolsRig::addCard(n, "C" + QString::number(n), n, 1));
        m_rig.sim->setFault(5, ControllerSim::Fault(fault), count, lateMs);
        // A late reply must come after the time-out; only lost ones are waited out faster.
        m_rig.startEngine(ControllerSim::Fault(fault) == ControllerSim::Fault::Silent
                              ? CardToolsRig::faultyControllerSettings()
                              : LoopbackCommSettings());
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        const CardProcessResult r = job.download({controllers().at(0)}, 1, 4);
        const CardProcessTally& t = r.controllers.at(0);
        QFETCH(int, failed);
        if (failed >= 0)
            QCOMPARE(t.failed, failed);
        // Each of the four records ends up in exactly one of the two counts. The simulator may
        // hold more cards than were counted as sent, since a card can be stored although its
        // confirmation was spoiled, so the next check is a lower bound.
        QCOMPARE(t.sent + t.failed, 4);
        // A record whose replies never came right is reported as not confirmed, never as
        // delivered: what the account calls sent is on the controller.
        QVERIFY(m_rig.sim->cardCount(5) >= t.sent);
        QCOMPARE(r.failureCount, t.failed);
        if (t.failed > 0)
            QVERIFY(r.failuresText().startsWith("ID=5: "));
    }

    void aControllerThatTakesNothingIsLeftAndTheNextGetsItsCards() {
        // Twelve cards are one more than the job will try here. The 12 failures reported at the
        // end are the delete-all and 11 records, so the last card is never tried on controller 5.
        for (int n = 1; n <= 12; ++n)
            QVERIFY(CardToolsRig::addCard(n, QString::number(n), n, 1));
        m_rig.sim->setFault(5, ControllerSim::Fault::BadCrc);
        m_rig.startEngine(CardToolsRig::faultyControllerSettings());
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        job.setDeleteAll([] { return true; });
        job.setDeleteAllWaitMs(0);
        const CardProcessResult r = job.download(controllers(), 1, 12);
        QCOMPARE(r.controllers.size(), 2);
        QVERIFY(r.controllers.at(0).givenUp);
        QCOMPARE(r.controllers.at(0).failed, CardProcessJob::FailureLimit + 1);
        // The next controller was cleared and then given every card.
        QVERIFY(r.controllers.at(1).cleared);
        QCOMPARE(r.controllers.at(1).sent, 12);
        QCOMPARE(m_rig.sim->cardCount(9), 12);
        QCOMPARE(r.failuresText(), QString("ID=5: 12")); // its delete-all failed too
        QCOMPARE(r.clearFailedText(), QString("5"));
    }

    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("enableNone");
        QTest::addColumn<QString>("key");
        QTest::newRow("no card in the range") << 100 << 200 << false << "CardRangeEmpty";
        // Cards 1 and 3 both exist, yet no number is at least 3 and at most 1. The ends are not
        // swapped; the range simply counts as empty.
        QTest::newRow("reversed range") << 3 << 1 << false << "CardRangeEmpty";
        QTest::newRow("no enabled controller") << 1 << 3 << true << "NoEnabledController";
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, enableNone);
        QVERIFY(CardToolsRig::addCard(1, "AA", 1, 1));
        QVERIFY(CardToolsRig::addCard(3, "BB", 1, 1));
        m_rig.startEngine();
        QList<CardProcessController> range = controllers();
        if (enableNone)
            range = {range.at(1)}; // only the disabled controller
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        job.setDeleteAll([] { return true; });
        job.setDeleteAllWaitMs(0);
        const CardProcessResult r = job.download(range, start, end);
        QVERIFY(r.refused);
        QTEST(r.messageKey, "key");
        QVERIFY(m_rig.cardCommands(5).empty());
        QVERIFY(m_rig.cardCommands(9).empty());
        QVERIFY(m_rig.sim->received(0).empty());
    }

    void readCardsStoresWhatTheControllerHolds() {
        // The card already has a row, so reading may replace its ID, PIN and enabled flag, while
        // staff, holder name and department 4 must survive.
        QVERIFY(CardToolsRig::addCard(2, "OLD", 1111, 1, 4, "Kept Name"));
        QVERIFY(CardToolsRig::addGroupRow(2, 9, 0, 4)); // a row on another controller stays
        // A slot holds the card ID in ten digits, the access group, the PIN in four digits and the
        // enabled digit. The final 0 here must reach the Enabled column of the card, not its
        // access row.
        m_rig.sim->setCard(5, 2,
                           "00000000AB"
                           "1"
                           "0042"
                           "0");
        m_rig.sim->setCard(5, 3,
                           "000000C0DE"
                           "2"
                           "0007"
                           "1");
        m_rig.startEngine();
        // Makes sure card 3 has no access row, so that the one found afterwards was made by the
        // job.
        ProgramFixture::exec("DELETE FROM CardGroup WHERE CardNo = 3");
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        const CardProcessResult r = job.readCards(5, 1, 3);
        QVERIFY(!r.refused);
        QCOMPARE(r.cardCount, 2);
        QCOMPARE(r.failureCount, 0);
        QCOMPARE(r.newRowEnabled, 1);
        QCOMPARE(cardRow(1), QString("<none>")); // an empty slot
        QCOMPARE(cardRow(2), QString("0|00000000AB|42|S2|Kept Name|4"));
        // A card unknown to the database gets made-up staff and holder texts with its number, and
        // department 1.
        QCOMPARE(cardRow(3), QString("1|000000C0DE|7|Staff #3|Holder #3|1"));
        QCOMPARE(CardToolsRig::groupRows(2), QString("5:1:1 9:0:4"));
        // The controller reported group 2, but the new access row starts with group 1: the group
        // read from the slot is not taken over.
        QCOMPARE(CardToolsRig::groupRows(3), QString("5:1:1"));
        // One read per slot: the empty slot is not asked again.
        QCOMPARE(m_rig.cardCommands(5).size(), size_t(3));
    }

    void readCardsCountsGarbledReplies() {
        m_rig.sim->setCard(5, 1,
                           "00000000ZZ"
                           "1"
                           "0042"
                           "1"); // not a card ID
        m_rig.startEngine();
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        const CardProcessResult r = job.readCards(5, 1, 1);
        QCOMPARE(r.cardCount, 0);
        // Reading counts each bad reply, so one slot asked three times gives 3 failures. A
        // download would count the same three attempts as one failed record.
        QCOMPARE(r.failureCount, 3);
        QCOMPARE(cardRow(1), QString("<none>"));
        QCOMPARE(m_rig.cardCommands(5).size(), size_t(3));
    }

    void readCardsWithCardGroupDisable() {
        // With this setting a new access row is created switched off. The card is still stored and
        // counted, but newRowEnabled is 0 and the row reads 5:0:1.
        m_rig.fx.writeIni("CardGroupDisable=1\n");
        m_rig.sim->setCard(5, 1,
                           "00000000AB"
                           "1"
                           "0042"
                           "1");
        m_rig.startEngine();
        CardProcessJob job(m_rig.engine());
        job.setPause(CardToolsRig::noPacing);
        const CardProcessResult r = job.readCards(5, 1, 2);
        QCOMPARE(r.cardCount, 1);
        QCOMPARE(r.newRowEnabled, 0);
        QCOMPARE(CardToolsRig::groupRows(1), QString("5:0:1"));
    }
};

QTEST_MAIN(TestCardProcess)
#include "tst_cardprocess.moc"
