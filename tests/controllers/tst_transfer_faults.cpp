// Transfers with a controller that fails them: silent, short, cut, garbled and damaged replies,
// and misbehaviour at random with a fixed seed. A failed upload stores nothing of what it got.
#include "TransferBench.h"

using namespace TransferBench;

class TestTransferFaults : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { m_fx.close(); }
    void failedUploadStoresNothing_data();
    void failedUploadStoresNothing();
    void misbehavingControllerNeverGetsHalfStored_data();
    void misbehavingControllerNeverGetsHalfStored();

private:
    ProgramFixture m_fx;
};

void TestTransferFaults::failedUploadStoresNothing_data() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("kind");
    const int noReply = int(Programming::Outcome::Kind::NoReply), badReply = int(Programming::Outcome::Kind::BadReply);
    using F = ControllerSim::Fault;
    QTest::newRow("SQLite, silent controller, TCP") << false << true << "" << int(F::Silent) << "DB1" << noReply;
    QTest::newRow("MariaDB, silent controller, line") << true << false << "" << int(F::Silent) << "DB1" << noReply;
    QTest::newRow("SQLite, short frame at DC, line") << false << false << "DC" << int(F::ShortText) << "DC1" << noReply;
    QTest::newRow("MariaDB, reply cut at BA, TCP") << true << true << "BA" << int(F::ShortData) << "BA1" << badReply;
    QTest::newRow("SQLite, garbage at DE, line") << false << false << "DE" << int(F::BadData) << "DE" << badReply;
    QTest::newRow("SQLite, frame cut at BB, TCP") << false << true << "BB" << int(F::Cut) << "BB" << noReply;
    QTest::newRow("MariaDB, bad CRC at CK, TCP") << true << true << "CK" << int(F::BadCrc) << "CK" << noReply;
    QTest::newRow("SQLite, AV lost, TCP") << false << true << "AV" << int(F::Silent) << "AV" << noReply;
}

void TestTransferFaults::failedUploadStoresNothing() {
    QFETCH(bool, mysql);
    QFETCH(bool, tcp);
    QFETCH(QString, letters);
    QFETCH(int, fault);
    QFETCH(QString, step);
    QFETCH(int, kind);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    Bench b;
    QVERIFY(b.open(tcp));
    QString error;
    QVERIFY(ParameterStore::write(sample(), &error));
    b.sim.setSetting(Id, "DB1", "90"); // differs from the row, as every later setting does
    if (letters.isEmpty())
        b.sim.setFault(Id, ControllerSim::Fault(fault));
    else
        b.sim.setFaultFor(Id, letters.toStdString(), ControllerSim::Fault(fault));

    const Programming::Outcome o = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo);
    QCOMPARE(int(o.kind), kind);
    QCOMPARE(o.step, step);
    QVERIFY(storedSet() == sample()); // nothing of the partial answer
    QVERIFY(!b.rs485->Engine->PollingPaused());
    const QString text = Programming::Describe(o, CommonLanguageFile);
    QVERIFY2(text.contains(step), qPrintable(text));
    QVERIFY(text.contains(GetMessageText(QStringLiteral("TransferNothingStored"), CommonLanguageFile)));

    // The download stops at the same step and sends nothing after it (on a fresh line: the engine
    // spares a controller that has just been silent).
    Bench fresh;
    QVERIFY(fresh.open(tcp));
    if (letters.isEmpty())
        fresh.sim.setFault(Id, ControllerSim::Fault(fault));
    else
        fresh.sim.setFaultFor(Id, letters.toStdString(), ControllerSim::Fault(fault));
    const Programming::Outcome d = Programming::DownloadParameters(*fresh.transfer, Id, MapNo, ControllerNo);
    if (fault == int(ControllerSim::Fault::ShortData) || fault == int(ControllerSim::Fault::BadData)) {
        QVERIFY(d.ok()); // a set's reply is not read
    } else {
        QVERIFY(!d.ok());
        QCOMPARE(d.step, step);
        const auto got = fresh.sim.received(Id);
        QVERIFY(!got.empty());
        QCOMPARE(QString::fromStdString(got.back()).mid(3, 2), step.left(2));
    }
}

void TestTransferFaults::misbehavingControllerNeverGetsHalfStored_data() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<bool>("tcp");
    QTest::newRow("SQLite, TCP") << false << true;
    QTest::newRow("MariaDB, pseudo-terminal") << true << false;
}

void TestTransferFaults::misbehavingControllerNeverGetsHalfStored() {
    QFETCH(bool, mysql);
    QFETCH(bool, tcp);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    Bench b;
    QVERIFY(b.open(tcp));
    QString error;
    QVERIFY(ParameterStore::write(sample(), &error));
    // The controller holds other values in every setting.
    ControllerParameterSet other;
    other.MapNo = MapNo;
    other.ControllerNo = ControllerNo;
    other.KT = {1, 1, 1, 1};
    other.DIS = {0, 0, 0, 0, 0, 0, 0, 0};
    TransferSequence steps;
    QVERIFY(ParameterCommands::Download(Id, other, &steps, nullptr));
    QVERIFY(b.transfer->run(steps).ok());

    // Late (but in time), lost, damaged, cut and garbled replies, at random with a fixed seed.
    ControllerSim::RandomFaults faults;
    faults.seed = tcp ? 1405u : 1406u;
    faults.late = faults.lost = faults.garbled = faults.cut = faults.badData = faults.shortData = 0.01;
    faults.lateMinMs = 100; // late, but in time
    faults.lateMaxMs = 400;
    b.sim.setRandomFaults(Id, faults);
    ControllerParameterSet expected = other;
    expected.DIS[4] = sample().DIS[4]; // never taken from the controller
    expected.DIS[5] = sample().DIS[5];
    expected.MasterCard.fill(QStringLiteral("0000000000")); // as the controller reports them
    expected.TIMEOUT_TIME = 1;                                // sent as at least 1
    int failed = 0;
    for (int round = 0; round < 4; ++round) {
        const ControllerParameterSet before = storedSet();
        const Programming::Outcome o = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo);
        if (o.ok()) {
            QVERIFY(storedSet() == expected);
        } else {
            ++failed;
            QVERIFY(storedSet() == before);
        }
        QVERIFY(!b.rs485->Engine->PollingPaused());
    }
    QVERIFY(failed > 0);
    // Once the line is good again (and the engine has let a connection that owed replies settle),
    // the upload is complete.
    // Bounded by time, not by a number of tries: each failed try itself lets the connection settle.
    b.sim.clearRandomFaults(Id);
    QElapsedTimer settling;
    settling.start();
    bool complete = false;
    while (!complete && settling.elapsed() < 20000)
        complete = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo).ok();
    QVERIFY(complete);
    QVERIFY(storedSet() == expected);
}

QTEST_MAIN(TestTransferFaults)
#include "tst_transfer_faults.moc"
