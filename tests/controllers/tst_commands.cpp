// The command texts of the parameter and time-zone transfers, byte for byte, the way their
// replies are read, the firmware gate, and the limits and defaults of the stored values.
#include "support/ScriptedEngine.h"

#include "controllers/ParameterCommands.h"

#include <QtTest>

namespace {

// One parameter row with a distinct value in every field the commands carry.
ControllerParameterSet sampleSet() {
    // Card 1 has four characters, card 2 is empty and card 3 has twelve, so the three BA commands
    // cover padding, the empty case and cutting: ABCDEF123456 goes out as its last ten characters,
    // CDEF123456.
    ControllerParameterSet s;
    s.MasterCard = {QStringLiteral("1A2B"), QString(), QStringLiteral("ABCDEF123456")};
    // Pins travel as four digits, so 123 shows the leading zero (0123) and 9999 is the largest
    // that fits.
    s.MasterPin = {123, 7926, 9999};
    s.EnabledDuress = 1;
    s.DuressPin = {8693, 1, 42, 9999};
    // Each DB command carries the input number, its DI value and its DIS flag. Input 8 has DI 9
    // and DIS 1, which gives 005DB891; input 5 has DI 8 and a flag sent as 0, which gives
    // 005DB580.
    s.DI = {1, 2, 3, 4, 8, 5, 6, 9};
    s.DIS = {1, 0, 1, 0, 1, 1, 0, 1}; // DIS5, DIS6 set: never sent
    s.K = {1, 2, 3, 4};
    // The output times go out as three digits after the K value. 999 and 0 are the two ends of the
    // range: output 3 becomes 005DC33999 and output 4 becomes 005DC44000.
    s.KT = {5, 2, 999, 0};
    s.StartHour = 7;
    s.StartMinute = 5;
    s.EndHour = 19;
    s.EndMinute = 30;
    s.ZoneStartHour = {6, 0, 12, 23};
    s.ZoneStartMinute = {0, 1, 30, 58};
    s.ZoneEndHour = {7, 0, 13, 23};
    s.ZoneEndMinute = {15, 2, 45, 59};
    s.FORCE = 1;
    s.TIMEOUT = 1;
    // Zero is the value on which the two directions differ: the download sends it as 01
    // (005BE101), while the upload stores the 00 it reads as 0.
    s.TIMEOUT_TIME = 0;
    s.INOUT_MODE = 1;
    s.INOUT_SWAP = 0;
    return s;
}

// These 22 texts go out whatever the firmware is. AV must come last among them, because its reply
// decides whether the zone commands follow. A text is the controller number in three digits, the
// command, an index where there is one, then the values: 005DE07051930 is 07:05 to 19:30.
const QStringList BeforeVersion = {
    "005DB111",      "005DB220",      "005DB331",      "005DB440",      "005DB580",      "005DB650",
    "005DB760",      "005DB891",      "005DC11005",    "005DC22002",    "005DC33999",    "005DC44000",
    "005DE07051930", "005BB1",        "005BC18693",    "005BC20001",    "005BC30042",    "005BC49999",
    "005BA10000001A2B0123",           "005BA200000000007926",           "005BA3CDEF1234569999",
    "005AV"};
// A zone text holds start hour, start minute, end hour and end minute, two digits each, after the
// zone number: 005DG1 followed by 06000715 is 06:00 to 07:15.
const QStringList Zones = {"005DG106000715", "005DG200010002", "005DG312301345", "005DG423582359"};
// These follow the zones when the gate lets them through, and come straight after AV when it does
// not.
const QStringList Options = {"005BD1", "005BE101", "005CH1", "005CK0"};

// A query is the download command without its values, in the same order. An index stays in the
// query: 005DB111 is asked back as 005DB1.
const QStringList QueriesBeforeVersion = {"005DB1", "005DB2", "005DB3", "005DB4", "005DB5", "005DB6",
                                          "005DB7", "005DB8", "005DC1", "005DC2", "005DC3", "005DC4",
                                          "005DE",  "005BB",  "005BC1", "005BC2", "005BC3", "005BC4",
                                          "005BA1", "005BA2", "005BA3", "005AV"};
const QStringList ZoneQueries = {"005DG1", "005DG2", "005DG3", "005DG4"};
const QStringList OptionQueries = {"005BD", "005BE", "005CH", "005CK"};

// Each call builds its own transfer, so no setting carries over from an earlier run, and the
// permission to address every controller stays at its default. The pacing of 0 keeps the tests
// from waiting between commands.
TransferResult runOn(ScriptedEngine& line, const TransferSequence& steps) {
    ControllerTransfer t(&line);
    t.setPacing(0, 0);
    return t.run(steps);
}

// The replies of a controller holding sampleSet(), with firmware 3.2.
QHash<QString, QString> sampleReplies() {
    // A reply repeats the controller number and command but leaves out the index: 005DC1 is
    // answered by 005DC1005, where the 1 after DC is the K value and 005 the time. DB5 and DB6 are
    // answered with flag 1, which the upload has to ignore for DIS5 and DIS6.
    return {{"005DB1", "005DB11"},         {"005DB2", "005DB20"},       {"005DB3", "005DB31"},
            {"005DB4", "005DB40"},         {"005DB5", "005DB81"},       {"005DB6", "005DB51"},
            {"005DB7", "005DB60"},         {"005DB8", "005DB91"},       {"005DC1", "005DC1005"},
            {"005DC2", "005DC2002"},       {"005DC3", "005DC3999"},     {"005DC4", "005DC4000"},
            {"005DE", "005DE07051930"},    {"005BB", "005BB1"},         {"005BC1", "005BC8693"},
            {"005BC2", "005BC0001"},       {"005BC3", "005BC0042"},     {"005BC4", "005BC9999"},
            {"005BA1", "005BA0000001A2B0123"}, {"005BA2", "005BA00000000007926"}, {"005BA3", "005BACDEF1234569999"},
            {"005AV", "005AVV3.2"},        {"005DG1", "005DG06000715"}, {"005DG2", "005DG00010002"},
            {"005DG3", "005DG12301345"},   {"005DG4", "005DG23582359"}, {"005BD", "005BD1"},
            {"005BE", "005BE100"},         {"005CH", "005CH1"},         {"005CK", "005CK0"}};
}

} // namespace

