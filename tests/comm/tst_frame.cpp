// Frames, CRC, the reply judgement and the command set, without any transport.
#include "comm/Commands.h"
#include "comm/Frame.h"

#include <QtTest>

#include <vector>

using Frame::Judgement;
using Mode = Frame::ReplyJudge::Mode;

// The table tests store Judgement in a QVariant through addColumn and QFETCH, which need the enum
// known to the meta-type system. The macro has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(Judgement)

namespace {

// Wraps the text as a complete reply: ETX, text, EOT, four CRC digits, CR, so seven bytes more
// than the text. The length is passed explicitly because a frame is binary data, and the bytes are
// copied because r dies on return.
QByteArray reply(const QByteArray& text) {
    const std::string r = Frame::buildReply(text.toStdString());
    return QByteArray(r.data(), static_cast<qsizetype>(r.size()));
}

// Feeds the bytes in pieces of chunk, or in one piece when chunk is 0, and stops at the first
// verdict other than Pending. Empty input never reaches the judge and stays Pending; the lower
// bound of 1 keeps the step from being zero.
Judgement feedAll(Frame::ReplyJudge& j, const QByteArray& bytes, int chunk = 0) {
    Judgement r = Judgement::Pending;
    const int step = chunk > 0 ? chunk : std::max<int>(1, static_cast<int>(bytes.size()));
    for (int i = 0; i < bytes.size() && r == Judgement::Pending; i += step) {
        const QByteArray part = bytes.mid(i, step);
        r = j.feed(reinterpret_cast<const uint8_t*>(part.constData()), static_cast<size_t>(part.size()));
    }
    return r;
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot named x_data with x to
// supply its rows, so the two names must change together. Each test builds its own judges and
// shares no state with the others.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void crcVectors();
    void requestLayout();
    void judge_data();
    void judge();
    void splitAcrossReads();
    void overflowAtThe1024thByte();
    void tcpStreamWithoutAFrameOverflows();
    void tcpRestartsAtEachEtx();
    void checkReplyCrcNeverReadsPastTheEnd();
    void builders_data();
    void builders();
    void readersCheckLengthFirst();
    void firmwareGate_data();
    void firmwareGate();
};

void TestFrame::crcVectors() {
    QCOMPARE(Frame::crc16Arc("123456789"), uint16_t(0xBB3D)); // the catalogue check value
    QCOMPARE(Frame::crc16Arc(""), uint16_t(0));
    QCOMPARE(Frame::requestCrc("001IE"), uint16_t(0x4F39));
    char hex[2];
    Frame::byteToHex(0x0B, hex);
    QCOMPARE(QByteArray(hex, 2), QByteArray("0B"));
    Frame::byteToHex(0xAF, hex);
    QCOMPARE(QByteArray(hex, 2), QByteArray("AF"));
}

void TestFrame::requestLayout() {
    const std::string f = Frame::buildRequest("001IE");
    // The literals are split because a hex escape takes every hex digit that follows: "\x01001IE"
    // would be read as one oversized escape, not as SOH followed by the text.
    QCOMPARE(QByteArray::fromStdString(f), QByteArray("\x01" "001IE" "\x02" "4F39\r"));
    // A CRC whose high byte is below 0x10 keeps its leading zero: always four digits.
    QCOMPARE(QByteArray::fromStdString(Frame::buildRequest("002IE")), QByteArray("\x01" "002IE" "\x02" "0B39\r"));
    // SOH, STX, four CRC digits and CR add seven bytes, so the longest allowed command fills the
    // buffer exactly. One character more yields an empty string, not a cut frame.
    QCOMPARE(Frame::buildRequest(std::string(Frame::MaxCommandLength, 'A')).size(), size_t(Frame::BufferSize));
    QVERIFY(Frame::buildRequest(std::string(Frame::MaxCommandLength + 1, 'A')).empty());
}

// Each row gives one byte sequence and the verdict expected in each mode. The modes part where the
// framing is damaged: serial settles at the CR, while TCP looks for ETX and EOT first and may
// still be waiting.
void TestFrame::judge_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Judgement>("serial");
    QTest::addColumn<Judgement>("tcp");
    QTest::addColumn<QByteArray>("text"); // ReplyText after Good (ETX + text)

