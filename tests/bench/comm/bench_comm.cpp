// Speed of the communication engine: frames built and judged per second, polls per second over
// 32 simulated TCP controllers on loopback, the engine's own time per exchange on a
// pseudo-terminal compared with the line time of the same bytes at 19200 baud, and the hourly
// clock setting over 200 TCP controllers (all answering, 20 that do not answer it, 20 that answer
// nothing) and at the first tick over 100 of which every fifth answers nothing: the longest gap
// between two polls, and between polls of the answering ones, while it goes out.
#include "../../comm/ControllerSim.h"

#include "comm/CommEngine.h"
#include "comm/CommTime.h"
#include "comm/Frame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {

// The default device path does not exist, so a test that passes no device has no serial line and
// works over TCP alone. The time-out and the delays are in milliseconds; lineCycle sets the two
// line delays to 0 after this call to see the engine without them.
CommSettings benchSettings(int poolingDelay, const QString& device = QStringLiteral("/nonexistent/tty")) {
    CommSettings s;
    s.Device = device;
    s.RxTimeOut = 800;
    s.RxDelay = 2;
    s.TxDelay = 2;
    s.PoolingDelay = poolingDelay;
    return s;
}

void frames() {
    const int n = 200000;
    QElapsedTimer t;
    t.start();
    size_t good = 0;
    Frame::ReplyJudge judge(Frame::ReplyJudge::Mode::Serial);
    for (int i = 0; i < n; ++i) {
        char text[8];
        // The number runs from 001 to 999 and starts again: i = 998 gives "999IE", i = 999 gives
        // "001IE". Five characters and the terminator fit the eight-byte buffer.
        std::snprintf(text, sizeof text, "%03dIE", i % 999 + 1);
        const std::string request = Frame::buildRequest(text);
        const std::string reply = Frame::buildReply(std::string(text, 5) + "20200929140500100000");
        // One judge serves all rounds, so it is reset before each reply; otherwise what it kept
        // from the last frame would carry over into this one.
        judge.reset();
        good += judge.feed(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()) == Frame::Judgement::Good;
        good += request.size() == 12 ? 0 : 1;
    }
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("frames: %d requests built and replies judged in %.3f s: %.0f per second (%zu good)\n", n, s, n / s,
                good);
}

// Measures the engine's own worker: this function sends nothing and only reads how many polls
// reached the simulator.
void tcpPolls(int poolingDelay) {
    ControllerSim sim;
    CommEngine e(benchSettings(poolingDelay));
    for (int id = 1; id <= 32; ++id)
        e.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(sim.addTcpController(id)));
    e.OpenComm();
    // The first 300 ms, with the connects in them, stay out of the figure because the starting
    // count is taken after this pause.
    QThread::msleep(300);
    const auto total = [&] {
        int n = 0;
        for (int id = 1; id <= 32; ++id)
            n += sim.polls(id);
        return n;
    };
    const int before = total();
    QElapsedTimer t;
    t.start();
    // The worker polls while this thread keeps its event loop served. The loop may run slightly
    // past 3000 ms, so the rate is divided by the time really elapsed.
    while (t.elapsed() < 3000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const int polls = total() - before;
    std::printf("tcp, 32 controllers, PoolingDelay %d: %.1f polls per second by the worker\n", poolingDelay,
                polls * 1000.0 / t.elapsed());
    e.CloseComm();
}

void tcpExchanges() {
    ControllerSim sim;
    CommEngine e(benchSettings(30));
    // With the worker off, the blocking sends below are the only exchanges, and no poll of the
    // engine's own competes with them. This has to be set before OpenComm.
    e.setWorkerAutoStart(false);
    for (int id = 1; id <= 32; ++id)
        e.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(sim.addTcpController(id)));
    e.OpenComm();
    QThread::msleep(100);
    for (int id = 1; id <= 32; ++id)
        e.SendFrame(QStringLiteral("%1IE").arg(id, 3, 10, QLatin1Char('0'))); // completes the connects
    const int n = 3200;
    QElapsedTimer t;
    t.start();
    int good = 0;
    for (int i = 0; i < n; ++i)
        good += e.SendFrame(QStringLiteral("%1IE").arg(i % 32 + 1, 3, 10, QLatin1Char('0')));
    std::printf("tcp, 32 controllers, blocking exchanges back to back: %.0f per second (%d of %d good)\n",
                n * 1000.0 / t.elapsed(), good, n);
    e.CloseComm();
}

