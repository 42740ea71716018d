#pragma once

// The site's holiday list (table Holiday): up to 30 holidays, each a month and a day without a
// year, numbered 1 to 30. The list is kept here, sent to every controller at once and read back
// from controller 001. No window: the holiday register and its printed list use these.

#include "controllers/ControllerTransfer.h"
#include "controllers/ParameterSet.h"
#include "controllers/ProgrammingTransfers.h"

#include <QList>
#include <QString>

struct HolidayRow {
    int HolidayNo = 0;
    QString HolidayName;
    int HolidayMonth = 0;
    int HolidayDay = 0;
    QString Description;
    bool operator==(const HolidayRow&) const = default;
};

namespace Holidays {

inline constexpr int MaxHolidays = 30;
inline constexpr int NameWidth = 20;
inline constexpr int DescriptionWidth = 40;
inline constexpr int ReadController = 1; // site-wide settings are read back from controller 001

// Whether month/day is a day of the calendar in some year: 29 February is one.
bool IsCalendarDate(int month, int day);
// The lowest number from 1 that no holiday holds; MaxHolidays + 1 or more when 1..30 are taken.
int LowestFreeNo(const QList<HolidayRow>& byNumber);

// The list in HolidayNo order.
bool List(QList<HolidayRow>* rows, QString* error);

enum class Refusal {
    None,
    NotADate,  // month/day is no day of the calendar
    DateTaken, // another holiday is on that date
    Full,      // numbers 1..30 are all taken
    TooLong,   // a name or description longer than its column
    Failed,    // the database's error in *error
};

// A new holiday on month/day named name, under the lowest free number (*no).
Refusal Add(int month, int day, const QString& name, int* no, QString* error);
// Writes name, date and description of row.HolidayNo; nothing when one of them is refused.
Refusal Update(const HolidayRow& row, QString* error);
bool Remove(int holidayNo, QString* error);
// Removes every holiday numbered below n; the others keep their numbers.
bool RemoveBelow(int n, QString* error);
// Numbers the holidays 1, 2, 3, ... in calendar order, in one transaction.
bool Renumber(QString* error);
// Replaces the whole list with rows, in one transaction: a failure leaves the list as it was.
bool Replace(const QList<HolidayRow>& rows, QString* error);

// "mm/dd" of a date.
QString DateText(int month, int day);
// The message of a refusal of the date dateText, in the language of the given Common language file;
// detail is the database's text of a failure.
QString DescribeRefusal(Refusal refusal, const QString& dateText, const QString& detail,
                        const QString& commonLanguageFile);

// GA for every number 1..30 to every controller: the holiday's date, or 00 00 (not in use) for a
// number without one, so that a deleted holiday stops acting. False with the fault, and no steps,
// when a stored holiday cannot be sent (a number outside 1..30, a date that does not exist).
bool Download(const QList<HolidayRow>& rows, TransferSequence* steps, RangeFault* fault);
// The 30 queries to controller 001; *read takes the holidays in use ("Holiday #n").
TransferSequence Upload(QList<HolidayRow>* read);
// The 30 queries that check one controller holds what Download sent for rows: each fails on
// another date than the one sent (00 00 for a number without a holiday).
TransferSequence Confirm(int controllerID, const QList<HolidayRow>& rows);

// The list to every controller at once, then read back from each of confirmAt. OutOfRange (nothing
// sent) for a holiday that cannot be sent; NoReply when the line did not take a command; NotTaken
// naming the controllers that do not hold the list.
Programming::Outcome DownloadAll(ControllerTransfer& transfer, const QList<HolidayRow>& rows,
                                 const QList<ControllerListEntry>& confirmAt);
// The holidays of controller 001. The stored list is replaced only when all 30 queries were
// answered in full; otherwise it stays as it was. *read (optional) takes what was stored.
Programming::Outcome UploadFirst(ControllerTransfer& transfer, QList<HolidayRow>* read = nullptr);

} // namespace Holidays
