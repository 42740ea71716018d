/*
 * Checks how card commands are written out for a controller and how its replies are judged. The
 * write tests fill a record through wire() and expect either an exact command string or, for a
 * value out of range, an empty one. The reply tests hand over the sent flag, the reply text and
 * its length, and expect a result only when these fit the controller and command that were asked
 * for. Each _data method supplies the rows on which the method of the same name is run, once per
 * row. The tests share no state, so their order does not matter.
 */
#include "holders/CardCodec.h"

#include <QtTest>

// The card commands as they go on the line and the judgement of their replies.
class TestCardCodec : public QObject {
    Q_OBJECT

    static CardCodec::CardWire wire(const QString& id, int group, int pin, bool valid, const QString& text,
                                    int cardNo = 12) {
        // The card number defaults to 12, which is why the expected commands of fullRecord carry
        // 0012 after the letters HA. refusedValues passes its own number instead.
        CardCodec::CardWire w;
        w.cardNo = cardNo;
        w.cardID = id;
        w.timeZoneGroup = group;
        w.pin = pin;
        w.valid = valid;
        w.showText = text;
        return w;
    }

private slots:
    // Up to its text the expected command has fixed widths: controller 3, the letters HA, card
    // number 4, card ID 10, group 1, PIN 4 and valid flag 1, together 25. The first row therefore
    // reads 001 HA 0012 0012AB34CD 2 6394 1.
    void fullRecord_data() {
        QTest::addColumn<int>("controller");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        QTest::newRow("empty text: 25") << 1 << "12AB34CD" << 2 << 6394 << true << "" << "001HA00120012AB34CD263941";
        QTest::newRow("blank text: 25") << 1 << "12AB34CD" << 2 << 6394 << true << "    "
                                        << "001HA00120012AB34CD263941";
        QTest::newRow("six characters: 31") << 7 << "12AB34CD" << 1 << 5 << false << "Holder"
                                            << "007HA00120012AB34CD100050Holder";
        // Blanks go from both ends, not just from the end the row name mentions: the text is sent
        // as the 7 characters Ann Lee, with the blank between the words kept.
        QTest::newRow("trailing blanks not sent") << 7 << "12AB34CD" << 1 << 5 << false << "  Ann Lee   "
                                                  << "007HA00120012AB34CD100050Ann Lee";
        QTest::newRow("inner blanks kept") << 7 << "1" << 4 << 0 << true << "A  B"
                                           << "007HA001200000000014" "00001A  B";
        // IDs are filled with zeros on the left to 10 digits, so ABCDEF becomes 0000ABCDEF.
        // Controller 999 and PIN 9999 fill their fields completely.
        QTest::newRow("six-digit ID gets four zeros") << 999 << "ABCDEF" << 3 << 9999 << true << "x"
                                                      << "999HA00120000ABCDEF399991x";
        QTest::newRow("empty ID: ten zeros") << 1 << "" << 1 << 0 << false << "" << "001HA00120000000000100000";
        QTest::newRow("lower case ID in capitals") << 1 << "abcdef0123" << 1 << 0 << false << ""
                                                   << "001HA0012ABCDEF0123100000";
        QTest::newRow("broadcast") << 0 << "1" << 1 << 1 << true << "" << "000HA00120000000001100011";
        const QString t32 = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV");
        QTest::newRow("32 characters: 57") << 1 << "1" << 1 << 1 << true << t32
                                           << "001HA00120000000001100011" + t32;
        QTest::newRow("longer text cut at 32") << 1 << "1" << 1 << 1 << true << t32 + "WXYZ"
                                               << "001HA00120000000001100011" + t32;
        // This row fixes the order of cutting and trimming. The text has 33 characters; cut at 32
        // it ends in a blank, which must still go, so 31 characters are sent. Trimming only before
        // the cut would leave that blank on the line.
        QTest::newRow("blank at 32 not sent") << 1 << "1" << 1 << 1 << true << t32.left(31) + " Z"
                                              << "001HA00120000000001100011" + t32.left(31);
    }
    void fullRecord() {
        QFETCH(int, controller);
        QFETCH(QString, id);
        QFETCH(int, group);
        QFETCH(int, pin);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        QFETCH(QString, command);
        const QString built = CardCodec::fullRecord(controller, wire(id, group, pin, valid, text));
        QCOMPARE(built, command);
        // 25 is a record without text, 57 one with the full 32 characters of text.
        QVERIFY(built.size() >= 25 && built.size() <= 57);
        // The short form is the same first 25 characters.
        QCOMPARE(CardCodec::shortRecord(controller, wire(id, group, pin, valid, text)), command.left(25));
    }