    const QByteArray status = "001IE20200929140500100000";
    QTest::newRow("status reply") << 0 << reply(status) << Judgement::Good << Judgement::Good << ("\x03" + status);
    QTest::newRow("five characters") << 0 << reply("001AB") << Judgement::Good << Judgement::Good
                                     << QByteArray("\x03" "001AB");
    // Five characters, such as 001AB, are the shortest text accepted. This frame has a matching
    // CRC and still fails, so the length rule stands apart from the CRC.
    QTest::newRow("four characters") << 0 << reply("001A") << Judgement::Malformed << Judgement::Malformed
                                     << QByteArray();
    QByteArray badCrc = reply(status);
    // The last byte is the CR, so size - 2 is the last CRC digit. Swapping between '0' and '1' is
    // certain to change it and leaves a valid hex digit, so the value alone is wrong.
    badCrc[badCrc.size() - 2] = badCrc[badCrc.size() - 2] == '0' ? '1' : '0';
    QTest::newRow("bad crc") << 0 << badCrc << Judgement::CrcError << Judgement::CrcError << QByteArray();
    QByteArray lower = reply(status);
    // Covers the four CRC digits, from size - 5 to size - 2, and leaves the CR alone.
    for (int i = lower.size() - 5; i < lower.size() - 1; ++i)
        lower[i] = static_cast<char>(QChar::fromLatin1(lower[i]).toLower().toLatin1());
    // A CRC made of decimal digits only has no lower-case form. The frame would then still be good
    // and the row's expectation wrong, so the row is added only when the bytes really changed.
    if (lower != reply(status))
        QTest::newRow("lower-case crc digits") << 0 << lower << Judgement::CrcError << Judgement::CrcError
                                               << QByteArray();
    // On the serial line noise before the ETX is covered by the CRC; TCP drops it.
    QTest::newRow("noise before etx") << 0 << ("zz" + reply(status)) << Judgement::CrcError << Judgement::Good
                                      << ("\x03" + status);
    // A CR inside the text: malformed on the line, data on TCP (then the CRC no longer fits).
    QByteArray crInside = reply(status);
    // Index 0 is the ETX and 1 to 3 hold 001, so the CR lands between the controller number and
    // IE.
    crInside.insert(4, '\r');
    QTest::newRow("cr before eot") << 0 << crInside << Judgement::Malformed << Judgement::CrcError << QByteArray();
    QByteArray noEot = reply(status);
    // Without an EOT, TCP takes the final CR as data and keeps waiting, while serial ends at that
    // CR and finds the frame incomplete.
    noEot.remove(noEot.indexOf('\x04'), 1);
    QTest::newRow("no eot") << 0 << noEot << Judgement::Malformed << Judgement::Pending << QByteArray();
    // mid(1) cuts off the ETX. TCP then drops every byte while it looks for a start, which leaves
    // it Pending.
    QTest::newRow("no etx") << 0 << reply(status).mid(1) << Judgement::Malformed << Judgement::Pending << QByteArray();
    // ETX, text and EOT are all in place, so the shape passes; the CR comes where the first CRC
    // digit belongs, and that counts as a CRC failure in both modes.
    QTest::newRow("crc digits missing") << 0 << QByteArray("\x03" "001IEABCDE\x04\r") << Judgement::CrcError
                                        << Judgement::CrcError << QByteArray();
    QTest::newRow("silence") << 0 << QByteArray() << Judgement::Pending << Judgement::Pending << QByteArray();
}

