// Cost of storing one controller event (insert in a transaction, then the confirming read) and
// of one rights read, on a fresh SQLite file made by the schema check.
#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR", QCoreApplication::applicationDirPath() +
                                                                          QStringLiteral("/../program")) +
                           QStringLiteral("/Language");
    QDir().mkpath(dir.filePath(QStringLiteral("Language")));
    for (const QString& f : QDir(source).entryList(QDir::Files))
        QFile::copy(source + u'/' + f, dir.filePath(QStringLiteral("Language/")) + f);
    QFile ini(dir.filePath(QStringLiteral("ORVALE.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[System]\nSystemSound=0\nfirstflag=0\n");
    ini.close();
    Paths::setProgramFolderForTests(dir.path());
    Settings::SetPathValues(dir.path());
    Settings::SetLanguageFiles(QStringLiteral("ENG"));
    frmSysLib = new TfrmSysLib(nullptr);
    QString error;
    if (!frmSysLib->OpenConnection(0, QStringLiteral("Data Source=") + dir.filePath(QStringLiteral("ORVALE.db")), &error) ||
        !CheckDatabase(&error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
    }
    constexpr int events = 2000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < events; ++i)
        SaveInOutRecord(1 + i % 50, 1, 0, 0, i, QDateTime::currentDateTime(), QStringLiteral("12:00:00"));
    const double perEvent = double(t.nsecsElapsed()) / events / 1000.0;
    CurrentUserNo = 1;
    t.restart();
    for (int i = 0; i < events; ++i)
        GetUserRight(QStringLiteral("CardHolder"));
    const double perRight = double(t.nsecsElapsed()) / events / 1000.0;
    std::printf("SaveInOutRecord: %.1f us per event (%d events)\nGetUserRight: %.1f us per read\n", perEvent, events,
                perRight);
    delete frmSysLib;
    return 0;
}
