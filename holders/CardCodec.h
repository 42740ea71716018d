#pragma once

#include <QString>

#include <optional>

// The card commands of the controllers, built and judged in one place: the full and the short
// card record (write), the read of a slot with its reply, and the delete of a slot or of a
// whole card table. Every sender of a card record (the register, the card process, the batch
// forms, the card file) builds its text here, so that all of them put the same bytes on the line.
namespace CardCodec {

constexpr int MinCardNo = 1;
constexpr int MaxCardNo = 2000;
constexpr int CardIDWidth = 10;
constexpr int MaxPin = 9999;
constexpr int MaxShowText = 32;
constexpr int ShortRecordLength = 25;
constexpr int FullRecordMaxLength = ShortRecordLength + MaxShowText;
constexpr int ReadCommandLength = 9;
constexpr int ReadReplyLength = 21;
constexpr int EmptySlotReplyLength = 5;
// The wait after a delete-all before the next command may go to that controller.
constexpr int DeleteAllWaitMs = 10000;

// What one controller is to hold in a slot.
struct CardWire {
    int cardNo = 0;        // 1..2000
    QString cardID;        // hexadecimal, at most 10 significant characters
    int timeZoneGroup = 1; // 1..4
    int pin = 0;           // 0..9999
    bool valid = false;    // the card opens this controller's door
    QString showText;      // display text, only the first 32 characters are sent
};

// Why a record cannot be built; the form shows the matching message.
enum class WireError { None, CardNo, CardID, TimeZoneGroup, Pin };
WireError check(const CardWire& wire);

// Whether a card ID is usable on the wire: hexadecimal digits only (either case), at most 10
// after trimming. An empty ID is sent as ten "0".
bool isCardID(const QString& cardID);
// The 10-character field: the trimmed ID padded on the left with "0".
QString cardIDField(const QString& cardID);
// Two card IDs name the same card when their 10-character fields are equal (case aside).
bool sameCardID(const QString& a, const QString& b);

// "%03dHA%04d" + ID + "%d%04d%d" + display text without trailing blanks: 25..57 characters.
// Empty when the wire values are out of range (check() says which).
QString fullRecord(int controllerID, const CardWire& wire);
// The same first 25 characters, without display text.
QString shortRecord(int controllerID, const CardWire& wire);
// "%03dHA%04d": the read of one slot.
QString readRecord(int controllerID, int cardNo);
// "000HC%04d": the slot is cleared on every controller; not answered.
QString deleteRecord(int cardNo);
// "%03dHD": the controller's whole card table is cleared.
QString deleteAllRecords(int controllerID);

// A write is confirmed by a reply of that controller to the HA command (address and echo).
bool writeConfirmed(int controllerID, bool sent, const QString& reply, int replyLength);
// True when the reply is the controller's own echo of the delete-all command.
bool deleteAllConfirmed(int controllerID, bool sent, const QString& reply, int replyLength);

// The controller's answer to a read of a slot.
struct ReadBack {
    bool empty = false; // the 5-character reply: the slot holds no card
    QString cardID;     // the 10 characters as the controller holds them
    int pin = 0;
    bool valid = false; // the controller's valid flag: the card's and its card group's together
};
// Judges the reply to readRecord(controllerID, ...): nullopt when the send failed, or the reply
// is not one of the two lengths, names another controller or command, or carries a character
// that does not belong in its field (a garbled reply).
std::optional<ReadBack> readReply(int controllerID, bool sent, const QString& reply, int replyLength);

} // namespace CardCodec
