/*
 * Writes prepared pages to files in several formats and sends them to a printer. All output reads
 * pages through TPageAccess one at a time, so a long report need not be unpacked as a whole. PDF
 * and printing ask page by page whether another one exists and can begin while pages are still
 * being prepared; the other formats wait for the complete report. CSV and plain text filter out
 * repeated headers through DataRows, while HTML, PDF, pictures and print show each page in full.
 * Failures are logged and come back as false with a translated message.
 */
#include "reports/ReportExport.h"

#include "reports/PageStore.h"

#include "reports/ReportLog.h"
#include "reports/ReportText.h"
#include "platform/FileGuard.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace {

struct FormatInfo {
    TReportExportFormat format;
    const char* filter;
    const char* suffix;
};
// The order here is the order of the filters offered to the user. ReportExportFormatOf searches
// these texts for a pattern followed by a space or a closing bracket, so a new entry must keep
// that form.
const FormatInfo Formats[] = {
    {TReportExportFormat::Prepared, "Prepared report (*.frp *.qdr)", "frp"},
    {TReportExportFormat::Pdf, "PDF file (*.pdf)", "pdf"},
    {TReportExportFormat::Csv, "CSV file (*.csv)", "csv"},
    {TReportExportFormat::Html, "HTML file (*.html *.htm)", "html"},
    {TReportExportFormat::Text, "Text file (*.txt)", "txt"},
    {TReportExportFormat::Png, "PNG picture (*.png)", "png"},
    {TReportExportFormat::Jpeg, "JPEG picture (*.jpg *.jpeg)", "jpg"},
    {TReportExportFormat::Bmp, "BMP picture (*.bmp)", "bmp"},
    {TReportExportFormat::Tiff, "TIFF picture (*.tif *.tiff)", "tif"},
};

// Resolution of picture export: 150 dots per inch.
constexpr double PictureDotsPerMm = 150 / 25.4;

// Writes the text of each page in turn (chunk gives a page's text, or the head and tail for the
// indexes -1 and count), so that a long report is never held as one text.
bool writeText(const QString& fileName, int count, const std::function<QString(int)>& chunk, QString* error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile f(fileName);
    bool ok = f.open(QIODevice::WriteOnly);
    // The calls come strictly in order and once for each index, which DataRows relies on. For 3
    // pages the indexes are -1, 0, 1, 2 and 3, the first and last being the head and the tail.
    for (int n = -1; ok && n <= count; ++n) {
        const QByteArray bytes = chunk(n).toUtf8();
        ok = f.write(bytes) == bytes.size();
    }
    if (!ok || !f.commit()) {
        qCWarning(lcReports) << "export not written:" << fileName << f.errorString();
        *error = ReportMessage("PreparedNotSaved", QFileInfo(fileName).fileName());
        return false;
    }
    return true;
}