    // The limits are tried from inside and outside: card 1 to 2000, ID up to 10 hex digits, group
    // 1 to 4, PIN 0 to 9999. A row has at most one wrong value, so the expected code points to a
    // single field.
    void refusedValues_data() {
        QTest::addColumn<int>("cardNo");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("error");
        using E = CardCodec::WireError;
        QTest::newRow("card 0") << 0 << "1" << 1 << 0 << int(E::CardNo);
        QTest::newRow("card 1") << 1 << "1" << 1 << 0 << int(E::None);
        QTest::newRow("card 2000") << 2000 << "1" << 1 << 0 << int(E::None);
        QTest::newRow("card 2001") << 2001 << "1" << 1 << 0 << int(E::CardNo);
        QTest::newRow("ID of 10") << 5 << "0123456789" << 1 << 0 << int(E::None);
        QTest::newRow("ID of 11") << 5 << "01234567890" << 1 << 0 << int(E::CardID);
        QTest::newRow("ID not hex") << 5 << "12G4" << 1 << 0 << int(E::CardID);
        QTest::newRow("ID with a blank inside") << 5 << "12 4" << 1 << 0 << int(E::CardID);
        // Blanks around an ID are tolerated, while a blank between its digits, as in the row
        // before, makes it invalid.
        QTest::newRow("ID blanks around") << 5 << " 1234 " << 1 << 0 << int(E::None);
        QTest::newRow("group 0") << 5 << "1" << 0 << 0 << int(E::TimeZoneGroup);
        QTest::newRow("group 4") << 5 << "1" << 4 << 0 << int(E::None);
        QTest::newRow("group 5") << 5 << "1" << 5 << 0 << int(E::TimeZoneGroup);
        QTest::newRow("PIN -1") << 5 << "1" << 1 << -1 << int(E::Pin);
        QTest::newRow("PIN 9999") << 5 << "1" << 1 << 9999 << int(E::None);
        QTest::newRow("PIN 10000") << 5 << "1" << 1 << 10000 << int(E::Pin);
    }
    void refusedValues() {
        QFETCH(int, cardNo);
        QFETCH(QString, id);
        QFETCH(int, group);
        QFETCH(int, pin);
        QFETCH(int, error);
        const CardCodec::CardWire w = wire(id, group, pin, true, QString(), cardNo);
        // The error travels through the data table as an int, so the result of check() is
        // converted before the compare.
        QCOMPARE(int(CardCodec::check(w)), error);
        // Nothing out of range is ever put on the line.
        QCOMPARE(CardCodec::fullRecord(3, w).isEmpty(), error != int(CardCodec::WireError::None));
        // The short form has to refuse the same values as the full one; an empty string is the
        // sign of refusal in both.
        QCOMPARE(CardCodec::shortRecord(3, w).isEmpty(), error != int(CardCodec::WireError::None));
    }

    // Reading uses the same letters HA as writing, so the length tells them apart: 9 characters
    // for a read, at least 25 for a write. deleteRecord takes no controller number and is
    // addressed to 000, while deleteAllRecords names one controller.
    void readAndDeleteCommands() {
        QCOMPARE(CardCodec::readRecord(1, 12), QStringLiteral("001HA0012"));
        QCOMPARE(CardCodec::readRecord(1, 12).size(), CardCodec::ReadCommandLength);
        QCOMPARE(CardCodec::deleteRecord(12), QStringLiteral("000HC0012"));
        QCOMPARE(CardCodec::deleteRecord(2000), QStringLiteral("000HC2000"));
        QCOMPARE(CardCodec::deleteAllRecords(42), QStringLiteral("042HD"));
    }

    // IDs are the same when their 10-digit forms are: zeros on the left, letter case and a
    // trailing blank do not count.
    void sameCardID() {
        QVERIFY(CardCodec::sameCardID(QStringLiteral("12AB"), QStringLiteral("00000012AB")));
        QVERIFY(CardCodec::sameCardID(QStringLiteral("12ab "), QStringLiteral("00000012AB")));
        QVERIFY(!CardCodec::sameCardID(QStringLiteral("12AC"), QStringLiteral("00000012AB")));
        QCOMPARE(CardCodec::cardIDField(QStringLiteral("")), QStringLiteral("0000000000"));
    }