// Qt Test finds the tests through the private slots and runs a slot once for each row its _data
// partner adds. The tests share no members, so each row builds its own parameter set and scripted
// line and the order does not matter.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void downloadTexts_data();
    void downloadTexts();
    void fieldFormats_data();
    void fieldFormats();
    void downloadRefusesValuesTheFieldsCannotCarry_data();
    void downloadRefusesValuesTheFieldsCannotCarry();
    void downloadStopsAtTheFirstUnansweredCommand();
    void uploadQueriesAndReadsEveryReply();
    void uploadFailsOnABadReply_data();
    void uploadFailsOnABadReply();
    void timeZoneGroupTexts();
    void timeZoneGroupUpload_data();
    void timeZoneGroupUpload();
    void noTransferToEveryControllerByAccident();
    void defaults();
    void limitsFromBothSides();
    void timeTexts_data();
    void timeTexts();
};

void TestCommands::downloadTexts_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("zones");
    // The version column is the whole reply to 005AV. The digits after the second V decide: 3.2
    // and above get the zone commands, 3.1 and 2.9 do not.
    QTest::newRow("3.1: no zones") << "005AVV3.1" << false;
    QTest::newRow("3.2: zones") << "005AVV3.2" << true;
    QTest::newRow("4.0: zones") << "005AVV4.0" << true;
    QTest::newRow("2.9: no zones") << "005AVV2.9" << false;
    // Replies too short to hold a version digit count as firmware without zones. They do not make
    // the transfer fail.
    QTest::newRow("reply of 5: no zones") << "005AV" << false;
    QTest::newRow("reply of 6: no zones") << "005AVV" << false;
    // With the minor digit missing, major 4 is enough to pass the gate by itself, but major 3 is
    // not, since 3.2 cannot be told from 3.1.
    QTest::newRow("7 characters, major 4") << "005AVV4" << true;
    QTest::newRow("7 characters, major 3") << "005AVV3" << false;
}

