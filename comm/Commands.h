#pragma once

// The controller command set: builders of every command text the station sends and readers of
// every reply it reads by position. A reader takes the reply as SendCommand leaves it in
// LastReply (address 1-3, echo 4-5, data from 6) and checks its length before it reads a
// position; a reply of another length reads as std::nullopt.

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace Cmd {

// "%03d" of a ControllerID; 0 gives "000", the broadcast address.
QString address(int controllerID);

// Characters 1-3 of a command text as a number; 0 when they are not one.
int addressOf(const QString& commandText);
bool isBroadcast(const QString& commandText);
// Door and emergency commands (JA, JB, JC, JE, JF): confirmed operator actions that the queue
// never gives up silently.
bool isDoorCommand(const QString& commandText);

// Commands without a reply (queued).
QString setClockAll(const QDateTime& pcClock);                  // 000AA yyyymmddhhnnss
// The clock line for a time some seconds after the given one: the seconds carry into the minute,
// hour, day, month and year, so that the line always holds a valid time.
QString setClockAllAfter(const QDateTime& pcClock, qint64 seconds);
bool isClockCommand(const QString& commandText);                // AA, to any address
// A clock line moved on by the time it waited; other lines unchanged.
QString advanceClock(const QString& commandText, qint64 waitedMs);
QString openDoor(int controllerID, int seconds);                // JA, 1..7200 s
QString holdDoor(int controllerID, bool open);                  // JC1000 / JC0000
QString emergencyDoor(int controllerID, bool open);             // JB1 / JB0
QString alarmOutput(int controllerID, int alarmType);           // JF%d; 000JF0 = all off
QString localControlAll();                                      // 000JE

// Engine commands.
QString poll(int controllerID);        // IE
QString acknowledge(int controllerID); // IB

// Queries and sets sent with SendCommand. A controllerID of 0 addresses every controller.
QString lastCard(int controllerID);    // IG
QString firmwareVersion(int controllerID); // AV
QString setPinMode(int controllerID, bool cardAndPin);  // CA
QString setUserPin(int controllerID, int pin);          // CB
QString setAlarmBeeper(int controllerID, bool on);      // CC
QString setCallBeeper(int controllerID, bool on);       // CD
QString setPinLock(int controllerID, int errorCount, int lockMinutes, bool lockAlarm); // CE
QString setAlarmSource(int controllerID, bool external, int delaySeconds);            // CF
QString queryGlobal(const char letters[3]); // "001CA" .. "001CF"
QString queryGlobal(int controllerID, const char letters[3]); // one controller's copy
QString setInput(int controllerID, int input, int event, bool normallyClosed); // DB (5, 6 flag 0)
QString queryInput(int controllerID, int input);
QString setOutput(int controllerID, int output, int action, int seconds); // DC
QString queryOutput(int controllerID, int output);
QString setTimerWindow(int controllerID, int startH, int startM, int endH, int endM); // DE
QString queryTimerWindow(int controllerID);
QString setAutoOpenZone(int controllerID, int zone, int startH, int startM, int endH, int endM); // DG
QString queryAutoOpenZone(int controllerID, int zone);
QString setDuress(int controllerID, bool on); // BB
QString queryDuress(int controllerID);
QString setDuressPin(int controllerID, int n, int pin); // BC
QString queryDuressPin(int controllerID, int n);
QString setSettingCard(int controllerID, int n, const QString& card, int pin); // BA
QString querySettingCard(int controllerID, int n);
QString setForce(int controllerID, bool on); // BD
QString queryForce(int controllerID);
QString setDoorTimeout(int controllerID, bool on, int seconds); // BE
QString queryDoorTimeout(int controllerID);
QString setInOutMode(int controllerID, int mode); // CH
QString queryInOutMode(int controllerID);
QString setInOutSwap(int controllerID, bool on); // CK
QString queryInOutSwap(int controllerID);
QString setTimeZoneGroup(int controllerID, int group, int inTimer, int outTimer, int access); // EA
QString queryTimeZoneGroup(int controllerID, int group);
QString setTimeZoneDays(int controllerID, int group, const std::array<bool, 7>& sundayFirst, bool holiday); // EB
QString queryTimeZoneDays(int controllerID, int group);
QString setHoliday(int n, int month, int day); // 000GA
QString queryHoliday(int n);                   // 001GA
QString queryHoliday(int controllerID, int n); // one controller's copy
// HA: the card ID as the last 10 characters of ten '0' and the trimmed hexadecimal ID; the
// display text is sent without trailing blanks and cut to 32 characters.
QString cardField(const QString& cardID);
// Without a display text the record has 25 characters; with one, 57 (the text padded with blanks
// to 32), or fewer when trimDisplay asks for the text without its trailing blanks.
QString writeCard(int controllerID, int slot, const QString& cardID, int timeZoneGroup, int pin, bool enabled,
                  const QString& displayText = QString(), bool trimDisplay = false);
QString readCard(int controllerID, int slot);
QString deleteCardAll(int slot);  // 000HC
QString deleteAllCards(int controllerID); // HD

// Reply readers.
// The number in the digits at 1-based positions from..from+width-1 of a reply; nullopt when the
// reply is shorter or any of them is not a digit.
std::optional<int> digitsAt(const QString& reply, int from, int width);
std::optional<QString> readLastCard(const QString& reply); // IG: 15, card ID at 6-15
struct FirmwareVersion {
    QChar major;
    QChar minor;
    // Auto-open zones exist from 3.2 on.
    bool hasAutoOpenZones() const;
};
std::optional<FirmwareVersion> readFirmwareVersion(const QString& reply); // AV: at least 9 characters
std::optional<bool> readFlag6(const QString& reply);  // CA, CC, CD, BB, BD, CK: 6, flag at 6
std::optional<int> readCode6(const QString& reply);   // CH: 6, digit at 6
std::optional<int> readPin9(const QString& reply);    // CB, BC: 9, 4 digits at 6-9
struct PinLock { int errorCount; int lockMinutes; bool lockAlarm; };
std::optional<PinLock> readPinLock(const QString& reply); // CE: 8
struct FlagSeconds { bool flag; int seconds; };
std::optional<FlagSeconds> readFlagSeconds(const QString& reply); // CF, BE: 8
struct InputSetting { int event; bool normallyClosed; };
std::optional<InputSetting> readInput(const QString& reply); // DB: 7
struct OutputSetting { int action; int seconds; };
std::optional<OutputSetting> readOutput(const QString& reply); // DC: 9
struct TimeWindow { int startH, startM, endH, endM; };
std::optional<TimeWindow> readTimeWindow(const QString& reply); // DE, DG: 13
struct SettingCard { QString card; int pin; };
std::optional<SettingCard> readSettingCard(const QString& reply); // BA: 19
struct TimeZoneGroup { int inTimer, outTimer, access; };
std::optional<TimeZoneGroup> readTimeZoneGroup(const QString& reply); // EA: 8
struct TimeZoneDays { std::array<bool, 7> sundayFirst; bool holiday; };
std::optional<TimeZoneDays> readTimeZoneDays(const QString& reply); // EB: 13
struct Holiday { int month, day; bool inUse() const { return month != 0 && day != 0; } };
std::optional<Holiday> readHoliday(const QString& reply); // GA: 9
struct CardRecord { bool empty; QString cardID; int pin; bool enabled; };
std::optional<CardRecord> readCard(const QString& reply); // HA: 21, or 5 for an empty slot

// The status block of a poll reply and the event line the engine keeps.
struct StatusBlock {
    QString clock;   // yyyymmddhhnnss
    QChar doorState; // '1' open, '0' closed, other: the door input needs activation
};
std::optional<StatusBlock> readStatusBlock(const QString& status20);
// "yyyy/mm/dd  hh:nn:ss" of a status block, empty when it is shorter than 14 characters.
QString statusClockText(const QString& status);
struct EventLine {
    int controllerID;
    QDateTime when;
    int cardNo;
    int eventCode;
};
std::optional<EventLine> readEventLine(const QString& line23);

} // namespace Cmd
