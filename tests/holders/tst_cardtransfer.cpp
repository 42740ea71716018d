/*
 * Drives CardTransfer over a loopback link and checks three things: the bytes that simulated
 * controllers end up holding, the outcome reported, and the card row in the database. Each test
 * opens a fresh fixture, starts the controllers it needs, inserts card and group rows, then runs
 * one or more transfers. The controllers must be started before a transfer, because starting them
 * sets the simulator and link pointers that the tests share. Faults set on the simulator stand for
 * silent, deaf or garbling controllers. The whole set repeats for each database driver row.
 */
#include "support/HolderTestSupport.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "comm/RS485.h"
#include "holders/CardGroups.h"
#include "holders/CardStore.h"
#include "holders/CardTransfer.h"

#include <QtTest>

#include <memory>

// Download, upload and delete of a card against simulated controllers on loopback TCP, some of
// them silent or garbling, on SQLite and MariaDB.
class TestCardTransfer : public QObject {
    Q_OBJECT
    ProgramFixture m_db;
    HolderTest::LoopbackControllers m_loop;
    // Borrowed from m_loop, like m_rs485: set by controllers(), valid until m_loop.stop(), never
    // deleted here.
    ControllerSim* m_sim = nullptr;
    TfrmRS485* m_rs485 = nullptr;

    // Needs the open fixture, since the link works in its directory. A failing QVERIFY2 leaves
    // only this helper, so the pointers then stay null while the calling test goes on.
    void controllers(const QList<int>& ids, const QList<int>& disabled = {}) {
        QString error;
        QVERIFY2(m_loop.start(ids, m_db.dir->path(), disabled, 0, &error), qPrintable(error));
        m_sim = m_loop.sim.get();
        m_rs485 = m_loop.rs485.get();
    }

