#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

struct TExportSettings;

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

// Appends one line (with CR LF) to the day's file, creating the folders it needs.
bool Append(const TExportSettings& settings, const QDate& day, const QString& line, QString* error);

} // namespace ExportLine

// Exports one live event with the program's [Export] settings, looking the card and the event
// code up on the common connection. True when the line was written or the settings leave the
// event out; false with the reason when it was meant to be exported and could not be.
bool WriteExportLine(int controllerID, int inOutTypeNo, int cardNo, const QString& stamp, QString* error = nullptr);
