// A burst of controller events through the whole console road: stored, shown in the grids,
// exported. Figures: events per second with the hand-over of a stand-in engine, the time from
// a hand-over to its grid row, and events per second from a simulated controller on loopback.
#include "ui_Main.h"

#include "console/FakeEngine.h"
#include "comm/ControllerSim.h"
#include "comm/RS485.h"
#include "support/ConsoleStart.h"
#include "support/ModalDriver.h"
#include "support/SimulatedEngine.h"
#include "support/ProgramFixture.h"

#include "console/ConsoleEngine.h"
#include "console/Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fixed-width fields: line(4, 6, 1, 5) gives 004 20260309 080005 0006 01, without the spaces. The
// widths are minimums, so a card above 9999 would lengthen the record and shift the code behind
// it.
QString line(int id, int card, int code, int n) {
    const QTime t = QTime(8, 0).addSecs(n);
    return QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')) + QStringLiteral("20260309") +
           t.toString(QStringLiteral("hhmmss")) + QStringLiteral("%1").arg(card, 4, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
}

// Keeps the message loop turning until done() holds or the time is up. The condition is asked
// again at the end, so the result reflects the state after the last pass.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Prepares one controller with ID 4 and cards 1 to 200, the range that 1 + i % 200 produces in the
// event loops. It needs an open fixture and must run before the console starts, because it ends by
// writing the settings and dropping the fixture's connection.
void seed(ProgramFixture& program, const QString& convalue) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                             "ControllerID, ShowLeft, ShowTop, Conmode, Convalue) VALUES (1, 1, 'Lab', 1, 4, 10, 10, ?, ?)"));
    q.addBindValue(convalue.isEmpty() ? 0 : 1);
    q.addBindValue(convalue);
    q.exec();
    for (int card = 1; card <= 200; ++card) {
        q.prepare(QStringLiteral("INSERT INTO Card (CardNo, CardID, Staff, Holder, Photo) VALUES (?, ?, ?, ?, '')"));
        q.addBindValue(card);
        // The card ID is the number as eight hexadecimal digits: card 26 becomes 0000001a, so each
        // card has its own.
        q.addBindValue(QStringLiteral("%1").arg(card, 8, 16, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("S-%1").arg(card));
        q.addBindValue(QStringLiteral("Holder %1").arg(card));
        q.exec();
    }
    program.writeIni("AutoDelete=0\n[Export]\nPath=" + program.dir->path().toUtf8() + "/IOData/\n");
    program.disconnect();
}


// A failed query gives -1, which is below any target, so the wait in simulatedRoad() simply goes
// on and asks again.
int storedEvents() {
    QSqlQuery q = frmSysLib->adoDB();
    return q.exec(QStringLiteral("SELECT count(*) FROM \"InOut\"")) && q.next() ? q.value(0).toInt() : -1;
}

void simulatedRoad(const char* label, const CommSettings& settings, int n) {
    ProgramFixture program;
    program.open();
    ControllerSim sim;
    // The simulator picks the port, so it has to exist before seed() can store the address the
    // engine will connect to.
    const int port = sim.addTcpController(4);
    seed(program, QStringLiteral("127.0.0.1:%1").arg(port));
    // The engine has to be chosen before StartConsole(), which brings up the console that uses it.
    UseRealEngineOnLoopback(program.dir->path(), settings);
    TfrmORVALE* form = StartConsole(30000);
    for (int i = 0; i < n; ++i)
        sim.pushEvent(4, line(4, 1 + i % 200, 1, i).mid(3).toStdString());
    QElapsedTimer total;
    total.start();
    // The end is judged by rows in the table, so the time covers the whole road down to the
    // database, including the cost of this repeated count. After a time-out the stored figure in
    // the printout shows how far it came.
    waitFor([&] { return storedEvents() >= n; }, 120000);
    const double seconds = total.nsecsElapsed() / 1e9;
    std::printf("event road, simulated TCP controller (%s): %d events in %.2f s = %.1f events/s (stored %d)\n", label,
                n, seconds, n / seconds, storedEvents());
    // The console is deleted before the fixture closes, as it works on the fixture's database.
    // Clearing the factory keeps this run's engine out of the next one.
    form->allowClose();
    delete form;
    SetConsoleEngineFactory({});
    program.close();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A value set from outside wins. The path comes from argv[0] because this runs before the
    // application object exists.
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../program").toUtf8());
    QApplication app(argc, argv);

    {   // The console side: 1000 events handed over back to back.
        ProgramFixture program;
        program.open();
        seed(program, QString());
        QPointer<FakeEngine> engine;
        SetConsoleEngineFactory([&](QObject* parent) { return engine = new FakeEngine(parent); });
        TfrmORVALE* form = StartConsole(30000);
        std::vector<double> latency;
        QElapsedTimer total;
        total.start();
        const int n = 1000;
        for (int i = 0; i < n; ++i) {
            // Events 0, 10, 20 and so on carry code 31, making 100 of the 1000; the rest carry
            // code 1. Each seeded card comes up five times.
            engine->events << line(4, 1 + i % 200, i % 10 == 0 ? 31 : 1, i);
            QElapsedTimer one;
            one.start();
            emit engine->eventHandover(0, 4, QString(20, u'0'), true);
            latency.push_back(one.nsecsElapsed() / 1e6);
        }
        const double seconds = total.nsecsElapsed() / 1e9;
        // Sorting lets the median be read at index 500 and the 99th percentile at index 990.
        std::sort(latency.begin(), latency.end());
        std::printf("event road, stand-in engine: %d events in %.2f s = %.0f events/s; hand-over to grid row: median "
                    "%.3f ms, 99th percentile %.3f ms (stored %d)\n",
                    n, seconds, n / seconds, latency[latency.size() / 2], latency[latency.size() * 99 / 100],
                    storedEvents());
        form->allowClose();
        delete form;
        SetConsoleEngineFactory({});
        program.close();
    }

    // A simulated controller on loopback through the real engine and worker: with no delays, and
    // at the default line settings (RxDelay 2, TxDelay 2, PoolingDelay 30, reply time-out 800),
    // what one controller's events per second are on a real site.
    CommSettings fastest;
    // Only the three delays are zeroed; the reply time-out keeps its default.
    fastest.RxDelay = fastest.TxDelay = fastest.PoolingDelay = 0;
    simulatedRoad("PoolingDelay 0, no delays", fastest, 200);
    simulatedRoad("default delays", CommSettings(), 100);
    return 0;
}