void TestCommands::downloadTexts() {
    QFETCH(QString, version);
    QFETCH(bool, zones);
    TransferSequence steps;
    // The steps are built before the version is known, so the sequence holds the zone commands for
    // every row; the gate is applied while the transfer runs.
    QVERIFY(ParameterCommands::Download(5, sampleSet(), &steps, nullptr));
    ScriptedEngine line;
    line.replies.insert(QStringLiteral("005AV"), version);
    const TransferResult r = runOn(line, steps);
    QVERIFY(r.ok());
    const QStringList expected = BeforeVersion + (zones ? Zones : QStringList()) + Options;
    QCOMPARE(line.sent, expected);
    // 22 commands up to AV and 4 options make 26, and the 4 zone commands make 30. Gated steps
    // must be reported as skipped, not as sent or failed.
    QCOMPARE(r.sent, zones ? 30 : 26);
    QCOMPARE(r.skipped.size(), zones ? 0 : 4);
    // Polling is paused once around the whole sequence and not per command, so no poll can come
    // between two commands of one transfer.
    QCOMPARE(line.pauses, 1);
    QCOMPARE(line.resumes, 1);
    QVERIFY(line.pausedWhileSending);

    // The upload asks the same questions in the same order under the same gate.
    ControllerParameterSet target;
    ScriptedEngine queries;
    queries.replies = sampleReplies();
    // The version has to be set after the reply table is assigned, because the assignment replaces
    // the whole table, including its answer of 3.2.
    queries.replies.insert(QStringLiteral("005AV"), version);
    QVERIFY(runOn(queries, ParameterCommands::Upload(5, &target)).ok());
    QCOMPARE(queries.sent, QueriesBeforeVersion + (zones ? ZoneQueries : QStringList()) + OptionQueries);
}

void TestCommands::fieldFormats_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    // The time-out is held within 1 to 99 when the text is built: 0 goes out as 01 and 150 as 99.
    // The transfer is not refused for it, unlike the values in the refusal test below.
    QTest::newRow("time-out 0 as 01") << "TIMEOUT_TIME" << "0" << "BE" << "005BE101";
    QTest::newRow("time-out 7 as 07") << "TIMEOUT_TIME" << "7" << "BE" << "005BE107";
    QTest::newRow("time-out 99") << "TIMEOUT_TIME" << "99" << "BE" << "005BE199";
    QTest::newRow("time-out 150 as 99") << "TIMEOUT_TIME" << "150" << "BE" << "005BE199";
    QTest::newRow("card of 4") << "MasterCard1" << "1A2B" << "BA1" << "005BA10000001A2B0123";
    // An empty card still fills its ten places with zeros, so the pin keeps its position: 005BA1,
    // ten zeros, 0123.
    QTest::newRow("empty card") << "MasterCard1" << "" << "BA1" << "005BA100000000000123";
    QTest::newRow("card of 10") << "MasterCard1" << "0123456789" << "BA1" << "005BA101234567890123";
    // Blanks around the card are dropped before padding and the letters keep their case, so "
    // ab12 " becomes 000000ab12.
    QTest::newRow("card with blanks") << "MasterCard1" << "  ab12 " << "BA1" << "005BA1000000ab120123";
    QTest::newRow("pin below 1000") << "MasterPin1" << "7" << "BA1" << "005BA10000001A2B0007";
    QTest::newRow("output time 5") << "KT2" << "5" << "DC2" << "005DC22005";
    // The flag of input 5 is stored as 1 here, yet the last digit stays 0.
    QTest::newRow("call input flag stays 0") << "DIS5" << "1" << "DB5" << "005DB580";
    QTest::newRow("duress pin 0") << "DuressPin1" << "0" << "BC1" << "005BC10000";
    QTest::newRow("timer 00:00") << "StartHour" << "0" << "DE" << "005DE00051930";
    QTest::newRow("duress off") << "EnabledDuress" << "0" << "BB" << "005BB0";
}

