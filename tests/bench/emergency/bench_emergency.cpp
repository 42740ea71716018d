// An emergency open of a group of 200 doors on simulated TCP controllers over loopback, through
// the real engine and worker. Figures: the time until every command is queued, and until every
// simulated controller has taken both of its commands.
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

#include <cstdio>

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
    UseRealEngineOnLoopback(program.dir->path());
    TfrmORVALE* form = StartConsole(60000);
    SystemSound = 0;
    CurrentUserNo = 1;
    auto took = [&] {
        int n = 0;
        for (int id = 1; id <= doors; ++id) {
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
    // Let the worker reach every controller once before the action.
    waitFor([&] {
        for (int id = 1; id <= doors; ++id)
            if (sim.polls(id) == 0)
                return false;
        return true;
    }, 60000);
    QElapsedTimer total;
    qint64 okAt = 0;
    ModalDriver driver([&](QWidget* w) {
        if (auto* c = qobject_cast<TRemoteConfirm*>(w)) {
            okAt = total.nsecsElapsed(); // the clock of the figures starts at the operator's OK
            c->ui->btnOk->click();
        }
    });
    total.start();
    form->EmergencyGroupAction(1);
    const qint64 queuedNs = total.nsecsElapsed() - okAt;
    const bool all = waitFor([&] { return took() == doors; }, 120000);
    const double takenS = (total.nsecsElapsed() - okAt) / 1e9;
    // A door's record follows its controller's answers.
    auto recorded = [] {
        QSqlQuery r = frmSysLib->adoDB();
        return r.exec(QStringLiteral("SELECT COUNT(*) FROM RemoteControl WHERE ControllerID > 0")) && r.next()
                   ? r.value(0).toInt()
                   : -1;
    };
    waitFor([&] { return recorded() == doors; }, 30000);
    std::printf("emergency open of %d doors (TCP, PoolingDelay 0): every command queued %.1f ms after the OK; every controller took both commands after %.2f s (%s, %d doors); "
                "doors reported not reached: %lld; door records: %d\n",
                doors, queuedNs / 1e6, takenS, all ? "all" : "NOT all", took(),
                static_cast<long long>(form->EmergencyDoorsNotReached().size()), recorded());
    form->CloseAllowed = 1;
    delete form;
    SetConsoleEngineFactory({});
    program.close();
    return 0;
}
