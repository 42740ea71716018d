// The engine against the controller simulator, over loopback TCP and a pseudo-terminal.
#include "ControllerSim.h"
#include "EngineChecks.h"

#include "comm/CommEngine.h"
#include "comm/Commands.h"
#include "comm/EngineLink.h"
#include "comm/RS485.h"
#include "common/EventJournal.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "platform/IniFile.h"
#include "support/LoopbackSettings.h"
#include "support/ProgramDir.h"
#include "support/SmallTmpfs.h"

#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

namespace {

CommSettings fastSettings(const QString& device = QStringLiteral("/nonexistent/tty")) {
    return LoopbackCommSettings(device);
}

// The engine tells its receivers through the event queue: delivering what is queued for it shows
// everything the calls and exchanges so far have told.
void deliverPosted(CommEngine& e) { QCoreApplication::sendPostedEvents(&e, QEvent::MetaCall); }

// Drives an engine whose worker is not started: while done() does not hold, lets the event loop
// and the simulator's thread run a moment, then takes one step. Bounded by time, not by a number
// of steps, so that a loaded machine only makes it slower. Returns done().
template <typename Done> bool stepUntil(CommEngine& e, Done done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(1);
        e.PollStep();
    }
    return true;
}

const std::string Event1 = "20200929140501000130"; // card 1, code 30
const std::string Event2 = "20200929140502000241";

// A peer on loopback that takes the connection and then streams bytes for ever, never a CR: noise,
// and frame starts that never end.
class Babbler {
public:
    Babbler() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Babbler() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int port = 0;
    std::atomic<long long> sent{0};

private:
    void run() {
        std::string chunk;
        while (chunk.size() < 4000)
            chunk += std::string(300, 'x') + "\x03" "003IE2020" + "\x04" "12";
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            timeval tv{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            while (!m_stop) {
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;
            }
            ::close(fd);
        }
    }
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int freePort() {
    ControllerSim sim;
    const int port = sim.addTcpController(99);
    sim.refuse(99);
    return port;
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void settingsClamps_data();
    void settingsClamps();
    void registration();
    void queueBroadcast();
    void queueLimits();
    void clockBroadcastReachesEveryNetworkController();
    void silentControllerHoldsOnlyItsOwnLines();
    void failingControllersLineGoesWithinTheBound();
    void blockingCommandDropsWhatWasQueued();
    void blockingCommandPausesForTheWorker();
    void clockLineIsBroughtUpToDate();
    void sendCommandRefusedWhileClosed();
    void tcpPollsEventsAndCommands();
    void lineTrafficOverPseudoTerminal();
    void offlineAfterTwentyMisses_data();
    void offlineAfterTwentyMisses();
    void offlineAtExactlyTwentyMisses();
    void lateReplyNeverBecomesCommandReply();
    void holdOffAfterForegroundCommand();
    void reconnectRuleAndProbe();
    void tcpRepliesThatStillCount_data();
    void tcpRepliesThatStillCount();
    void silentControllerDoesNotStopTheOthers();
    void oneLostReplyFailsOnlyItsCommand_data();
    void oneLostReplyFailsOnlyItsCommand();
    void slotResetAfterSixtyFiveErrors();
    void fullEventListIsNotAcknowledged();
    void silentSerialControllerIsSpared();
    void eventOfAReplacedRowIsNotAcknowledged();
    void workerLifecycle();
    void lateRepliesNeitherLoseNorRepeatEvents();
    void lostAcknowledgementIsNotKeptTwice();
    void eventOfferedAgainAfterARestartIsKeptOnce_data();
    void eventOfferedAgainAfterARestartIsKeptOnce();
    void eventThatCannotBeKeptStaysOnTheController_data();
    void eventThatCannotBeKeptStaysOnTheController();
    void eventFileTakenAwayLeavesEventsOnTheController();
    void silentNetworkControllerIsSpared();
    void endpoints_data();
    void endpoints();
    void unusableEndpointIsReportedOnce();
    void controllerPastTheLastSlotIsToldSlotsAreFull();
    void silentNetworkControllerOffLineWithinThirtySeconds();
    void resetSlotIsReopenedWithoutAProbe();
    void endlessPeerWithoutCrDoesNotHoldTheLine();
    void lateFrameOfAnEarlierRequestIsPassedOver();
    void waitMsPasses_data();
    void waitMsPasses();
    void statusReportOfThePollStep();
    void diagnosticWindow();
    void linkFollowsTheEngineWindow();
};

void TestEngine::settingsClamps_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("timeout default 200") << "RxTimeOut" << "200" << 800;
    QTest::newRow("timeout 801") << "RxTimeOut" << "801" << 801;
    QTest::newRow("timeout 9999") << "RxTimeOut" << "9999" << 9999;
    QTest::newRow("timeout 10000") << "RxTimeOut" << "10000" << 10000;
    QTest::newRow("timeout negative") << "RxTimeOut" << "-5" << 10000;
    QTest::newRow("timeout not a number") << "RxTimeOut" << "abc" << 800;
    QTest::newRow("pooling 5000") << "PoolingDelay" << "5000" << 2000;
    QTest::newRow("pooling 0") << "PoolingDelay" << "0" << 0;
    QTest::newRow("rx delay 1500") << "RxDelay" << "1500" << 1000;
    QTest::newRow("tx delay 7") << "TxDelay" << "7" << 7;
    QTest::newRow("port not a number") << "Port" << "x" << 1;
}

void TestEngine::settingsClamps() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("ORVALE.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[RS485]\n%1=%2\n").arg(key, value).toUtf8());
    f.close();
    const CommSettings s = CommSettings::read(ini);
    const QHash<QString, int> got{{"RxTimeOut", int(s.RxTimeOut)}, {"PoolingDelay", s.PoolingDelay},
                                  {"RxDelay", s.RxDelay}, {"TxDelay", s.TxDelay}, {"Port", s.Port}};
    QCOMPARE(got.value(key), expected);

    const CommSettings none = CommSettings::read(dir.filePath(QStringLiteral("missing.ini")));
    QCOMPARE(none.RxTimeOut, 800u);
    QCOMPARE(none.Baud, QStringLiteral("19200,e,8,1"));
    QCOMPARE(none.Device, QStringLiteral("/dev/ttyS0"));
}

void TestEngine::registration() {
    CommEngine e(fastSettings());
    QVERIFY(!e.RegisterController(3, 1, QStringLiteral("not an endpoint")));
    QVERIFY(!e.RegisterController(4, 1, QStringLiteral("127.0.0.1:70000")));
    QVERIFY(!e.RegisterController(5, 1, QStringLiteral("example.org:4001")));
    QVERIFY(e.RegisterController(6, 1, QStringLiteral("127.0.0.1:4001")));
    QVERIFY(e.RegisterController(7, 0, QString()));
    QVERIFY(!e.RegisterController(1000, 0, QString()));
    QVERIFY(!e.RegisterController(0, 1, QStringLiteral("127.0.0.1:4000")));
    QCOMPARE(e.IdSlot(3), -1);
    QCOMPARE(e.IdSlot(6), 1);
    QCOMPARE(e.IdSlot(7), -1);
    QCOMPARE(e.pollList(), QStringList({"3", "4", "5", "6", "7"}));
    QCOMPARE(e.statusList().size(), 5);
    e.ClearControllers();
    QVERIFY(e.pollList().isEmpty());
    QCOMPARE(e.IdSlot(6), -1);
    QVERIFY(!e.SerialMode());
}

void TestEngine::queueBroadcast() {
    CommEngine e(fastSettings());
    QCOMPARE(e.QueueCommand(QStringLiteral("000JE")), 0); // nothing registered: nowhere to go
    e.AddController(1);
    QCOMPARE(e.QueueCommand(QStringLiteral("000JE")), 1);
    QVERIFY(e.RegisterController(5, 1, QStringLiteral("127.0.0.1:4005")));
    QVERIFY(e.RegisterController(12, 1, QStringLiteral("127.0.0.1:4012")));
    QCOMPARE(e.QueueCommand(QStringLiteral("000JE")), 3);
    // One queued line each: the worker sends a broadcast to every target in turn.
    QCOMPARE(e.commandQueue(), QStringList({"000JE", "000JE"}));
    QCOMPARE(e.QueueCommand(QStringLiteral("012JA005")), 1);
}

void TestEngine::queueLimits() {
    CommEngine e(fastSettings());
    e.AddController(1);
    QSignalSpy dropped(&e, &CommEngine::commandDropped);
    for (int i = 0; i < 100; ++i)
        e.QueueCommand(QStringLiteral("001CD%1").arg(i % 2));
    e.QueueCommand(QStringLiteral("001JC1000"));
    QCOMPARE(e.commandQueue().size(), 100);
    QCOMPARE(e.commandQueue().last(), QStringLiteral("001JC1000"));
    QTRY_COMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("001CD0"));

    // Rebuilding the poll list drops what was queued, with a trace.
    e.ClearControllers();
    QTRY_COMPARE(dropped.size(), 101);
    // Door and clock commands are never given up for the limit.
    e.AddController(1);
    dropped.clear();
    for (int i = 0; i < 120; ++i)
        e.QueueCommand(i % 2 ? QStringLiteral("001JA005") : QStringLiteral("000AA2020092914%1").arg(i % 60, 4, 10, QLatin1Char('0')));
    QCOMPARE(e.commandQueue().size(), 120);
    deliverPosted(e);
    QCOMPARE(dropped.size(), 0);
}

