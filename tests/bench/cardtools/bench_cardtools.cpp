// The card tools at site size: the card process sending cards to 8 simulated TCP controllers
// (cards per second against the pacing the transfer keeps: about 100 ms of line hand-over inside
// each blocking send and 10 ms after each card), and the card file export and import of 2000
// cards. --cards N limits the download to cards 1..N (default 2000: about half an hour).
#include "cardtools/CardToolsRig.h"
#include "holders/CardFile.h"
#include "holders/CardProcessJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../program")).toUtf8());
    int sendCards = 2000;
    const QStringList args = app.arguments();
    if (const int at = int(args.indexOf(QStringLiteral("--cards"))); at >= 0 && at + 1 < args.size())
        sendCards = std::clamp(args.at(at + 1).toInt(), 1, 2000);

    CardToolsRig rig;
    if (const QString why = rig.open(false); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    {
        QSqlDatabase db = frmSysLib->adoConn;
        db.transaction();
        for (int n = 1; n <= 2000; ++n)
            CardToolsRig::addCard(n, QString::number(0x100000 + n, 16).toUpper(), n % 10000, 1, 1,
                                  QStringLiteral("Holder, %1").arg(n));
        db.commit();
    }

    // Card file.
    const QString file = rig.fx.dir->filePath(QStringLiteral("Card.txt"));
    QElapsedTimer t;
    t.start();
    const CardFile::Result out = CardFile::exportCards(file, 1, 2000);
    const qint64 exportMs = t.elapsed();
    ProgramFixture::exec(QStringLiteral("DELETE FROM Card"));
    t.restart();
    const CardFile::Result in = CardFile::importCards(file, 1, 2000);
    const qint64 importMs = t.elapsed();
    std::printf("card file: export %d cards %lld ms, import %d cards %lld ms\n", out.count, exportMs, in.count,
                importMs);

    // Card process download to 8 controllers.
    for (int i = 1; i <= 8; ++i)
        rig.addController(i, i, true, QStringLiteral("C%1").arg(i));
    rig.startEngine();
    QList<CardProcessController> controllers;
    QString error;
    LoadControllerList(&controllers, &error);
    CardProcessJob job(rig.engine());
    t.restart();
    const CardProcessResult r = job.download(controllers, 1, sendCards);
    const double seconds = t.elapsed() / 1000.0;
    const int records = r.cardCount;
    std::printf("card process: %d records to %d controllers in %.1f s: %.1f records/s (%.1f ms each; the pacing "
                "floor is about 110 ms), %d failed\n",
                records, int(r.controllers.size()), seconds, records / seconds, seconds * 1000.0 / std::max(1, records),
                r.failureCount);
    rig.close();
    return (out.count == 2000 && in.count == 2000 && r.failureCount == 0) ? 0 : 1;
}