    // Starts from the store's defaults, so a test names only the fields that matter on the wire.
    // The insert goes through the store's own checks; a value it refuses has to be put in by SQL
    // afterwards.
    static void card(int no, const QString& id, int pin, int enabled, const QString& text = QString()) {
        CardRecord c = CardStore::defaults(no);
        c.CardID = id;
        c.PIN = pin;
        c.Enabled = enabled;
        c.ShowText = text;
        bool taken = false;
        QString error;
        QVERIFY2(CardStore::insert(c, &taken, &error), qPrintable(error));
    }
    static void group(int cardNo, int id, int enabled, int g) {
        QVERIFY(HolderTest::addCardGroupRow(cardNo, id, enabled, g));
    }
    static CardRecord stored(int no) {
        CardRecord c;
        bool found = false;
        QString error;
        CardStore::load(no, &c, &found, &error);
        return c;
    }
    // Link and transfer live for this one call, so no state carries over between two runs in the
    // same test.
    CardTransferResult run(const std::function<CardTransferResult(CardTransfer&)>& f) {
        RS485Link link(m_rs485);
        CardTransfer t(link);
        return f(t);
    }

private slots:
    // Global data: Qt Test runs every test function, and every data row of it, once per driver
    // row.
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
    }
    // Reverse of the set-up order: the controllers stop before the database they were started on
    // closes, and the borrowed pointers are cleared so that none outlives its object.
    void cleanup() {
        m_loop.stop();
        m_sim = nullptr;
        m_rs485 = nullptr;
        m_db.close();
    }

    void downloadFollowsTheCardGroups() {
        controllers({1, 2, 3, 4}, {3});
        card(12, QStringLiteral("1A2B3C"), 4321, 1, QStringLiteral("Ann Lee   "));
        group(12, 1, 1, 2);
        group(12, 2, 0, 7); // disabled there; group 7 goes as 1
        // No row for controller 4: the default rule, enabled here.
        const CardTransferResult r = run([](CardTransfer& t) { return t.download(12); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::Done));
        QVERIFY(r.controllers.isEmpty());
        // Ten digits of card ID padded with zeros, one digit of group, four of PIN, one of
        // enabled: 00001A2B3C, 2, 4321, 1.
        QCOMPARE(m_sim->card(1, 12), std::string("00001A2B3C243211"));
        QCOMPARE(m_sim->card(2, 12), std::string("00001A2B3C143210"));
        QCOMPARE(m_sim->card(3, 12), std::string()); // disabled controller: nothing sent
        // Without a row the card goes out with group 1 and, as CardGroupDisable is not set,
        // enabled 1.
        QCOMPARE(m_sim->card(4, 12), std::string("00001A2B3C143211"));
        // The frame is controller 001, command HA, card 0012, the 16 characters of the record,
        // then the show text without its trailing blanks.
        QVERIFY(m_sim->received(1).back() == "001HA001200001A2B3C243211Ann Lee");
        // No card-group row is written by a download.
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CardGroup WHERE ControllerID = 4")), 0);
        // A transfer pauses polling at most for its own duration; a pause left behind would stop
        // normal polling of the controllers.
        QVERIFY(!m_rs485->Engine->PollingPaused());
    }

    void downloadWithoutRowFollowsCardGroupDisable() {
        // Written before the link starts, so the setting is in place whenever it is read.
        m_db.writeIni("CardGroupDisable=1\n");
        controllers({1});
        card(5, QStringLiteral("AB"), 1, 1);
        QVERIFY(run([](CardTransfer& t) { return t.download(5); }).ok());
        // The short ID and PIN are padded, AB to 00000000AB and 1 to 0001. The last digit is 0
        // although the card itself is enabled, because the setting closes controllers without a
        // row.
        QCOMPARE(m_sim->card(1, 5), std::string("00000000AB100010"));
    }

    // One failing controller must not end the download: 3 comes after the silent 2 and still gets
    // the card. Only controllers that fail for good are named.
    void downloadNamesSilentControllers() {
        controllers({1, 2, 3, 5});
        card(7, QStringLiteral("12345678"), 0, 1);
        m_sim->setFaultFor(2, "HA", ControllerSim::Fault::Silent);
        m_sim->setFaultFor(5, "HA", ControllerSim::Fault::BadCrc);
        // One garbled reply on controller 3: the retry gets through.
        m_sim->setFaultFor(3, "HA", ControllerSim::Fault::BadCrc, 0, 1);
        QList<int> failuresSeen;
        RS485Link link(m_rs485);
        CardTransfer t(link);
        t.setProgress([&](int, int, int, int failures) { failuresSeen << failures; });
        const CardTransferResult r = t.download(7);
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::CommunicationError));
        QCOMPARE(r.controllers, (QList<int>{2, 5}));
        QCOMPARE(m_sim->card(1, 7), std::string("0012345678100001"));
        QCOMPARE(m_sim->card(3, 7), std::string("0012345678100001"));
        QVERIFY(!failuresSeen.isEmpty());
        // The progress count covers controllers given up, not single attempts: 2 and 5 count, the
        // retried 3 does not.
        QCOMPARE(failuresSeen.last(), 2);
        QVERIFY(!m_rs485->Engine->PollingPaused());
    }

    void downloadRefusesWhatCannotBeSent() {
        controllers({1});
        card(9, QStringLiteral("1"), 0, 1);
        // Set by SQL because the store refuses an ID that is not hex. The transfer has to check
        // the row again, since it may hold what the store would not write.
        QVERIFY(frmSysLib->adoDB().exec(QStringLiteral("UPDATE Card SET CardID = 'XYZ' WHERE CardNo = 9")));
        const CardTransferResult r = run([](CardTransfer& t) { return t.download(9); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::BadRecord));
        QCOMPARE(int(r.wireError), int(CardCodec::WireError::CardID));
        // The record is refused before anything goes out, so the controller holds no card at all.
        QCOMPARE(m_sim->cardCount(1), 0);
        QCOMPARE(int(run([](CardTransfer& t) { return t.download(10); }).outcome),
                 int(CardTransferResult::Outcome::NoCard));
    }

    // The only controller is disabled, which has to be told apart from Done: nothing failed, but
    // nothing was sent either.
    void downloadWithoutControllers() {
        controllers({1}, {1});
        card(9, QStringLiteral("1"), 0, 1);
        QCOMPARE(int(run([](CardTransfer& t) { return t.download(9); }).outcome),
                 int(CardTransferResult::Outcome::NoController));
    }

    void uploadStoresWhatControllerOneHolds() {
        controllers({1, 2});
        card(12, QStringLiteral("12AB"), 1111, 0);
        // Read back in the same layout as a download: ID 000000CDEF, group 1, PIN 4321, enabled 1.
        // All three stored fields differ from the row, so each must be overwritten.
        m_sim->setCard(1, 12, "000000CDEF143211");
        const CardTransferResult r = run([](CardTransfer& t) { return t.upload(12); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::Done));
        const CardRecord c = stored(12);
        QCOMPARE(c.CardID, QStringLiteral("000000CDEF"));
        QCOMPARE(c.PIN, 4321);
        QCOMPARE(c.Enabled, 1);
        // Controller 2 may have been polled, but must not have been asked for the card. The
        // command starts at offset 3, after the three-digit address.
        QVERIFY(m_sim->received(2).empty() || m_sim->received(2).back().substr(3, 2) != "HA");
    }

    // 00000012AB and 12AB are the same ID once padding is ignored, so the stored spelling stays
    // and only the PIN changes. A second upload of the same data then has nothing to write and
    // reports Unchanged.
    void uploadKeepsAnUnchangedCardIDInItsForm() {
        controllers({1});
        card(12, QStringLiteral("12AB"), 1111, 1);
        m_sim->setCard(1, 12, "00000012AB122221");
        QVERIFY(run([](CardTransfer& t) { return t.upload(12); }).ok());
        QCOMPARE(stored(12).CardID, QStringLiteral("12AB"));
        QCOMPARE(stored(12).PIN, 2222);
        m_sim->setCard(1, 12, "00000012AB122221");
        QCOMPARE(int(run([](CardTransfer& t) { return t.upload(12); }).outcome),
                 int(CardTransferResult::Outcome::Unchanged));
    }

    // The enabled digit on the wire mixes the card's own state with its group's. A 0 from
    // controller 1 says something about the card only if the group is open there; with a closed
    // group the stored value must stay.
    void uploadLeavesEnabledWhenControllerOnesGroupIsClosed_data() {
        QTest::addColumn<int>("rowEnabled"); // -1: no row
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("enabled");
        QTest::newRow("group closed on 001") << 0 << QByteArray() << 1;
        QTest::newRow("group open on 001") << 1 << QByteArray() << 0;
        QTest::newRow("no row, default open") << -1 << QByteArray() << 0;
        QTest::newRow("no row, CardGroupDisable") << -1 << QByteArray("CardGroupDisable=1\n") << 1;
    }
    void uploadLeavesEnabledWhenControllerOnesGroupIsClosed() {
        QFETCH(int, rowEnabled);
        QFETCH(QByteArray, ini);
        m_db.writeIni(ini);
        controllers({1, 2});
        card(12, QStringLiteral("12AB"), 1111, 1);
        if (rowEnabled >= 0)
            group(12, 1, rowEnabled, 1);
        // Controller 2 is open in all rows, so a rule that looked at the wrong controller would
        // fail the closed cases.
        group(12, 2, 1, 1);
        // The last digit is 0 while the stored card is enabled: the result is 0 if the digit is
        // taken over and 1 if it is ignored.
        m_sim->setCard(1, 12, "00000012AB111110");
        QVERIFY(run([](CardTransfer& t) { return t.upload(12); }).ok());
        QTEST(stored(12).Enabled, "enabled");
    }

    void uploadWithoutUsableReplyChangesNothing_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<std::string>("reply"); // a fixed reply, or empty
        QTest::addColumn<int>("outcome");
        using F = ControllerSim::Fault;
        using O = CardTransferResult::Outcome;
        QTest::newRow("silent") << int(F::Silent) << std::string() << int(O::CommunicationError);
        QTest::newRow("bad CRC") << int(F::BadCrc) << std::string() << int(O::CommunicationError);
        QTest::newRow("cut") << int(F::ShortText) << std::string() << int(O::CommunicationError);
        // Fifteen characters after the command instead of sixteen; the next row has the full
        // length but an X where the first PIN digit belongs.
        QTest::newRow("short reply") << int(F::None) << std::string("001HA00000012AB11111") << int(O::CommunicationError);
        QTest::newRow("garbled PIN") << int(F::None) << std::string("001HA00000012AB1X1111") << int(O::CommunicationError);
        // The record itself is well formed, so only the address check can reject it.
        QTest::newRow("other controller") << int(F::None) << std::string("002HA00000012AB111111")
                                          << int(O::CommunicationError);
        // The controller answers properly but holds no card 12. That is its own outcome, not a
        // communication error, and must not blank the stored row either.
        QTest::newRow("empty slot") << int(F::None) << std::string() << int(O::EmptySlot);
    }
    void uploadWithoutUsableReplyChangesNothing() {
        QFETCH(int, fault);
        QFETCH(std::string, reply);
        controllers({1});
        card(12, QStringLiteral("12AB"), 1111, 1);
        // The key is the read request for card 12: the same HA command as a download, but with no
        // record after the card number.
        if (!reply.empty())
            m_sim->setReply(1, "001HA0012", reply);
        m_sim->setFaultFor(1, "HA", ControllerSim::Fault(fault));
        const CardTransferResult r = run([](CardTransfer& t) { return t.upload(12); });
        QTEST(int(r.outcome), "outcome");
        QVERIFY(!r.ok());
        const CardRecord c = stored(12);
        QCOMPARE(c.CardID, QStringLiteral("12AB"));
        QCOMPARE(c.PIN, 1111);
        QCOMPARE(c.Enabled, 1);
        QVERIFY(!m_rs485->Engine->PollingPaused());
    }

    void deleteConfirmedByReadingBack() {
        controllers({1, 2, 3});
        for (int id : {1, 2, 3})
            m_sim->setCard(id, 12, "00000012AB111111");
        // A neighbouring slot, to show that the delete touches card 12 alone.
        m_sim->setCard(1, 13, "00000012AC111111");
        const CardTransferResult r = run([](CardTransfer& t) { return t.removeFromControllers(12); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::Done));
        QVERIFY(r.controllers.isEmpty());
        for (int id : {1, 2, 3})
            QCOMPARE(m_sim->card(id, 12), std::string());
        QCOMPARE(m_sim->card(1, 13), std::string("00000012AC111111"));
        // The delete goes out first and the reading back follows it; the other order would confirm
        // nothing.
        QCOMPARE(m_sim->received(2).front(), std::string("002HC0012"));
    }

    void deleteNamesControllersThatMayStillHoldTheCard() {
        controllers({1, 2, 3});
        for (int id : {1, 2, 3})
            m_sim->setCard(id, 12, "00000012AB111111");
        // 2 misses the delete and still answers with the card; 3 answers nothing at all.
        m_sim->setFaultFor(2, "HC", ControllerSim::Fault::Deaf);
        m_sim->setFault(3, ControllerSim::Fault::Silent);
        const CardTransferResult r = run([](CardTransfer& t) { return t.removeFromControllers(12); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::CommunicationError));
        QCOMPARE(r.controllers, (QList<int>{2, 3}));
    }

    void deleteWhileCommunicationIsClosed() {
        controllers({1, 2});
        // With the link closed no controller can confirm the delete, so all of them are listed
        // instead of an empty list that would look like success.
        m_rs485->CloseComm();
        const CardTransferResult r = run([](CardTransfer& t) { return t.removeFromControllers(12); });
        QCOMPARE(int(r.outcome), int(CardTransferResult::Outcome::CommunicationError));
        QCOMPARE(r.controllers, (QList<int>{1, 2}));
    }
};

// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestCardTransfer)
#include "tst_cardtransfer.moc"