void TestEngine::clockBroadcastReachesEveryNetworkController() {
    // 200 network controllers: the hourly clock line (queued twice, as the clock does) reaches
    // each of them, none is dropped, and polling goes on afterwards.
    ControllerSim sim;
    CommEngine e(fastSettings());
    QSignalSpy dropped(&e, &CommEngine::commandDropped);
    constexpr int Count = 200;
    for (int id = 1; id <= Count; ++id)
        QVERIFY(e.RegisterController(id, 1, endpoint(sim.addTcpController(id))));
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(Count) >= 1, 30000); // every connection is up
    const QString clock = Cmd::setClockAll(QDateTime::currentDateTime());
    QCOMPARE(e.QueueCommand(clock), Count);
    QCOMPARE(e.QueueCommand(clock), Count);
    const auto reached = [&] {
        for (int id = 1; id <= Count; ++id) {
            int n = 0;
            for (const std::string& r : sim.received(id))
                n += r.rfind(Cmd::address(id).toStdString() + "AA", 0) == 0 ? 1 : 0;
            if (n != 2)
                return false;
        }
        return true;
    };
    const auto allPolls = [&] {
        int n = 0;
        for (int id = 1; id <= Count; ++id)
            n += sim.polls(id);
        return n;
    };
    // The poll cycle goes on while the 400 lines go out.
    QElapsedTimer t;
    t.start();
    int last = allPolls();
    qint64 lastAt = 0, longestGap = 0;
    while (!reached() && t.elapsed() < 60000) {
        QTest::qWait(5);
        if (const int n = allPolls(); n != last) {
            longestGap = std::max(longestGap, t.elapsed() - lastAt);
            last = n;
            lastAt = t.elapsed();
        }
    }
    QVERIFY(reached());
    longestGap = std::max(longestGap, t.elapsed() - lastAt);
    qInfo("400 clock lines out after %lld ms; longest gap between two polls %lld ms",
          static_cast<long long>(t.elapsed()), static_cast<long long>(longestGap));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QCOMPARE(dropped.size(), 0);
    const int before = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) > before, 30000);
    e.CloseComm();
}

void TestEngine::silentControllerHoldsOnlyItsOwnLines() {
    // An emergency group: controller 1, queued first, does not answer. The healthy doors behind
    // it get their commands at once, each in the order queued; the silent one still gets its own
    // lines, reported unanswered.
    ControllerSim sim;
    TestClock clock(1000000, true);
    CommEngine e(fastSettings());
    e.setClock(clock.engineClock());
    QSignalSpy done(&e, &CommEngine::queuedCommandDone);
    constexpr int Count = 6;
    for (int id = 1; id <= Count; ++id)
        QVERIFY(e.RegisterController(id, 1, endpoint(sim.addTcpController(id))));
    sim.setFault(1, ControllerSim::Fault::Silent);
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(Count) >= 2 && e.MissCount(1) >= 1, 10000);
    // From here the engine's clock stands: an exchange with the silent controller would never
    // end, so the healthy lines going out shows that nothing waited for it. A poll of it still
    // awaited ends with this step; its connection then owes that reply and gets no new poll.
    clock.stand();
    clock.step(fastSettings().RxTimeOut + 1);
    const int cycled = sim.polls(Count);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(Count) >= cycled + 2, 10000);
    const int silentPolls = sim.polls(1);
    for (int id = 1; id <= Count; ++id) {
        QCOMPARE(e.QueueCommand(Cmd::emergencyDoor(id, true)), 1);
        QCOMPARE(e.QueueCommand(Cmd::alarmOutput(id, 1)), 1);
    }
    const auto healthyDone = [&] {
        for (int id = 2; id <= Count; ++id)
            if (countOf(sim, id, Cmd::emergencyDoor(id, true).toStdString()) != 1 ||
                countOf(sim, id, Cmd::alarmOutput(id, 1).toStdString()) != 1)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(healthyDone(), 10000);
    QCOMPARE(sim.polls(1), silentPolls);
    for (int id = 2; id <= Count; ++id) {
        const auto got = sim.received(id);
        const auto jb = std::find(got.begin(), got.end(), Cmd::emergencyDoor(id, true).toStdString());
        const auto jf = std::find(got.begin(), got.end(), Cmd::alarmOutput(id, 1).toStdString());
        QVERIFY(jb < jf);
    }
    clock.flow(); // the silent controller's own lines may time out now
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2 * Count, 15000);
    for (const auto& args : done)
        QCOMPARE(args.at(1).toBool(), Cmd::addressOf(args.at(0).toString()) != 1);
    QCOMPARE(countOf(sim, 1, Cmd::emergencyDoor(1, true).toStdString()), 1);
    QCOMPARE(countOf(sim, 1, Cmd::alarmOutput(1, 1).toStdString()), 1);
    e.CloseComm();
}

void TestEngine::failingControllersLineGoesWithinTheBound() {
    // Two silent controllers' lines are queued first; answerable lines then keep the queue full
    // for ever. Each silent line still goes out: it gives way to the lines queued up to the bound
    // after it, not to later ones; and the second goes only a bound after the first, with the
    // answerable lines served in between.
    // Measured on the engine's clock, which stands but for steps: while a silent controller's
    // poll reply is awaited or nothing is, and a reply time-out at once when the exchange of a
    // silent controller's line has begun. The answerable replies come in real time.
    ControllerSim sim;
    const CommSettings settings = fastSettings();
    TestClock clock(1000000);
    CommEngine e(settings);
    const auto silent = [](int id) { return id == 1 || id == 2; };
    // When each silent controller's line exchange began, on the engine's clock.
    QHash<int, uint64_t> exchangeAt;
    e.setClock(passingSilentCommands(e, clock, settings.RxTimeOut, silent, [&](int id, uint64_t at) {
        if (!exchangeAt.contains(id))
            exchangeAt.insert(id, at);
    }));
    e.setWorkerAutoStart(false);
    QSignalSpy done(&e, &CommEngine::queuedCommandDone);
    constexpr int Count = 6;
    for (int id = 1; id <= Count; ++id)
        QVERIFY(e.RegisterController(id, 1, endpoint(sim.addTcpController(id))));
    sim.setFault(1, ControllerSim::Fault::Silent);
    sim.setFault(2, ControllerSim::Fault::Silent);
    e.OpenComm();
    constexpr uint64_t StepMs = 20;
    QVERIFY(stepClockUntil(e, clock, StepMs, silent,
                           [&] { return sim.polls(Count) >= 2 && e.MissCount(1) >= 1 && e.MissCount(2) >= 1; }));
    const uint64_t overdueMs = uint64_t(settings.RxTimeOut) * CommEngine::OverdueTimeOuts;
    const QString silent1 = Cmd::emergencyDoor(1, true), silent2 = Cmd::emergencyDoor(2, true);
    const uint64_t queuedAt = clock.now(); // the clock stands while both are queued
    QCOMPARE(e.QueueCommand(silent1), 1);
    QCOMPARE(e.QueueCommand(silent2), 1);
    QHash<QString, uint64_t> queuedFrom; // each answerable line (all different): when queued
    int next = 0, refused = 0;
    QVERIFY(stepClockUntil(
        e, clock, StepMs, silent,
        [&] {
            // Never fewer than 40 answerable lines waiting: the queue does not run dry of them.
            if (e.commandQueue().size() < 42)
                for (int n = 0; n < 20; ++n, ++next) {
                    const QString line = Cmd::openDoor(3 + next % (Count - 2), 1 + next / (Count - 2));
                    queuedFrom.insert(line, clock.now());
                    refused += e.QueueCommand(line) == 1 ? 0 : 1;
                }
            return (exchangeAt.contains(1) && exchangeAt.contains(2)) || clock.now() - queuedAt > 4 * overdueMs;
        },
        60000));
    QCOMPARE(refused, 0);
    QVERIFY2(exchangeAt.contains(1), "the first silent line never went out");
    QVERIFY2(exchangeAt.contains(2), "the second silent line never went out");
    const uint64_t sent1 = exchangeAt.value(1) - queuedAt, sent2 = exchangeAt.value(2) - queuedAt;
    qInfo("silent lines out after %llu and %llu ms on the engine's clock", static_cast<unsigned long long>(sent1),
          static_cast<unsigned long long>(sent2));
    QVERIFY2(sent1 >= overdueMs, qPrintable(QString::number(sent1)));
    const auto doneAt = [&](const QString& text) {
        for (qsizetype i = 0; i < done.size(); ++i)
            if (done.at(i).at(0).toString() == text)
                return i;
        return qsizetype(-1);
    };
    QVERIFY(stepClockUntil(e, clock, StepMs, silent, [&] { return doneAt(silent2) >= 0; }));
    const qsizetype at1 = doneAt(silent1), at2 = doneAt(silent2);
    QVERIFY(at1 >= 0 && at2 > at1);
    QVERIFY(!done.at(at1).at(1).toBool());
    QVERIFY(!done.at(at2).at(1).toBool());
    // Before the first: only lines queued within the bound after it, some of them.
    for (qsizetype i = 0; i < at1; ++i) {
        const QString text = done.at(i).at(0).toString();
        QVERIFY2(queuedFrom.value(text, ~uint64_t(0)) <= queuedAt + overdueMs, qPrintable(text));
    }
    QVERIFY(at1 > 0);
    // Between the two, the answerable lines went on for a bound.
    qInfo("%lld lines served between them", static_cast<long long>(at2 - at1 - 1));
    QVERIFY2(at2 - at1 > 10, qPrintable(QString::number(at2 - at1)));
    QVERIFY2(sent2 - sent1 >= overdueMs, qPrintable(QString::number(sent2 - sent1)));
    QVERIFY2(sent2 - sent1 < overdueMs + settings.RxTimeOut + CommEngine::PollBetweenLinesMs,
             qPrintable(QString::number(sent2 - sent1)));
    e.CloseComm();
}