void TestCommands::fieldFormats() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, step);
    QFETCH(QString, text);
    ControllerParameterSet s = sampleSet();
    // The cards are texts, while the column list gives access to integer fields, so the card is
    // set directly.
    if (column == QLatin1String("MasterCard1")) {
        s.MasterCard[0] = value;
    } else {
        bool found = false;
        for (const ParameterColumn& c : ParameterColumns())
            if (c.name == column) {
                c.field(s) = value.toInt();
                found = true;
            }
        // Without this check a misspelt column would leave the sample as it is, and rows that
        // expect the sample's own text, such as the card of 4, would pass without testing
        // anything.
        QVERIFY(found);
    }
    TransferSequence steps;
    QVERIFY(ParameterCommands::Download(5, s, &steps, nullptr));
    QString got;
    for (const TransferStep& t : steps)
        if (t.name == step)
            got = t.command;
    // If no step has the wanted name, the text stays empty and the comparison fails.
    QCOMPARE(got, text);
}

void TestCommands::downloadRefusesValuesTheFieldsCannotCarry_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("value");
    // Each value lies just outside its range. Some would not fit the width of their field, such as
    // 1000 in three digits or 10000 in four; others fit but mean nothing, such as hour 24 or
    // minute 60.
    QTest::newRow("output time 1000") << "KT1" << 1000;
    QTest::newRow("pin 10000") << "MasterPin2" << 10000;
    QTest::newRow("negative duress pin") << "DuressPin3" << -1;
    QTest::newRow("hour 24") << "EndHour" << 24;
    QTest::newRow("zone minute 60") << "StartMinute4" << 60;
    QTest::newRow("FORCE 2") << "FORCE" << 2;
    QTest::newRow("input event 10") << "DI7" << 10;
    QTest::newRow("contact type 2") << "DIS8" << 2;
}

void TestCommands::downloadRefusesValuesTheFieldsCannotCarry() {
    QFETCH(QString, column);
    QFETCH(int, value);
    ControllerParameterSet s = sampleSet();
    // No flag for a missing column is needed here: an unknown name leaves the sample valid,
    // Download then succeeds and the check below fails.
    for (const ParameterColumn& c : ParameterColumns())
        if (c.name == column)
            c.field(s) = value;
    TransferSequence steps;
    RangeFault fault;
    QVERIFY(!ParameterCommands::Download(5, s, &steps, &fault));
    // A refused set yields no steps at all, so a caller cannot send the part that came before the
    // bad value.
    QVERIFY(steps.isEmpty());
    QCOMPARE(fault.column, column);
    QCOMPARE(fault.value, QString::number(value));

    s = sampleSet();
    // G is not a hexadecimal digit. Restoring the sample first leaves the card as the only fault,
    // so the report must name it, counting from 1: index 1 is MasterCard2.
    s.MasterCard[1] = QStringLiteral("12G4");
    QVERIFY(!ParameterCommands::Download(5, s, &steps, &fault));
    QVERIFY(fault.isCard);
    QCOMPARE(fault.column, QStringLiteral("MasterCard2"));
}