void TestFrame::judge() {
    QFETCH(QByteArray, bytes);
    QFETCH(Judgement, serial);
    QFETCH(Judgement, tcp);
    QFETCH(QByteArray, text);
    // One fresh judge per mode, so that neither sees bytes or counts left by the other.
    Frame::ReplyJudge s(Mode::Serial), t(Mode::Tcp);
    QCOMPARE(feedAll(s, bytes), serial);
    QCOMPARE(feedAll(t, bytes), tcp);
    if (serial == Judgement::Good)
        QCOMPARE(QByteArray::fromStdString(s.replyText()), text);
    if (tcp == Judgement::Good)
        QCOMPARE(QByteArray::fromStdString(t.replyText()), text);
    // Overflow shares status 3 with a CRC error, so the status number alone cannot tell the two
    // apart.
    QCOMPARE(Frame::commStatusOf(Judgement::Good), 1);
    QCOMPARE(Frame::commStatusOf(Judgement::Malformed), 2);
    QCOMPARE(Frame::commStatusOf(Judgement::CrcError), 3);
    QCOMPARE(Frame::commStatusOf(Judgement::Overflow), 3);
}

void TestFrame::splitAcrossReads() {
    const QByteArray bytes = reply("001IE2020092914050010000020200929140501000130");
    // The frame is 52 bytes long. Sizes 3, 7 and 16 leave a short last piece (1, 3 and 4 bytes),
    // and size 1 puts a read boundary between every two bytes, including inside the CRC digits.
    for (int chunk : {1, 2, 3, 7, 16}) {
        Frame::ReplyJudge s(Mode::Serial), t(Mode::Tcp);
        QCOMPARE(feedAll(s, bytes, chunk), Judgement::Good);
        QCOMPARE(feedAll(t, bytes, chunk), Judgement::Good);
        // 46 is the ETX plus 45 characters of text; EOT, CRC and CR are not part of replyText.
        QCOMPARE(s.replyText().size(), size_t(46));
        QCOMPARE(t.replyText(), s.replyText());
    }
    // Bytes after the end of an exchange are not taken.
    Frame::ReplyJudge j(Mode::Serial);
    const QByteArray two = reply("001AB") + reply("002CD");
    size_t consumed = 0;
    QCOMPARE(j.feed(reinterpret_cast<const uint8_t*>(two.constData()), size_t(two.size()), &consumed), Judgement::Good);
    // The first frame takes 12 of the 24 bytes. A caller needs this count to know where the unread
    // rest begins.
    QCOMPARE(consumed, size_t(reply("001AB").size()));
}

void TestFrame::overflowAtThe1024thByte() {
    for (Mode m : {Mode::Serial, Mode::Tcp}) {
        Frame::ReplyJudge j(m);
        // ETX and 1022 letters make 1023 bytes, the most that can be taken without a verdict.
        QByteArray bytes = "\x03" + QByteArray(1022, 'A');
        QCOMPARE(feedAll(j, bytes), Judgement::Pending);
        QCOMPARE(j.feed(uint8_t(Frame::EOT)), Judgement::Overflow); // the 1024th byte, whatever it is
        // The overflow also empties the buffer.
        QCOMPARE(j.count(), 0);
    }
}

void TestFrame::tcpStreamWithoutAFrameOverflows() {
    // Noise that is dropped and replies that keep restarting still count: the 1024th byte without
    // a complete frame ends the exchange.
    Frame::ReplyJudge noise(Mode::Tcp);
    QCOMPARE(feedAll(noise, QByteArray(1023, 'x')), Judgement::Pending);
    QCOMPARE(noise.feed(uint8_t('x')), Judgement::Overflow);
    Frame::ReplyJudge restarts(Mode::Tcp);
    QByteArray bytes;
    // Each pass adds seven bytes, so 147 passes give 1029 and the cut to 1023 leaves a lone ETX at
    // the end. The reply in progress is then one byte long, which shows that the limit counts
    // bytes received, not bytes kept.
    while (bytes.size() < 1023)
        bytes += "\x03" "001IE\x04";
    bytes.truncate(1023);
    QCOMPARE(feedAll(restarts, bytes), Judgement::Pending);
    QCOMPARE(restarts.feed(uint8_t('x')), Judgement::Overflow);
    // Counted from the reset, so a good reply after it is judged as ever.
    restarts.reset();
    // 500 bytes of noise and a 12-byte reply stay well under the limit, but only if the 1024 bytes
    // from before the reset no longer count.
    QCOMPARE(feedAll(restarts, QByteArray(500, 'x') + reply("001XY")), Judgement::Good);
}