void TestEngine::blockingCommandDropsWhatWasQueued() {
    // A blocking command empties the queue and the reply list: a clock line queued before it
    // must never go out afterwards with its old time; a dropped door command is reported.
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.setReply(1, "001AV", "001AVV3.2");
    CommEngine e(fastSettings());
    e.setWorkerAutoStart(false);
    QSignalSpy dropped(&e, &CommEngine::commandDropped);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY((e.PollStep(), sim.polls(1) >= 1 && !e.PollReplyAwaited()));
    const QString clock = QStringLiteral("000AA20200929140000");
    QCOMPARE(e.QueueCommand(clock), 1);
    QCOMPARE(e.QueueCommand(QStringLiteral("001JA005")), 1);
    QVERIFY(e.SendCommand(QStringLiteral("001AV")));
    QCOMPARE(e.LastReply(), QStringLiteral("001AVV3.2"));
    QVERIFY(e.commandQueue().isEmpty());
    QVERIFY(e.replyList().isEmpty());
    QTRY_COMPARE(dropped.size(), 2);
    QCOMPARE(dropped.at(0).at(0).toString(), clock);
    QCOMPARE(dropped.at(1).at(0).toString(), QStringLiteral("001JA005"));
    // The worker goes on polling and sends neither of them.
    const int polls = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT((e.PollStep(), sim.polls(1) >= polls + 3 && !e.PollReplyAwaited()), 20000);
    QCOMPARE(countOf(sim, 1, "001AA20200929140000"), 0);
    QCOMPARE(countOf(sim, 1, "001JA005"), 0);
    e.CloseComm();
}

void TestEngine::blockingCommandPausesForTheWorker() {
    // Before its exchange a blocking command pauses so that the worker sees it coming and rests:
    // the real pause unless a test shortens it.
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.setReply(1, "001AV", "001AVV3.2");
    CommEngine e(fastSettings());
    e.setWorkerAutoStart(false);
    QCOMPARE(e.foregroundPause(), 100);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY((e.PollStep(), sim.polls(1) >= 1 && !e.PollReplyAwaited()));
    QElapsedTimer t;
    t.start();
    QVERIFY(e.SendCommand(QStringLiteral("001AV")));
    QVERIFY2(t.elapsed() >= 100, qPrintable(QString::number(t.elapsed())));
    e.setForegroundPause(0);
    QVERIFY(e.SendCommand(QStringLiteral("001AV")));
    QCOMPARE(e.LastReply(), QStringLiteral("001AVV3.2"));
    e.CloseComm();
}

void TestEngine::clockLineIsBroughtUpToDate() {
    QCOMPARE(Cmd::advanceClock(QStringLiteral("000AA20201231235959"), 0), QStringLiteral("000AA20201231235959"));
    QCOMPARE(Cmd::advanceClock(QStringLiteral("000AA20201231235959"), 400), QStringLiteral("000AA20201231235959"));
    QCOMPARE(Cmd::advanceClock(QStringLiteral("000AA20201231235959"), 1400), QStringLiteral("000AA20210101000000"));
    QCOMPARE(Cmd::advanceClock(QStringLiteral("007AA20201231235959"), 61000), QStringLiteral("007AA20210101000100"));
    QCOMPARE(Cmd::advanceClock(QStringLiteral("007JA005"), 61000), QStringLiteral("007JA005"));
}

void TestEngine::sendCommandRefusedWhileClosed() {
    CommEngine e(fastSettings());
    e.AddController(1);
    QVERIFY(!e.SendCommand(QStringLiteral("001AV")));
    QCOMPARE(e.LastReplyLength(), 0);
}

void TestEngine::tcpPollsEventsAndCommands() {
    ControllerSim sim;
    const int p1 = sim.addTcpController(1);
    const int p2 = sim.addTcpController(2);
    sim.setDoor(1, '1');
    sim.pushEvent(2, Event1);
    sim.pushEvent(2, Event2);
    sim.setReply(1, "001AV", "001AVV3.2");
    sim.setReply(2, "002HA0001", "002HA00001A2B3C212341");

    TfrmRS485 form(fastSettings(), nullptr);
    CommEngine& e = *form.Engine;
    QSignalSpy handovers(&e, &CommEngine::eventHandover);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QVERIFY(e.RegisterController(1, 1, endpoint(p1)));
    QVERIFY(e.RegisterController(2, 1, endpoint(p2)));
    e.OpenComm();
    QVERIFY(e.WorkerAlive() || QTest::qWaitFor([&] { return e.WorkerAlive(); }, 1000));

    const auto queuedHandovers = [&] {
        int n = 0;
        for (const auto& args : handovers)
            n += args.at(3).toBool() ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(queuedHandovers(), 2, 5000);
    QCOMPARE(sim.acks(2), 2);
    QCOMPARE(sim.eventsLeft(2), 0);
    // Oldest first, each acknowledged line kept until the console takes it.
    QCOMPARE(form.GetEvent(), QString::fromStdString("002" + Event1));
    QCOMPARE(form.GetEvent(), QString::fromStdString("002" + Event2));
    QCOMPARE(form.GetEvent(), QString());
    QTRY_VERIFY(sim.polls(1) >= 3);
    QCOMPARE(e.StatusBlockAt(0), QStringLiteral("20200929140500100000"));
    QCOMPARE(e.ControllerAt(1), 2);
    QCOMPARE(changes.size(), 0);

    QVERIFY(form.SendCommand(QStringLiteral("001AV")));
    QCOMPARE(form.LastReply, QStringLiteral("001AVV3.2"));
    QCOMPARE(form.LastReplyLength, 9);
    QVERIFY(form.SendCommand(QStringLiteral("002HA0001")));
    QCOMPARE(Cmd::readCard(form.LastReply)->pin, 1234);
    // A door command queued for the worker goes out.
    QCOMPARE(form.QueueCommand(QStringLiteral("002JA005")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(sim, 2, "002JA005") == 1, 8000);

    // A broadcast reaches every TCP controller as its own copy and is answered.
    QVERIFY(form.SendCommand(QStringLiteral("000JE")));
    QCOMPARE(countOf(sim, 1, "001JE"), 1);
    QCOMPARE(countOf(sim, 2, "002JE"), 1);
    e.CloseComm();
    QVERIFY(!e.WorkerAlive());
}

void TestEngine::lineTrafficOverPseudoTerminal() {
    ControllerSim sim;
    sim.addLineController(1);
    sim.addLineController(2);
    sim.addLineController(3);
    const std::string device = sim.openLine();
    QVERIFY(!device.empty());
    sim.pushEvent(3, Event1);
    sim.setReply(2, "002IG", "002IG00001A2B3C");
    sim.setFault(1, ControllerSim::Fault::ByteByByte);

    CommEngine e(fastSettings(QString::fromStdString(device)));
    QSignalSpy handovers(&e, &CommEngine::eventHandover);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    e.AddController(1);
    e.AddController(2);
    e.AddController(3);
    e.OpenComm();
    QVERIFY(e.SerialPortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(sim.acks(3) == 1, 5000);
    QCOMPARE(e.GetEvent(), QString::fromStdString("003" + Event1));
    QTRY_VERIFY(!handovers.isEmpty());
    QTRY_VERIFY(sim.polls(1) >= 2 && sim.polls(2) >= 2);

    QVERIFY(e.SendCommand(QStringLiteral("002IG")));
    QCOMPARE(Cmd::readLastCard(e.LastReply()).value(), QStringLiteral("00001A2B3C"));

    // "000" is applied by every controller on the line and answered by none.
    QVERIFY(e.SendCommand(QStringLiteral("000JE")));
    QCOMPARE(e.LastReply(), QStringLiteral("00000"));
    QCOMPARE(e.LastReplyLength(), 5);
    for (int id : {1, 2, 3})
        QCOMPARE(countOf(sim, id, "000JE"), 1);
    QCOMPARE(logs.size(), 0);

    // A reply with a bad CRC fails the command with status 3 and an "Error" line.
    sim.setFault(2, ControllerSim::Fault::BadCrc, 1);
    QVERIFY(!e.SendCommand(QStringLiteral("002IG")));
    QCOMPARE(e.LastReplyLength(), 0);
    QCOMPARE(e.LastReply(), QStringLiteral("00000")); // the old text stays
    QTRY_VERIFY(!logs.isEmpty());
    QCOMPARE(logs.last().at(1).toString(), QStringLiteral("Error"));
    e.CloseComm();
}

void TestEngine::offlineAfterTwentyMisses_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("heals");
    QTest::newRow("tcp bad crc") << true << int(ControllerSim::Fault::BadCrc) << true;
    QTest::newRow("tcp short text") << true << int(ControllerSim::Fault::ShortText) << true;
    QTest::newRow("tcp over-long") << true << int(ControllerSim::Fault::OverLong) << true;
    QTest::newRow("tcp unreachable") << true << -1 << false;
    QTest::newRow("line noise") << false << int(ControllerSim::Fault::NoiseBeforeEtx) << true;
    QTest::newRow("line cr before eot") << false << int(ControllerSim::Fault::CrBeforeEot) << true;
    QTest::newRow("line not open") << false << -1 << false;
}

void TestEngine::offlineAfterTwentyMisses() {
    QFETCH(bool, tcp);
    QFETCH(int, fault);
    QFETCH(bool, heals);
    ControllerSim sim;
    CommSettings s = fastSettings();
    int port = 0;
    if (tcp) {
        port = fault < 0 ? freePort() : sim.addTcpController(7);
    } else {
        sim.addLineController(7);
        if (fault >= 0)
            s.Device = QString::fromStdString(sim.openLine());
    }
    sim.addLineController(8);
    if (fault >= 0)
        sim.setFault(7, ControllerSim::Fault(fault));
    CommEngine e(s);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QSignalSpy failures(&e, &CommEngine::timeOutLog);
    if (tcp)
        QVERIFY(e.RegisterController(7, 1, endpoint(port)));
    else
        e.AddController(7);
    e.OpenComm();
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 8000);
    QCOMPARE(countType(changes, 7, 1), 1);
    QTRY_VERIFY_WITH_TIMEOUT(e.MissCount(7) == 21, 1000);
    // More misses: still one record.
    if (fault >= 0) {
        const int failed = int(failures.size());
        QTRY_VERIFY_WITH_TIMEOUT(failures.size() >= failed + 3, 5000);
    } else {
        // No peer and no log line: the diagnostic lists, refreshed after every poll step, show
        // that the worker went on polling (and missing) meanwhile.
        QSignalSpy steps(&e, &CommEngine::listsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(steps.size() >= 4, 5000);
    }
    deliverPosted(e);
    QCOMPARE(changes.size(), 1);
    if (heals) {
        sim.setFault(7, ControllerSim::Fault::None);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 5000);
        QCOMPARE(countType(changes, 7, 2), 1);
        QTRY_COMPARE(e.MissCount(7), 0);
        const int polled = sim.polls(7); // more good replies: still one on-line record
        QTRY_VERIFY(sim.polls(7) >= polled + 3);
        deliverPosted(e);
        QCOMPARE(changes.size(), 2);
    }
    e.CloseComm();
}

void TestEngine::offlineAtExactlyTwentyMisses() {
    // 19 misses write nothing, and a good reply after them writes no on-line record; the 20th
    // miss in a row writes one off-line record, the next good reply one on-line record.
    ControllerSim sim;
    const int port = sim.addTcpController(7);
    CommEngine e(fastSettings());
    e.setWorkerAutoStart(false);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QVERIFY(e.RegisterController(7, 1, endpoint(port)));
    e.OpenComm();
    const auto pollOnce = [&] {
        const int before = sim.polls(7);
        QElapsedTimer t;
        t.start();
        do {
            e.PollStep();
            QCoreApplication::processEvents();
        } while ((sim.polls(7) == before || e.PollReplyAwaited()) && t.elapsed() < 5000);
        QCoreApplication::processEvents();
    };
    pollOnce();
    QCOMPARE(e.MissCount(7), 0);
    sim.setFault(7, ControllerSim::Fault::BadCrc, 19);
    for (int i = 0; i < 19; ++i)
        pollOnce();
    QCOMPARE(e.MissCount(7), 19);
    QCOMPARE(changes.size(), 0);
    pollOnce(); // a good reply after 19 misses: still on line, nothing written
    QCOMPARE(e.MissCount(7), 0);
    QCOMPARE(changes.size(), 0);
    sim.setFault(7, ControllerSim::Fault::BadCrc, 22);
    for (int i = 0; i < 19; ++i)
        pollOnce();
    QCOMPARE(changes.size(), 0);
    pollOnce();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(countType(changes, 7, 1), 1);
    pollOnce();
    pollOnce(); // further misses write nothing more
    QCOMPARE(changes.size(), 1);
    pollOnce(); // the fault is used up: a good reply
    QCOMPARE(changes.size(), 2);
    QCOMPARE(countType(changes, 7, 2), 1);
    QCOMPARE(e.MissCount(7), 0);
    e.CloseComm();
}

void TestEngine::lateReplyNeverBecomesCommandReply() {
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.setReply(1, "001AV", "001AVV3.2");
    CommEngine e(fastSettings());
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY(sim.polls(1) >= 2);
    // From now on every poll is answered after its time-out has run out.
    sim.setFaultFor(1, "IE", ControllerSim::Fault::Late, 880);
    for (int round = 0; round < 3; ++round) {
        const int before = sim.polls(1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) > before, 3000);
        QTest::qWait(round * 60); // each round's command meets the late reply at another point of its way
        QVERIFY(e.SendCommand(QStringLiteral("001AV")));
        QCOMPARE(e.LastReply(), QStringLiteral("001AVV3.2"));
    }
    e.CloseComm();
}

