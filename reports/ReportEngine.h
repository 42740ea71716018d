#pragma once

#include "reports/ReportData.h"
#include "reports/ReportPage.h"
#include "reports/ReportTemplate.h"

#include <QDateTime>
#include <QSet>

#include <memory>

// The report engine: a template, the data sources it reads, and the preparation of pages.
//
// How a form prints through it:
//     TReportEngine engine;
//     engine.DataSources().RegisterQuery("frDSCard", &query);   // an executed QSqlQuery
//     QString error;
//     if (!engine.LoadFromFile(ReportFolder + "CardHolder.frf", &error)) -> show error, stop
//     TPreparedReport pages;
//     if (!engine.Prepare(&pages, &error)) -> show error (the database's text), stop
//     preview / PrintPreparedReport / ExportPreparedReport (ReportExport.h)
// The program's forms use the one engine of the report host instead (FastReport.h:
// PrintReportTemplate), which does these steps and shows the preview window.
//
// Texts hold expressions in square brackets: [frDSCard."CardNo"] (a field of a data source: the
// current row of the band's source, or the first row of any other source, such as
// [ReportTitle."ReportCorp"]), [Page#], [TotalPages], [Date], [Time], [Author], [Title], [Line#]
// (the row number within the master band); "[[" prints a bracket. A name that no source or field matches prints empty
// and is logged once.
class TReportEngine {
public:
    TReportTemplate Template;
    QString FileName; // the template file last loaded or saved

    TReportDataSources& DataSources() { return m_sources; }
    const TReportDataSources& DataSources() const { return m_sources; }
    // Another set of sources (the report host's data module); nullptr for the engine's own.
    void SetDataSources(TReportDataSources* sources) { m_external = sources; }

    // Loads a template; on failure the template is cleared (so no earlier layout is printed as
    // if it were this one) and the message names the file.
    bool LoadFromFile(const QString& fileName, QString* error);
    bool SaveToFile(const QString& fileName, QString* error);

    // Prepares the pages from the template and its data sources. False with a translated
    // message holding the database's text when a source cannot be read.
    bool Prepare(TPreparedReport* report, QString* error);
    // The same, the data read now and the pages prepared on a thread of their own into the store
    // returned (shown while the rest comes). Null with the message when a source cannot be read.
    // The master source is read StreamSliceRows rows at a time: the first slice before this returns,
    // the rest from the event loop while the pages are prepared.
    std::shared_ptr<class TPageStore> PrepareStreamed(QString* error);
    static constexpr int StreamSliceRows = 2000;

    // The print date and time used by [Date]/[Time]; the current time when not set.
    void SetPrintTime(const QDateTime& when) { m_printTime = when; }

    // Names the template refers to that no source or field matched during the last Prepare.
    QStringList MissingNames() const { return QStringList(m_missing.begin(), m_missing.end()); }

private:
    bool readSources(QHash<QString, std::shared_ptr<const TReportTable>>* tables, QString* error, int sliceRows = 0);
    const TReportDataSources& sources() const { return m_external ? *m_external : m_sources; }

    TReportDataSources m_sources;
    TReportDataSources* m_external = nullptr;
    QDateTime m_printTime;
    QSet<QString> m_missing;
};

// The expressions of a text, for the designer and the engine: each [..] part without brackets.
QStringList ReportExpressions(const QString& text);

// A template object as a page item at its template place, with its text unexpanded and no picture:
// the engine places and fills it, the designer draws it as it is.
TPageItem PageItemOf(const TReportObject& o);