// Runs two engines one after the other on the same pseudo-terminal: first blocking sends with the
// line delays at zero, then the worker with the delays of benchSettings.
void lineCycle() {
    ControllerSim sim;
    for (int id = 1; id <= 8; ++id)
        sim.addLineController(id);
    const QString device = QString::fromStdString(sim.openLine());
    CommSettings s = benchSettings(30, device);
    s.RxDelay = 0;
    s.TxDelay = 0;
    CommEngine e(s);
    e.setWorkerAutoStart(false);
    for (int id = 1; id <= 8; ++id)
        e.AddController(id);
    e.OpenComm();
    const int n = 800;
    QElapsedTimer t;
    t.start();
    int good = 0;
    for (int i = 0; i < n; ++i)
        good += e.SendFrame(QStringLiteral("%1IE").arg(i % 8 + 1, 3, 10, QLatin1Char('0')));
    const double perExchange = t.nsecsElapsed() / 1e6 / n;
    // 8 data bits, even parity, start and stop bit: 11 bit times per byte.
    const int bytes = 12 + 32;
    // 44 bytes at 11 bits are 484 bits, which take about 25.2 ms at 19200 baud. The
    // pseudo-terminal does not spend this time, so it is the yardstick and not part of the
    // measured figure.
    const double lineMs = bytes * 11 * 1000.0 / 19200;
    std::printf("pty, one poll exchange (%d bytes, %.1f ms on the line at 19200 baud): the engine spends %.3f ms "
                "(%.1f%% of the line time; %d of %d good)\n",
                bytes, lineMs, perExchange, 100.0 * perExchange / lineMs, good, n);
    // The first engine lets go of the device before the second one opens it; two engines on one
    // line would mix their frames.
    e.CloseComm();

    // The worker's whole cycle on the pty with the default delays (RxDelay, TxDelay 2 ms, PoolingDelay 30).
    CommEngine w(benchSettings(30, device));
    for (int id = 1; id <= 8; ++id)
        w.AddController(id);
    // The counters belong to the simulator, which has already served the first engine, so only the
    // difference from a starting count is of use.
    const auto total = [&] {
        int k = 0;
        for (int id = 1; id <= 8; ++id)
            k += sim.polls(id);
        return k;
    };
    w.OpenComm();
    QThread::msleep(200);
    const int before = total();
    QElapsedTimer c;
    c.start();
    while (c.elapsed() < 3000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // Milliseconds per poll, so 100 polls in 3000 ms give 30.0. The lower bound of 1 avoids a
    // division by zero when no poll arrived.
    const double cycle = c.elapsed() / double(std::max(1, total() - before));
    std::printf("pty, worker with default delays: %.1f ms per poll (at 19200 baud the bytes take %.1f ms)\n", cycle,
                lineMs);
    w.CloseComm();
}

// The hourly clock setting over `count` TCP controllers; `notAnswering` of them leave the clock
// line unanswered, or (neverAnswering) answer nothing at all, polls included. Queued once every
// controller that answers was polled, or (atStart) as soon as the connections are up, before the
// worker has learnt which controllers do not answer, as at the station's first clock tick. The
// figures: the longest gap between two polls, and between two polls of the controllers that answer,
// as the test samples them and as the controllers saw them (the simulator's arrival times).
void clockSetting(int count, int notAnswering, bool neverAnswering = false, bool atStart = false) {
    ControllerSim sim;
    const CommSettings settings = benchSettings(30); // the default delays
    CommEngine e(settings);
    e.setProbeLauncher([](const QString&) { return false; });
    for (int id = 1; id <= count; ++id)
        e.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(sim.addTcpController(id)));
    std::vector<bool> silent(static_cast<size_t>(count) + 1, false);
    for (int k = 0; k < notAnswering; ++k) {
        const int id = (k * count) / std::max(1, notAnswering) + 1;
        silent[static_cast<size_t>(id)] = true;
        if (neverAnswering)
            sim.setFault(id, ControllerSim::Fault::Silent);
        else
            sim.setFaultFor(id, "AA", ControllerSim::Fault::Silent);
    }
    e.OpenComm();
    const auto polls = [&](bool healthyOnly) {
        int n = 0;
        for (int id = 1; id <= count; ++id)
            if (!healthyOnly || !silent[static_cast<size_t>(id)])
                n += sim.polls(id);
        return n;
    };
    const auto clockLines = [&] { return sim.receivedCount("AA"); };
    const auto allConnected = [&] {
        for (int id = 1; id <= count; ++id)
            if (!sim.connected(id))
                return false;
        return true;
    };
    QElapsedTimer warm;
    warm.start();
    const int lastHealthy = silent[static_cast<size_t>(count)] ? count - 1 : count;
    while ((atStart ? !allConnected() : sim.polls(lastHealthy) == 0) && warm.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(atStart ? 1 : 5);
    }
    const long long queuedAt = static_cast<long long>(CommTime::steadyMs()); // the simulator's clock
    const QString line = QStringLiteral("000AA20260309100000");
    e.QueueCommand(line); // twice, as the clock does every hour
    e.QueueCommand(line);
    QElapsedTimer t;
    t.start();
    struct Gap {
        int last = 0;
        qint64 lastAt = 0, longest = 0;
    } all{polls(false)}, healthy{polls(true)};
    const auto look = [&](Gap& g, int n) {
        if (n != g.last) {
            g.longest = std::max(g.longest, t.elapsed() - g.lastAt);
            g.last = n;
            g.lastAt = t.elapsed();
        }
    };
    int checks = 0;
    while (t.elapsed() < 120000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
        look(all, polls(false));
        look(healthy, polls(true));
        if (++checks % 25 == 0 && clockLines() == 2 * count)
            break;
    }
    all.longest = std::max(all.longest, t.elapsed() - all.lastAt);
    healthy.longest = std::max(healthy.longest, t.elapsed() - healthy.lastAt);
    // As the controllers saw it: from the queuing to the last clock line.
    long long lastPoll = queuedAt, seen = 0, end = queuedAt;
    for (const ControllerSim::Arrival& a : sim.arrivals()) {
        if (a.atMs < queuedAt)
            continue;
        if (a.text.compare(3, 2, "IE") == 0 && !silent[static_cast<size_t>(a.id)]) {
            seen = std::max(seen, a.atMs - lastPoll);
            lastPoll = a.atMs;
        }
        if (a.text.compare(3, 2, "AA") == 0)
            end = a.atMs;
    }
    seen = std::max(seen, end - lastPoll);
    const int sent = clockLines();
    std::printf("clock setting over %d TCP controllers (%d %s%s), default delays: %d of %d clock lines sent in "
                "%.2f s; longest gap between two polls %lld ms, between two polls of answering controllers %lld ms "
                "(%lld ms as they saw it; %d polls in all so far)\n"
                "  fixed pauses per clock line %d ms turnaround + %d ms worker rest, plus the %u ms reply time-out "
                "for each line a controller leaves unanswered\n",
                count, notAnswering, neverAnswering ? "never answering" : "not answering it",
                atStart ? ", queued as the connections came up" : "", sent, 2 * count, t.elapsed() / 1000.0,
                static_cast<long long>(all.longest), static_cast<long long>(healthy.longest), seen, polls(false),
                CommEngine::ExchangePauseMs(settings), CommEngine::StepPauseMs(settings), settings.RxTimeOut);
    std::fflush(stdout);
    e.CloseComm();
}

void clockSettings() {
    clockSetting(200, 0);
    clockSetting(200, 20);
    clockSetting(200, 20, true);
    clockSetting(100, 20, true, true); // every fifth never answering
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--clock") {
        clockSettings();
        return 0;
    }
    frames();
    tcpExchanges();
    tcpPolls(30);
    tcpPolls(0);
    lineCycle();
    clockSettings();
    return 0;
}