QString csvCell(QString s) {
    // Cells are separated by semicolons, so a cell holding one, a quote or a line break is put in
    // quotes and its own quotes are doubled: 5" pipe becomes "5"" pipe".
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))) {
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// Rows found on every page of a report of several pages: the page and column headers (and
// footers without a page number). One page is unpacked at a time.
QSet<QStringList> rowsOnEveryPage(const TPageAccess& r) {
    QSet<QStringList> common;
    // With a single page every row would count as repeated, so nothing is reported.
    if (r.count < 2)
        return common;
    const QList<QStringList> first = r.page(0).TextRows();
    common = QSet<QStringList>(first.begin(), first.end());
    // The set can only shrink, so the loop ends as soon as it is empty and the remaining pages
    // need not be unpacked.
    for (int n = 1; n < r.count && !common.isEmpty(); ++n) {
        const QList<QStringList> rows = r.page(n).TextRows();
        common.intersect(QSet<QStringList>(rows.begin(), rows.end()));
    }
    return common;
}

bool partsMarked(const TReportPage& page) {
    return std::any_of(page.items.begin(), page.items.end(),
                       [](const TPageItem& i) { return i.part != TPagePart::Unmarked; });
}

// The rows of a data export (CSV, text), page by page: the column heading once, then the rows
// of the body; no page header or footer comes between the data. A report saved before pages
// knew their parts gives its rows found on every page once instead.
class DataRows {
public:
    // The first page decides for the whole report whether parts are marked. Only an unmarked
    // report needs the extra pass over its pages. The page access is kept by reference and must
    // outlive this object.
    explicit DataRows(const TPageAccess& r) : m_r(r) {
        m_marked = r.count > 0 && partsMarked(r.page(0));
        if (!m_marked)
            m_repeated = rowsOnEveryPage(r);
    }

    // Remembers what earlier calls gave out, so pages must be asked for in ascending order and
    // only once each.
    QList<QStringList> page(int n) {
        const TReportPage page = m_r.page(n);
        if (!m_marked) {
            QList<QStringList> out;
            for (const QStringList& row : page.TextRows()) {
                if (m_repeated.contains(row)) {
                    // A repeated row is written where it first appears and skipped from then on,
                    // so headings stay above the data of the first page.
                    if (m_written.contains(row))
                        continue;
                    m_written.insert(row);
                }
                out << row;
            }
            return out;
        }
        TReportPage kept;
        bool heading = false;
        for (const TPageItem& i : page.items) {
            const bool take = i.part == TPagePart::Body || (i.part == TPagePart::ColumnHeader && !m_headingDone);
            if (i.kind == TPageItemKind::Text && take) {
                kept.items.append(i);
                heading = heading || i.part == TPagePart::ColumnHeader;
            }
        }
        // Set only after the whole page has been looked at, because a heading consists of several
        // items and all of them must be taken from the same page. Until a page with a heading text
        // has come, later pages may still supply it.
        m_headingDone = m_headingDone || heading;
        return kept.TextRows();
    }

private:
    const TPageAccess& m_r;
    bool m_marked = false;
    bool m_headingDone = false;
    QSet<QStringList> m_repeated, m_written;
};

bool writeCsv(const TPageAccess& r, const QString& fileName, QString* error) {
    DataRows rows(r);
    return writeText(fileName, r.count, [&r, &rows](int n) {
        QString out;
        // CSV has neither head nor tail, so the indexes -1 and count add nothing; the same holds
        // for plain text.
        if (n < 0 || n >= r.count)
            return out;
        for (const QStringList& row : rows.page(n)) {
            QStringList cells;
            for (const QString& c : row)
                cells << csvCell(c);
            out += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
        return out;
    }, error);
}

bool writeHtml(const TPageAccess& r, const QString& fileName, QString* error) {
    return writeText(fileName, r.count, [&r](int n) {
        // The head is made for index -1 and the closing tags for index count, so an empty report
        // still gives a complete document. Title and cells are escaped so that characters such as
        // < show as text.
        if (n < 0)
            return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                   r.title.toHtmlEscaped() + QStringLiteral("</title></head><body>\n");
        if (n >= r.count)
            return QStringLiteral("</body></html>\n");
        QString out = QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">\n");
        for (const QStringList& row : r.page(n).TextRows()) {
            out += QStringLiteral("<tr>");
            for (const QString& c : row)
                out += QStringLiteral("<td>") + c.toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>\n");
        }
        out += QStringLiteral("</table>\n");
        // The rule stands between pages, so the last page gets none.
        if (n + 1 < r.count)
            out += QStringLiteral("<hr>\n");
        return out;
    }, error);
}

bool writePlain(const TPageAccess& r, const QString& fileName, QString* error) {
    DataRows rows(r);
    return writeText(fileName, r.count, [&r, &rows](int n) {
        QString out;
        if (n < 0 || n >= r.count)
            return out;
        for (const QStringList& row : rows.page(n))
            out += row.join(QStringLiteral("  ")) + QLatin1Char('\n');
        return out;
    }, error);
}

// A report of one page keeps the chosen name; otherwise the page number, counted from 1, goes
// before the last suffix. Page 2 of 3 for out/card.v1.png is written to out/card.v1-2.png.
QString pageFileName(const QString& fileName, int page, int pages) {
    if (pages <= 1)
        return fileName;
    const QFileInfo fi(fileName);
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + QString::number(page) + suffix;
}

bool exportPictures(const TPageAccess& r, const QString& fileName, const char* format, QString* error) {
    for (int n = 0; n < r.count; ++n) {
        const QString name = pageFileName(fileName, n + 1, r.count);
        // The names differ from the one the caller checked, so each is tested before it is
        // written. A refusal or an error ends the export, and pictures already written stay on
        // disk.
        if (const QString refused = FileGuard::writeRefusal(name); !refused.isEmpty()) {
            *error = ReportMessage("FileProtected", refused);
            return false;
        }
        QImageWriter w(name, format);
        if (!w.write(RenderPageImage(r.page(n), PictureDotsPerMm))) {
            qCWarning(lcReports) << "picture not written:" << name << w.errorString();
            *error = ReportMessage("PreparedNotSaved", QFileInfo(name).fileName());
            return false;
        }
    }
    return true;
}

QPageLayout layoutOf(const TReportPage& page) {
    // QPageSize takes the sheet upright and the orientation turns it: a page of 297 by 210 becomes
    // the size 210 by 297 with Landscape. The margins are zero because the item positions already
    // include the template's margins.
    const bool landscape = page.width > page.height;
    const QPageSize size(landscape ? QSizeF(page.height, page.width) : QSizeF(page.width, page.height),
                         QPageSize::Millimeter);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

namespace {

// The Qt image format a picture export writes, or nullptr for the other formats.
const char* pictureFormatOf(TReportExportFormat format) {
    // Doubles as the test for a picture format, so a new one must be added here as well as in
    // Formats. The names are literals and need no freeing.
    switch (format) {
    case TReportExportFormat::Png: return "png";
    case TReportExportFormat::Jpeg: return "jpeg";
    case TReportExportFormat::Bmp: return "bmp";
    case TReportExportFormat::Tiff: return "tiff";
    default: return nullptr;
    }
}

// A picture format is offered only when an image plugin for it is installed (TIFF comes from
// the optional image-formats plugins).
bool formatWorks(TReportExportFormat format) {
    const char* picture = pictureFormatOf(format);
    return !picture || QImageWriter::supportedImageFormats().contains(QByteArray(picture));
}

} // namespace

QStringList ReportExportFilters() {
    QStringList out;
    for (const FormatInfo& f : Formats)
        if (formatWorks(f.format))
            out << QString::fromLatin1(f.filter);
    return out;
}

// The chosen filter decides first, and the file's suffix only when no filter text matches exactly.
// The character after the pattern must match too, so that "tif" is not found inside "*.tiff". A
// name like scan.JPEG gives Jpeg, while an unknown or absent suffix gives Prepared.
TReportExportFormat ReportExportFormatOf(const QString& filter, const QString& fileName) {
    for (const FormatInfo& f : Formats)
        if (filter == QLatin1String(f.filter))
            return f.format;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const FormatInfo& f : Formats)
        if (QString::fromLatin1(f.filter).contains(QStringLiteral("*.") + suffix + QLatin1Char(' ')) ||
            QString::fromLatin1(f.filter).contains(QStringLiteral("*.") + suffix + QLatin1Char(')')))
            return f.format;
    return TReportExportFormat::Prepared;
}

bool ExportPdf(const TPreparedReport& report, const QString& fileName, QString* error) {
    return ExportPdf(PagesOf(report), fileName, error);
}

bool ExportPdf(const TPageAccess& report, const QString& fileName, QString* error) {
    // QPdfWriter cannot write to a temporary file and rename; write beside and rename ourselves.
    const QString temp = fileName + QStringLiteral(".part");
    bool ok = true;
    {
        // The writer and the painter live in this inner block only, so the file is closed before
        // it is renamed below.
        QPdfWriter pdf(temp);
        pdf.setResolution(300);
        pdf.setCreator(QStringLiteral("ORVALE Access Control System"));
        pdf.setTitle(report.title);
        // One page unpacked at a time, each written as soon as it is in.
        const bool any = report.has(0);
        TReportPage page = any ? report.page(0) : TReportPage();
        // The layout must be set before the painter begins, since that opens the first page with
        // the layout then in force.
        if (any)
            pdf.setPageLayout(layoutOf(page));
        QPainter painter;
        ok = painter.begin(&pdf);
        for (int n = 0; ok && (n == 0 ? any : report.has(n)); ++n) {
            if (n > 0) {
                page = report.page(n);
                // A new layout applies from the next page on, so it is set before newPage(); this
                // allows pages of different sizes in one file.
                pdf.setPageLayout(layoutOf(page));
                ok = pdf.newPage();
            }
            // Page items are measured in millimetres, so the scale is dots per millimetre: 300 /
            // 25.4 is about 11.8, which makes a width of 210 mm about 2480 dots.
            DrawReportPage(painter, page, pdf.resolution() / 25.4);
        }
        if (painter.isActive())
            ok = painter.end() && ok;
    }
    if (ok) {
        // QFile::rename does not replace an existing file, so the old one has to go first.
        QFile::remove(fileName);
        ok = QFile::rename(temp, fileName);
    }
    if (!ok) {
        QFile::remove(temp);
        qCWarning(lcReports) << "PDF not written:" << fileName;
        *error = ReportMessage("PreparedNotSaved", QFileInfo(fileName).fileName());
    }
    return ok;
}

bool ExportPreparedReport(const TPreparedReport& report, const QString& fileName, TReportExportFormat format,
                          QString* error) {
    if (format == TReportExportFormat::Prepared)
        return report.SaveToFile(fileName, error);
    return ExportPreparedReport(PagesOf(report), fileName, format, error);
}

bool ExportPreparedReport(const TPageAccess& report, const QString& fileName, TReportExportFormat format,
                          QString* error) {
    // Never onto the database, its journals or the settings file (the page files of a picture
    // export are checked one by one).
    if (const QString refused = FileGuard::writeRefusal(fileName); !refused.isEmpty()) {
        *error = ReportMessage("FileProtected", refused);
        return false;
    }
    // These formats need every page first: the count leads a prepared file and names the
    // picture files, and a table export leaves out the rows found on every page.
    if (format != TReportExportFormat::Pdf && report.count < 0)
        return ExportPreparedReport(report.complete(), fileName, format, error);
    // From here on the page count is known for every format except PDF, so the writers may loop up
    // to count. PDF goes on without it and takes pages as they come.
    switch (format) {
    case TReportExportFormat::Prepared:
        return SaveReportPages(report.title, report.author, report.count, report.page, fileName, error);
    case TReportExportFormat::Pdf:
        return ExportPdf(report, fileName, error);
    case TReportExportFormat::Csv:
        return writeCsv(report, fileName, error);
    case TReportExportFormat::Html:
        return writeHtml(report, fileName, error);
    case TReportExportFormat::Text:
        return writePlain(report, fileName, error);
    case TReportExportFormat::Png:
    case TReportExportFormat::Jpeg:
    case TReportExportFormat::Bmp:
    case TReportExportFormat::Tiff:
        return exportPictures(report, fileName, pictureFormatOf(format), error);
    }
    return false;
}

void SetupPrinterPage(const TPreparedReport& report, QPrinter* printer) { SetupPrinterPage(PagesOf(report), printer); }

// The first page sets the paper for the whole print job, as PrintPreparedReport does not change
// the layout between pages.
void SetupPrinterPage(const TPageAccess& report, QPrinter* printer) {
    if (report.has(0))
        printer->setPageLayout(layoutOf(report.page(0)));
    // Places the origin at the corner of the sheet rather than of the printable area; otherwise
    // the printer's margins would be added to those already in the item positions.
    printer->setFullPage(true);
}

bool PrintPreparedReport(const TPreparedReport& report, QPrinter* printer, QString* error, int fromPage, int toPage) {
    return PrintPreparedReport(PagesOf(report), printer, error, fromPage, toPage);
}

bool PrintPreparedReport(const TPageAccess& report, QPrinter* printer, QString* error, int fromPage, int toPage) {
    // Printing to a file writes that file.
    if (const QString refused = FileGuard::writeRefusal(printer->outputFileName()); !refused.isEmpty()) {
        *error = ReportMessage("FileProtected", refused);
        return false;
    }
    // A range past the last page prints up to it; pages still being prepared print as they come.
    int first = std::max(fromPage, 1);
    // Steps back to the last page there is. With 5 pages and fromPage 9, first ends at 5, so that
    // page is printed. It stops at 1, where an empty report then fails the test below.
    while (first > 1 && !report.has(first - 1))
        --first;
    printer->setFullPage(true);
    QPainter painter;
    // Without a page to print, the painter is never started, so no empty sheet comes out and the
    // call ends with the print error.
    bool ok = report.has(first - 1) && painter.begin(printer);
    // Page numbers count from 1 and the page access from 0, hence n - 1. A toPage of 0 or less
    // means up to the last page.
    for (int n = first; ok && (toPage <= 0 || n <= toPage) && report.has(n - 1); ++n) {
        // The painter's begin has already opened the first sheet, so a new one is needed only from
        // the second page on.
        if (n > first)
            ok = printer->newPage();
        if (ok)
            DrawReportPage(painter, report.page(n - 1), printer->resolution() / 25.4);
    }
    if (painter.isActive())
        ok = painter.end() && ok;
    if (!ok) {
        qCWarning(lcReports) << "report not printed";
        *error = ReportMessage("ReportPrintError");
    }
    return ok;
}