void TestFrame::tcpRestartsAtEachEtx() {
    Frame::ReplyJudge t(Mode::Tcp);
    // A reply broken off after 00 is followed by a whole one. The second ETX must discard the
    // earlier bytes, or they would end up in both the CRC and the text.
    const QByteArray bytes = QByteArray("\x03" "00") + reply("001XY");
    QCOMPARE(feedAll(t, bytes), Judgement::Good);
    QCOMPARE(QByteArray::fromStdString(t.replyText()), QByteArray("\x03" "001XY"));
    // A CR between ETX and EOT is data on TCP.
    Frame::ReplyJudge u(Mode::Tcp);
    QCOMPARE(u.feed(uint8_t(Frame::ETX)), Judgement::Pending);
    QCOMPARE(u.feed(uint8_t(Frame::CR)), Judgement::Pending);
    // Both the ETX and the CR were kept, so the CR neither ended the exchange nor was dropped.
    QCOMPARE(u.count(), 2);
}

void TestFrame::checkReplyCrcNeverReadsPastTheEnd() {
    const QByteArray good = reply("001AB");
    const auto* p = reinterpret_cast<const uint8_t*>(good.constData());
    QVERIFY(Frame::checkReplyCrc(p, size_t(good.size())));
    // Cut inside the CRC digits: not enough bytes after the EOT.
    QVERIFY(!Frame::checkReplyCrc(p, size_t(good.size() - 3)));
    // Three bytes hold no EOT at all, so there is no place to look for a CRC.
    QVERIFY(!Frame::checkReplyCrc(p, 3));
    // A buffer that ends exactly with the last CRC digit is judged in full, one digit short is
    // not; each in a buffer of exactly that size, so a read past the end has nowhere to go.
    const qsizetype eot = good.indexOf(char(Frame::EOT));
    // The EOT is at index 6, so this copies 11 bytes, up to the last CRC digit and without the CR.
    // The check does not need the CR.
    const std::vector<uint8_t> exact(good.begin(), good.begin() + eot + 5);
    QVERIFY(Frame::checkReplyCrc(exact.data(), exact.size()));
    const std::vector<uint8_t> short1(good.begin(), good.begin() + eot + 4);
    QVERIFY(!Frame::checkReplyCrc(short1.data(), short1.size()));
    std::vector<uint8_t> wrongLast = exact;
    wrongLast.back() = wrongLast.back() == '0' ? '1' : '0'; // the very last byte is compared too
    QVERIFY(!Frame::checkReplyCrc(wrongLast.data(), wrongLast.size()));
}