void TestCommands::downloadStopsAtTheFirstUnansweredCommand() {
    TransferSequence steps;
    QVERIFY(ParameterCommands::Download(5, sampleSet(), &steps, nullptr));
    ScriptedEngine line;
    // The silent entry must match the complete text with its value, since the line is scripted per
    // command text and not per step name.
    line.silent << QStringLiteral("005BC20001");
    const TransferResult r = runOn(line, steps);
    QCOMPARE(r.outcome, TransferResult::Outcome::NoReply);
    QCOMPARE(r.step, QStringLiteral("BC2"));
    QCOMPARE(line.sent.last(), QStringLiteral("005BC20001"));
    // DB1 to DB8, DC1 to DC4, DE and BB are 14 commands; BC1 is the 15th and BC2 the 16th. The
    // unanswered command counts as sent but not as answered, hence 15 below.
    QCOMPARE(line.sent.size(), 16); // DB1 .. BC2
    QCOMPARE(r.answered, 15);
    // Polling has to resume after a failed transfer as well, otherwise the line would stay silent
    // for the other controllers.
    QCOMPARE(line.resumes, 1);

    // An unanswered AV sends neither the zones nor the options.
    ScriptedEngine av;
    av.silent << QStringLiteral("005AV");
    QCOMPARE(runOn(av, steps).step, QStringLiteral("AV"));
    QCOMPARE(av.sent, BeforeVersion);
}

void TestCommands::uploadQueriesAndReadsEveryReply() {
    ControllerParameterSet target; // the column defaults
    // The scripted replies give 1 for both flags. DIS5 starts at 0 and must still be 0 afterwards,
    // which shows that the reply's flag is not stored.
    target.DIS[4] = 0;
    target.DIS[5] = 1; // kept through the upload
    ScriptedEngine line;
    line.replies = sampleReplies();
    // The upload writes into target while the transfer runs, so the set must outlive the sequence
    // built on its address.
    QVERIFY(runOn(line, ParameterCommands::Upload(5, &target)).ok());
    ControllerParameterSet expected = sampleSet();
    // The cards as the controller reports them: ten characters.
    expected.MasterCard = {QStringLiteral("0000001A2B"), QStringLiteral("0000000000"), QStringLiteral("CDEF123456")};
    expected.MasterPin[1] = 7926;
    expected.DIS[4] = 0;
    expected.DIS[5] = 1;
    expected.TIMEOUT_TIME = 0; // stored as read
    // The fields are compared one by one first, so that a failure names the field; the comparison
    // of the whole sets at the end covers those not listed.
    QCOMPARE(target.MasterCard, expected.MasterCard);
    QCOMPARE(target.MasterPin, expected.MasterPin);
    QCOMPARE(target.DuressPin, expected.DuressPin);
    QCOMPARE(target.DI, expected.DI);
    QCOMPARE(target.DIS, expected.DIS);
    QCOMPARE(target.K, expected.K);
    QCOMPARE(target.KT, expected.KT);
    QCOMPARE(target.ZoneStartHour, expected.ZoneStartHour);
    QCOMPARE(target.ZoneEndMinute, expected.ZoneEndMinute);
    QVERIFY(target == expected);

    // A card reported as two blanks and eight digits is stored as the eight digits.
    ControllerParameterSet other;
    // The card field is ten characters wide: two blanks and 12345678, followed by the pin 0001.
    // The blanks are trimmed and no zeros are put in their place.
    line.replies.insert(QStringLiteral("005BA1"), QStringLiteral("005BA  123456780001"));
    QVERIFY(runOn(line, ParameterCommands::Upload(5, &other)).ok());
    QCOMPARE(other.MasterCard[0], QStringLiteral("12345678"));
    QCOMPARE(other.MasterPin[0], 1);
}

void TestCommands::uploadFailsOnABadReply_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("step");
    // The proper DC reply has nine characters, such as 005DC3999. One too few and one too many are
    // both refused, so extra characters are not simply cut off.
    QTest::newRow("DC3 of 8 characters") << "005DC3" << "005DC399" << "DC3";
    QTest::newRow("DC3 of 10 characters") << "005DC3" << "005DC39990" << "DC3";
    QTest::newRow("letter in a time") << "005DE" << "005DE07X51930" << "DE";
    // The length and the digits are right here, so only the range check on the hour can refuse it.
    // The flag 2 and contact type 7 rows work the same way.
    QTest::newRow("hour 25") << "005DE" << "005DE25001930" << "DE";
    QTest::newRow("letter in a pin") << "005BC2" << "005BC00A1" << "BC2";
    QTest::newRow("flag 2") << "005BD" << "005BD2" << "BD";
    QTest::newRow("card not hexadecimal") << "005BA2" << "005BA00000000zz7926" << "BA2";
    QTest::newRow("zone reply cut") << "005DG3" << "005DG1230134" << "DG3";
    QTest::newRow("contact type 7") << "005DB4" << "005DB47" << "DB4";
}

