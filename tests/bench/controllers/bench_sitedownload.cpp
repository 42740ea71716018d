// The holiday and the global-parameter download over a whole site of simulated controllers
// (default 200; --controllers N) on loopback TCP (or --line: all on the pseudo-terminal), at the
// engine's default settings and the forms' own pacing: the broadcast (each network controller's
// copy taking its turn with the polls, the serial line's frames with polling paused), then the
// read-back of every controller sharing the line with polling. Figures: the duration and, over the
// whole run, in the broadcast and in the read-back, the longest stretch without any poll and the
// longest a single controller went unpolled, beside the longest a controller goes unpolled with no
// download at all. --holidays-only / --global-only run one of the two.
#include "../../comm/ControllerSim.h"

#include "comm/EngineLink.h"
#include "comm/RS485.h"
#include "controllers/GlobalParameters.h"
#include "controllers/Holidays.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>

namespace {

struct Gaps {
    qint64 firstPoll = -1; // ms after the read-back began
    qint64 line = 0;       // the longest stretch without any poll
    qint64 controller = 0; // the longest a controller went unpolled
    int polled = 0;        // controllers polled at least once
};

// Polls (ms, controller) seen from `from` to `end`, for the controllers in ids.
Gaps gapsOf(const QList<std::pair<qint64, int>>& polls, qint64 from, qint64 end, int controllers) {
    Gaps g;
    QHash<int, qint64> last;
    qint64 previous = from;
    for (const auto& [at, id] : polls) {
        if (at < from)
            continue;
        if (g.firstPoll < 0)
            g.firstPoll = at - from;
        g.line = qMax(g.line, at - previous);
        g.controller = qMax(g.controller, at - last.value(id, from));
        last[id] = at;
        previous = at;
    }
    g.line = qMax(g.line, end - previous);
    for (int id = 1; id <= controllers; ++id)
        g.controller = qMax(g.controller, end - last.value(id, from));
    g.polled = static_cast<int>(last.size());
    return g;
}

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int controllers = 200;
    bool line = false, holidays = true, global = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--controllers" && i + 1 < argc)
            controllers = std::clamp(QByteArray(argv[++i]).toInt(), 1, 999);
        else if (a == "--line")
            line = true;
        else if (a == "--holidays-only")
            global = false;
        else if (a == "--global-only")
            holidays = false;
    }
    ControllerSim sim;
    CommSettings s; // the engine's defaults
    QList<int> ports;
    for (int id = 1; id <= controllers; ++id) {
        if (line)
            sim.addLineController(id);
        else
            ports << sim.addTcpController(id);
    }
    s.Device = line ? QString::fromStdString(sim.openLine()) : QStringLiteral("/nonexistent/tty");
    TfrmRS485 rs485(s, nullptr);
    rs485.Engine->setProbeLauncher([](const QString&) { return false; });
    QList<ControllerListEntry> confirmAt;
    for (int id = 1; id <= controllers; ++id) {
        if (line)
            rs485.AddController(id);
        else
            rs485.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(ports[id - 1]));
        confirmAt.append({id, QStringLiteral("Door %1").arg(id), true, 1, id});
    }
    rs485.OpenComm();
    RS485Link engine(&rs485);

    QElapsedTimer clock;
    clock.start();
    QList<std::pair<qint64, int>> polls;
    QObject::connect(rs485.Engine, &CommEngine::eventHandover, rs485.Engine,
                     [&](int, int id, const QString&, bool) { polls.append({clock.elapsed(), id}); });
    // Every controller answers once; then a quiet spell shows the line's own poll round.
    while (sim.polls(controllers) == 0 && clock.elapsed() < 120000)
        waitMs(20);
    const qint64 quietFrom = clock.elapsed();
    waitMs(static_cast<int>(qMin<qint64>(60000, 2 * quietFrom + 2000)));
    const Gaps quiet = gapsOf(polls, quietFrom, clock.elapsed(), controllers);
    std::printf("%d controllers on %s, default line settings; with no download a controller goes unpolled at most "
                "%.2f s, the line at most %.2f s\n",
                controllers, line ? "the serial line (pseudo-terminal)" : "loopback TCP", quiet.controller / 1000.0,
                quiet.line / 1000.0);
    std::fflush(stdout);

    const auto run = [&](const char* what, int broadcastSteps, const std::function<Programming::Outcome(ControllerTransfer&)>& go) {
        ControllerTransfer t(&engine); // the forms' pacing
        qint64 start = 0, readBackAt = -1;
        // The progress passes the network copies, then the settling and the serial frames.
        t.progress = [&](int position, int) {
            if (readBackAt < 0 && position > t.settleRounds() + 2 * broadcastSteps)
                readBackAt = clock.elapsed();
        };
        start = clock.elapsed();
        const Programming::Outcome o = go(t);
        const qint64 end = clock.elapsed();
        if (readBackAt < 0)
            readBackAt = end;
        const Gaps whole = gapsOf(polls, start, end, controllers);
        const Gaps broadcast = gapsOf(polls, start, readBackAt, controllers);
        const Gaps g = gapsOf(polls, readBackAt, end, controllers);
        const qint64 readBackFrom = readBackAt + qMax<qint64>(0, g.firstPoll);
        const Gaps shared = gapsOf(polls, readBackFrom, end, controllers);
        std::printf("%s download: %s, %lld named; %.1f s in all, the longest stretch without a poll %.2f s, the "
                    "longest a controller went unpolled %.2f s\n"
                    "  broadcast (each network controller's copy between polls, the serial frames with polling "
                    "paused): %.1f s, the longest stretch without a poll in it %.2f s\n"
                    "  read-back of %d controllers: %.1f s; in it the longest stretch without a poll %.2f s, the "
                    "longest a controller went unpolled %.2f s (%d of %d polled)\n",
                    what, o.ok() ? "ok" : "NOT ok", static_cast<long long>(o.missed.size()), (end - start) / 1000.0,
                    whole.line / 1000.0, whole.controller / 1000.0, (readBackAt - start) / 1000.0,
                    broadcast.line / 1000.0, controllers, (end - readBackFrom) / 1000.0, shared.line / 1000.0,
                    shared.controller / 1000.0, shared.polled, controllers);
        std::fflush(stdout);
    };
    if (holidays) {
        const QList<HolidayRow> rows{{1, QStringLiteral("New Year"), 1, 1, QString()},
                                     {2, QStringLiteral("Labour"), 5, 1, QString()},
                                     {3, QStringLiteral("Christmas"), 12, 25, QString()}};
        TransferSequence steps;
        RangeFault fault;
        Holidays::Download(rows, &steps, &fault);
        run("holiday", static_cast<int>(steps.size()),
            [&](ControllerTransfer& t) { return Holidays::DownloadAll(t, rows, confirmAt); });
    }
    if (global) {
        const GlobalParameterSet set;
        TransferSequence steps;
        RangeFault fault;
        GlobalParameters::Download(0, set, &steps, &fault);
        run("global-parameter", static_cast<int>(steps.size()),
            [&](ControllerTransfer& t) { return GlobalParameters::DownloadAll(t, set, confirmAt); });
    }
    rs485.CloseComm();
    return 0;
}
