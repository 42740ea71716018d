#include "reports/ReportExport.h"

#include "reports/ReportLog.h"
#include "reports/ReportText.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

namespace {

struct FormatInfo {
    TReportExportFormat format;
    const char* filter;
    const char* suffix;
};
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

bool writeText(const QString& fileName, const QString& text, QString* error) {
    QSaveFile f(fileName);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        qCWarning(lcReports) << "export not written:" << fileName << f.errorString();
        *error = ReportMessage("PreparedNotSaved", QFileInfo(fileName).fileName());
        return false;
    }
    return true;
}

QString csvCell(QString s) {
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))) {
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// Rows found on every page of a report of several pages: the page and column headers (and
// footers without a page number). A table export wants them once.
QSet<QStringList> rowsOnEveryPage(const QList<QList<QStringList>>& pages) {
    QSet<QStringList> common;
    if (pages.size() < 2)
        return common;
    common = QSet<QStringList>(pages.first().begin(), pages.first().end());
    for (qsizetype n = 1; n < pages.size() && !common.isEmpty(); ++n)
        common.intersect(QSet<QStringList>(pages[n].begin(), pages[n].end()));
    return common;
}

QString csvText(const TPreparedReport& r) {
    QList<QList<QStringList>> pages;
    for (const TReportPage& p : r.pages)
        pages << p.TextRows();
    const QSet<QStringList> repeated = rowsOnEveryPage(pages);
    QSet<QStringList> written;
    QString out;
    for (const QList<QStringList>& page : pages)
        for (const QStringList& row : page) {
            if (repeated.contains(row) && written.contains(row))
                continue;
            written.insert(row);
            QStringList cells;
            for (const QString& c : row)
                cells << csvCell(c);
            out += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
    return out;
}

QString htmlText(const TPreparedReport& r) {
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                  r.title.toHtmlEscaped() + QStringLiteral("</title></head><body>\n");
    for (int n = 0; n < r.pages.size(); ++n) {
        out += QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">\n");
        for (const QStringList& row : r.pages[n].TextRows()) {
            out += QStringLiteral("<tr>");
            for (const QString& c : row)
                out += QStringLiteral("<td>") + c.toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>\n");
        }
        out += QStringLiteral("</table>\n");
        if (n + 1 < r.pages.size())
            out += QStringLiteral("<hr>\n");
    }
    return out + QStringLiteral("</body></html>\n");
}

QString plainText(const TPreparedReport& r) {
    QString out;
    for (int n = 0; n < r.pages.size(); ++n) {
        if (n > 0)
            out += QLatin1Char('\f');
        for (const QStringList& row : r.pages[n].TextRows())
            out += row.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return out;
}

QString pageFileName(const QString& fileName, int page, int pages) {
    if (pages <= 1)
        return fileName;
    const QFileInfo fi(fileName);
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + QString::number(page) + suffix;
}

bool exportPictures(const TPreparedReport& r, const QString& fileName, const char* format, QString* error) {
    for (int n = 0; n < r.pages.size(); ++n) {
        const QString name = pageFileName(fileName, n + 1, int(r.pages.size()));
        QImageWriter w(name, format);
        if (!w.write(RenderPageImage(r.pages[n], PictureDotsPerMm))) {
            qCWarning(lcReports) << "picture not written:" << name << w.errorString();
            *error = ReportMessage("PreparedNotSaved", QFileInfo(name).fileName());
            return false;
        }
    }
    return true;
}

QPageLayout layoutOf(const TReportPage& page) {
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
    // QPdfWriter cannot write to a temporary file and rename; write beside and rename ourselves.
    const QString temp = fileName + QStringLiteral(".part");
    bool ok = true;
    {
        QPdfWriter pdf(temp);
        pdf.setResolution(300);
        pdf.setCreator(QStringLiteral("ORVALE Access Control System"));
        pdf.setTitle(report.title);
        if (!report.pages.isEmpty())
            pdf.setPageLayout(layoutOf(report.pages.first()));
        QPainter painter;
        ok = painter.begin(&pdf);
        for (int n = 0; ok && n < report.pages.size(); ++n) {
            if (n > 0) {
                pdf.setPageLayout(layoutOf(report.pages[n]));
                ok = pdf.newPage();
            }
            DrawReportPage(painter, report.pages[n], pdf.resolution() / 25.4);
        }
        if (painter.isActive())
            ok = painter.end() && ok;
    }
    if (ok) {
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
    switch (format) {
    case TReportExportFormat::Prepared:
        return report.SaveToFile(fileName, error);
    case TReportExportFormat::Pdf:
        return ExportPdf(report, fileName, error);
    case TReportExportFormat::Csv:
        return writeText(fileName, csvText(report), error);
    case TReportExportFormat::Html:
        return writeText(fileName, htmlText(report), error);
    case TReportExportFormat::Text:
        return writeText(fileName, plainText(report), error);
    case TReportExportFormat::Png:
    case TReportExportFormat::Jpeg:
    case TReportExportFormat::Bmp:
    case TReportExportFormat::Tiff:
        return exportPictures(report, fileName, pictureFormatOf(format), error);
    }
    return false;
}

void SetupPrinterPage(const TPreparedReport& report, QPrinter* printer) {
    if (!report.pages.isEmpty())
        printer->setPageLayout(layoutOf(report.pages.first()));
    printer->setFullPage(true);
}

bool PrintPreparedReport(const TPreparedReport& report, QPrinter* printer, QString* error, int fromPage, int toPage) {
    const int count = int(report.pages.size());
    const int first = fromPage > 0 ? std::min(fromPage, count) : 1;
    const int last = toPage > 0 ? std::min(toPage, count) : count;
    printer->setFullPage(true);
    QPainter painter;
    bool ok = count > 0 && painter.begin(printer);
    for (int n = first; ok && n <= last; ++n) {
        if (n > first)
            ok = printer->newPage();
        if (ok)
            DrawReportPage(painter, report.pages[n - 1], printer->resolution() / 25.4);
    }
    if (painter.isActive())
        ok = painter.end() && ok;
    if (!ok) {
        qCWarning(lcReports) << "report not printed";
        *error = ReportMessage("ReportPrintError");
    }
    return ok;
}