void TestEngine::holdOffAfterForegroundCommand() {
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    std::atomic<uint64_t> clock{1000000};
    CommEngine e(fastSettings());
    e.setClock([&clock] { return clock.load(); });
    e.setWorkerAutoStart(false);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QVERIFY(stepUntil(e, [&] { return e.PollReplyAwaited(); }));
    QTRY_VERIFY(sim.polls(1) == 1);
    QVERIFY(stepUntil(e, [&] { return !e.PollReplyAwaited(); }));

    // A step that sees a foreground request parks; polling rests until about 5 s after it.
    e.setForegroundRequest(true);
    e.PollStep();
    e.setForegroundRequest(false);
    clock += 1000;
    e.PollStep();
    QVERIFY(!e.PollReplyAwaited());
    clock += 4000; // 15,000 ms after the parked mark: still resting
    e.PollStep();
    QVERIFY(!e.PollReplyAwaited());
    clock += 1;
    e.PollStep();
    QVERIFY(e.PollReplyAwaited());
    QTRY_COMPARE(sim.polls(1), 2);

    // A paused engine still collects an awaited reply, then sends nothing.
    e.PausePolling();
    QVERIFY(stepUntil(e, [&] { return !e.PollReplyAwaited(); }));
    e.PollStep();
    e.PollStep();
    QVERIFY(!e.PollReplyAwaited());
    QCOMPARE(sim.polls(1), 2);
    e.CloseComm();
}

void TestEngine::reconnectRuleAndProbe() {
    QTemporaryDir dir;
    QFile probe(dir.filePath(QStringLiteral("iptest")));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.close();
    const int port = freePort();
    std::atomic<uint64_t> clock{5000000};
    int probes = 0;
    CommEngine e(fastSettings());
    e.setClock([&clock] { return clock.load(); });
    e.setProgramFolder(dir.path());
    e.setProbeLauncher([&probes](const QString&) { return ++probes, true; });
    e.setWorkerAutoStart(false);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    const QString tryconnect = dir.filePath(QStringLiteral("tryconnect.ini"));
    const auto errors = [&] {
        QCoreApplication::processEvents();
        int n = 0;
        for (const auto& args : logs)
            n += args.at(1).toString() == QLatin1String("Error") ? 1 : 0;
        return n;
    };

    e.PollStep();
    QCOMPARE(errors(), 0); // not connected: a miss, no log line
    clock += 31000;       // off line for 31 s, reconnected 31 s ago: reopened at once
    e.PollStep();
    QTRY_COMPARE(errors(), 1);
    QVERIFY(!QFile::exists(tryconnect));
    QCOMPARE(probes, 0);

    clock += 31000; // last reconnect 62 s ago: handed to the probe
    e.PollStep();
    QTRY_COMPARE(errors(), 2);
    QCOMPARE(probes, 1);
    IniFile::clearCache();
    QCOMPARE(IniFile(tryconnect).readString(QStringLiteral("connect"), QStringLiteral("127.0.0.1")),
             QStringLiteral("%1,0001").arg(port));

    clock += 31000; // the probe is started at most once a minute per slot
    e.PollStep();
    QTRY_COMPARE(errors(), 3);
    QCOMPARE(probes, 1);
    clock += 31000;
    e.PollStep();
    QTRY_COMPARE(errors(), 4);
    QCOMPARE(probes, 2);

    // The probe's marker file: the slot is reopened at once and the marker deleted.
    const QString marker = dir.filePath(QStringLiteral("TCPIP0001.txt"));
    QFile m(marker);
    QVERIFY(m.open(QIODevice::WriteOnly));
    m.close();
    clock += 31000;
    e.PollStep();
    QTRY_COMPARE(errors(), 5);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(probes, 2);
    QCOMPARE(e.MissCount(1), 6);
    e.CloseComm();
}

void TestEngine::tcpRepliesThatStillCount_data() {
    QTest::addColumn<int>("fault");
    QTest::newRow("byte by byte") << int(ControllerSim::Fault::ByteByByte);
    QTest::newRow("noise before etx") << int(ControllerSim::Fault::NoiseBeforeEtx);
    QTest::newRow("late within the time-out") << int(ControllerSim::Fault::Late);
}

