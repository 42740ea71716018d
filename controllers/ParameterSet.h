#pragma once

// What a controller works from, as the database keeps it: its parameter set (one
// ControllerParameter row) and its four time-zone groups (one ControllerTimeZoneGroup row), both
// keyed by MapNo and ControllerNo. The defaults are the column defaults of the tables; the limits
// are what the command fields can carry, so that a value outside them is refused before it
// could reach a controller in a field of the wrong width.

#include <QList>
#include <QString>

#include <array>
#include <functional>

struct ControllerParameterSet {
    int MapNo = 0;
    int ControllerNo = 0;
    std::array<QString, 3> MasterCard{};
    std::array<int, 3> MasterPin{7926, 7926, 7926};
    int EnabledDuress = 0;
    std::array<int, 4> DuressPin{8693, 8693, 8693, 8693};
    // DI[0..7] are DI1..DI8: inputs 1-4, the call inputs 5 and 6, inputs 7 and 8.
    std::array<int, 8> DI{1, 2, 0, 0, 5, 5, 0, 0};
    std::array<int, 8> DIS{}; // DIS5 and DIS6 are kept, never sent or changed
    std::array<int, 4> K{1, 2, 0, 0};
    std::array<int, 4> KT{5, 2, 5, 5};
    int StartHour = 7;
    int StartMinute = 0;
    int EndHour = 19;
    int EndMinute = 0;
    // The auto-open door time zones 1-4.
    std::array<int, 4> ZoneStartHour{};
    std::array<int, 4> ZoneStartMinute{};
    std::array<int, 4> ZoneEndHour{};
    std::array<int, 4> ZoneEndMinute{};
    int FORCE = 0;
    int TIMEOUT = 0;
    int TIMEOUT_TIME = 0;
    int INOUT_MODE = 0;
    int INOUT_SWAP = 0;

    bool operator==(const ControllerParameterSet&) const = default;
};

struct TimeZoneGroupSet {
    int MapNo = 0;
    int ControllerNo = 0;
    // Index g - 1 for group g.
    std::array<int, 4> DoorAccess{1, 1, 1, 1};
    std::array<int, 4> InTimer{2, 2, 2, 2};
    std::array<int, 4> OutTimer{2, 2, 2, 2};
    std::array<QString, 4> Week{QStringLiteral("1111111"), QStringLiteral("1111111"), QStringLiteral("1111111"),
                                QStringLiteral("1111111")};
    std::array<int, 4> Holiday{1, 1, 1, 1};

    // The weekday flags of group g (1..4), Sunday first; a character other than '1', or one
    // missing from a short mask, is a day not allowed.
    std::array<bool, 7> days(int group) const;
    static QString mask(const std::array<bool, 7>& sundayFirst);

    bool operator==(const TimeZoneGroupSet&) const = default;
};

// One integer column of a set: its name in the table, where it lives in the struct, and the range
// the controller's field can carry.
struct ParameterColumn {
    QString name;
    std::function<int&(ControllerParameterSet&)> field;
    int minimum;
    int maximum;
    bool checked = true; // DIS5, DIS6 and TIMEOUT_TIME are stored as they are
};
const QList<ParameterColumn>& ParameterColumns();

struct TimeZoneColumn {
    QString name;
    std::function<int&(TimeZoneGroupSet&)> field;
    int minimum;
    int maximum;
};
const QList<TimeZoneColumn>& TimeZoneColumns(); // the integer columns; Week1..Week4 are text

// A value outside its range, as the message names it.
struct RangeFault {
    QString column;
    QString value;
    int minimum = 0;
    int maximum = 0;
    bool isCard = false; // a setting card that is not up to 10 hexadecimal digits
};

// The first value that a command field cannot carry; false when every value fits.
bool FindRangeFault(const ControllerParameterSet& set, RangeFault* fault);
bool FindRangeFault(const TimeZoneGroupSet& set, RangeFault* fault);
// A setting card ID: hexadecimal digits, or empty (blanks at either end are dropped); a longer
// one than 10 goes out as its last 10, as the card field takes them.
bool ValidSettingCard(const QString& card);

// Time texts of the parameter form ("hh:mm"). Accepts hhmm, hh:mm, h:mm and hh.mm; false for a
// text that is not a time of day (letters, hour above 23, minute above 59).
bool ParseTimeText(const QString& text, int* hour, int* minute);
QString TimeText(int hour, int minute);

// Reading and writing the rows on the common connection. Every value is a bound parameter.
namespace ParameterStore {

// found is false (and the set untouched) when the controller has no row. A row that lacks
// columns (an older table the upgrade did not reach) is an error that names them.
bool read(int mapNo, int controllerNo, ControllerParameterSet* set, bool* found, QString* error);
// Rewrites the controller's row, or adds it when there is none, in one transaction.
bool write(const ControllerParameterSet& set, QString* error);

bool read(int mapNo, int controllerNo, TimeZoneGroupSet* set, bool* found, QString* error);
bool write(const TimeZoneGroupSet& set, QString* error);

} // namespace ParameterStore