void TestCommands::uploadFailsOnABadReply() {
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(QString, step);
    ControllerParameterSet target;
    ScriptedEngine line;
    line.replies = sampleReplies();
    line.replies.insert(query, reply);
    // BadReply is kept apart from NoReply: the command was answered, and the result carries the
    // offending text along with the step.
    const TransferResult r = runOn(line, ParameterCommands::Upload(5, &target));
    QCOMPARE(r.outcome, TransferResult::Outcome::BadReply);
    QCOMPARE(r.step, step);
    QCOMPARE(r.reply, reply);
    QCOMPARE(line.sent.last(), query); // nothing after it
    QCOMPARE(line.resumes, 1);
}

void TestCommands::timeZoneGroupTexts() {
    TimeZoneGroupSet s;
    s.Week[0] = QStringLiteral("0111110"); // Monday to Friday
    s.Holiday[0] = 0;
    s.InTimer = {2, 0, 3, 1};
    // An EA text holds the group number, then InTimer, OutTimer and DoorAccess. Group 4 has 1, 0
    // and 1, which gives 005EA4101.
    s.OutTimer = {2, 1, 3, 0};
    s.DoorAccess = {1, 0, 1, 1};
    s.Week[2] = QStringLiteral("11"); // a short stored mask goes out as seven days
    // In a stored week mask anything but 1 counts as 0 and missing days are filled with 0:
    // "1x10000" goes out as 1010000, and "11" as 1100000.
    s.Week[3] = QStringLiteral("1x10000");
    s.Holiday = {0, 1, 1, 0};
    TransferSequence steps;
    QVERIFY(ParameterCommands::DownloadTimeZoneGroups(5, s, &steps, nullptr));
    ScriptedEngine line;
    QVERIFY(runOn(line, steps).ok());
    // An EB text is the group number, seven days and the holiday flag. Week 2 was not set, so its
    // default of seven ones goes out with holiday 1.
    QCOMPARE(line.sent, QStringList({"005EA1221", "005EA2010", "005EA3331", "005EA4101", "005EB101111100",
                                     "005EB211111111", "005EB311000001", "005EB410100000"}));
    for (const QString& t : line.sent)
        QCOMPARE(t.size(), t.mid(3, 2) == QLatin1String("EA") ? 9 : 14);

    // The timer has one digit in the text, so 10 cannot be carried. The fault names the column
    // counting from 1, so index 1 is InTimer2.
    s.InTimer[1] = 10;
    RangeFault fault;
    QVERIFY(!ParameterCommands::DownloadTimeZoneGroups(5, s, &steps, &fault));
    QCOMPARE(fault.column, QStringLiteral("InTimer2"));

    // EB1 not answered: EA1-EA4 and EB1 went out, nothing after.
    s.InTimer[1] = 0;
    QVERIFY(ParameterCommands::DownloadTimeZoneGroups(5, s, &steps, nullptr));
    ScriptedEngine silent;
    silent.silent << QStringLiteral("005EB101111100");
    QCOMPARE(runOn(silent, steps).step, QStringLiteral("EB1"));
    QCOMPARE(silent.sent.size(), 5);
}

void TestCommands::timeZoneGroupUpload_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("failedStep");
    QTest::newRow("all good") << "" << "" << "";
    // A complete EA reply has eight characters, 005EA and three digits.
    QTest::newRow("EA2 of 7") << "005EA2" << "005EA21" << "EA2";
    // Reading is stricter than sending: a letter in a reported week mask fails the step, whereas
    // the download turns it into 0.
    QTest::newRow("EB3 with a letter") << "005EB3" << "005EB1111x111" << "EB3";
    QTest::newRow("EA4 door access 3") << "005EA4" << "005EA123" << "EA4";
}

