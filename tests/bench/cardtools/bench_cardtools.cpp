// The card tools at site size: the card process sending cards to 8 simulated TCP controllers
// (cards per second against the pacing the transfer keeps: about 100 ms of line hand-over inside
// each blocking send and 10 ms after each card), the card file export and import of 2000 cards,
// and the peak memory of importing a card file with a line of megabytes. --cards N limits the
// download to cards 1..N (default 2000: about half an hour).
#include "cardtools/CardToolsRig.h"
#include "holders/CardFile.h"
#include "holders/CardProcessJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// A memory figure of /proc/self/status in KB ("VmRSS:" now, "VmHWM:" the peak since the last
// reset); -1 where it cannot be read.
long statusKb(const QByteArray& field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
// Starts a new peak at the present use (Linux 4.0 and later).
void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A card file whose second entry is one line of 3.9 MB, written in pieces so that no buffer of
// that size raises the peak before the import does.
void writeLongLineFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("[Card]\r\n000001=1,0001,1,01,S1,H1\r\n000002=1,0002,1,02,S2,");
    const QByteArray piece(100000, 'x');
    for (int i = 0; i < 39; ++i)
        f.write(piece);
    f.write("\r\n000003=1,0003,1,03,S3,H3\r\n");
}

} // namespace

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
        const QString file = rig.fx.dir->filePath(QStringLiteral("Long.txt"));
        writeLongLineFile(file);
        resetPeakRss();
        const long before = statusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        const CardFile::Result r = CardFile::importCards(file, 1, 2000);
        std::printf("card file with a line of 3.9 MB: peak memory +%ld KB, %lld ms, %d imported, %d malformed\n",
                    statusKb("VmHWM:") - before, t.elapsed(), r.count, r.skipped);
        ProgramFixture::exec(QStringLiteral("DELETE FROM Card"));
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