void TestEngine::tcpRepliesThatStillCount() {
    QFETCH(int, fault);
    ControllerSim sim;
    const int port = sim.addTcpController(3);
    sim.setFault(3, ControllerSim::Fault(fault), -1, 300);
    sim.pushEvent(3, Event1);
    sim.setReply(3, "003CH", "003CH2");
    CommEngine e(fastSettings());
    QSignalSpy handovers(&e, &CommEngine::eventHandover);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    QVERIFY(e.RegisterController(3, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(handovers.size() >= 2, 5000);
    QCOMPARE(handovers.at(0).at(3).toBool(), true);
    QCOMPARE(e.GetEvent(), QString::fromStdString("003" + Event1));
    QVERIFY(e.SendCommand(QStringLiteral("003CH")));
    QCOMPARE(Cmd::readCode6(e.LastReply()).value(), 2);
    QCOMPARE(e.MissCount(3), 0);
    QCOMPARE(logs.size(), 0);
    e.CloseComm();
}

void TestEngine::silentControllerDoesNotStopTheOthers() {
    // The engine's clock stands but for steps while nothing or the silent controller's poll reply
    // is awaited; inside the blocking command it moves TickMs at every reading, so that each of
    // the command's waits ends by its own limit on the engine's clock, however slow the machine.
    ControllerSim sim;
    const int p1 = sim.addTcpController(1);
    const int p2 = sim.addTcpController(2);
    sim.setFault(1, ControllerSim::Fault::Silent);
    TestClock clock(1000000);
    CommEngine e(fastSettings());
    constexpr uint64_t TickMs = 10;
    bool ticking = false;
    e.setClock([&] {
        if (ticking)
            clock.step(TickMs);
        return clock.now();
    });
    e.setWorkerAutoStart(false);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    QVERIFY(e.RegisterController(1, 1, endpoint(p1)));
    QVERIFY(e.RegisterController(2, 1, endpoint(p2)));
    e.OpenComm();
    const auto silent = [](int id) { return id == 1; };
    QVERIFY(stepClockUntil(e, clock, 20, silent, [&] { return sim.polls(2) >= 3 && sim.polls(1) >= 3; }));
    QVERIFY(stepClockUntil(e, clock, 20, silent, [&] { return !logs.isEmpty(); }));
    QCOMPARE(logs.at(0).at(0).toInt(), 1);
    QCOMPARE(logs.at(0).at(1).toString(), QStringLiteral("Timeout"));
    QCOMPARE(e.MissCount(2), 0);

    // A blocking command to the silent controller holds the GUI thread only for its limits: at
    // worst the silent controller's poll reply is awaited and its connection owes replies.
    QVERIFY(stepClockUntil(e, clock, 20, silent, [&] { return e.AwaitedPollController() == 1; }));
    const uint64_t from = clock.now();
    ticking = true;
    QVERIFY(!e.SendCommand(QStringLiteral("001CH")));
    ticking = false;
    const uint64_t took = clock.now() - from;
    qInfo("the blocking command took %llu ms on the engine's clock", static_cast<unsigned long long>(took));
    QVERIFY2(took < CommEngine::PollReplyWaitMs + fastSettings().RxTimeOut + 500, qPrintable(QString::number(took)));
    e.CloseComm();
}

void TestEngine::oneLostReplyFailsOnlyItsCommand_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("tcp, reply lost") << true << int(ControllerSim::Fault::Silent) << 0;
    QTest::newRow("tcp, reply after the time-out") << true << int(ControllerSim::Fault::Late) << 1500;
    QTest::newRow("line, reply lost") << false << int(ControllerSim::Fault::Silent) << 0;
}

void TestEngine::oneLostReplyFailsOnlyItsCommand() {
    // One blocking command goes unanswered in time; the controller answers again at once. The
    // same and another command right after it are sent and answered, each with its own reply:
    // one miss makes no silent controller, and a late reply never answers a later query.
    QFETCH(bool, tcp);
    QFETCH(int, fault);
    QFETCH(int, lateMs);
    ControllerSim sim;
    std::unique_ptr<CommEngine> engine;
    if (tcp) {
        const int port = sim.addTcpController(1);
        engine = std::make_unique<CommEngine>(fastSettings());
        QVERIFY(engine->RegisterController(1, 1, endpoint(port)));
    } else {
        sim.addLineController(1);
        engine = std::make_unique<CommEngine>(fastSettings(QString::fromStdString(sim.openLine())));
        engine->AddController(1);
    }
    CommEngine& e = *engine;
    sim.setReply(1, "001AV", "001AVV3.2");
    sim.setSetting(1, "GA04", "0404");
    sim.setSetting(1, "GA05", "1225");
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= 2, 5000);
    QVERIFY(e.SendCommand(QStringLiteral("001AV")));

    sim.setFaultFor(1, "GA04", ControllerSim::Fault(fault), lateMs, 1);
    QVERIFY(!e.SendCommand(QStringLiteral("001GA04")));
    QCOMPARE(e.LastReplyLength(), 0);
    QTRY_COMPARE(logs.size(), 1);
    QCOMPARE(logs.at(0).at(1).toString(), QStringLiteral("Timeout"));

    QVERIFY(e.SendCommand(QStringLiteral("001GA04")));
    QCOMPARE(e.LastReply(), QStringLiteral("001GA0404"));
    QCOMPARE(countOf(sim, 1, "001GA04"), 2);
    QVERIFY(e.SendCommand(QStringLiteral("001GA05")));
    QCOMPARE(e.LastReply(), QStringLiteral("001GA1225"));
    QVERIFY(e.SendCommand(QStringLiteral("001AV")));
    QCOMPARE(e.LastReply(), QStringLiteral("001AVV3.2"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(e.MissCount(1), 0);

    // The same for lines queued for the worker: the one after the unanswered one is answered.
    QSignalSpy done(&e, &CommEngine::queuedCommandDone);
    sim.setFaultFor(1, "JA005", ControllerSim::Fault(fault), lateMs, 1);
    QCOMPARE(e.QueueCommand(QStringLiteral("001JA005")), 1);
    QCOMPARE(e.QueueCommand(QStringLiteral("001JA006")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 15000);
    QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("001JA005"));
    QCOMPARE(done.at(0).at(1).toBool(), false);
    QCOMPARE(done.at(1).at(0).toString(), QStringLiteral("001JA006"));
    QCOMPARE(done.at(1).at(1).toBool(), true);
    QCOMPARE(countOf(sim, 1, "001JA006"), 1);
    e.CloseComm();
}

void TestEngine::slotResetAfterSixtyFiveErrors() {
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.setFault(1, ControllerSim::Fault::BadCrc);
    std::atomic<uint64_t> clock{1000000};
    CommEngine e(fastSettings());
    e.setClock([&clock] { return clock.load(); });
    e.setWorkerAutoStart(false);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    // The reply keeps arriving (no silence), but every one fails its CRC.
    QVERIFY(stepUntil(e, [&] { return e.SlotErrors(1) >= 65; }));
    QCOMPARE(e.SlotErrors(1), 65);
    QCOMPARE(sim.polls(1), 65);
    QCOMPARE(sim.connections(1), 1);
    QVERIFY(stepUntil(e, [&] { return sim.connections(1) >= 2; }));
    QCOMPARE(sim.connections(1), 2); // reset and reopened at once (reconnected within 60 s)
    QVERIFY(e.SlotErrors(1) < 65);
    e.CloseComm();
}

void TestEngine::fullEventListIsNotAcknowledged() {
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    for (int i = 0; i < CommEngine::EventListLimit + 3; ++i)
        sim.pushEvent(1, "2020092914" + std::to_string(1000 + i) + "000130");
    CommEngine e(fastSettings());
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_COMPARE_WITH_TIMEOUT(e.eventList().size(), CommEngine::EventListLimit, 20000);
    QTRY_VERIFY(sim.polls(1) > CommEngine::EventListLimit + 2);
    // The console has not taken any: the rest stays on the controller, nothing is thrown away.
    QCOMPARE(sim.acks(1), CommEngine::EventListLimit);
    QCOMPARE(sim.eventsLeft(1), 3);
    QCOMPARE(e.GetEvent(), QStringLiteral("00120200929141000000130"));
    QTRY_COMPARE(sim.eventsLeft(1), 2);
    QCOMPARE(e.eventList().size(), CommEngine::EventListLimit);
    QCOMPARE(e.eventList().last(), QStringLiteral("00120200929141100000130"));
    e.CloseComm();
}

void TestEngine::silentSerialControllerIsSpared() {
    ControllerSim sim;
    sim.addLineController(1);
    sim.setFault(1, ControllerSim::Fault::Silent);
    TestClock clock(1000000, true); // the first exchange waits its whole reply time-out
    CommEngine e(fastSettings(QString::fromStdString(sim.openLine())));
    e.setClock(clock.engineClock());
    e.setWorkerAutoStart(false);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    e.AddController(1);
    e.OpenComm();
    const qint64 timeOut = fastSettings().RxTimeOut;
    uint64_t from = clock.now();
    QVERIFY(!e.SendFrame(QStringLiteral("001CH"))); // a full time-out: not silent for a minute yet
    QVERIFY(clock.now() - from >= uint64_t(timeOut));
    QTRY_COMPARE(logs.size(), 1);
    clock.step(60000);
    from = clock.now();
    QVERIFY(!e.SendFrame(QStringLiteral("001CH"))); // last try 60 s ago: one short look
    QVERIFY(!e.SendFrame(QStringLiteral("001CH"))); // within 5 s of it: fails at once
    clock.step(5001);
    QVERIFY(!e.SendFrame(QStringLiteral("001CH")));
    // None of them waited for a reply time-out on the engine's clock (besides the step).
    QVERIFY2(clock.now() - from < 5001 + uint64_t(timeOut), qPrintable(QString::number(clock.now() - from)));
    deliverPosted(e);
    QCOMPARE(logs.size(), 1); // the spared exchanges write no log line
    QCOMPARE(e.CommStatus(), 2);
    sim.setFault(1, ControllerSim::Fault::None);
    bool answered = false; // one short look may be too short for the whole reply
    for (int i = 0; i < 10 && !answered; ++i) {
        clock.step(5001);
        answered = e.SendFrame(QStringLiteral("001CH"));
    }
    QVERIFY(answered);
    QVERIFY(e.SendFrame(QStringLiteral("001CH"))); // an answer ends the silence
    e.CloseComm();
}

void TestEngine::eventOfAReplacedRowIsNotAcknowledged() {
    ControllerSim sim;
    sim.addLineController(1);
    sim.addLineController(5);
    sim.pushEvent(1, Event1);
    sim.setFault(1, ControllerSim::Fault::Late, -1, 100);
    CommEngine e(fastSettings(QString::fromStdString(sim.openLine())));
    e.setWorkerAutoStart(false);
    QSignalSpy handovers(&e, &CommEngine::eventHandover);
    e.AddController(1);
    e.OpenComm();
    e.PollStep();
    QVERIFY(e.PollReplyAwaited());
    // The poll list is rebuilt while the reply is on its way: row 0 is now another controller.
    e.ClearControllers();
    e.AddController(5);
    QVERIFY(stepUntil(e, [&] { return !e.PollReplyAwaited(); }));
    QCOMPARE(sim.polls(1), 1);
    // An acknowledgement would have gone out on the line before the next poll.
    e.PollStep();
    QTRY_COMPARE(sim.polls(5), 1);
    QCOMPARE(sim.acks(1), 0);
    QCOMPARE(sim.eventsLeft(1), 1); // still on the controller, to be offered again
    QVERIFY(e.eventList().isEmpty());
    QCOMPARE(handovers.size(), 0);
    QCOMPARE(e.MissCount(1), 0);
    e.CloseComm();
}

void TestEngine::workerLifecycle() {
    CommEngine e(fastSettings());
    e.AddController(1);
    e.OpenComm();
    e.OpenComm(); // resumes; never a second worker
    QTRY_VERIFY(e.WorkerAlive());
    e.PausePolling();
    QVERIFY(e.PollingPaused());
    e.OpenComm();
    QVERIFY(!e.PollingPaused());
    e.CloseComm();
    QVERIFY(!e.WorkerAlive());
    QVERIFY(!e.CommOpened());
    e.OpenComm();
    QTRY_VERIFY(e.WorkerAlive());
    e.CloseComm();
    QVERIFY(!e.WorkerAlive());
}

// The poll step reports each controller's status block with its poll index (what the controller
// monitor draws), and writes nothing into the engine window's own grid.
void TestEngine::statusReportOfThePollStep() {
    ControllerSim sim;
    const int port = sim.addTcpController(4);
    sim.setDoor(4, '1');
    TfrmRS485 form(fastSettings(), nullptr);
    QVERIFY(form.RegisterController(4, 1, endpoint(port)));
    QSignalSpy statuses(form.Engine, &CommEngine::statusReceived);
    form.OpenComm();
    QTRY_VERIFY(statuses.size() >= 2);
    QCOMPARE(statuses.first().at(0).toInt(), 0);
    QVERIFY2(statuses.first().at(1).toString().startsWith(QLatin1String("202009291405001")),
             qPrintable(statuses.first().at(1).toString()));
    auto* own = form.findChild<QTableWidget*>(QStringLiteral("grdUnit1"));
    QVERIFY(own);
    QVERIFY(own->item(1, 2) == nullptr);
    form.CloseComm();
}

void TestEngine::diagnosticWindow() {
    MainLanguageFile = TestProgramDir() + QStringLiteral("/Language/MainENG.TXT");
    TfrmRS485 form(fastSettings(), nullptr);
    form.AddController(7);
    form.AddController(8);
    form.QueueCommand(QStringLiteral("007JA005"));
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("RS485"));
    auto* polls = form.findChild<QListWidget*>(QStringLiteral("lstController1"));
    auto* queue = form.findChild<QListWidget*>(QStringLiteral("lstCmd"));
    QVERIFY(polls && queue);
    QTRY_COMPARE(polls->count(), 2);
    QCOMPARE(polls->item(1)->text(), QStringLiteral("8"));
    QCOMPARE(queue->count(), 1);
    form.findChild<QPushButton*>(QStringLiteral("pnCtrl"))->click();
    QVERIFY(!form.isVisible());
}

// The forms' link reaches the controllers through the window while it exists; once the window is
// gone (or when there was none) it is no engine: every command fails as with communication closed.
void TestEngine::linkFollowsTheEngineWindow() {
    ControllerSim sim;
    const int port = sim.addTcpController(4);
    sim.setReply(4, "004AV", "004AVV3.2");
    auto form = std::make_unique<TfrmRS485>(fastSettings(), nullptr);
    QVERIFY(form->RegisterController(4, 1, endpoint(port)));
    RS485Link link(form.get());
    QVERIFY(link.Present());
    link.OpenComm();
    QTRY_VERIFY(form->Engine->WorkerAlive());
    link.PausePolling();
    QVERIFY(form->Engine->PollingPaused());
    QVERIFY(link.SendCommand(QStringLiteral("004AV")));
    QCOMPARE(link.LastReply(), QStringLiteral("004AVV3.2"));
    QCOMPARE(link.LastReplyLength(), 9);
    link.OpenComm();
    QVERIFY(!form->Engine->PollingPaused());
    QCOMPARE(link.QueueCommand(QStringLiteral("004JA005")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(sim, 4, "004JA005") == 1, 8000);
    QCOMPARE(link.SerialDevice(), QString()); // network only: no serial line to keep the reader off

    form.reset();
    for (EngineLink* none : {static_cast<EngineLink*>(&link), &NoEngine()}) {
        none->PausePolling();
        none->OpenComm();
        QVERIFY(!none->SendCommand(QStringLiteral("004AV")));
        QCOMPARE(none->LastReply(), QString());
        QCOMPARE(none->LastReplyLength(), 0);
        QCOMPARE(none->QueueCommand(QStringLiteral("004JA005")), 0);
        QCOMPARE(none->SerialDevice(), QString());
    }
    QVERIFY(!link.Present());
    QCOMPARE(&EngineOrNone(nullptr), &NoEngine());
}

namespace {

std::string eventRecord(int n) {
    // yyyymmddhhnnss, card, code: a distinct line per n
    char b[32];
    std::snprintf(b, sizeof b, "20260309%02d%02d%02d%04d01", 8 + n / 3600, n / 60 % 60, n % 60, n % 10000);
    return b;
}

QStringList takeEvents(CommEngine& e) {
    QStringList lines;
    for (QString l = e.GetEvent(); !l.isEmpty(); l = e.GetEvent())
        lines << l;
    return lines;
}

} // namespace

void TestEngine::lateRepliesNeitherLoseNorRepeatEvents() {
    // The first two replies come 2 s late, beyond the reply time-out: the late answer to one poll
    // must not be taken for the answer to the next, nor its event acknowledged a second time.
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    for (int n = 1; n <= 3; ++n)
        sim.pushEvent(1, eventRecord(n));
    sim.setFault(1, ControllerSim::Fault::Late, 2, 2000);
    CommEngine e(fastSettings());
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QStringList kept;
    QVERIFY(QTest::qWaitFor([&] {
        kept << takeEvents(e);
        return sim.eventsLeft(1) == 0 && kept.size() >= 3;
    }, 20000));
    // A stale reply still on its way is read before the replies to later polls.
    const int polled = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= polled + 2, 10000);
    kept << takeEvents(e);
    e.CloseComm();
    QStringList expected;
    for (int n = 1; n <= 3; ++n)
        expected << QString::fromStdString("001" + eventRecord(n));
    QCOMPARE(kept, expected);
    const auto acked = sim.acknowledged(1);
    QCOMPARE(int(acked.size()), 3);
}

void TestEngine::lostAcknowledgementIsNotKeptTwice() {
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    for (int n = 1; n <= 8; ++n)
        sim.pushEvent(1, eventRecord(n));
    ControllerSim::RandomFaults f;
    f.seed = 7;
    f.lostAck = 0.3; // acknowledgements that never reach the controller
    sim.setRandomFaults(1, f);
    CommEngine e(fastSettings());
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QStringList kept;
    QVERIFY(QTest::qWaitFor([&] {
        kept << takeEvents(e);
        return sim.eventsLeft(1) == 0;
    }, 60000));
    const int polled = sim.polls(1); // the last hand-over is in before later polls are answered
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= polled + 2, 10000);
    e.CloseComm();
    kept << takeEvents(e);
    QStringList expected;
    for (int n = 1; n <= 8; ++n)
        expected << QString::fromStdString("001" + eventRecord(n));
    QCOMPARE(kept, expected);
    // The re-offers happened and were acknowledged again.
    QVERIFY2(countOf(sim, 1, "001IB") > 8, qPrintable(QString::number(countOf(sim, 1, "001IB"))));
}

