// The command queue against the controller simulator, over loopback TCP and a pseudo-terminal:
// queuing while the worker is inside an exchange, polling under a queue that never empties, and
// the clock setting with controllers that never answer.
#include "ControllerSim.h"
#include "EngineChecks.h"

#include "comm/CommEngine.h"
#include "comm/Commands.h"
#include "support/LoopbackSettings.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <algorithm>

namespace {

// What the engine has told so far, delivered.
void deliverPostedTo(CommEngine& e) { QCoreApplication::sendPostedEvents(&e, QEvent::MetaCall); }

// Registers controllers 1..count on TCP listeners or on the shared line of the simulator.
CommSettings registerAll(ControllerSim& sim, bool tcp, int count, std::vector<int>* ports) {
    CommSettings s = LoopbackCommSettings();
    for (int id = 1; id <= count; ++id) {
        if (tcp)
            ports->push_back(sim.addTcpController(id));
        else
            sim.addLineController(id);
    }
    if (!tcp)
        s.Device = QString::fromStdString(sim.openLine());
    return s;
}

void addAll(CommEngine& e, bool tcp, const std::vector<int>& ports, int count) {
    for (int id = 1; id <= count; ++id) {
        if (tcp)
            QVERIFY(e.RegisterController(id, 1, endpoint(ports[static_cast<size_t>(id - 1)])));
        else
            e.AddController(id);
    }
}

} // namespace

class TestCommQueue : public QObject {
    Q_OBJECT
private slots:
    void queueingNeverWaitsForAnExchange_data();
    void queueingNeverWaitsForAnExchange();
    void silentControllerOffLineUnderABusyQueue_data();
    void silentControllerOffLineUnderABusyQueue();
    void clockSettingKeepsHealthyControllersPolled_data();
    void clockSettingKeepsHealthyControllersPolled();
};

void TestCommQueue::queueingNeverWaitsForAnExchange_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("tcp") << true;
    QTest::newRow("line") << false;
}

void TestCommQueue::queueingNeverWaitsForAnExchange() {
    // The worker sends a door command that controller 1 never answers and waits its reply
    // time-out for it. Door, emergency and clock lines queued meanwhile on the GUI thread go in
    // at once, and still reach their controllers in the order queued.
    QFETCH(bool, tcp);
    ControllerSim sim;
    std::vector<int> ports;
    constexpr int Count = 3;
    const CommSettings settings = registerAll(sim, tcp, Count, &ports);
    TestClock clock(1000000, true);
    CommEngine e(settings);
    e.setClock(clock.engineClock());
    QSignalSpy dropped(&e, &CommEngine::commandDropped);
    QSignalSpy done(&e, &CommEngine::queuedCommandDone);
    addAll(e, tcp, ports, Count);
    sim.setFaultFor(1, "JB", ControllerSim::Fault::Silent);
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= 1 && sim.polls(Count) >= 1, 10000);

    // The engine's clock stands: the worker stays inside the exchange of the unanswered line,
    // holding the line, until the test moves the clock past its reply time-out.
    clock.stand();
    const QString silentLine = Cmd::emergencyDoor(1, true);
    QCOMPARE(e.QueueCommand(silentLine), 1);
    // The worker is inside that exchange once the controller has the request.
    QTRY_COMPARE_WITH_TIMEOUT(countOf(sim, 1, silentLine.toStdString()), 1, 10000);

    QStringList lines;
    for (int id = 2; id <= Count; ++id)
        lines << Cmd::emergencyDoor(id, true) << Cmd::alarmOutput(id, 1) << Cmd::openDoor(id, 5);
    // Were a call to wait for the exchange, it would wait for ever.
    for (const QString& line : lines)
        QCOMPARE(e.QueueCommand(line), 1);
    // A broadcast goes in as one line whatever number of controllers it reaches.
    const QString clockLine = Cmd::setClockAll(QDateTime::currentDateTime());
    QCOMPARE(e.QueueCommand(clockLine), tcp ? Count : 1);
    QCOMPARE(e.commandQueue().size(), lines.size() + 1);
    deliverPostedTo(e);
    QCOMPARE(done.size(), 0); // the exchange still runs
    clock.flow();
    clock.step(settings.RxTimeOut + 1);

    // Every line reaches its controller, each controller's in the order queued.
    const auto allOut = [&] {
        for (int id = 2; id <= Count; ++id)
            if (sim.received(id).size() < 4)
                return false;
        // The clock line: one copy per network controller, or once on the line.
        return done.size() == lines.size() + 1 + (tcp ? Count : 1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allOut(), 15000);
    for (int id = 2; id <= Count; ++id) {
        auto got = sim.received(id);
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [](const std::string& t) { return t.compare(3, 2, "IE") == 0 || t.compare(3, 2, "IB") == 0; }),
                  got.end());
        const std::vector<std::string> expected = {
            Cmd::emergencyDoor(id, true).toStdString(), Cmd::alarmOutput(id, 1).toStdString(),
            Cmd::openDoor(id, 5).toStdString()};
        QVERIFY(got.size() >= expected.size());
        QVERIFY(std::equal(expected.begin(), expected.end(), got.begin()));
        QCOMPARE(got.at(3).substr(3, 2), std::string("AA")); // the clock line came last
    }
    QCOMPARE(dropped.size(), 0);
    for (const auto& args : done)
        QCOMPARE(args.at(1).toBool(), args.at(0).toString() != silentLine);
    e.CloseComm();
}

