// Preparing the holder in/out report over --rows passages of one day (default 10000; 420000 make
// 10,000 pages), selected as the program prints them, with the shipped template: the time from the
// print call to the first page drawn in the preview window and to the last page prepared, the PDF
// written from the preview, the peak and current memory, and the memory after the preview is
// closed. SQLite, and MariaDB when ORVALE_MYSQL_SOCKET is set. --whole reads the selection in one
// statement where the dataset would be read in slices (for comparison); --no-count prints the
// template without its page count and saves a PDF right after page 1 is shown. The report is then
// saved as a prepared report and loaded back into the preview.
//
// --files [folder]: prepared-report files loaded into the list-report preview, each in a process of its
// own (the peak is the process's): twelve 4000 x 4000 pictures (a few hundred kB on disk), a
// million pages of one text, one page of a 9-million-character text, and the program's own
// biggest list report (the operator list of 32767 operators, every number the register takes):
// size on disk, the time to load or refuse, RSS before, peak and kept.
#include "reports/PreparedFiles.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/ReportHost.h"

#include "common/Language.h"
#include "common/SqlDialect.h"
#include "records/RecordFamily.h"
#include "records/RecordPrint.h"
#include "reports/FastReport.h"
#include "reports/Preview.h"
#include "reports/ReportExport.h"
#include "reports/ReportPreview.h"
#include "reports/SystemUserReport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long rssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The peak resident size as /proc has it (reset by clear_refs, unlike the rusage figure).
long hwmKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

