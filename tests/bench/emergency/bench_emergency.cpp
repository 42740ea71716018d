// An emergency open of a group of 200 doors on simulated TCP controllers over loopback, through
// the real engine and worker with the default line settings; --silent N (default 20) of them
// answer nothing. Figures: the time until every command is queued, until every healthy door has
// taken both of its commands, and of that time the fixed pauses (the turnaround waits and the
// worker's rests of each exchange, the reply time-outs of exchanges with silent doors) apart from
// the program's own time.
#include "ui_Main.h"
#include "ui_RemoteConfirm.h"

#include "comm/ControllerSim.h"
#include "support/ConsoleStart.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/SimulatedEngine.h"

#include "console/Main.h"
#include "console/RemoteConfirm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../program").toUtf8());
    QApplication app(argc, argv);

    const int doors = 200;
    int silent = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--silent")
            silent = std::clamp(QByteArray(argv[i + 1]).toInt(), 0, doors);
    // The silent doors are spread over the group: every tenth.
    const auto isSilent = [&](int id) { return silent > 0 && id % (doors / silent) == 0; };
    ProgramFixture program;
    const QString why = program.open();
    if (!why.isEmpty()) {
        std::printf("fixture: %s\n", qPrintable(why));
        return 1;
    }
    ControllerSim sim;
    QSqlQuery q = frmSysLib->adoDB();
    for (int id = 1; id <= doors; ++id) {
        const int port = sim.addTcpController(id);
        q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                                 "ControllerID, EmergencyGroupFlag, ShowLeft, ShowTop, Conmode, Convalue) "
                                 "VALUES (1, ?, ?, 1, ?, '0XXXXXXXXX', 10, 10, 1, ?)"));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("Door %1").arg(id));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("127.0.0.1:%1").arg(port));
        q.exec();
    }
    program.writeIni("AutoDelete=0\n");
    program.disconnect();
    const CommSettings settings; // the defaults: RxDelay, TxDelay 2 ms, PoolingDelay 30, reply time-out 800 ms
    UseRealEngineOnLoopback(program.dir->path(), settings);
    TfrmORVALE* form = StartConsole(60000);
    SystemSound = 0;
    CurrentUserNo = 1;
    auto took = [&](bool healthyOnly) {
        int n = 0;
        for (int id = 1; id <= doors; ++id) {
            if (healthyOnly && isSilent(id))
                continue;
            const QString prefix = QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0'));
            int got = 0;
            for (const std::string& s : sim.received(id)) {
                const QString t = QString::fromStdString(s);
                got += (t == prefix + "JB1" || t == prefix + "JF1") ? 1 : 0;
            }
            n += got >= 2 ? 1 : 0;
        }
        return n;
    };
    int healthy = 0;
    for (int id = 1; id <= doors; ++id)
        healthy += isSilent(id) ? 0 : 1;
    // Let the worker reach every controller once before the action; the silent ones then count
    // as not answering, as they would on a site.
    for (int id = 1; id <= doors; ++id)
        if (isSilent(id))
            sim.setFault(id, ControllerSim::Fault::Silent);
    waitFor([&] {
        for (int id = 1; id <= doors; ++id)
            if (sim.polls(id) == 0)
                return false;
        return true;
    }, 120000);
    // What each door received before the action, to count the exchanges of the measured window.
    std::vector<size_t> before(doors + 1);
    const auto snapshot = [&](std::vector<size_t>& v) {
        for (int id = 1; id <= doors; ++id)
            v[id] = sim.received(id).size();
    };
    // Requests in the window after the snapshot: (polls, other requests) to healthy or silent doors.
    struct Counts {
        long long polls = 0, others = 0;
    };
    const auto sentSince = [&](bool toSilent) {
        Counts c;
        for (int id = 1; id <= doors; ++id) {
            if (isSilent(id) != toSilent)
                continue;
            const auto got = sim.received(id);
            for (size_t i = before[id]; i < got.size(); ++i)
                (got[i].compare(3, 2, "IE") == 0 ? c.polls : c.others)++;
        }
        return c;
    };
    QElapsedTimer total;
    qint64 okAt = 0;
    ModalDriver driver([&](QWidget* w) {
        if (auto* c = qobject_cast<TRemoteConfirm*>(w)) {
            okAt = total.nsecsElapsed(); // the clock of the figures starts at the operator's OK
            c->ui->btnOk->click();
        }
    });
    total.start();
    snapshot(before);
    form->EmergencyGroupAction(1);
    const qint64 queuedNs = total.nsecsElapsed() - okAt;
    const bool all = waitFor([&] { return took(true) == healthy; }, 300000);
    const double takenS = (total.nsecsElapsed() - okAt) / 1e9;
    const Counts healthyCounts = sentSince(false), silentCounts = sentSince(true);
    // Every request costs its turnaround waits and the worker's rest after the step that sent it;
    // a poll also the rest after the step that collected its reply, less the 10 ms the worker's
    // wait for the reply gives up as soon as it arrives; a request to a silent door the reply
    // time-out besides.
    const double turn = CommEngine::ExchangePauseMs(settings), rest = CommEngine::StepPauseMs(settings);
    const double poll = turn + 2 * rest - 10;
    const double fixedMs = healthyCounts.others * (turn + rest) + healthyCounts.polls * poll +
                           silentCounts.others * (turn + rest + settings.RxTimeOut) +
                           silentCounts.polls * (poll + settings.RxTimeOut);
    const double fixedS = fixedMs / 1000.0;
    const long long toHealthy = healthyCounts.polls + healthyCounts.others;
    const long long toSilent = silentCounts.polls + silentCounts.others;
    // The action's remote-control records: the group's one, whatever the number of doors.
    auto records = [] {
        QSqlQuery r = frmSysLib->adoDB();
        return r.exec(QStringLiteral("SELECT COUNT(*) FROM RemoteControl")) && r.next() ? r.value(0).toInt() : -1;
    };
    std::printf("emergency open of %d doors (TCP, default line settings), %d of them silent: every command queued "
                "%.1f ms after the OK; every healthy door took both commands after %.2f s (%s, %d of %d)\n"
                "  of which fixed pauses %.2f s (%lld requests to healthy doors, %lld of them polls, at %d ms "
                "turnaround + %d ms worker rest per step (a poll two steps); %lld to silent ones, %lld of them polls, with the %u ms "
                "reply time-out besides) and the program's own time %.2f s\n"
                "  doors reported not reached so far: %lld; remote-control records of the action: %d\n",
                doors, silent, queuedNs / 1e6, takenS, all ? "all" : "NOT all", took(true), healthy, fixedS,
                toHealthy, healthyCounts.polls, CommEngine::ExchangePauseMs(settings),
                CommEngine::StepPauseMs(settings), toSilent, silentCounts.polls, settings.RxTimeOut, takenS - fixedS,
                static_cast<long long>(form->EmergencyDoorsNotReached().size()), records());
    form->allowClose();
    delete form;
    SetConsoleEngineFactory({});
    program.close();
    return 0;
}
