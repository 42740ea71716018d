// The designer's speed-sensitive paths, on a plan with 200 controllers and 50 links (on SQLite; on
// the test MariaDB server when ORVALE_MYSQL_SOCKET names one):
//  1. saving the plan (one transaction rewriting every row, with the ID allocation);
//  2. dragging one unit: the time the console spends on one mouse move.
#include "ui_Main.h"

#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "console/Application.h"
#include "console/ConsoleEngine.h"
#include "console/Main.h"
#include "console/PlanObjects.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "support/MySqlTestServer.h"
#include "support/ProgramDatabase.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Controllers = 200;
constexpr int Links = 50;

struct Figures {
    double median, best, worst;
};
// Sorts its own copy and needs at least one value. With the 20 values used here the median is
// index 10, the upper of the two middle ones.
Figures figures(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

// Delivers the event directly, so the handler has finished when this returns and the caller can
// time it. A move carries no button of its own but reports the left one as held; a release names
// the left button and reports none held. The global position is worked out afresh for each event,
// because the widget may have moved under the last one.
void send(QWidget* w, QEvent::Type type, QPoint pos) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrvaleApplication app(argc, argv);
    QTemporaryDir dir;
    const QString program = qEnvironmentVariable("ORVALE_PROGRAM_DIR", QCoreApplication::applicationDirPath() +
                                                                           QStringLiteral("/../program"));
    QDir().mkpath(dir.filePath(QStringLiteral("Language")));
    for (const QString& f : QDir(program + QStringLiteral("/Language")).entryList(QDir::Files))
        QFile::copy(program + QStringLiteral("/Language/") + f, dir.filePath(QStringLiteral("Language/")) + f);
    QFile ini(dir.filePath(QStringLiteral("ORVALE.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[System]\nSystemSound=0\nfirstflag=0\nAutoDelete=0\n");
    const char* driver = "SQLite";
    // Without the test server the settings file gets no database section and the run stays on
    // SQLite. With it, a schema is created for this run and its name goes into the connection
    // string.
    if (MySqlTestServer::available()) {
        QString schema, error;
        if (!MySqlTestServer::createSchema(QStringLiteral("orvale_bench_"), &schema, &error)) {
            std::fprintf(stderr, "MariaDB: %s\n", qPrintable(error));
            return 1;
        }
        ini.write(QStringLiteral("[Database]\nDBType=2\nDBString=SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;"
                                 "PASSWORD=%4\n")
                      .arg(MySqlTestServer::socket(), schema, MySqlTestServer::user(), MySqlTestServer::password())
                      .toUtf8());
        driver = "MariaDB";
    }
    // Closing writes the buffered text to disk, which must happen before the cache is cleared and
    // the seeding reads the settings.
    ini.close();
    Paths::setProgramFolderForTests(dir.path());
    IniFile::clearCache();
    const QString error = SeedProgramDatabase([] { return SeedBigPlan(Controllers, Links); });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    SetConsoleEngineFactory([](QObject*) { return nullptr; }); // the plan alone, no polling
    // Dismisses modal dialogs during the start, the login among them, as nobody is there to answer
    // them.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    closer.start(1);
    auto* form = new TfrmORVALE;
    bool done = false;
    QObject::connect(form, &TfrmORVALE::stageTwoFinished, [&] { done = true; });
    form->show();
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Saving is measured in the edit state these two calls lead to; the check below requires
    // editMode() to be 1 and all 250 units to be present.
    form->mnuDesignModeClick();
    form->btnEditSaveClick();
    if (!PlanPicture || PlanPicture->Units.size() != Controllers + Links || form->editMode() != 1) {
        std::fprintf(stderr, "the designer did not come up with the plan\n");
        return 1;
    }
    // The start is over, so the 1 ms timer is stopped before it can disturb the measurements.
    closer.stop();

    std::vector<double> saves;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        // Each round saves the same unchanged plan. A failed save ends the benchmark, so the
        // figures come from successful saves only.
        if (!form->SaveShownPlan(true)) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        saves.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    Figures f = figures(saves);
    std::printf("%s: ", driver);
    std::printf("plan save, %d controllers and %d links: median %.1f ms, best %.1f ms, worst %.1f ms (20 saves)\n",
                Controllers, Links, f.median, f.best, f.worst);

    // The check for 250 units above keeps this index in range. The same unit is dragged in every
    // round.
    QWidget* unit = PlanPicture->Units[100];
    const QPoint centre(unit->width() / 2, unit->height() / 2);
    std::vector<double> moves;
    for (int round = 0; round < 20; ++round) {
        send(unit, QEvent::MouseButtonPress, centre);
        // The clock starts after the press and is read before the release, so only the moves are
        // timed.
        QElapsedTimer t;
        t.start();
        constexpr int steps = 500;
        // The offsets run (-3,-1), (3,0), (-3,1), (3,-1) and so on, repeating after six moves. No
        // two moves in a row have the same offset, so the handler is given a new position each
        // time.
        for (int i = 0; i < steps; ++i)
            send(unit, QEvent::MouseMove, centre + QPoint((i % 2) ? 3 : -3, (i % 3) - 1));
        // The average per move in microseconds: a round of 5 ms over 500 moves gives 10.0.
        // Repaints that wait in the event queue are handled after this line and are not in the
        // figure.
        moves.push_back(double(t.nsecsElapsed()) / 1e3 / steps);
        send(unit, QEvent::MouseButtonRelease, centre);
        QCoreApplication::processEvents(); // the repaints the moves asked for
    }
    f = figures(moves);
    std::printf("drag of one unit on that plan: median %.1f us, best %.1f us, worst %.1f us per mouse move "
                "(20 rounds of 500 moves)\n",
                f.median, f.best, f.worst);
    form->allowClose();
    // The exit handler is emptied before the form is deleted, so that main itself returns the exit
    // code.
    TfrmORVALE::setProgramExit([](int) {});
    delete form;
    return 0;
}