// Each row fixes the exact text of one command: a three-digit controller number, two letters, then
// fields of set width without separators. A field of the wrong width would shift all that follow
// it.
void TestFrame::builders_data() {
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clock") << Cmd::setClockAll(QDateTime(QDate(2020, 9, 29), QTime(14, 5, 0)))
                           << "000AA20200929140500";
    QTest::newRow("open 5 s") << Cmd::openDoor(7, 5) << "007JA005";
    // Three digits are a minimum width: 5 is padded to 005, while 7200 keeps all four of its
    // digits.
    QTest::newRow("open 7200 s") << Cmd::openDoor(7, 7200) << "007JA7200";
    QTest::newRow("hold open") << Cmd::holdDoor(12, true) << "012JC1000";
    QTest::newRow("hold closed") << Cmd::holdDoor(12, false) << "012JC0000";
    QTest::newRow("emergency") << Cmd::emergencyDoor(3, true) << "003JB1";
    QTest::newRow("alarm off") << Cmd::alarmOutput(0, 0) << "000JF0";
    QTest::newRow("local") << Cmd::localControlAll() << "000JE";
    QTest::newRow("poll") << Cmd::poll(1) << "001IE";
    QTest::newRow("ack") << Cmd::acknowledge(999) << "999IB";
    QTest::newRow("pin lock") << Cmd::setPinLock(0, 3, 5, true) << "000CE351";
    QTest::newRow("alarm source") << Cmd::setAlarmSource(4, true, 7) << "004CF107";
    // The true passed here goes out as 0, whereas the next row sends the same true as 1: with 5 as
    // the first number after the controller, the flag is not passed on.
    QTest::newRow("call input flag") << Cmd::setInput(1, 5, 2, true) << "001DB520";
    QTest::newRow("input") << Cmd::setInput(1, 2, 3, true) << "001DB231";
    QTest::newRow("output") << Cmd::setOutput(1, 4, 2, 15) << "001DC42015";
    QTest::newRow("auto open") << Cmd::setAutoOpenZone(2, 3, 8, 0, 17, 30) << "002DG308001730";
    QTest::newRow("setting card") << Cmd::setSettingCard(1, 2, "ABC", 1234) << "001BA20000000ABC1234";
    QTest::newRow("door timeout") << Cmd::setDoorTimeout(1, true, 9) << "001BE109";
    // The 2 is followed by seven day flags, 1010101, and then by the holiday flag, 0.
    QTest::newRow("tz days") << Cmd::setTimeZoneDays(1, 2, {true, false, true, false, true, false, true}, false)
                             << "001EB210101010";
    QTest::newRow("holiday") << Cmd::setHoliday(3, 12, 25) << "000GA031225";
    QTest::newRow("holiday query") << Cmd::queryHoliday(30) << "001GA30";
    // After the slot 0012 the ID is trimmed and filled with zeros on the left to ten characters,
    // 0000001A2B. Then come 2, the PIN as 0042 and the enabled flag 1.
    QTest::newRow("card short id") << Cmd::writeCard(1, 12, "  1A2B ", 2, 42, true) << "001HA00120000001A2B200421";
    // An ID longer than ten characters keeps its last ten: 123456789ABCDEF becomes 6789ABCDEF.
    QTest::newRow("card long id") << Cmd::writeCard(1, 1, "123456789ABCDEF", 1, 0, false)
                                  << "001HA00016789ABCDEF100000";
    // The text is filled with spaces to 32 characters, here 4 + 28. The last argument of the next
    // row turns this off and strips trailing spaces as well.
    QTest::newRow("card with text") << Cmd::writeCard(1, 1, "1", 1, 0, true, "Door")
                                    << QStringLiteral("001HA0001000000000110000" "1Door") + QString(28, QLatin1Char(' '));
    QTest::newRow("card text trimmed") << Cmd::writeCard(1, 1, "1", 1, 0, true, "Door  ", true)
                                       << "001HA00010000000001100001Door";
    QTest::newRow("delete slot") << Cmd::deleteCardAll(2000) << "000HC2000";
}

