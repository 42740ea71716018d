#pragma once

#include "reports/ReportPage.h"

#include <QString>
#include <QStringList>

class QPrinter;
struct TPageAccess;

// Writing a prepared report out: printing and the export formats of the preview's save dialog.

enum class TReportExportFormat { Prepared, Pdf, Csv, Html, Text, Png, Jpeg, Bmp, Tiff };

// The save dialog's filter entries, in the order of the enum ("Report file (*.frp)", ...).
QStringList ReportExportFilters();
// The format of a filter entry or, failing that, of the file name's suffix; Prepared otherwise.
TReportExportFormat ReportExportFormatOf(const QString& filter, const QString& fileName);

// Writes the report in the format. Picture formats write one file per page (the page number
// before the suffix when there are several pages). False with a translated message naming the
// file when it could not be written (nothing says saved when nothing was).
bool ExportPreparedReport(const TPreparedReport& report, const QString& fileName, TReportExportFormat format,
                          QString* error);
bool ExportPdf(const TPreparedReport& report, const QString& fileName, QString* error);
// The same page by page: a long report is never unpacked whole.
bool ExportPreparedReport(const TPageAccess& report, const QString& fileName, TReportExportFormat format,
                          QString* error);
bool ExportPdf(const TPageAccess& report, const QString& fileName, QString* error);

// Prints pages fromPage..toPage (1-based, 0 for all) on a printer that has been set up.
bool PrintPreparedReport(const TPreparedReport& report, QPrinter* printer, QString* error, int fromPage = 0,
                         int toPage = 0);
bool PrintPreparedReport(const TPageAccess& report, QPrinter* printer, QString* error, int fromPage = 0,
                         int toPage = 0);
// Sets the printer's paper to the report's first page.
void SetupPrinterPage(const TPreparedReport& report, QPrinter* printer);
void SetupPrinterPage(const TPageAccess& report, QPrinter* printer);