bool fill(int rows) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect d(db);
    db.transaction();
    QSqlQuery q(db);
    for (int c = 1; c <= 200; ++c) {
        q.prepare(QStringLiteral("INSERT INTO Card (CardNo, Enabled, CardID, Staff, Holder, DepartmentNo, PIN) "
                                 "VALUES (?, 1, ?, ?, ?, 1, 1234)"));
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("S%1").arg(c));
        q.addBindValue(QStringLiteral("Holder %1").arg(c));
        if (!q.exec())
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO ") + d.quote(QStringLiteral("InOut")) +
        QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) VALUES (?, ?, 0, 0, ?, ?, ?)"));
    const QDate day(2026, 3, 9);
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(1 + i % 20);
        q.addBindValue(i % 10);
        q.addBindValue(1 + i % 200);
        q.addBindValue(d.dayValue(day));
        q.addBindValue(QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss")));
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

// The holder template without its page count, in a report folder of its own: a PDF of it is
// written while the report is prepared.
bool writeTemplateWithoutCount(const QString& from, const QString& folder) {
    QFile in(from + QStringLiteral("HolderInOut.frf"));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray layout = in.readAll();
    layout.replace(" / [TotalPages]", "");
    QDir().mkpath(folder);
    QFile out(folder + QStringLiteral("HolderInOut.frf"));
    return out.open(QIODevice::WriteOnly) && out.write(layout) == layout.size();
}

int run(bool mysql, int rows, bool whole, bool noCount) {
    ProgramFixture program;
    const QString why = program.open(mysql);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    ReportFolder =
        qEnvironmentVariable("ORVALE_SOURCE_DIR", QStringLiteral(ORVALE_SOURCE)) + QStringLiteral("/Report/");
    if (noCount) {
        const QString folder = program.dir->filePath(QStringLiteral("Report/"));
        if (!writeTemplateWithoutCount(ReportFolder, folder))
            return 1;
        ReportFolder = folder;
    }
    if (!fill(rows))
        return 1;
    CreateReportHost();
    frmFastReportView->resize(1200, 900);
    QString error;
    WriteReportTitleRow(QStringLiteral("frmHolderInOutView"), QStringLiteral("ReportTitle"),
                        {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("CardNo"),
                         QStringLiteral("Staff"), QStringLiteral("Name"), QStringLiteral("Door"),
                         QStringLiteral("Status")},
                        &error);
    // The holder passages of the day as the program prints them (all holders, valid passages).
    const SqlDialect d(frmSysLib->adoConn);
    TReportQuery& q = frmFastReportData->adoHolderInOut;
    SetReportSelection(&q, Records::select(Records::Member::HolderInOut, d, QDate(2026, 3, 9), QDate(2026, 3, 9)), d);
    if (whole)
        q.SetSlices({});
    std::printf("%-8s %s\n", mysql ? "MariaDB" : "SQLite", q.Sliced() ? "read in slices" : "read in one statement");

    // Print call to the first page on screen: open the dataset, load, prepare, show, draw page 1.
    TReportPreview* view = frmFastReportView->frPreview1;
    const long beforeKb = rssKb();
    QElapsedTimer t;
    t.start();
    // The statement executed on its own first (the print then reads the open dataset): how much of
    // the time to page 1 is the server's and the driver's before any row is read (the first slice
    // alone where the dataset is read in slices).
    if (!q.Open(&error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!PrintReportTemplate(QStringLiteral("HolderInOut.frf"), true))
        return 1;
    while (view->PageCount() < 1)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    const double firstPageMs = t.nsecsElapsed() / 1e6;
    const long firstPageKb = rssKb();
    if (noCount) {
        // Saved at once: the pages are written as they come.
        const QString early = program.dir->filePath(QStringLiteral("early.pdf"));
        ExportPdf(view->Pages(), early, &error);
        std::printf("         without a page count: PDF saved from page 1 on, written %.1f ms after the print "
                    "(%lld kB)\n",
                    t.nsecsElapsed() / 1e6, static_cast<long long>(QFileInfo(early).size() / 1024));
    }
    while (!view->Complete())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double allPagesMs = t.nsecsElapsed() / 1e6;
    const long allPagesKb = rssKb();
    std::printf("         packed pages: %lld kB; statement executed in %.1f ms\n",
                static_cast<long long>(view->PackedBytes() / 1024), openMs);
    const int pageCount = view->PageCount();

    t.restart();
    const QString pdf = program.dir->filePath(QStringLiteral("bench.pdf"));
    ExportPdf(view->Pages(), pdf, &error);
    const double pdfMs = t.nsecsElapsed() / 1e6;
    const long peakKb = peakRssKb();
    const long openKb = rssKb();

    // Saved as a prepared report and loaded back, as the preview's Save and Load do.
    const QString frp = program.dir->filePath(QStringLiteral("bench.frp"));
    t.restart();
    ExportPreparedReport(view->Pages(), frp, TReportExportFormat::Prepared, &error);
    const double savedMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const bool loaded = frmFastReportView->LoadReportFrom(frp);
    const double loadedMs = t.nsecsElapsed() / 1e6;
    std::printf("         prepared report %lld kB on disk, saved in %.1f ms, %s in %.1f ms (%d pages, %lld kB packed), "
                "RSS %ld MB\n",
                static_cast<long long>(QFileInfo(frp).size() / 1024), savedMs, loaded ? "loaded" : "REFUSED", loadedMs,
                view->PageCount(), static_cast<long long>(view->PackedBytes() / 1024), rssKb() / 1024);
    frmFastReportView->btnCloseClick();
    QApplication::processEvents();
    const long closedKb = rssKb();

    std::printf("%-8s rows %6d  pages %5d  print-to-first-page %8.1f ms  all pages in %8.1f ms (%6.0f pages/s)  "
                "PDF %8.1f ms (%5.0f pages/s, %lld kB)\n         RSS before printing %ld MB, at page 1 %ld MB, all pages "
                "in %ld MB, after the PDF %ld MB, peak %ld MB, after close %ld MB\n",
                mysql ? "MariaDB" : "SQLite", rows, pageCount, firstPageMs, allPagesMs,
                pageCount / (allPagesMs / 1000), pdfMs, pageCount / (pdfMs / 1000),
                static_cast<long long>(QFileInfo(pdf).size() / 1024), beforeKb / 1024, firstPageKb / 1024,
                allPagesKb / 1024, openKb / 1024, peakKb / 1024, closedKb / 1024);

    // For comparison: the whole report prepared at once from the open dataset (page model only).
    TReportEngine& engine = frmFastReportTool->frReport1;
    TPreparedReport atOnce;
    t.restart();
    engine.Prepare(&atOnce, &error);
    std::printf("         whole preparation at once: %.1f ms, RSS peak now %ld MB\n", t.nsecsElapsed() / 1e6,
                peakRssKb() / 1024);
    DeleteReportHost();
    return 0;
}

// The operator list of count operators saved from its preview as the operator would.
bool writeOperatorList(const QString& fileName, int count) {
    QSqlDatabase db = frmSysLib->adoConn;
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO SystemUser (UserNo, UserLevelNo, UserId, UserPass, UserName) "
                             "VALUES (?, 1, ?, '', ?)"));
    for (int n = 1; n <= count; ++n) {
        q.addBindValue(n);
        q.addBindValue(QStringLiteral("operator%1").arg(n));
        q.addBindValue(QStringLiteral("Operator number %1 of the site").arg(n));
        q.exec(); // the program's own first operator is there already
    }
    db.commit();
    PrintSystemUserList();
    if (!frmPreview)
        return false;
    const bool ok = frmPreview->ExportTo(fileName);
    std::printf("operator list of %d operators: %d pages\n",
                ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM SystemUser")),
                frmPreview->qrPreview->PageCount());
    delete frmPreview;
    return ok;
}

