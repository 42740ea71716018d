// The card-holder paths an operator waits for:
//  1. Download of one card to 32 simulated TCP controllers on loopback;
//  2. the register opened over 2000 holders, each with a photo file (time until the grid holds
//     every row and the first holder's picture is shown).
#include "ui_CardHolder.h"

#include "support/HolderTestSupport.h"
#include "support/ProgramFixture.h"

#include "comm/RS485.h"
#include "holders/CardHolder.h"
#include "holders/CardStore.h"
#include "holders/CardTransfer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSqlQuery>

#include <cstdio>

namespace {

// Always returns false, so a caller can report and leave in one statement.
bool fail(const QString& why) {
    std::fprintf(stderr, "bench_holders: %s\n", qPrintable(why));
    return false;
}

// Returns false only when the setup fails. How many controllers took the card is printed, not
// turned into a failure.
bool download32(bool mysql) {
    ProgramFixture db;
    if (const QString why = db.open(mysql); !why.isEmpty())
        return fail(why);
    // Declared after the fixture, so the controllers are shut down before the folder they were
    // started with goes away.
    HolderTest::LoopbackControllers loop;
    QList<int> ids;
    for (int id = 1; id <= 32; ++id)
        ids << id;
    QString error;
    if (!loop.start(ids, db.dir->path(), {}, 2, &error))
        return fail(QStringLiteral("controllers: ") + error);
    ControllerSim& sim = *loop.sim;
    CardRecord c = CardStore::defaults(12);
    c.CardID = QStringLiteral("1A2B3C4D");
    c.ShowText = QStringLiteral("Holder twelve");
    bool taken = false;
    // The transfer below is given only the card number 12, so the record has to be in the database
    // first.
    if (!CardStore::insert(c, &taken, &error))
        return fail(error);
    // A fixed half second of message handling outside the measured time, so that connecting is not
    // counted as part of the download.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500)
        QCoreApplication::processEvents(); // every connection up
    RS485Link link(loop.rs485.get());
    CardTransfer transfer(link);
    QElapsedTimer t;
    t.start();
    const CardTransferResult r = transfer.download(12);
    const qint64 ms = t.elapsed();
    // Asks each simulator whether it now holds card 12, independently of the transfer's own
    // result. A full success prints 32 confirmed and 0 not.
    int held = 0;
    for (int id = 1; id <= 32; ++id)
        held += sim.card(id, 12).empty() ? 0 : 1;
    // The time per controller is the total divided by 32, whether or not each one took the card:
    // 640 ms would print as 20.0.
    std::printf("%s: download of one card to 32 TCP controllers: %lld ms (%.1f ms per controller), %d confirmed, "
                "%lld not\n",
                mysql ? "mariadb" : "sqlite", static_cast<long long>(ms), ms / 32.0, held,
                static_cast<long long>(r.controllers.size()));
    return true;
}

bool register2000(bool mysql) {
    ProgramFixture db;
    if (const QString why = db.open(mysql); !why.isEmpty())
        return fail(why);
    // The fixture works in its own folder, so the placeholder picture is copied there. The source
    // path relies on main() having set ORVALE_PROGRAM_DIR.
    QFile::copy(qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/NoPhoto.bmp"),
                db.dir->filePath(QStringLiteral("NoPhoto.bmp")));
    CurrentUserNo = 1;
    QDir().mkpath(db.dir->filePath(QStringLiteral("photos")));
    QImage img(480, 640, QImage::Format_RGB32);
    // One transaction around all the inserts avoids 2000 separate commits. It is committed before
    // the clock starts, so none of this preparation enters the figures.
    frmSysLib->adoConn.transaction();
    for (int n = 1; n <= 2000; ++n) {
        // One image buffer is refilled for each holder. The hue follows the number, so
        // neighbouring rows have different pictures, and the colours repeat after 360 holders.
        img.fill(QColor::fromHsv(n % 360, 120, 200));
        const QString path = db.dir->filePath(QStringLiteral("photos/%1.jpg").arg(n));
        img.save(path, "JPEG", 80);
        CardRecord c = CardStore::defaults(n);
        // A path longer than the column allows is left out rather than cut, since a shortened path
        // would name no file. Such a holder has no photo, so a deep temporary folder can make the
        // picture print as missing.
        c.Photo = path.size() <= CardStore::PhotoWidth ? path : QString();
        bool taken = false;
        QString error;
        if (!CardStore::insert(c, &taken, &error))
            return fail(error);
    }
    frmSysLib->adoConn.commit();
    // The measured time covers building the form, showing it and one pass of the message loop.
    // Rows and picture are then read as they stand, without further waiting.
    QElapsedTimer t;
    t.start();
    auto* f = new TfrmCardHolder;
    f->show();
    QCoreApplication::processEvents();
    const qint64 shown = t.elapsed();
    const int rows = f->ui->dgCard->model()->rowCount();
    const bool picture = !f->ui->imgPhoto->pixmap().isNull();
    // Moving through the grid: each row loads its holder and picture.
    QElapsedTimer step;
    step.start();
    // No messages are handled between the moves, so the figure holds the work done directly on
    // each row change and not the repainting left to the message loop.
    for (int r = 0; r < 200; ++r)
        f->ui->dgCard->setCurrentIndex(f->ui->dgCard->model()->index(r, 0));
    const qint64 moved = step.elapsed();
    std::printf("%s: register over 2000 holders with photos shown in %lld ms (%d rows, picture %s); 200 row moves "
                "%lld ms (%.2f ms each)\n",
                mysql ? "mariadb" : "sqlite", static_cast<long long>(shown), rows, picture ? "shown" : "missing",
                static_cast<long long>(moved), moved / 200.0);
    delete f;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", ORVALE_PROGRAM_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The register run is skipped when the download run could not be set up.
    bool ok = download32(false) && register2000(false);
    if (ProgramFixture::mysqlAvailable())
        ok = download32(true) && register2000(true) && ok;
    return ok ? 0 : 1;
}
