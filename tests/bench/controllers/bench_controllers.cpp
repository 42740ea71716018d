// Speed of one full parameter download and one upload to a simulated controller on a
// pseudo-terminal, at the pacing of the firmware, beside the line time the same bytes take at
// 19200 baud (8E1: 11 bits a byte) and the fixed pauses of the transfer and the engine.
#include "../../comm/ControllerSim.h"
#include "CountingLine.h"

#include "comm/RS485.h"
#include "controllers/ParameterCommands.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void report(const char* what, bool ok, qint64 ms, const ScriptedEngine& line, int settleRounds, int gapMs,
            const CommSettings& settings) {
    const int commands = static_cast<int>(line.sent.size());
    const size_t bytes = FrameBytes(line);
    const double lineMs = static_cast<double>(bytes) * 11.0 * 1000.0 / 19200.0;
    // Pauses the transfer keeps (settling, the gap before every command and after the last) and
    // the engine's own: 100 ms before each blocking send and the line's turnaround waits.
    const double pauseMs = settleRounds * gapMs + (commands + 1) * gapMs +
                           commands * (100.0 + CommEngine::ExchangePauseMs(settings));
    // On the pseudo-terminal the bytes take no line time: what is left after the pauses is the
    // program's own time (engine and transfer), to be set beside the line time of a real line.
    const double own = static_cast<double>(ms) - pauseMs;
    std::printf("%-9s %s  %2d commands  %4zu bytes  measured %5lld ms = fixed pauses %5.0f ms + own time %5.1f ms "
                "(%.1f%%); line time of the bytes at 19200 baud %5.1f ms\n",
                what, ok ? "ok    " : "FAILED", commands, bytes, static_cast<long long>(ms), pauseMs, own,
                100.0 * own / static_cast<double>(ms), lineMs);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ControllerSim sim;
    sim.addLineController(5);
    const std::string device = sim.openLine();
    CommSettings s; // the default pacing of the line: 19200,e,8,1, RxDelay and TxDelay 2 ms
    s.Device = QString::fromStdString(device);
    TfrmRS485 rs485(s, nullptr);
    rs485.Engine->setProbeLauncher([](const QString&) { return false; });
    rs485.AddController(5);
    rs485.OpenComm();

    ControllerParameterSet set;
    set.MasterCard = {QStringLiteral("1A2B3C"), QString(), QStringLiteral("FFFF")};
    TransferSequence down;
    ParameterCommands::Download(5, set, &down, nullptr);
    RS485Link engine(&rs485);
    for (int round = 0; round < 3; ++round) {
        ScriptedEngine line(&engine);
        ControllerTransfer t(&line);
        QElapsedTimer timer;
        timer.start();
        const bool ok = t.run(down).ok();
        report("download", ok, timer.elapsed(), line, 10, 30, s);

        ControllerParameterSet target;
        ScriptedEngine line2(&engine);
        ControllerTransfer u(&line2);
        timer.restart();
        const bool ok2 = u.run(ParameterCommands::Upload(5, &target)).ok();
        report("upload", ok2, timer.elapsed(), line2, 10, 30, s);
    }
    rs485.CloseComm();
    return 0;
}