void TestCommands::timeZoneGroupUpload() {
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(QString, failedStep);
    ScriptedEngine line;
    line.replies = {{"005EA1", "005EA310"}, {"005EA2", "005EA001"}, {"005EA3", "005EA221"},
                    {"005EA4", "005EA111"}, {"005EB1", "005EB01111100"}, {"005EB2", "005EB10000011"},
                    {"005EB3", "005EB11111111"}, {"005EB4", "005EB00000000"}};
    // The row with empty texts keeps the good replies as they are.
    if (!query.isEmpty())
        line.replies.insert(query, reply);
    TimeZoneGroupSet t;
    const TransferResult r = runOn(line, ParameterCommands::UploadTimeZoneGroups(5, &t));
    QCOMPARE(line.sent.first(), QStringLiteral("005EA1"));
    if (!failedStep.isEmpty()) {
        QCOMPARE(r.outcome, TransferResult::Outcome::BadReply);
        QCOMPARE(r.step, failedStep);
        // The set is not looked at after a failure; replies read before the bad one may already be
        // in it.
        return;
    }
    QVERIFY(r.ok());
    QCOMPARE(line.sent, QStringList({"005EA1", "005EA2", "005EA3", "005EA4", "005EB1", "005EB2", "005EB3", "005EB4"}));
    // Each array collects one digit position across the four replies. The first digits of 310,
    // 001, 221 and 111 give the in timers 3, 0, 2 and 1.
    QCOMPARE(t.InTimer, (std::array<int, 4>{3, 0, 2, 1}));
    QCOMPARE(t.OutTimer, (std::array<int, 4>{1, 0, 2, 1}));
    QCOMPARE(t.DoorAccess, (std::array<int, 4>{0, 1, 1, 1}));
    QCOMPARE(t.Week[0], QStringLiteral("0111110"));
    QCOMPARE(t.Week[1], QStringLiteral("1000001"));
    QCOMPARE(t.Holiday, (std::array<int, 4>{0, 1, 1, 0}));
}

void TestCommands::noTransferToEveryControllerByAccident() {
    TransferSequence steps;
    // Controller number 0 addresses every controller. Building the sequence is allowed; it is the
    // run that refuses it, before polling is paused or anything is sent.
    QVERIFY(ParameterCommands::Download(0, sampleSet(), &steps, nullptr));
    ScriptedEngine line;
    const TransferResult r = runOn(line, steps);
    QCOMPARE(r.outcome, TransferResult::Outcome::Refused);
    QVERIFY(line.sent.isEmpty());
    QCOMPARE(line.pauses, 0);

    TimeZoneGroupSet t;
    ScriptedEngine line2;
    QCOMPARE(runOn(line2, ParameterCommands::UploadTimeZoneGroups(0, &t)).outcome, TransferResult::Outcome::Refused);
    QVERIFY(line2.sent.isEmpty());

    // Common settings may go to every controller when the transfer says so.
    ScriptedEngine line3;
    ControllerTransfer all(&line3);
    all.setPacing(0, 0);
    // The permission belongs to the transfer object and not to the sequence, so a caller has to
    // give it deliberately for each transfer it creates.
    all.setBroadcastAllowed(true);
    QVERIFY(all.run({{QStringLiteral("CA"), QStringLiteral("000CA1"), 0, {}, {}}}).ok());
    QCOMPARE(line3.sent, QStringList{QStringLiteral("000CA1")});
}