// Loads fileName into a list-report preview (this process measures that alone).
int loadOne(const QString& fileName) {
    ProgramFixture program;
    if (const QString why = program.open(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    TfrmPreview preview;
    preview.show();
    QApplication::processEvents();
    ModalDriver driver([](QWidget* w) { w->close(); });
    // The peak from here on: what starting the program took before is not the file's.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long beforeKb = rssKb();
    QElapsedTimer t;
    t.start();
    const bool loaded = preview.ImportFrom(fileName);
    const double ms = t.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    std::printf("%-28s %9lld kB  %-8s in %8.1f ms  pages %7d  RSS before %4ld MB, peak %5ld MB, kept %5ld MB\n",
                qPrintable(QFileInfo(fileName).fileName()), static_cast<long long>(QFileInfo(fileName).size() / 1024),
                loaded ? "loaded" : "refused", ms, preview.qrPreview->PageCount(), beforeKb / 1024, hwmKb() / 1024,
                rssKb() / 1024);
    return 0;
}

// folder: where the files are written and kept (empty: a temporary one); files already there are
// loaded as they are.
int files(const QString& self, const QString& folder) {
    ProgramFixture program;
    if (const QString why = program.open(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    const QDir dir(folder.isEmpty() ? program.dir->path() : folder);
    const QString pictures = dir.filePath(QStringLiteral("TwelvePictures.qdr"));
    const QString pages = dir.filePath(QStringLiteral("MillionPages.qdr"));
    const QString text = dir.filePath(QStringLiteral("LongText.qdr"));
    const QString operators = dir.filePath(QStringLiteral("OperatorList.qdr"));
    QString error;
    const auto made = [](const QString& file, const std::function<bool()>& write) {
        return QFileInfo::exists(file) || write();
    };
    const bool written = made(pictures,
                              [&] {
                                  return PreparedFiles::writePictures(pictures, QList<QSize>(12, QSize(4000, 4000)),
                                                                      QImage::Format_RGB32, &error);
                              }) &&
                         made(pages, [&] { return PreparedFiles::writeManyPages(pages, 1000000, &error); }) &&
                         made(text, [&] { return PreparedFiles::writeLongText(text, 9000000, &error); }) &&
                         made(operators, [&] { return writeOperatorList(operators, 32767); });
    if (!written) {
        std::fprintf(stderr, "files: %s\n", qPrintable(error));
        return 1;
    }
    int rc = 0;
    for (const QString& file : {pictures, pages, text, operators}) {
        std::fflush(stdout);
        rc |= QProcess::execute(self, {QStringLiteral("--load"), file});
    }
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (const int at = int(app.arguments().indexOf(QStringLiteral("--load"))); at > 0 && at + 1 < argc)
        return loadOne(app.arguments().at(at + 1));
    if (const int at = int(app.arguments().indexOf(QStringLiteral("--files"))); at > 0)
        return files(QApplication::applicationFilePath(), at + 1 < argc ? app.arguments().at(at + 1) : QString());
    int rows = 10000;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    if (at > 0 && at + 1 < args.size())
        rows = args[at + 1].toInt();
    // --driver sqlite or mariadb: that one alone (the memory figures are the process's own).
    const int driverAt = int(args.indexOf(QStringLiteral("--driver")));
    const QString only = driverAt > 0 && driverAt + 1 < args.size() ? args[driverAt + 1] : QString();
    const bool whole = args.contains(QStringLiteral("--whole"));
    const bool noCount = args.contains(QStringLiteral("--no-count"));
    int rc = 0;
    if (only.isEmpty() || only == QLatin1String("sqlite"))
        rc |= run(false, rows, whole, noCount);
    if ((only.isEmpty() || only == QLatin1String("mariadb")) && ProgramFixture::mysqlAvailable())
        rc |= run(true, rows, whole, noCount);
    return rc;
}