// A controller whose acknowledgement was lost offers the event again, also to the next run
// (after a kill, a stop, a crash); or the station was killed after keeping the event and before
// acknowledging it. Either way the next run knows the event from the event file: it acknowledges
// it again and does not keep it a second time.
void TestEngine::eventOfferedAgainAfterARestartIsKeptOnce_data() {
    QTest::addColumn<bool>("stored"); // the first run's console took the event and stored it
    QTest::newRow("acknowledgement lost, event stored") << true;
    QTest::newRow("killed before the acknowledgement") << false;
}

void TestEngine::eventOfferedAgainAfterARestartIsKeptOnce() {
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ORVALE.events"));
    const QString line = QString::fromStdString("001" + Event1);
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.pushEvent(1, Event1);
    sim.setFaultFor(1, "IB", ControllerSim::Fault::Deaf); // every acknowledgement is lost
    const auto noJournal = qScopeGuard([] { SetActiveEventJournal(nullptr); });
    QString error;
    {
        EventJournal journal;
        QVERIFY2(journal.open(path, &error), qPrintable(error));
        SetActiveEventJournal(&journal);
        CommEngine e(fastSettings());
        QVERIFY(e.RegisterController(1, 1, endpoint(port)));
        e.OpenComm();
        QTRY_VERIFY_WITH_TIMEOUT(countOf(sim, 1, "001IB") >= 2, 10000); // offered again, acknowledged again
        e.CloseComm();
        QCOMPARE(e.eventList(), QStringList{line}); // kept once in this run
        if (stored)
            journal.done(journal.take(e.GetEvent()));
        SetActiveEventJournal(nullptr);
        // Its close adds nothing to the file: a kill leaves the same.
    }
    sim.setFault(1, ControllerSim::Fault::None);
    EventJournal journal;
    QVERIFY2(journal.open(path, &error), qPrintable(error));
    QCOMPARE(journal.leftOver().size(), stored ? 0 : 1); // the console stores that one at its start
    SetActiveEventJournal(&journal);
    CommEngine e(fastSettings());
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_COMPARE_WITH_TIMEOUT(sim.eventsLeft(1), 0, 10000);
    const int polled = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= polled + 2, 10000);
    e.CloseComm();
    QCOMPARE(e.eventList(), QStringList());
    QCOMPARE(journal.openCount(), stored ? 0 : 1);
    QCOMPARE(sim.acknowledged(1), std::vector<std::string>{Event1});
}

