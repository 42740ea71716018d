// Start-up stage one from process start to the login step, on an existing database.
// The parent starts itself as a child that runs stage one and exits at the login step; the time
// from starting the child to its exit is the figure.
#include "ui_Main.h"

#include "common/SysLib.h"
#include "console/Application.h"
#include "console/Main.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int runChild(int argc, char** argv, const QString& folder) {
    OrvaleApplication app(argc, argv);
    Paths::setProgramFolderForTests(folder);
    auto* form = new TfrmORVALE;
    QObject::connect(form, &TfrmORVALE::loginStepReached, [] { std::_Exit(0); });
    QObject::connect(form, &TfrmORVALE::stageOneFinished, [] { std::_Exit(3); });
    form->show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR",
                                                QCoreApplication::applicationDirPath() + QStringLiteral("/../program")) +
                           QStringLiteral("/Language");
    QDir().mkpath(dir.filePath(QStringLiteral("Language")));
    for (const QString& f : QDir(source).entryList(QDir::Files))
        QFile::copy(source + u'/' + f, dir.filePath(QStringLiteral("Language/")) + f);
    QFile ini(dir.filePath(QStringLiteral("ORVALE.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[System]\nSystemSound=0\nfirstflag=0\n");
    ini.close();

    auto once = [&]() -> qint64 {
        QProcess child;
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
        child.waitForFinished(60000);
        const qint64 ms = t.elapsed();
        if (child.exitCode() != 0) {
            std::fprintf(stderr, "child failed (exit %d): %s\n", child.exitCode(), child.readAllStandardError().constData());
            return -1;
        }
        return ms;
    };
    if (once() < 0) // the first start creates and seeds the database
        return 1;
    std::vector<qint64> runs;
    for (int i = 0; i < 10; ++i)
        runs.push_back(once());
    std::sort(runs.begin(), runs.end());
    std::printf("start-up stage one to the login step, existing database: median %lld ms, best %lld ms, worst %lld ms "
                "(10 runs)\n",
                static_cast<long long>(runs[5]), static_cast<long long>(runs.front()),
                static_cast<long long>(runs.back()));
    return 0;
}
