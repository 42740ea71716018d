// The program's entry up to its one-copy check, started by the tests as a copy of the station:
// argv[1] the program folder, argv[2] the title of the desktop check. A copy that may run prints
// "running" and runs until its standard input closes; a refused one prints the caption and the
// text of the message box it showed (and took away) and ends.
#include "console/ProgramEntry.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            const QString text = box->text().replace(u'\n', u' '); // one line for the test to read
            std::printf("%s|%s\n", qPrintable(box->windowTitle()), qPrintable(text));
            std::fflush(stdout);
            box->accept();
        }
    });
    answer.start();
    if (!ClaimSingleRun(instance))
        return 0;
    answer.stop();
    std::printf("running\n");
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}
