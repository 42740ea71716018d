// The console's speed-sensitive paths:
//  1. loading a plan with 200 controller icons and 50 links, in run mode and in design mode;
//  2. the full start from process start to the first plan shown (both start-up stages, the
//     login dialog closed at once), on an existing database holding that plan.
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
#include "support/ProgramDatabase.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Seeding and checking share these two numbers: a plan counts as loaded only when it holds 200 +
// 50 = 250 units.
constexpr int Controllers = 200;
constexpr int Links = 50;

// Closes every modal dialog (the login) as soon as it shows.
void closeDialogsAtOnce(QObject* owner) {
    // A polling timer works here because a modal dialog runs its own event loop, which still
    // delivers timer events while the code that opened the dialog is waiting. The owner deletes
    // the timer.
    auto* t = new QTimer(owner);
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    t->start();
}

bool seed(const QString& folder) {
    Paths::setProgramFolderForTests(folder);
    // The settings file has just been written, so cached values must go before the database code
    // reads it.
    IniFile::clearCache();
    // An empty text means success; otherwise it is the error, and the caller stops.
    const QString error = SeedProgramDatabase([] { return SeedBigPlan(Controllers, Links); });
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return error.isEmpty();
}

// Child: the whole program start; exits when the first plan is shown.
int runChild(int argc, char** argv, const QString& folder) {
    OrvaleApplication app(argc, argv);
    Paths::setProgramFolderForTests(folder);
    closeDialogsAtOnce(&app);
    auto* form = new TfrmORVALE;
    // Both handlers are connected before the form is shown, so neither stage can finish unnoticed.
    // _Exit skips destructors and the normal shutdown, which keeps closing the program out of the
    // time the parent measures. Exit code 4 means the plan is absent or incomplete, 3 that the
    // first stage did not end as Done.
    QObject::connect(form, &TfrmORVALE::stageTwoFinished, [] {
        std::_Exit(PlanPicture && PlanPicture->Units.size() == Controllers + Links ? 0 : 4);
    });
    QObject::connect(form, &TfrmORVALE::stageOneFinished, [form] {
        if (form->stageOneResult() != TfrmORVALE::StageOne::Done)
            std::_Exit(3);
    });
    form->show();
    return app.exec();
}

struct Figures {
    qint64 median, best, worst;
};
// Takes a copy because it sorts. The list must not be empty. For an even number of runs the median
// is the upper of the two middle values: with 20 runs it is index 10, the 11th smallest.
Figures figures(std::vector<qint64> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

// Parent, part 1: plan loads in this process.
int planLoads(int argc, char** argv, const QString& folder) {
    OrvaleApplication app(argc, argv);
    Paths::setProgramFolderForTests(folder);
    SetConsoleEngineFactory([](QObject*) { return nullptr; }); // the plan alone, no polling
    closeDialogsAtOnce(&app);
    auto* form = new TfrmORVALE;
    bool done = false;
    QObject::connect(form, &TfrmORVALE::stageTwoFinished, [&] { done = true; });
    form->show();
    QElapsedTimer wait;
    wait.start();
    // Serves events in slices of at most 10 ms until the second stage reports, or for 60 seconds
    // at most.
    while (!done && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done || !PlanPicture || PlanPicture->Units.size() != Controllers + Links) {
        std::fprintf(stderr, "the console did not come up with the plan\n");
        return 1;
    }
    // Run mode comes first because the console starts in it; the click then switches the same form
    // to design mode for the second set of 20 loads.
    for (const bool design : {false, true}) {
        if (design)
            form->mnuDesignModeClick();
        std::vector<qint64> runs;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            form->LoadFloorPlan(1);
            runs.push_back(t.elapsed());
        }
        const Figures f = figures(runs);
        std::printf("plan load, %d controllers and %d links, %s mode: median %lld ms, best %lld ms, worst %lld ms "
                    "(20 loads)\n",
                    Controllers, Links, design ? "design" : "run", static_cast<long long>(f.median),
                    static_cast<long long>(f.best), static_cast<long long>(f.worst));
    }
    form->allowClose();
    // An empty exit handler replaces the program's own before the form is deleted, so that closing
    // the form leaves this function to return its result.
    TfrmORVALE::setProgramExit([](int) {});
    delete form;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The two child modes branch off before the parent creates its application object, because a
    // process can have only one and they need an OrvaleApplication.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--plan") == 0)
        return planLoads(argc, argv, QString::fromLocal8Bit(argv[2]));

    // Declared outside the block so that the folder outlives the application object and every
    // child that works in it; its destructor removes it.
    QTemporaryDir dir;
    {
        QCoreApplication app(argc, argv);
        const QString program = qEnvironmentVariable(
            "ORVALE_PROGRAM_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../program"));
        QDir().mkpath(dir.filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(program + QStringLiteral("/Language")).entryList(QDir::Files))
            QFile::copy(program + QStringLiteral("/Language/") + f, dir.filePath(QStringLiteral("Language/")) + f);
        QFile::copy(program + QStringLiteral("/sample.bmp"), dir.filePath(QStringLiteral("sample.bmp")));
        QFile ini(dir.filePath(QStringLiteral("ORVALE.ini")));
        ini.open(QIODevice::WriteOnly);
        // The device does not exist, so the children start without a serial line.
        ini.write("[System]\nSystemSound=0\nfirstflag=0\nAutoDelete=0\n[RS485]\nDevice=/nonexistent/tty\n");
        ini.close();
        // Seeded once here; the children open the same folder and find the database ready, so
        // creating it is not part of the start time.
        if (!seed(dir.path()))
            return 1;

        // The plan loads need the full application object, which this process cannot create beside
        // its own, so they run in a child. Forwarded channels let its figures appear in this
        // program's output.
        QProcess plan;
        plan.setProcessChannelMode(QProcess::ForwardedChannels);
        plan.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--plan"), dir.path()});
        plan.waitForFinished(300000);

        std::vector<qint64> runs;
        for (int i = 0; i < 11; ++i) {
            QProcess child;
            QElapsedTimer t;
            // The clock starts before the process is created and is read after it has ended, so
            // loading the executable and its libraries counts too.
            t.start();
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
            child.waitForFinished(60000);
            const qint64 ms = t.elapsed();
            if (child.exitCode() != 0) {
                std::fprintf(stderr, "child failed (exit %d): %s\n", child.exitCode(),
                             child.readAllStandardError().constData());
                return 1;
            }
            // 11 starts leave 10 values, and the median is then the sixth smallest.
            if (i > 0) // the first run warms the file cache
                runs.push_back(ms);
        }
        const Figures f = figures(runs);
        std::printf("full start to the first plan shown (%d controllers registered, %d links): median %lld ms, "
                    "best %lld ms, worst %lld ms (10 runs)\n",
                    Controllers, Links, static_cast<long long>(f.median), static_cast<long long>(f.best),
                    static_cast<long long>(f.worst));
    }
    return 0;
}
