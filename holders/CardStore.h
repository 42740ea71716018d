#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// Table Card: one row per card slot (1..2000) with the holder's data. The register, the batch
// forms and the card file read and write it through here, with bound values only.
struct CardRecord {
    int CardNo = 0;
    int Enabled = 0;
    QString CardID = QStringLiteral("00000000");
    QString Staff;
    QString Holder;
    int DepartmentNo = 1;
    QString PositionName;
    int PIN = 0;
    QString UserDefinable1;
    QString UserDefinable2;
    QString Site;
    QString Area;
    QDate StartDate = QDate(2000, 1, 1);
    QDate ExpiredDate = QDate(2099, 12, 31);
    QString Photo;
    QString Description;
    QString ShowText;
};

class QSqlDatabase;

namespace CardStore {

// Column widths of table Card, counted in UTF-16 units as the forms count them: a text within
// its width never holds more characters than the column takes on any server.
constexpr int StaffWidth = 16;
constexpr int TextWidth = 20; // Holder, PositionName, UserDefinable1/2, Site, Area
constexpr int PhotoWidth = 80;
constexpr int DescriptionWidth = 40;
constexpr int ShowTextWidth = 128;

// What is wrong with a record before it is written; the form shows the matching message.
enum class Fault { None, CardNo, CardID, Pin, Dates, TextTooLong, PhotoPath };
Fault check(const CardRecord& card);

// The validity rule: valid from the start day through the expiry day, both inclusive, and, on
// the add page, only when the Enabled box is ticked. 1 or 0: nothing else is ever stored.
int enabledByRule(const QDate& start, const QDate& expired, const QDate& today, bool box = true);

// The first gap in the ascending card numbers, counting from 1 (2001 when 1..2000 are taken).
int firstFreeCardNo(const QList<int>& ascendingCardNos);
bool firstFreeCardNo(int* cardNo, QString* error);

bool exists(int cardNo, bool* found, QString* error);
bool load(int cardNo, CardRecord* card, bool* found, QString* error);

// A new row; refused (nothing written) when check() fails or the number is taken (*taken).
bool insert(const CardRecord& card, bool* taken, QString* error);
// The whole row back (the number must exist); refused when check() fails.
bool update(const CardRecord& card, QString* error);
// What is wrong with the columns in which `after` differs from `before` (the row as loaded);
// columns left as they were are not judged, so a stored value the form cannot hold (an empty
// date, a text wider than its box) is never refused or cut by an edit of another field.
Fault checkChanged(const CardRecord& before, const CardRecord& after);
// Writes only those columns (none changed: nothing is written, true). Refused when
// checkChanged() fails.
bool updateChanged(const CardRecord& before, const CardRecord& after, QString* error);
// Single fields written at once by the edit page.
bool setEnabled(int cardNo, int enabled, QString* error);
bool setPhoto(int cardNo, const QString& path, QString* error);
// The values read back from a controller (card ID, PIN, Enabled) in one statement.
bool setFromController(int cardNo, const QString& cardID, int pin, int enabled, QString* error);
// The card row and its card-group rows, in one transaction.
bool remove(int cardNo, QString* error);
// A card that some controllers may still hold after its delete: its rows stay (so that the
// holder can be found and the delete repeated), the card is disabled, and a card change record
// with `changeText` (what was not confirmed) is written, in one transaction.
bool keepForRetry(int cardNo, const QString& changeText, const QDateTime& when, QString* error);
// One card change record (CardGroupScheduleLog), numbered after the highest one, inside the
// caller's transaction on `db`; the holder and the content are cut to their columns.
bool insertChangeRecord(QSqlDatabase& db, int cardNo, const QString& holder, const QString& content,
                        const QDateTime& when, QString* error);

// The default texts of a new card n: "Staff #n", "Holder #n", "Card #n".
CardRecord defaults(int cardNo);

} // namespace CardStore
