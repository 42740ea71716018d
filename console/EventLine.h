#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QTableWidget;

// One controller event line as the engine hands it over: 23 characters, ControllerID (3),
// year, month, day, hour, minute, second (14), card number (4), event code (2).
struct ControllerEvent {
    int controllerID = 0;
    QDate date;
    QString dateText; // "yyyy/mm/dd"
    QString timeText; // "hh:nn:ss", the characters as the controller sent them
    int cardNo = 0;
    int code = 0;
    QString stamp; // the 14 date and time digits, for the export line
    bool timeValid = true; // false for a time no clock shows (hour 24, second 60): kept as sent

    // A line of the wrong length, whose stamp is not digits or whose date is not a calendar date
    // is not an event: it must be neither stored nor exported.
    static bool Decode(const QString& line, ControllerEvent* out, QString* why = nullptr);
};

// "ID:%03d %04d/%02d/%02d %02d:%02d:%02d - %s"
QString TimeOutLogLine(int controllerID, const QDateTime& now, const QString& text);
// Appends one line (with its line feed); false with the reason when the file cannot be written.
bool AppendTextLine(const QString& fileName, const QString& line, QString* error);

// The two event grids: the newest event goes to row 1 under the header, at most displayNumber
// rows are kept, both grids move together. The first event replaces the empty start row.
void AddEventRow(QTableWidget* view, QTableWidget* values, int displayNumber, const QStringList& viewCells,
                 const QStringList& valueCells);