// An event the event file cannot take (a full disk) is not acknowledged: the controller keeps it
// and offers it again, the engine tells it once, and once there is room each is kept once, in
// order. Once with a write that fails, once on a real file system that is full.
void TestEngine::eventThatCannotBeKeptStaysOnTheController_data() {
    QTest::addColumn<bool>("realDisk");
    QTest::newRow("write fails") << false;
    QTest::newRow("full tmpfs") << true;
}

void TestEngine::eventThatCannotBeKeptStaysOnTheController() {
    QFETCH(bool, realDisk);
    QTemporaryDir dir;
    std::unique_ptr<SmallTmpfs> fs;
    QString path = dir.filePath(QStringLiteral("ORVALE.events"));
    if (realDisk) {
        fs = std::make_unique<SmallTmpfs>(64);
        if (!fs->mounted())
            QSKIP(qPrintable(fs->reason()));
        path = fs->filePath(QStringLiteral("ORVALE.events"));
    }
    EventJournal journal;
    QString error;
    QVERIFY2(journal.open(path, &error), qPrintable(error));
    const auto noJournal = qScopeGuard([] { SetActiveEventJournal(nullptr); });
    SetActiveEventJournal(&journal);
    std::atomic<int> fault{0};
    if (!realDisk)
        journal.setWriteFault([&fault] { return fault.load(); });
    const auto full = [&](bool on) {
        fault = on ? ENOSPC : 0;
        return !realDisk || (on ? fs->fill() : fs->empty());
    };
    QVERIFY(full(true));
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    QStringList expected;
    for (int n = 1; n <= 3; ++n) {
        sim.pushEvent(1, eventRecord(n));
        expected << QString::fromStdString("001" + eventRecord(n));
    }
    CommEngine e(fastSettings());
    QSignalSpy told(&e, &CommEngine::eventFileFailing);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= 5, 10000);
    QCOMPARE(sim.acks(1), 0);
    QCOMPARE(sim.eventsLeft(1), 3);
    QVERIFY(e.eventList().isEmpty());
    QVERIFY(e.EventFileFailing());
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(told[0][0].toBool(), true);
    QVERIFY(!told[0][1].toString().isEmpty());

    QVERIFY(full(false));
    QTRY_COMPARE_WITH_TIMEOUT(sim.eventsLeft(1), 0, 10000);
    const int polled = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= polled + 2, 10000);
    e.CloseComm();
    QCOMPARE(e.eventList(), expected);
    QCOMPARE(sim.acks(1), 3);
    QVERIFY(!e.EventFileFailing());
    QTRY_COMPARE(told.size(), 2);
    QCOMPARE(told[1][0].toBool(), false);
    QCOMPARE(journal.openCount(), 3);
}

// The event file taken away under the running engine (a folder put at its name): the events
// that come meanwhile are not acknowledged and stay on the controller, and that is told when it
// begins, also when the file is taken away again right after the window put it back (before any
// event was kept in between). Once the file is back each event is kept once, in order.
void TestEngine::eventFileTakenAwayLeavesEventsOnTheController() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ORVALE.events"));
    EventJournal journal;
    QString error;
    QVERIFY2(journal.open(path, &error), qPrintable(error));
    const auto noJournal = qScopeGuard([] { SetActiveEventJournal(nullptr); });
    SetActiveEventJournal(&journal);
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    CommEngine e(fastSettings());
    QSignalSpy told(&e, &CommEngine::eventFileFailing);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    const auto takeAway = [&] { return QFile::remove(path) && QDir().mkdir(path); };
    const auto pollsGoOn = [&](int n) {
        const int polled = sim.polls(1);
        return QTest::qWaitFor([&] { return sim.polls(1) >= polled + n; }, 10000);
    };
    const auto toldFailing = [&](int count) {
        return QTest::qWaitFor([&] { return told.size() == count; }, 5000) && told.last()[0].toBool() &&
               told.last()[1].toString().startsWith(path);
    };

    QVERIFY(takeAway());
    sim.pushEvent(1, eventRecord(1));
    QVERIFY(pollsGoOn(5));
    QCOMPARE(sim.eventsLeft(1), 1);
    QCOMPARE(sim.acks(1), 0);
    QVERIFY(toldFailing(1));
    // Put back by the window while no event comes, and taken away again at once.
    sim.setFault(1, ControllerSim::Fault::Silent);
    QVERIFY(pollsGoOn(2));
    QVERIFY(QDir().rmdir(path));
    QVERIFY2(journal.reopen(&error), qPrintable(error));
    QVERIFY(takeAway());
    sim.setFault(1, ControllerSim::Fault::None);
    QVERIFY(pollsGoOn(5));
    QCOMPARE(sim.eventsLeft(1), 1);
    QCOMPARE(sim.acks(1), 0);
    QVERIFY(toldFailing(2));

    QVERIFY(QDir().rmdir(path));
    QVERIFY2(journal.reopen(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(sim.eventsLeft(1), 0, 10000);
    QTRY_COMPARE(told.size(), 3);
    QCOMPARE(told.last()[0].toBool(), false);
    sim.pushEvent(1, eventRecord(2));
    QTRY_COMPARE_WITH_TIMEOUT(sim.eventsLeft(1), 0, 10000);
    QVERIFY(pollsGoOn(2));
    e.CloseComm();
    const QStringList expected = {QString::fromStdString("001" + eventRecord(1)),
                                  QString::fromStdString("001" + eventRecord(2))};
    QCOMPARE(e.eventList(), expected);
    QCOMPARE(sim.acks(1), 2);
    journal.close();
    EventJournal next;
    QVERIFY2(next.open(path, &error), qPrintable(error));
    QStringList kept;
    for (const EventJournal::Entry& entry : next.leftOver())
        kept << entry.line;
    QCOMPARE(kept, expected);
}

void TestEngine::silentNetworkControllerIsSpared() {
    // A controller that takes its connection but never answers: once silent for a minute it gets
    // one poll every 5 s, and the healthy controllers beside it are polled meanwhile.
    ControllerSim sim;
    TestClock clock(1000000); // stands between the steps: the healthy replies need no time
    CommEngine e(fastSettings());
    e.setClock(clock.engineClock());
    for (int id = 1; id <= 4; ++id)
        QVERIFY(e.RegisterController(id, 1, endpoint(sim.addTcpController(id))));
    sim.setFault(4, ControllerSim::Fault::Silent);
    clock.step(61000); // silent for a minute from the start
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(4) == 1, 5000); // the one granted look
    // The look's reply time counts from when the engine has sent it, a moment after the frame arrived.
    QTRY_VERIFY(e.PollReplyAwaited());
    clock.step(fastSettings().RxTimeOut + 1); // its reply time-out
    const int healthyBefore = sim.polls(1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= healthyBefore + 40 && sim.polls(3) >= healthyBefore + 40, 30000);
    QCOMPARE(int(sim.received(4).size()), 1); // within 5 s of the look, nothing more
    QCOMPARE(e.MissCount(1), 0);
    clock.step(5001 - fastSettings().RxTimeOut - 1);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(4) == 2, 5000);
    QTRY_VERIFY(e.PollReplyAwaited());
    clock.step(fastSettings().RxTimeOut + 1); // its time-out
    const int atSecond = sim.polls(2);
    QTRY_VERIFY_WITH_TIMEOUT(sim.polls(2) >= atSecond + 10, 10000);
    QCOMPARE(sim.polls(4), 2);
    QCOMPARE(e.MissCount(1), 0);
    e.CloseComm();
}

void TestEngine::endpoints_data() {
    QTest::addColumn<QString>("convalue");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("ip and port") << "192.168.1.20:5001" << true << "192.168.1.20" << 5001;
    QTest::newRow("blanks around") << " 10.0.0.7 : 4001 " << true << "10.0.0.7" << 4001;
    QTest::newRow("port not a number") << "10.0.0.7:abc" << true << "10.0.0.7" << 5001;
    QTest::newRow("empty port") << "10.0.0.7:" << true << "10.0.0.7" << 5001;
    QTest::newRow("no colon") << "10.0.0.7" << true << "10.0.0.7" << 5001;
    QTest::newRow("split at the first colon") << "10.0.0.7:4001:9" << true << "10.0.0.7" << 5001;
    QTest::newRow("port 1") << "10.0.0.7:1" << true << "10.0.0.7" << 1;
    QTest::newRow("port 65535") << "10.0.0.7:65535" << true << "10.0.0.7" << 65535;
    QTest::newRow("port 0") << "10.0.0.7:0" << false << "" << 0;
    QTest::newRow("port 65536") << "10.0.0.7:65536" << false << "" << 0;
    QTest::newRow("host name") << "door.example:5001" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("address out of range") << "10.0.0.300:5001" << false << "" << 0;
}

void TestEngine::endpoints() {
    QFETCH(QString, convalue);
    QFETCH(bool, usable);
    QFETCH(QString, address);
    QFETCH(int, port);
    QString a;
    uint16_t p = 0;
    QCOMPARE(CommEngine::ParseEndpoint(convalue, &a, &p), usable);
    if (usable) {
        QCOMPARE(a, address);
        QCOMPARE(int(p), port);
    }
}

void TestEngine::unusableEndpointIsReportedOnce() {
    CommEngine e(fastSettings());
    QSignalSpy texts(&e, &CommEngine::statusText);
    QVERIFY(!e.RegisterController(3, 1, QStringLiteral("door.example:5001")));
    QCOMPARE(e.IdSlot(3), -1);
    QVERIFY(e.SerialMode());
    QTRY_COMPARE(texts.size(), 1);
    QVERIFY(texts.at(0).at(0).toString().contains(QStringLiteral("003 (door.example:5001)")));
    e.ClearControllers(); // loaded again at the next return to run mode: not told again
    QVERIFY(!e.RegisterController(3, 1, QStringLiteral("door.example:5001")));
    QVERIFY(e.RegisterController(4, 1, QStringLiteral("127.0.0.1:abc")));
    deliverPosted(e);
    QCOMPARE(texts.size(), 1);
}