void TestCommands::defaults() {
    // These are the values a set holds before anything is read into it, and so what remains in a
    // field that no read fills.
    const ControllerParameterSet s;
    QCOMPARE(s.MasterPin, (std::array<int, 3>{7926, 7926, 7926}));
    QCOMPARE(s.DuressPin, (std::array<int, 4>{8693, 8693, 8693, 8693}));
    QCOMPARE(s.DI, (std::array<int, 8>{1, 2, 0, 0, 5, 5, 0, 0}));
    QCOMPARE(s.K, (std::array<int, 4>{1, 2, 0, 0}));
    QCOMPARE(s.KT, (std::array<int, 4>{5, 2, 5, 5}));
    QCOMPARE(QList<int>({s.StartHour, s.StartMinute, s.EndHour, s.EndMinute}), QList<int>({7, 0, 19, 0}));
    QCOMPARE(QList<int>({s.FORCE, s.TIMEOUT, s.TIMEOUT_TIME, s.INOUT_MODE, s.INOUT_SWAP}), QList<int>({0, 0, 0, 0, 0}));
    const TimeZoneGroupSet t;
    QCOMPARE(t.Week[3], QStringLiteral("1111111"));
    QCOMPARE(t.InTimer[0], 2);
    QCOMPARE(t.DoorAccess[2], 1);
    QCOMPARE(t.Holiday[1], 1);
}

void TestCommands::limitsFromBothSides() {
    for (const ParameterColumn& c : ParameterColumns()) {
        // Columns without a checked range are left out, since no value of theirs would be
        // reported.
        if (!c.checked)
            continue;
        // Both limits must pass and the values one beyond them must fail. A fresh set for each
        // value makes the column under test the only possible fault.
        for (int v : {c.minimum, c.maximum, c.minimum - 1, c.maximum + 1}) {
            ControllerParameterSet s;
            c.field(s) = v;
            RangeFault f;
            const bool inside = v >= c.minimum && v <= c.maximum;
            // FindRangeFault returns true when there is a fault, so its result has to be the
            // opposite of inside.
            QVERIFY2(FindRangeFault(s, &f) != inside, qPrintable(c.name + QLatin1Char('=') + QString::number(v)));
            if (!inside)
                QCOMPARE(f.column, c.name);
        }
    }
    ControllerParameterSet s;
    s.MasterCard[2] = QStringLiteral("ABCDEF0123");
    RangeFault f;
    QVERIFY(!FindRangeFault(s, &f));
    // The G is what makes this card fail and not the length: the twelve hexadecimal characters of
    // the sample set are accepted.
    s.MasterCard[2] = QStringLiteral("ABCDEF0123G");
    QVERIFY(FindRangeFault(s, &f));
    for (const TimeZoneColumn& c : TimeZoneColumns()) {
        for (int v : {c.minimum, c.maximum, c.minimum - 1, c.maximum + 1}) {
            TimeZoneGroupSet t;
            c.field(t) = v;
            QCOMPARE(FindRangeFault(t, &f), v < c.minimum || v > c.maximum);
        }
    }
}

void TestCommands::timeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // empty: not a time
    QTest::newRow("0730") << "0730" << "07:30";
    QTest::newRow("07:30") << "07:30" << "07:30";
    QTest::newRow("07.30") << "07.30" << "07:30";
    // A single hour digit is accepted only with a separator. Without one the text needs four
    // digits, which is why 730 is refused at the end of the table.
    QTest::newRow("7:30") << "7:30" << "07:30";
    QTest::newRow("23:59") << "23:59" << "23:59";
    QTest::newRow("00:00") << "00:00" << "00:00";
    QTest::newRow("24:00") << "24:00" << "";
    QTest::newRow("2460") << "2460" << "";
    QTest::newRow("12:60") << "12:60" << "";
    QTest::newRow("12:3x") << "12:3x" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("730") << "730" << "";
}

void TestCommands::timeTexts() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    int h = -1, m = -1;
    const bool ok = ParseTimeText(text, &h, &m);
    // An empty expected text stands for a refusal. The hour and minute are formatted only after a
    // successful parse, since they start at -1 and mean nothing otherwise.
    QCOMPARE(ok, !shown.isEmpty());
    if (ok)
        QCOMPARE(TimeText(h, m), shown);
}

// Nothing here needs a window, so the test runs on a core application without a display. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
