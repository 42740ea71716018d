// Speed of the bulk download over 32 simulated controllers on loopback TCP, every stage ticked,
// at the run's own pacing: seconds per controller measured, beside the floor that the pauses of
// the run impose (the settling time once, then per controller the engine's 100 ms before each
// blocking send and the 10 ms after each paced command) and the line time the same bytes would
// take on an RS485 line at 19200 baud (8E1: 11 bits a byte).
#include "../../comm/ControllerSim.h"
#include "CountingLine.h"
#include "support/ProgramFixture.h"

#include "comm/RS485.h"
#include "controllers/BulkDownload.h"
#include "controllers/ParameterSet.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int Controllers = 32;
constexpr int EngineSendSleepMs = 100; // the engine's own sleep before every blocking send

bool addController(int id) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                             "Activate, ControllerID) VALUES (1, :n, :name, 1, 1, :id)"));
    q.bindValue(QStringLiteral(":n"), id);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("Door %1").arg(id));
    q.bindValue(QStringLiteral(":id"), id);
    ControllerParameterSet p;
    p.MapNo = 1;
    p.ControllerNo = id;
    p.MasterCard = {QStringLiteral("1A2B3C"), QString(), QStringLiteral("FFFF")};
    TimeZoneGroupSet z;
    z.MapNo = 1;
    z.ControllerNo = id;
    QString error;
    return q.exec() && ParameterStore::write(p, &error) && ParameterStore::write(z, &error);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../program")).toUtf8());
    ProgramFixture db;
    const QString why = db.open(false);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no database: %s\n", qPrintable(why));
        return 1;
    }
    ControllerSim sim;
    QList<int> ports;
    for (int id = 1; id <= Controllers; ++id)
        ports << sim.addTcpController(id); // firmware 3.2: the zones go out too
    CommSettings s; // the engine's default pacing
    s.Device = QStringLiteral("/nonexistent/tty");
    TfrmRS485 rs485(s, nullptr);
    rs485.Engine->setProbeLauncher([](const QString&) { return false; });
    for (int id = 1; id <= Controllers; ++id) {
        rs485.RegisterController(id, 1, QStringLiteral("127.0.0.1:%1").arg(ports[id - 1]));
        if (!addController(id)) {
            std::fprintf(stderr, "controller %d not stored\n", id);
            return 1;
        }
    }
    rs485.OpenComm();

    QList<BulkController> list;
    QString error;
    LoadControllerList(&list, &error);
    RS485Link engine(&rs485);
    for (int round = 0; round < 2; ++round) {
        ScriptedEngine line(&engine);
        BulkDownload run(&line); // the run's own pacing
        int paced = 0;
        QElapsedTimer timer;
        timer.start();
        const BulkResult r = run.run(list, 0, static_cast<int>(list.size()) - 1, {true, true, true});
        const qint64 ms = timer.elapsed();
        // Every command but BE, CH and CK is followed by the 10-ms gap.
        for (const BulkControllerResult& c : r.controllers)
            paced += c.sent - 3;
        const double settle = BulkDownload::SettleRounds * BulkDownload::SettleMs;
        // Per command the engine sleeps before the send and keeps the line's turnaround waits.
        const int enginePauseMs = EngineSendSleepMs + CommEngine::ExchangePauseMs(s);
        const int commands = static_cast<int>(line.sent.size());
        const size_t bytes = FrameBytes(line);
        const double floorMs = settle + commands * double(enginePauseMs) + paced * double(BulkDownload::GapMs);
        const double lineMs = static_cast<double>(bytes) * 11.0 * 1000.0 / 19200.0;
        const double n = static_cast<double>(r.controllers.size());
        std::printf("bulk download %s  %d controllers  %d commands (%.1f each)  %zu bytes\n"
                    "  measured %.2f s = %.3f s per controller\n"
                    "  imposed floor %.2f s = %.3f s per controller (settling %.0f ms once; per command %d ms "
                    "of the engine's own pauses (%d ms before the send, %d ms turnaround), %d ms after each paced one)\n"
                    "  own time above the floor %.3f s per controller (%.1f%%); line time of the bytes at 19200 baud "
                    "would add %.3f s per controller\n",
                    r.ok() ? "ok" : "FAILED", static_cast<int>(n), commands, commands / n, bytes,
                    ms / 1000.0, ms / 1000.0 / n, floorMs / 1000.0, floorMs / 1000.0 / n, settle, enginePauseMs,
                    EngineSendSleepMs, CommEngine::ExchangePauseMs(s), BulkDownload::GapMs, (ms - floorMs) / 1000.0 / n, 100.0 * (ms - floorMs) / double(ms),
                    lineMs / 1000.0 / n);
        std::fflush(stdout);
    }
    rs485.CloseComm();
    return 0;
}
