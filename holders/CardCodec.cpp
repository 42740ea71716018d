/*
 * Turns a card's values into command texts for the controllers and judges the replies that come
 * back. A full or short record is built only after the range checks, so a bad value gives an empty
 * string instead of a misaligned command. A reply counts only if the send succeeded, the reported
 * length matches the text, and it starts with the expected address and command letters. No state
 * is kept between calls.
 */
#include "holders/CardCodec.h"

#include "comm/Commands.h"

namespace CardCodec {

namespace {

// Compares with the ASCII ranges, so digits of other scripts do not pass.
bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool allDigits(QStringView s) {
    for (QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

bool echoes(int controllerID, const QString& reply) {
    return reply.size() >= 5 && reply.left(3) == Cmd::address(controllerID) && QStringView(reply).mid(3, 2) == u"HA";
}

} // namespace

bool isCardID(const QString& cardID) {
    const QString t = cardID.trimmed();
    if (t.size() > CardIDWidth)
        return false;
    for (QChar c : t)
        if (!isHex(c))
            return false;
    return true;
}

QString cardIDField(const QString& cardID) { return Cmd::cardField(cardID).toUpper(); }

// "1a" and "000000001A" both become "000000001A" and so match.
bool sameCardID(const QString& a, const QString& b) { return cardIDField(a) == cardIDField(b); }

// The first failure wins: cardNo 0 with pin 10000 gives CardNo.
WireError check(const CardWire& w) {
    if (w.cardNo < MinCardNo || w.cardNo > MaxCardNo)
        return WireError::CardNo;
    if (!isCardID(w.cardID))
        return WireError::CardID;
    if (w.timeZoneGroup < 1 || w.timeZoneGroup > 4)
        return WireError::TimeZoneGroup;
    if (w.pin < 0 || w.pin > MaxPin)
        return WireError::Pin;
    return WireError::None;
}

QString fullRecord(int controllerID, const CardWire& w) {
    // An address above 999 would need four digits and shift every later field.
    if (check(w) != WireError::None || controllerID < 0 || controllerID > 999)
        return {};
    // The display text is trimmed, padded to 32 and cut there; blanks at the end are never sent.
    return Cmd::writeCard(controllerID, w.cardNo, cardIDField(w.cardID), w.timeZoneGroup, w.pin, w.valid,
                          w.showText.trimmed(), true);
}

QString shortRecord(int controllerID, const CardWire& w) {
    if (check(w) != WireError::None || controllerID < 0 || controllerID > 999)
        return {};
    // 3 + 2 + 4 + 10 + 1 + 4 + 1 = 25 characters.
    return Cmd::writeCard(controllerID, w.cardNo, cardIDField(w.cardID), w.timeZoneGroup, w.pin, w.valid);
}

QString readRecord(int controllerID, int cardNo) { return Cmd::readCard(controllerID, cardNo); }

QString deleteRecord(int cardNo) { return Cmd::deleteCardAll(cardNo); }

QString deleteAllRecords(int controllerID) { return Cmd::deleteAllCards(controllerID); }

bool writeConfirmed(int controllerID, bool sent, const QString& reply, int replyLength) {
    return sent && replyLength == reply.size() && echoes(controllerID, reply);
}

bool deleteAllConfirmed(int controllerID, bool sent, const QString& reply, int replyLength) {
    return sent && replyLength == reply.size() && reply.size() >= 5 && reply.left(3) == Cmd::address(controllerID) &&
           QStringView(reply).mid(3, 2) == u"HD";
}

std::optional<ReadBack> readReply(int controllerID, bool sent, const QString& reply, int replyLength) {
    if (!sent || replyLength != reply.size() || !echoes(controllerID, reply))
        return std::nullopt;
    // Only the address and "HA" arrived, so there are no fields to read.
    if (replyLength == EmptySlotReplyLength) {
        ReadBack r;
        r.empty = true;
        return r;
    }
    if (replyLength != ReadReplyLength)
        return std::nullopt;
    // The ID lies at 5..14, the PIN at 16..19 and the flag at 20.
    const QString id = reply.mid(5, CardIDWidth);
    const QStringView pin = QStringView(reply).mid(16, 4);
    const QChar flag = reply.at(20);
    // isCardID trims before it tests, so a blank at either end would pass; the trimmed length must
    // still be 10.
    if (!isCardID(id) || id.trimmed().size() != CardIDWidth || !allDigits(pin) ||
        (flag != u'0' && flag != u'1'))
        return std::nullopt;
    ReadBack r;
    r.cardID = id.toUpper();
    r.pin = pin.toInt();
    r.valid = flag == u'1';
    return r;
}

} // namespace CardCodec