void TestEngine::controllerPastTheLastSlotIsToldSlotsAreFull() {
    // The 257th network controller has a good endpoint: what it lacks is a free slot.
    CommonLanguageFile = TestProgramDir() + QStringLiteral("/Language/CommonENG.TXT");
    CommEngine e(fastSettings());
    QSignalSpy texts(&e, &CommEngine::statusText);
    for (int id = 1; id <= CommEngine::SlotCount; ++id)
        QVERIFY(e.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(20000 + id)));
    QCOMPARE(e.IdSlot(CommEngine::SlotCount), CommEngine::SlotCount);
    QVERIFY(!e.RegisterController(300, 1, QStringLiteral("127.0.0.1:4300")));
    QCOMPARE(e.IdSlot(300), -1);
    QTRY_COMPARE(texts.size(), 1);
    const QString text = texts.at(0).at(0).toString();
    CommonLanguageFile.clear();
    QVERIFY2(text.startsWith(GetMessageText(QStringLiteral("TcpSlotsFull"),
                                            TestProgramDir() + "/Language/CommonENG.TXT")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("256")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("cannot be used")), qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("300 (127.0.0.1:4300)")));
}

void TestEngine::silentNetworkControllerOffLineWithinThirtySeconds() {
    // The connection is up, the controller never answers. Its connection owes the reply of each
    // poll that timed out and gets no new one until it has settled; the polls it is spared still
    // count, so it goes off line after its 20 failed polls as on the serial line, not after a
    // minute. None counts faster than a poll could time out.
    // Measured on the engine's clock, moved in steps while controller 7's reply is awaited or
    // nothing is; the healthy controller's replies come in real time.
    ControllerSim sim;
    TestClock clock(1000000);
    CommEngine e(fastSettings());
    e.setClock(clock.engineClock());
    e.setWorkerAutoStart(false);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QVERIFY(e.RegisterController(7, 1, endpoint(sim.addTcpController(7))));
    QVERIFY(e.RegisterController(8, 1, endpoint(sim.addTcpController(8))));
    sim.setFault(7, ControllerSim::Fault::Silent);
    const uint64_t start = clock.now();
    e.OpenComm();
    QVERIFY(stepClockUntil(
        e, clock, 100, [](int id) { return id == 7; },
        [&] { return countType(changes, 7, 1) == 1 || clock.now() - start > 60000; }));
    const uint64_t offLineAfter = clock.now() - start;
    qInfo("off line after %llu ms on the engine's clock", static_cast<unsigned long long>(offLineAfter));
    QCOMPARE(countType(changes, 7, 1), 1);
    QVERIFY2(offLineAfter >= (CommEngine::MissLimit - 1) * uint64_t(fastSettings().RxTimeOut),
             qPrintable(QString::number(offLineAfter)));
    QVERIFY2(offLineAfter <= 30000, qPrintable(QString::number(offLineAfter)));
    QCOMPARE(e.MissCount(7), CommEngine::MissLimit + 1);
    QCOMPARE(countType(changes, 8, 1), 0);
    QCOMPARE(e.MissCount(8), 0);
    QVERIFY(sim.polls(8) > CommEngine::MissLimit); // polled all the while
    e.CloseComm();
}

void TestEngine::resetSlotIsReopenedWithoutAProbe() {
    // The connection stays up but nothing comes back for three minutes: the slot is reset. No
    // probe program is installed, so the engine reopens it itself, and the controller, answering
    // again, is polled and heard within a minute.
    QTemporaryDir dir; // no probe program in it
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    std::atomic<uint64_t> clock{5000000};
    int probes = 0;
    CommEngine e(fastSettings());
    e.setClock([&clock] { return clock.load(); });
    e.setProgramFolder(dir.path());
    e.setProbeLauncher([&probes](const QString&) { return ++probes, true; });
    e.setWorkerAutoStart(false);
    QSignalSpy handovers(&e, &CommEngine::eventHandover);
    QSignalSpy logs(&e, &CommEngine::timeOutLog);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT((e.PollStep(), !handovers.isEmpty() && !e.PollReplyAwaited()), 5000);
    QCOMPARE(sim.connections(1), 1);

    clock += 181000; // nothing heard on the open connection for three minutes
    const int before = handovers.size();
    e.PollStep(); // the poll that finds the slot silent resets it
    QTRY_VERIFY(!logs.isEmpty());
    QCOMPARE(logs.last().at(1).toString(), QStringLiteral("Error"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("tryconnect.ini"))));
    QCOMPARE(probes, 0);
    // Within a minute (the silent-controller rule grants a look every 5 s) it is heard again.
    for (int look = 0; look < 12 && handovers.size() == before; ++look) {
        clock += 5001;
        QElapsedTimer t;
        t.start();
        do {
            e.PollStep();
            QCoreApplication::processEvents();
            QTest::qWait(2);
        } while ((e.PollReplyAwaited() || handovers.size() == before) && t.elapsed() < 1500);
    }
    QVERIFY(handovers.size() > before);
    QCOMPARE(handovers.last().at(1).toInt(), 1);
    QCOMPARE(sim.connections(1), 2);
    QCOMPARE(probes, 0);
    e.CloseComm();
}

void TestEngine::endlessPeerWithoutCrDoesNotHoldTheLine() {
    // Controller 3's endpoint streams bytes without end and never a CR. Every exchange with it
    // ends within the reply time-out and the reply buffer; the healthy controllers beside it are
    // polled all the while, and it goes off line.
    ControllerSim sim;
    CommEngine e(fastSettings());
    Babbler babbler; // stops before the engine closes, whatever the outcome
    QVERIFY(babbler.port > 0);
    QSignalSpy changes(&e, &CommEngine::communicationChanged);
    QVERIFY(e.RegisterController(1, 1, endpoint(sim.addTcpController(1))));
    QVERIFY(e.RegisterController(2, 1, endpoint(sim.addTcpController(2))));
    QVERIFY(e.RegisterController(3, 1, endpoint(babbler.port)));
    e.OpenComm();
    QTRY_VERIFY_WITH_TIMEOUT(babbler.sent > 100000, 5000);
    // The healthy ones are polled without long gaps while the stream goes on, all the way until
    // the babbling one has gone off line and the others have been polled a good number of times.
    QElapsedTimer t;
    t.start();
    int last = sim.polls(1);
    qint64 lastAt = 0, longestGap = 0;
    while ((countType(changes, 3, 1) == 0 || sim.polls(2) <= 20) && t.elapsed() < 30000) {
        QTest::qWait(5);
        const int now = sim.polls(1);
        if (now != last) {
            longestGap = std::max(longestGap, t.elapsed() - lastAt);
            last = now;
            lastAt = t.elapsed();
        }
    }
    longestGap = std::max(longestGap, t.elapsed() - lastAt);
    qInfo("off line after %lld ms; longest gap between two polls %lld ms", static_cast<long long>(t.elapsed()),
          static_cast<long long>(longestGap));
    QCOMPARE(countType(changes, 3, 1), 1);
    QVERIFY2(longestGap < 1500, qPrintable(QString::number(longestGap)));
    QVERIFY(sim.polls(2) > 20);
    QCOMPARE(e.MissCount(1), 0);
    // A blocking command to it ends within its limits.
    t.restart();
    QVERIFY(!e.SendCommand(QStringLiteral("003CH")));
    QVERIFY2(t.elapsed() < CommEngine::PollReplyWaitMs + 100 + 800 + 500, qPrintable(QString::number(t.elapsed())));
    e.CloseComm();
}

void TestEngine::lateFrameOfAnEarlierRequestIsPassedOver() {
    // The blocking exchange sends at once, whatever the connection still owes: a reply that comes
    // after its time-out is then on its way while the next request waits. It is passed over, and
    // the next request gets its own reply.
    ControllerSim sim;
    const int port = sim.addTcpController(1);
    sim.setSetting(1, "GA04", "0404");
    sim.setSetting(1, "GA05", "1225");
    CommEngine e(fastSettings());
    e.setWorkerAutoStart(false);
    QVERIFY(e.RegisterController(1, 1, endpoint(port)));
    e.OpenComm();
    QTRY_VERIFY(e.SendFrame(QStringLiteral("001GA05"))); // the connect completes
    sim.setFaultFor(1, "GA04", ControllerSim::Fault::Late, 1200, 1);
    QVERIFY(!e.SendFrame(QStringLiteral("001GA04")));
    QCOMPARE(e.QueueCommand(QStringLiteral("001GA05")), 1);
    e.ExecuteQueuedCommand();
    QCOMPARE(e.PopReply(), QStringLiteral("001GA1225"));
    QCOMPARE(countOf(sim, 1, "001GA04"), 1);
    e.CloseComm();
}

void TestEngine::waitMsPasses_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("passes");
    QTest::newRow("0 ms: one pass") << 0 << 1;
    QTest::newRow("2 ms: one pass") << 2 << 1;
    QTest::newRow("10 ms: one pass") << 10 << 1;
    QTest::newRow("15 ms: two passes") << 15 << 2;
    QTest::newRow("20 ms: two passes") << 20 << 2;
    QTest::newRow("21 ms: three passes") << 21 << 3;
}

void TestEngine::waitMsPasses() {
    QFETCH(int, ms);
    QFETCH(int, passes);
    uint64_t t = 5000;
    int slept = 0;
    const int n = CommEngine::WaitMs(ms, [&t] { return t; }, [&](int d) {
        slept += d;
        t += uint64_t(d);
    });
    QCOMPARE(n, passes);
    QCOMPARE(slept, passes * 10);
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