void TestFrame::builders() {
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// The readers return an optional that is empty when the reply is too short or a field does not
// parse, so a cut reply never yields half-read values.
void TestFrame::readersCheckLengthFirst() {
    QCOMPARE(Cmd::readLastCard("001IG00001A2B3C").value(), QStringLiteral("00001A2B3C"));
    QVERIFY(!Cmd::readLastCard("001IG00001A2B3").has_value());
    QVERIFY(!Cmd::readFirmwareVersion("001AVV3.").has_value()); // shorter than its minor digit
    QCOMPARE(Cmd::readPinLock("001CE351")->lockMinutes, 5);
    QVERIFY(!Cmd::readPinLock("001CE35").has_value());
    QCOMPARE(Cmd::readHoliday("001GA1225")->month, 12);
    // Month 00 is a readable reply for an unused entry, so a value comes back and inUse() is
    // false. The x in the next line makes the reply unreadable instead, although its length fits.
    QVERIFY(!Cmd::readHoliday("001GA0025")->inUse());
    QVERIFY(!Cmd::readHoliday("001GA12x5").has_value());
    const auto card = Cmd::readCard("001HA00001A2B3C212341");
    QVERIFY(card && !card->empty && card->pin == 1234 && card->enabled);
    // A reply with nothing after HA is a valid answer meaning an empty slot; one that is a single
    // character short, as below, gives no value at all.
    QVERIFY(Cmd::readCard("001HA")->empty);
    QVERIFY(!Cmd::readCard("001HA00001A2B3C21234").has_value());
    QCOMPARE(Cmd::readTimeWindow("001DE08001730")->endM, 30);
    QVERIFY(!Cmd::readTimeWindow("001DE0800173").has_value());
    QCOMPARE(Cmd::readOutput("001DC2015")->seconds, 15);
    // Each reader at its length and one character short of it.
    QCOMPARE(Cmd::readFlag6("001CA1").value(), true);
    QVERIFY(!Cmd::readFlag6("001CA").has_value());
    QCOMPARE(Cmd::readFlagSeconds("001CF130")->seconds, 30);
    QVERIFY(Cmd::readFlagSeconds("001CF130")->flag);
    QVERIFY(!Cmd::readFlagSeconds("001CF13").has_value());
    QCOMPARE(Cmd::readInput("001DB41")->event, 4);
    QVERIFY(Cmd::readInput("001DB41")->normallyClosed);
    QVERIFY(!Cmd::readInput("001DB4").has_value());
    QVERIFY(Cmd::readTimeZoneDays("001EB01111101")->holiday);
    // The eight flags are 0,1,1,1,1,1,0,1: index 0 is Sunday, so index 1 is Monday, and the eighth
    // flag is the holiday.
    QVERIFY(Cmd::readTimeZoneDays("001EB01111101")->sundayFirst[1]);
    QVERIFY(!Cmd::readTimeZoneDays("001EB0111110").has_value());
    QCOMPARE(Cmd::readStatusBlock("20200929140500100000")->doorState, QChar(u'1'));
    // The 14 clock digits and the door state are enough, so 15 characters pass; the clock alone,
    // in the next line, does not.
    QCOMPARE(Cmd::readStatusBlock("202009291405001")->clock, QStringLiteral("20200929140500"));
    QVERIFY(!Cmd::readStatusBlock("20200929140500").has_value());
    QCOMPARE(Cmd::statusClockText("20200929140500100000"), QStringLiteral("2020/09/29  14:05:00"));
    QVERIFY(Cmd::statusClockText("2020092914050").isEmpty());
    const auto ev = Cmd::readEventLine("00120200929140501000130");
    // The line splits into controller 001, clock 20200929140501, card 0001 and event 30, 23
    // characters in all.
    QVERIFY(ev && ev->controllerID == 1 && ev->cardNo == 1 && ev->eventCode == 30);
    QVERIFY(!Cmd::readEventLine("0012020092914050100013").has_value());
}

// The feature starts at 3.2. The rows 4.0 and 2.9 catch a comparison of the minor digit alone,
// which would get both wrong.
void TestFrame::firmwareGate_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("zones");
    QTest::newRow("3.1") << "001AVV3.1" << false;
    QTest::newRow("3.2") << "001AVV3.2" << true;
    QTest::newRow("4.0") << "001AVV4.0" << true;
    QTest::newRow("2.9") << "001AVV2.9" << false;
}

void TestFrame::firmwareGate() {
    QFETCH(QString, reply);
    QFETCH(bool, zones);
    QCOMPARE(Cmd::readFirmwareVersion(reply)->hasAutoOpenZones(), zones);
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