void TestCommQueue::silentControllerOffLineUnderABusyQueue_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("tcp") << true;
    QTest::newRow("line") << false;
}

void TestCommQueue::silentControllerOffLineUnderABusyQueue() {
    // Door lines for the answering controllers keep the queue from ever running dry. Controller 1
    // does not answer: it still goes off line after its 20 failed polls, a bounded time later than
    // with an empty queue and never sooner than 19 reply time-outs, and is seen coming back once
    // it answers again. The queue is served meanwhile.
    // Measured on the engine's clock, which stands but for steps made while controller 1's poll
    // reply is awaited or nothing is: the answering controllers' replies come in real time, so a
    // loaded machine makes the test slower, never the engine's times longer.
    QFETCH(bool, tcp);
    ControllerSim sim;
    std::vector<int> ports;
    constexpr int Count = 4;
    const CommSettings settings = registerAll(sim, tcp, Count, &ports);
    TestClock clock(1000000);
    CommEngine e(settings);
    e.setClock(clock.engineClock());
    e.setWorkerAutoStart(false);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QSignalSpy done(&e, &CommEngine::queuedCommandDone);
    addAll(e, tcp, ports, Count);
    sim.setFault(1, ControllerSim::Fault::Silent);
    const uint64_t timeOut = settings.RxTimeOut;
    // The clock moves by this much a step; each rule's wait may end up to a step late.
    constexpr uint64_t StepMs = 20;
    // With an empty queue it takes its 20 reply time-outs. Under the busy queue each failed poll
    // may wait FailingPollTimeOuts reply time-outs for its turn and a poll period for its place.
    const uint64_t bound =
        CommEngine::MissLimit * ((CommEngine::FailingPollTimeOuts + 1) * timeOut + CommEngine::PollBetweenLinesMs +
                                 2 * StepMs);
    int next = 0;
    const auto refill = [&] {
        if (e.commandQueue().size() < 40)
            for (int n = 0; n < 20; ++n, ++next)
                QCOMPARE(e.QueueCommand(Cmd::openDoor(2 + next % (Count - 1), 1 + next % 60)), 1);
    };
    const auto silent = [](int id) { return id == 1; };
    const uint64_t start = clock.now();
    e.OpenComm();
    refill();
    QVERIFY(stepClockUntil(e, clock, StepMs, silent, [&] {
        refill();
        return countType(changes, 1, 1) > 0 || clock.now() - start > 2 * bound;
    }, 120000));
    const uint64_t offLineAfter = clock.now() - start;
    qInfo("off line under a busy queue after %llu ms on the engine's clock (bound %llu; %lld queued lines served)",
          static_cast<unsigned long long>(offLineAfter), static_cast<unsigned long long>(bound),
          static_cast<long long>(done.size()));
    QVERIFY2(countType(changes, 1, 1) == 1, "never logged off line under a busy queue");
    QVERIFY2(offLineAfter >= (CommEngine::MissLimit - 1) * timeOut, qPrintable(QString::number(offLineAfter)));
    QVERIFY2(offLineAfter <= bound, qPrintable(QString::number(offLineAfter)));
    QCOMPARE(e.MissCount(1), CommEngine::MissLimit + 1);
    QVERIFY(!e.commandQueue().isEmpty());
    // The queue went on: several lines per failed poll.
    QVERIFY2(done.size() > 10 * CommEngine::MissLimit, qPrintable(QString::number(done.size())));
    for (int id = 2; id <= Count; ++id)
        QCOMPARE(countType(changes, id, 1), 0);

    // A poll it was sent while silent gets no reply: it ends on the clock before the fault does.
    QVERIFY(stepClockUntil(e, clock, StepMs, silent, [&] { return e.AwaitedPollController() != 1; }));
    sim.setFault(1, ControllerSim::Fault::None);
    const uint64_t backFrom = clock.now();
    const uint64_t backBound = (CommEngine::SettleTimeOuts + CommEngine::FailingPollTimeOuts + 2) * timeOut;
    // Controller 1 answers now: its poll reply is awaited without steps, as the others' are.
    QVERIFY(stepClockUntil(e, clock, StepMs, [](int) { return false; }, [&] {
        refill();
        return countType(changes, 1, 2) > 0 || clock.now() - backFrom > 2 * backBound;
    }, 60000));
    const uint64_t backAfter = clock.now() - backFrom;
    qInfo("on line again under a busy queue after %llu ms on the engine's clock (bound %llu)",
          static_cast<unsigned long long>(backAfter), static_cast<unsigned long long>(backBound));
    QVERIFY2(countType(changes, 1, 2) == 1, "never seen coming back under a busy queue");
    QVERIFY2(backAfter <= backBound, qPrintable(QString::number(backAfter)));
    QVERIFY(!e.commandQueue().isEmpty());
    QCOMPARE(e.MissCount(1), 0);
    e.CloseComm();
}

