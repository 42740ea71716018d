#pragma once

#include "common/Globals.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

// The transaction export line and the daily export files, shared by the live export of events
// and the export dialog of stored records.
namespace ExportLine {

struct Fields {
    int controllerID = 0;
    int cardNo = 0;
    QDateTime stamp;
    QString code;   // InOutTypeCode, trimmed ("00" when the type has no row)
    QString staff;  // the card's Staff, Holder and UserDefinable1, trimmed
    QString holder;
    QString userText;
};

// The line without its line end.
QString Build(const TExportSettings& settings, const Fields& fields);

// The day's file, and the month folder it lives in (empty without SubDir).
QString FileFor(const TExportSettings& settings, const QDate& day, QString* monthFolder = nullptr);

// Reads "yyyymmddhhnnss" as the controller reported it; invalid when it is not a real date and time.
QDateTime ParseStamp(const QString& stamp);

// Whether the settings let this event through (AutoExport, ValidExport, Filter).
bool Selected(const TExportSettings& settings, int controllerID, int inOutTypeNo);

// Whether the controller filter lets a controller through: an empty filter lets every one
// through; otherwise the filter is a list of three-digit IDs ("001002", "001,003"): each run of
// digits is read three digits at a time from its start, and only whole IDs match, so "001002"
// lets 1 and 2 through, not 10 or 100.
bool FilterAccepts(const QString& filter, int controllerID);

// Appends one line (with CR LF) to the day's file, creating the folders it needs.
bool Append(const TExportSettings& settings, const QDate& day, const QString& line, QString* error);
// Appends one line (with CR LF) to the named file: opened, written and closed for each line, so
// that the live export and an export of stored records can share a file.
bool AppendTo(const QString& file, const QString& line, QString* error);

// Appends many lines (an export of stored records): the file of the last line stays open while
// the next line goes to the same file. Each line is still one write at the end of the file,
// flushed at once, so the live export may append to the same file between two lines.
class Appender {
public:
    explicit Appender(const TExportSettings& settings);
    ~Appender();
    bool toDay(const QDate& day, const QString& line, QString* error);
    bool toFile(const QString& file, const QString& line, QString* error);

private:
    TExportSettings m_settings;
    QFile m_file;
};

} // namespace ExportLine

// Exports one live event with the program's [Export] settings, looking the card and the event
// code up on the common connection. True when the line was written or the settings leave the
// event out; false with the reason when it was meant to be exported and could not be.
bool WriteExportLine(int controllerID, int inOutTypeNo, int cardNo, const QString& stamp, QString* error = nullptr);
