/*
 * Turns calls into command texts and replies back into values, with no state of its own. A command
 * is a three-digit address, two letters and fields placed by position, without separators, so each
 * field must keep its width. Builders put their values in as given; readers check the reply length
 * first, then the digits of their numbers, and return nullopt when either fails. Clock lines can
 * also be recognised and moved on while they wait in a queue.
 */
#include "comm/Commands.h"

namespace Cmd {

namespace {

// The width is a minimum: 7 at width 3 gives "007", but 7200 at width 3 stays "7200". A value too
// large for its field therefore lengthens the command instead of being cut.
QString num(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }
QChar flag(bool on) { return on ? QLatin1Char('1') : QLatin1Char('0'); }
QString cmd(int id, const char* letters) { return address(id) + QLatin1String(letters); }

} // namespace

// Positions count from 1, as in the layout of the replies. In a reply of 8 characters, from 7 with
// width 2 ends at 7 + 2 - 1 = 8 and fits; from 8 would end at 9 and gives nullopt.
std::optional<int> digitsAt(const QString& s, int from, int width) {
    if (from < 1 || from + width - 1 > s.size())
        return std::nullopt;
    int v = 0;
    for (int i = 0; i < width; ++i) {
        const QChar c = s.at(from - 1 + i);
        // isDigit() also accepts decimal digits of other scripts; the second test leaves only '0'
        // to '9', for which the subtraction below holds.
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

QString address(int controllerID) { return num(controllerID, 3); }

// A result of 0 is ambiguous: it stands for the broadcast address and for a text without a usable
// number. isBroadcast() tells them apart, as it compares the characters themselves.
int addressOf(const QString& commandText) {
    bool ok = false;
    const int id = commandText.left(3).toInt(&ok);
    return ok && id >= 0 ? id : 0;
}

bool isBroadcast(const QString& commandText) { return commandText.startsWith(QLatin1String("000")); }

bool isDoorCommand(const QString& commandText) {
    const QStringView letters = QStringView(commandText).mid(3, 2);
    return letters == QLatin1String("JA") || letters == QLatin1String("JB") || letters == QLatin1String("JC") ||
           letters == QLatin1String("JE") || letters == QLatin1String("JF");
}

// Always 19 characters, 3 + 2 + 14, the length isClockCommand() tests: 5 March 2024, 07:08:09
// gives "000AA20240305070809".
QString setClockAll(const QDateTime& c) {
    const QDate d = c.date();
    const QTime t = c.time();
    return QStringLiteral("000AA") + num(d.year(), 4) + num(d.month(), 2) + num(d.day(), 2) + num(t.hour(), 2) +
           num(t.minute(), 2) + num(t.second(), 2);
}
QString setClockAllAfter(const QDateTime& c, qint64 seconds) { return setClockAll(c.addSecs(seconds)); }
bool isClockCommand(const QString& commandText) {
    return commandText.size() == 19 && QStringView(commandText).mid(3, 2) == QLatin1String("AA");
}

QString advanceClock(const QString& commandText, qint64 waitedMs) {
    // Rounds to the nearest second: 499 ms gives 0 and leaves the line as it is, 500 ms gives 1,
    // 1500 ms gives 2.
    const qint64 seconds = (waitedMs + 500) / 1000;
    if (!isClockCommand(commandText) || seconds <= 0)
        return commandText;
    const QDateTime t = QDateTime::fromString(commandText.mid(5, 14), QStringLiteral("yyyyMMddHHmmss"));
    // Fourteen characters that form no real date and time cannot be moved on, so the line is
    // returned unchanged.
    if (!t.isValid())
        return commandText;
    // The rebuilt line starts with "000", so its address is replaced by the original one.
    // "005AA20241231235959" after 1500 ms becomes "005AA20250101000001".
    return commandText.left(3) + setClockAllAfter(t, seconds).mid(3);
}

QString openDoor(int id, int seconds) { return cmd(id, "JA") + num(seconds, 3); }
QString holdDoor(int id, bool open) { return cmd(id, open ? "JC1000" : "JC0000"); }
QString emergencyDoor(int id, bool open) { return cmd(id, "JB") + flag(open); }
QString alarmOutput(int id, int alarmType) { return cmd(id, "JF") + QString::number(alarmType); }
QString localControlAll() { return QStringLiteral("000JE"); }

QString poll(int id) { return cmd(id, "IE"); }
QString acknowledge(int id) { return cmd(id, "IB"); }

QString lastCard(int id) { return cmd(id, "IG"); }
QString firmwareVersion(int id) { return cmd(id, "AV"); }
QString setPinMode(int id, bool cardAndPin) { return cmd(id, "CA") + flag(cardAndPin); }
QString setUserPin(int id, int pin) { return cmd(id, "CB") + num(pin, 4); }
QString setAlarmBeeper(int id, bool on) { return cmd(id, "CC") + flag(on); }
QString setCallBeeper(int id, bool on) { return cmd(id, "CD") + flag(on); }
// Both numbers are written without padding, and readPinLock() expects one digit for each, so they
// must lie within 0 to 9 to keep the flag in its place.
QString setPinLock(int id, int errorCount, int lockMinutes, bool lockAlarm) {
    return cmd(id, "CE") + QString::number(errorCount) + QString::number(lockMinutes) + flag(lockAlarm);
}
// The delay has two digits, so it must stay below 100; readFlagSeconds() reads the same layout
// back.
QString setAlarmSource(int id, bool external, int delaySeconds) {
    return cmd(id, "CF") + flag(external) + num(delaySeconds, 2);
}
QString queryGlobal(const char letters[3]) { return queryGlobal(1, letters); }
// The array size in the parameter is not enforced. The letters must end with a null character,
// because cmd() finds their length by it.
QString queryGlobal(int id, const char letters[3]) { return cmd(id, letters); }
QString setInput(int id, int input, int event, bool normallyClosed) {
    // Inputs 5 and 6 are the call inputs: their flag is always 0.
    const bool nc = (input == 5 || input == 6) ? false : normallyClosed;
    // Input 5 with event 2 on controller 1 gives "001DB520", even when normallyClosed is true.
    return cmd(id, "DB") + QString::number(input) + QString::number(event) + flag(nc);
}
// A query is the set command cut off before its values: "001DB3" asks for input 3, "001DB321" sets
// it. The other query and set pairs with the same letters follow this pattern, so the length alone
// separates reading from writing.
QString queryInput(int id, int input) { return cmd(id, "DB") + QString::number(input); }
QString setOutput(int id, int output, int action, int seconds) {
    return cmd(id, "DC") + QString::number(output) + QString::number(action) + num(seconds, 3);
}
QString queryOutput(int id, int output) { return cmd(id, "DC") + QString::number(output); }
QString setTimerWindow(int id, int sh, int sm, int eh, int em) {
    return cmd(id, "DE") + num(sh, 2) + num(sm, 2) + num(eh, 2) + num(em, 2);
}
QString queryTimerWindow(int id) { return cmd(id, "DE"); }
QString setAutoOpenZone(int id, int zone, int sh, int sm, int eh, int em) {
    return cmd(id, "DG") + QString::number(zone) + num(sh, 2) + num(sm, 2) + num(eh, 2) + num(em, 2);
}
// The reply is read by readTimeWindow(), whose 13 characters hold only the four times. The zone
// number is not among them, so the caller must remember which zone it asked for.
QString queryAutoOpenZone(int id, int zone) { return cmd(id, "DG") + QString::number(zone); }
QString setDuress(int id, bool on) { return cmd(id, "BB") + flag(on); }
QString queryDuress(int id) { return cmd(id, "BB"); }
QString setDuressPin(int id, int n, int pin) { return cmd(id, "BC") + QString::number(n) + num(pin, 4); }
QString queryDuressPin(int id, int n) { return cmd(id, "BC") + QString::number(n); }
QString setSettingCard(int id, int n, const QString& card, int pin) {
    return cmd(id, "BA") + QString::number(n) + cardField(card) + num(pin, 4);
}
QString querySettingCard(int id, int n) { return cmd(id, "BA") + QString::number(n); }
QString setForce(int id, bool on) { return cmd(id, "BD") + flag(on); }
QString queryForce(int id) { return cmd(id, "BD"); }
QString setDoorTimeout(int id, bool on, int seconds) { return cmd(id, "BE") + flag(on) + num(seconds, 2); }
QString queryDoorTimeout(int id) { return cmd(id, "BE"); }
QString setInOutMode(int id, int mode) { return cmd(id, "CH") + QString::number(mode); }
QString queryInOutMode(int id) { return cmd(id, "CH"); }
QString setInOutSwap(int id, bool on) { return cmd(id, "CK") + flag(on); }
QString queryInOutSwap(int id) { return cmd(id, "CK"); }
// Each of the four values takes one character; a value of 10 or more would shift those after it.
QString setTimeZoneGroup(int id, int group, int inTimer, int outTimer, int access) {
    return cmd(id, "EA") + QString::number(group) + QString::number(inTimer) + QString::number(outTimer) +
           QString::number(access);
}
QString queryTimeZoneGroup(int id, int group) { return cmd(id, "EA") + QString::number(group); }
QString setTimeZoneDays(int id, int group, const std::array<bool, 7>& days, bool holiday) {
    QString s = cmd(id, "EB") + QString::number(group);
    // Sunday comes first and the holiday flag last: Monday to Friday without holidays is
    // "01111100".
    for (bool d : days)
        s += flag(d);
    return s + flag(holiday);
}
QString queryTimeZoneDays(int id, int group) { return cmd(id, "EB") + QString::number(group); }
// Sent to every controller, while the short query below asks controller 1 alone. Entry 3 on 25
// December gives "000GA031225"; month or day 0 reads back as an entry not in use.
QString setHoliday(int n, int month, int day) { return QStringLiteral("000GA") + num(n, 2) + num(month, 2) + num(day, 2); }
QString queryHoliday(int n) { return queryHoliday(1, n); }
QString queryHoliday(int id, int n) { return cmd(id, "GA") + num(n, 2); }
// Taking the last ten characters both pads and cuts: "1A2B" becomes "0000001A2B", a longer ID
// loses its leading characters, and an empty one becomes ten zeros.
QString cardField(const QString& cardID) { return (QStringLiteral("0000000000") + cardID.trimmed()).right(10); }
QString writeCard(int id, int slot, const QString& cardID, int timeZoneGroup, int pin, bool enabled,
                  const QString& displayText, bool trimDisplay) {
    // The fixed part has 3 + 2 + 4 + 10 + 1 + 4 + 1 = 25 characters, which holds only while the
    // time zone group is a single digit.
    QString s = cmd(id, "HA") + num(slot, 4) + cardField(cardID) + QString::number(timeZoneGroup) + num(pin, 4) +
                flag(enabled);
    // Null and empty differ here: a null text adds nothing, while an empty one adds 32 blanks
    // unless trimDisplay removes them again.
    if (!displayText.isNull()) {
        QString text = displayText.left(32).leftJustified(32, QLatin1Char(' '));
        if (trimDisplay) {
            // Only trailing blanks go; leading ones are part of the text. A text of blanks alone
            // shrinks to nothing and ends the loop.
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
        }
        s += text;
    }
    return s;
}
QString readCard(int id, int slot) { return cmd(id, "HA") + num(slot, 4); }
// Clears one slot on every controller, whereas deleteAllCards() clears every slot of the
// controller addressed; the similar names are easy to confuse.
QString deleteCardAll(int slot) { return QStringLiteral("000HC") + num(slot, 4); }
QString deleteAllCards(int id) { return cmd(id, "HD"); }

std::optional<QString> readLastCard(const QString& reply) {
    if (reply.size() != 15)
        return std::nullopt;
    return reply.mid(5, 10);
}

bool FirmwareVersion::hasAutoOpenZones() const {
    // Compares single characters, major first: 3.1 fails, 3.2 passes, and 4.0 passes whatever its
    // minor digit.
    return major > QLatin1Char('3') || (major == QLatin1Char('3') && minor >= QLatin1Char('2'));
}

std::optional<FirmwareVersion> readFirmwareVersion(const QString& reply) {
    // The length of this reply is not fixed; it must at least reach the minor digit.
    if (reply.size() < 9)
        return std::nullopt;
    return FirmwareVersion{reply.at(6), reply.at(8)};
}

std::optional<bool> readFlag6(const QString& reply) {
    if (reply.size() != 6)
        return std::nullopt;
    // Any character other than '1' reads as false, not as an error; only a wrong length gives
    // nullopt. The flags in the other readers behave alike.
    return reply.at(5) == QLatin1Char('1');
}

std::optional<int> readCode6(const QString& reply) {
    if (reply.size() != 6)
        return std::nullopt;
    return digitsAt(reply, 6, 1);
}

std::optional<int> readPin9(const QString& reply) {
    if (reply.size() != 9)
        return std::nullopt;
    // Leading zeros are lost in the number: "0042" gives 42. The builders restore them by padding
    // to four digits.
    return digitsAt(reply, 6, 4);
}

std::optional<PinLock> readPinLock(const QString& reply) {
    if (reply.size() != 8)
        return std::nullopt;
    const auto e = digitsAt(reply, 6, 1), m = digitsAt(reply, 7, 1);
    if (!e || !m)
        return std::nullopt;
    return PinLock{*e, *m, reply.at(7) == QLatin1Char('1')};
}

std::optional<FlagSeconds> readFlagSeconds(const QString& reply) {
    if (reply.size() != 8)
        return std::nullopt;
    const auto s = digitsAt(reply, 7, 2);
    if (!s)
        return std::nullopt;
    return FlagSeconds{reply.at(5) == QLatin1Char('1'), *s};
}

std::optional<InputSetting> readInput(const QString& reply) {
    if (reply.size() != 7)
        return std::nullopt;
    const auto e = digitsAt(reply, 6, 1);
    if (!e)
        return std::nullopt;
    return InputSetting{*e, reply.at(6) == QLatin1Char('1')};
}

std::optional<OutputSetting> readOutput(const QString& reply) {
    if (reply.size() != 9)
        return std::nullopt;
    const auto a = digitsAt(reply, 6, 1), s = digitsAt(reply, 7, 3);
    if (!a || !s)
        return std::nullopt;
    // "001DC1030" reads as action 1 for 30 seconds.
    return OutputSetting{*a, *s};
}

std::optional<TimeWindow> readTimeWindow(const QString& reply) {
    if (reply.size() != 13)
        return std::nullopt;
    const auto a = digitsAt(reply, 6, 2), b = digitsAt(reply, 8, 2), c = digitsAt(reply, 10, 2),
               d = digitsAt(reply, 12, 2);
    if (!a || !b || !c || !d)
        return std::nullopt;
    // Only digits have been checked; whether the hours and minutes are in range is left to the
    // caller.
    return TimeWindow{*a, *b, *c, *d};
}

std::optional<SettingCard> readSettingCard(const QString& reply) {
    if (reply.size() != 19)
        return std::nullopt;
    const auto pin = digitsAt(reply, 16, 4);
    if (!pin)
        return std::nullopt;
    // The card ID is passed on as text, since it may hold hexadecimal letters; only the PIN must
    // be numeric.
    return SettingCard{reply.mid(5, 10), *pin};
}

std::optional<TimeZoneGroup> readTimeZoneGroup(const QString& reply) {
    if (reply.size() != 8)
        return std::nullopt;
    const auto a = digitsAt(reply, 6, 1), b = digitsAt(reply, 7, 1), c = digitsAt(reply, 8, 1);
    if (!a || !b || !c)
        return std::nullopt;
    return TimeZoneGroup{*a, *b, *c};
}

std::optional<TimeZoneDays> readTimeZoneDays(const QString& reply) {
    if (reply.size() != 13)
        return std::nullopt;
    TimeZoneDays d{};
    // Index 5 is position 6, where the data begins; seven days fill indexes 5 to 11 and the
    // holiday flag follows at 12.
    for (int i = 0; i < 7; ++i)
        d.sundayFirst[static_cast<size_t>(i)] = reply.at(5 + i) == QLatin1Char('1');
    d.holiday = reply.at(12) == QLatin1Char('1');
    return d;
}

std::optional<Holiday> readHoliday(const QString& reply) {
    if (reply.size() != 9)
        return std::nullopt;
    const auto m = digitsAt(reply, 6, 2), d = digitsAt(reply, 8, 2);
    if (!m || !d)
        return std::nullopt;
    // Month and day 00 are a successful read of an unused entry, which inUse() reports, and not
    // nullopt.
    return Holiday{*m, *d};
}

std::optional<CardRecord> readCard(const QString& reply) {
    // Address and echo without data mean an empty slot. This is a valid answer with empty set, so
    // callers must test that field before using the card ID.
    if (reply.size() == 5)
        return CardRecord{true, QString(), 0, false};
    if (reply.size() != 21)
        return std::nullopt;
    const auto pin = digitsAt(reply, 17, 4);
    if (!pin)
        return std::nullopt;
    // The character at index 15, between card ID and PIN, is not carried into the record.
    return CardRecord{false, reply.mid(5, 10), *pin, reply.at(20) == QLatin1Char('1')};
}

std::optional<StatusBlock> readStatusBlock(const QString& status) {
    // Fifteen characters suffice for the clock and the door state; anything after them is ignored.
    if (status.size() < 15)
        return std::nullopt;
    return StatusBlock{status.left(14), status.at(14)};
}

QString statusClockText(const QString& s) {
    if (s.size() < 14)
        return QString();
    // Works on characters alone, without checking the date: "20240305070809" gives "2024/03/05
    // 07:08:09".
    return s.mid(0, 4) + QLatin1Char('/') + s.mid(4, 2) + QLatin1Char('/') + s.mid(6, 2) + QLatin1String("  ") +
           s.mid(8, 2) + QLatin1Char(':') + s.mid(10, 2) + QLatin1Char(':') + s.mid(12, 2);
}

std::optional<EventLine> readEventLine(const QString& line) {
    // The 23 characters are the 3-digit address and the 20 event characters the poll worker joins
    // to it: 14 for the time, 4 for the card and 2 for the code.
    if (line.size() != 23)
        return std::nullopt;
    const auto id = digitsAt(line, 1, 3), card = digitsAt(line, 18, 4), code = digitsAt(line, 22, 2);
    if (!id || !card || !code)
        return std::nullopt;
    // A time that is no real date does not reject the line: when is then invalid while the other
    // fields hold, so check it before use.
    const QDateTime when = QDateTime::fromString(line.mid(3, 14), QStringLiteral("yyyyMMddHHmmss"));
    return EventLine{*id, when, *card, *code};
}

} // namespace Cmd