void TestCommQueue::clockSettingKeepsHealthyControllersPolled_data() {
    QTest::addColumn<bool>("atStart");
    QTest::newRow("after a poll round") << false;
    QTest::newRow("at the start") << true;
}

void TestCommQueue::clockSettingKeepsHealthyControllersPolled() {
    // The clock setting: the clock line, queued twice, goes to 100 network controllers, every fifth
    // of which never answers. Queued once every controller that answers was polled, or at the
    // start, as soon as the connections are up, before the engine has seen which ones do not
    // answer. Once only their lines are left, each of them costs a reply time-out, and their
    // connections still owe the replies of the lines before: the controllers that answer are
    // polled all the same, at least every second, and every clock line goes out.
    // Measured on the engine's clock, which stands but for steps made while a silent controller's
    // poll reply is awaited or nothing is, and for the reply time-out of a silent controller's
    // line, passed at once when its exchange has begun; the simulator stamps its arrivals with it.
    // The gaps are those the engine's rules give, whatever the load on the machine.
    QFETCH(bool, atStart);
    ControllerSim sim;
    std::vector<int> ports;
    constexpr int Count = 100;
    const CommSettings settings = registerAll(sim, true, Count, &ports);
    const auto silent = [](int id) { return id % 5 == 1; };
    TestClock clock(1000000);
    CommEngine e(settings);
    e.setClock(passingSilentCommands(e, clock, settings.RxTimeOut, silent));
    e.setWorkerAutoStart(false);
    sim.setArrivalClock([&clock] { return static_cast<long long>(clock.now()); });
    QSignalSpy dropped(&e, &CommEngine::commandDropped);
    addAll(e, true, ports, Count);
    for (int id = 1; id <= Count; ++id)
        if (silent(id))
            sim.setFault(id, ControllerSim::Fault::Silent);
    const auto everyHealthyPolled = [&] {
        for (int id = 1; id <= Count; ++id)
            if (!silent(id) && sim.polls(id) == 0)
                return false;
        return true;
    };
    const auto allConnected = [&] {
        for (int id = 1; id <= Count; ++id)
            if (!sim.connected(id))
                return false;
        return true;
    };
    constexpr uint64_t StepMs = 20;
    e.OpenComm();
    if (atStart)
        QTRY_VERIFY_WITH_TIMEOUT(allConnected(), 30000);
    else
        QVERIFY(stepClockUntil(e, clock, StepMs, silent, everyHealthyPolled, 60000));
    const long long queuedAt = static_cast<long long>(clock.now()); // the clock stands between steps
    const QString line = Cmd::setClockAll(QDateTime::currentDateTime());
    QCOMPARE(e.QueueCommand(line), Count);
    QCOMPARE(e.QueueCommand(line), Count);
    const auto clockLines = [&] { return sim.receivedCount("AA"); };
    QVERIFY(stepClockUntil(
        e, clock, StepMs, silent, [&] { return clockLines() == 2 * Count; }, 180000));
    // Gaps as the controllers saw them, from the clock setting's start to its last line: polls of
    // answering controllers at least every second, and never two lines of controllers that do
    // not answer without such a poll between them.
    long long lastPoll = queuedAt, longest = 0, end = queuedAt;
    int silentLinesSincePoll = 0, mostSilentLines = 0;
    for (const ControllerSim::Arrival& a : sim.arrivals()) {
        if (a.atMs < queuedAt)
            continue;
        const bool poll = a.text.compare(3, 2, "IE") == 0;
        if (poll && !silent(a.id)) {
            longest = std::max(longest, a.atMs - lastPoll);
            lastPoll = a.atMs;
            silentLinesSincePoll = 0;
        } else if (!poll && silent(a.id)) {
            mostSilentLines = std::max(mostSilentLines, ++silentLinesSincePoll);
        }
        if (a.text.compare(3, 2, "AA") == 0)
            end = a.atMs;
    }
    longest = std::max(longest, end - lastPoll);
    qInfo("clock lines out after %lld ms of the engine's clock; longest gap between polls of answering controllers "
          "%lld ms",
          end - queuedAt, longest);
    QCOMPARE(mostSilentLines, 1);
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    QCOMPARE(dropped.size(), 0);
    e.CloseComm();
}

QTEST_GUILESS_MAIN(TestCommQueue)
#include "tst_comm_queue.moc"