    // A reply that holds a card has 21 characters: controller 3, HA, ID 10, group 1, PIN 4, flag
    // 1. The first row reads 001 HA 00001A2B3C 2 1234 1. The rows with used = false each break one
    // condition.
    void readReply_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("21: a card") << true << "001HA00001A2B3C212341" << true << false << "00001A2B3C" << 1234 << true;
        QTest::newRow("21: flag 0") << true << "001HA00001A2B3C200000" << true << false << "00001A2B3C" << 0 << false;
        QTest::newRow("21: lower-case hex") << true << "001HA00001a2b3c212341" << true << false << "00001A2B3C"
                                            << 1234 << true;
        // An empty slot is a valid answer, not a failure: the result has a value and its empty
        // flag is set. Callers can thus tell it from no usable reply.
        QTest::newRow("5: empty slot") << true << "001HA" << true << true << "" << 0 << false;
        QTest::newRow("not sent") << false << "001HA00001A2B3C212341" << false << false << "" << 0 << false;
        QTest::newRow("20: cut") << true << "001HA00001A2B3C21234" << false << false << "" << 0 << false;
        QTest::newRow("22: too long") << true << "001HA00001A2B3C2123410" << false << false << "" << 0 << false;
        QTest::newRow("other controller") << true << "002HA00001A2B3C212341" << false << false << "" << 0 << false;
        QTest::newRow("other command") << true << "001HC00001A2B3C212341" << false << false << "" << 0 << false;
        QTest::newRow("PIN not digits") << true << "001HA00001A2B3C212X41" << false << false << "" << 0 << false;
        QTest::newRow("ID not hex") << true << "001HA00001A2G3C212341" << false << false << "" << 0 << false;
        QTest::newRow("blank in ID") << true << "001HA 0001A2B3C212341" << false << false << "" << 0 << false;
        QTest::newRow("flag 2") << true << "001HA00001A2B3C212342" << false << false << "" << 0 << false;
        QTest::newRow("5: other controller") << true << "002HA" << false << false << "" << 0 << false;
        // Five characters as for an empty slot, but the address and letters are not 001HA, so the
        // length alone is not enough.
        QTest::newRow("broadcast answer") << true << "00000" << false << false << "" << 0 << false;
    }
    void readReply() {
        QFETCH(bool, sent);
        QFETCH(QString, reply);
        QFETCH(bool, used);
        const auto r = CardCodec::readReply(1, sent, reply, int(reply.size()));
        QCOMPARE(r.has_value(), used);
        // A refused reply has no value to read, so the remaining columns of those rows are not
        // compared.
        if (!r)
            return;
        QTEST(r->empty, "empty");
        QTEST(r->cardID, "id");
        QTEST(r->pin, "pin");
        QTEST(r->valid, "valid");
    }

    void replyLengthMustMatch() {
        // The length the engine reports decides; a stale text of the right form is not used.
        QVERIFY(!CardCodec::readReply(1, true, QStringLiteral("001HA00001A2B3C212341"), 0));
        // The text alone would confirm the write for controller 1; the reported length of 0
        // overrules it.
        QVERIFY(!CardCodec::writeConfirmed(1, true, QStringLiteral("001HA"), 0));
    }

    // Confirmation rests on the sent flag, the controller number and the letters HA at the start.
    // Further characters after them, as in 003HA0012, do no harm.
    void writeConfirmed_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("echo") << true << "003HA" << true;
        QTest::newRow("echo with data") << true << "003HA0012" << true;
        QTest::newRow("not sent") << false << "003HA" << false;
        QTest::newRow("other controller") << true << "004HA" << false;
        QTest::newRow("other command") << true << "003IE" << false;
    }
    void writeConfirmed() {
        QFETCH(bool, sent);
        QFETCH(QString, reply);
        QTEST(CardCodec::writeConfirmed(3, sent, reply, int(reply.size())), "confirmed");
    }
};

// The codec needs no window system, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestCardCodec)
#include "tst_cardcodec.moc"
