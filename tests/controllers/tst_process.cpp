// The bulk controller download: its command texts in its own order (firmware gate, limits of the
// door time-out, setting cards, inputs 7 and 8 left out, the global stage from the settings file),
// each controller's rows chosen by plan and number, what is refused before anything is sent, the
// stop after more than 10 failed commands, the count of errors on the result line, and the whole
// run through the window over simulated controllers, one silent and one without a parameter row
// (which gets nothing of that table and is no error).
#include "ui_ControllerProcess.h"

#include "FormWatch.h"
#include "support/ScriptedEngine.h"
#include "TransferBench.h"
#include "support/DriverRows.h"

#include "comm/Commands.h"
#include "common/UserLog.h"
#include "controllers/BulkDownload.h"
#include "controllers/ControllerProcess.h"

#include <QTimer>

namespace {

// The pair of mapNo and controllerNo finds the stored rows, while id is the address in front of
// the commands. The default makes {5, 1, 1} an enabled controller.
struct Unit {
    int id;
    int mapNo;
    int controllerNo;
    bool enabled = true;
};

// Stores the controller itself and neither of its two setting rows;
// missingRowIsReportedAndSkipped() relies on that.
bool addUnit(const Unit& u) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                             "Activate, ControllerID) VALUES (:m, :n, :name, :e, 1, :id)"));
    q.bindValue(QStringLiteral(":m"), u.mapNo);
    q.bindValue(QStringLiteral(":n"), u.controllerNo);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("Door %1").arg(u.id));
    q.bindValue(QStringLiteral(":e"), u.enabled ? 1 : 0);
    q.bindValue(QStringLiteral(":id"), u.id);
    return q.exec();
}

// A unit with both rows stored under its plan and number.
bool addProgrammed(const Unit& u, ControllerParameterSet p = TransferBench::sample(), TimeZoneGroupSet z = {}) {
    // The unit's plan and number replace those in the sets, so one sample can be stored for
    // several controllers.
    p.MapNo = z.MapNo = u.mapNo;
    p.ControllerNo = z.ControllerNo = u.controllerNo;
    QString error;
    // The steps stop at the first failure. If addUnit() is the one that fails, the error text
    // stays empty and the false result alone tells of it.
    const bool ok = addUnit(u) && ParameterStore::write(p, &error) && ParameterStore::write(z, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return ok;
}

// Index 1 is group 2. Its timers 3 and 1 and door access 0 go out as EA2310, its week 0111110
// followed by holiday 0 as EB201111100. The other three groups keep their defaults.
TimeZoneGroupSet sampleZones() {
    TimeZoneGroupSet z;
    z.InTimer[1] = 3;
    z.OutTimer[1] = 1;
    z.DoorAccess[1] = 0;
    z.Week[1] = QStringLiteral("0111110");
    z.Holiday[1] = 0;
    return z;
}

// Read back from the database, so a run gets the controllers in the program's own order. The start
// and end of a run are positions in this list, not IDs.
QList<BulkController> units() {
    QList<BulkController> list;
    QString error;
    if (!LoadControllerList(&list, &error))
        qWarning() << error;
    return list;
}

// The flags stand for the global stage, the controller parameters and the time zone groups, in
// this order.
BulkStages allStages() { return {true, true, true}; }

// The global stage in sending order for a settings file without the keys. CE631 is ErrorTime 6,
// LockTime 3 and LockAlarm 1; CF105 is AlarmSource 1 and a two-digit AlarmDelay of 05.
QStringList globalDefaults(const QString& a) {
    return {a + "CB7926", a + "CE631", a + "CC1", a + "CD1", a + "CA1", a + "CF105"};
}

// The parameter stage of TransferBench::sample() to controller 5, the zones when the gate opens.
QStringList sampleParameters(bool zones, const QString& be = "005BE145", const QString& ba1 = "005BA1000000AB121234") {
    // The version query 005AV stands in the middle of the stage, since its answer decides whether
    // the DG commands come next.
    QStringList t{"005DB111", "005DB221", "005DB330",   "005DB440",   "005DB550",   "005DB660",
                  "005DC11010", "005DC22020", "005DC33300", "005DC44005", "005DE06302215", "005AV"};
    if (zones)
        t << "005DG108001205" << "005DG209151310" << "005DG310301420" << "005DG411451540";
    // BA1 is the card filled up to ten characters, 000000AB12, and four more, 1234. It and BE are
    // parameters of the function because the limit tests change just these two texts.
    t << "005BB1" << "005BC11111" << "005BC22222" << "005BC33333" << "005BC44444" << ba1
      << "005BA2FFFF0000FF7926" << "005BA300000000000005" << "005BD1" << be << "005CH0" << "005CK1";
    return t;
}

// The four EA commands go out before the four EB commands, not group by group. Group 2 is the one
// that differs from the defaults, as set in sampleZones().
QStringList sampleZoneTexts(const QString& a = "005") {
    return {a + "EA1221", a + "EA2310",       a + "EA3221",       a + "EA4221",
            a + "EB111111111", a + "EB201111100", a + "EB311111111", a + "EB411111111"};
}

// The groups of a row with the column defaults.
QStringList defaultZoneTexts(const QString& a) {
    // The digits after the group number are InTimer 2, OutTimer 2 and DoorAccess 1 for EA, and
    // seven days and the holiday, all 1, for EB.
    QStringList t;
    for (int g = 1; g <= 4; ++g)
        t << a + "EA" + QString::number(g) + "221";
    for (int g = 1; g <= 4; ++g)
        t << a + "EB" + QString::number(g) + "11111111";
    return t;
}

// Picks one controller's commands out of a run and keeps their order, so whole stages can be
// compared as lists.
QStringList withAddress(const QStringList& texts, int id) {
    QStringList out;
    for (const QString& t : texts)
        if (Cmd::addressOf(t) == id)
            out << t;
    return out;
}

// A site of simulated controllers on loopback TCP behind a real engine.
struct Site {
    // Declared before rs485 and so destroyed after it: members go in reverse order, and the engine
    // is gone before the controllers it talks to.
    ControllerSim sim;
    std::unique_ptr<TfrmRS485> rs485;
    RS485Link link;
    // Over loopback TCP, one listener each, or all on the pseudo-terminal line.
    void open(const QList<int>& ids, bool tcp = true) {
        // The controllers are set up first, because the engine needs what that yields: a port for
        // each over TCP, or the device name of the line. They are then registered, and the line is
        // opened last.
        CommSettings s = LoopbackCommSettings();
        s.RxTimeOut = 200; // the silent controller's every command waits for it twice
        QList<int> ports;
        for (int id : ids) {
            if (tcp)
                ports << sim.addTcpController(id);
            else
                sim.addLineController(id);
        }
        // The settings are handed to the engine when it is built, so the device name has to be in
        // them before that.
        if (!tcp)
            s.Device = QString::fromStdString(sim.openLine());
        rs485 = std::make_unique<TfrmRS485>(s, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        link = RS485Link(rs485.get());
        rs485->Engine->setForegroundPause(10); // the run's commands, not the hand-over, are tested
        // ports runs parallel to ids, but it is filled over TCP alone; on the line it stays empty
        // and is not read.
        for (int i = 0; i < ids.size(); ++i) {
            if (tcp)
                rs485->RegisterController(ids[i], 1, QStringLiteral("127.0.0.1:%1").arg(ports[i]));
            else
                rs485->AddController(ids[i]);
        }
        rs485->OpenComm();
    }
    // What the controller was sent, without the polls and acknowledgements.
    QStringList commands(int id) const {
        QStringList out;
        for (const std::string& t : sim.received(id)) {
            const QString text = QString::fromStdString(t);
            // A text starts with three digits of address, so the two letters of the command stand
            // at position 3: in 005CB7926 they are CB.
            if (text.mid(3, 2) != QLatin1String("IE") && text.mid(3, 2) != QLatin1String("IB"))
                out << text;
        }
        return out;
    }
};

} // namespace

// Lets a list of units be a column of the test data in refusedBeforeAnythingIsSent_data().
Q_DECLARE_METATYPE(QList<Unit>)

class TestProcess : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandTexts_data();
    void commandTexts();
    void globalStageFromSettings_data();
    void globalStageFromSettings();
    void badValuesRefusedPerController();
    void rowsOfTheControllersOwnPlan_data();
    void rowsOfTheControllersOwnPlan();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void disabledAndUnaddressableControllers();
    void onlyTimeZoneGroups();
    void stopAfterMoreThanTenFailures_data();
    void stopAfterMoreThanTenFailures();
    void missingRowSendsNothingOfItsTable();
    void garbledRepliesTriedTwice_data();
    void garbledRepliesTriedTwice();
    void windowRunsOverSimulatedControllers_data();
    void windowRunsOverSimulatedControllers();
    void windowRefusesReversedRange();
    void windowClosesOnlyThroughItsButton();

private:
    // Runs the download against the scripted line with next to no waiting. The controllers are
    // read from the database at each call, so a test has to store them beforehand.
    BulkResult runScripted(ScriptedEngine& line, int start, int end, const BulkStages& stages) {
        BulkDownload run(&line);
        run.setPacing(1, 0, 0, 0);
        return run.run(units(), start, end, stages);
    }

    // Opened by each test itself, since the tests need different settings and drivers, and closed
    // in cleanup().
    ProgramFixture m_fx;
    // Collects the texts of message boxes, so a test can compare them or check that none came.
    FormWatch m_watch;
};

void TestProcess::init() { m_watch.start(); }

void TestProcess::cleanup() {
    m_watch.stop();
    m_fx.close();
}

void TestProcess::commandTexts_data() {
    QTest::addColumn<QString>("firmware"); // the reply to 005AV; empty: not answered
    QTest::addColumn<int>("timeoutTime");
    QTest::addColumn<QString>("card1");
    QTest::addColumn<QStringList>("parameters");
    QTest::newRow("firmware 3.1: no zones") << "005AVV3.1" << 45 << "00AB12" << sampleParameters(false);
    QTest::newRow("firmware 3.2: zones") << "005AVV3.2" << 45 << "00AB12" << sampleParameters(true);
    QTest::newRow("firmware 4.0: zones") << "005AVV4.0" << 45 << "00AB12" << sampleParameters(true);
    QTest::newRow("firmware 2.9: no zones") << "005AVV2.9" << 45 << "00AB12" << sampleParameters(false);
    QTest::newRow("version not answered: no zones, no failure") << "" << 45 << "00AB12" << sampleParameters(false);
    QTest::newRow("version reply too short: no zones") << "005AV3" << 45 << "00AB12" << sampleParameters(false);
    QTest::newRow("door time-out 0 goes out as 01")
        << "005AVV3.1" << 0 << "00AB12" << sampleParameters(false, "005BE101");
    QTest::newRow("door time-out 1") << "005AVV3.1" << 1 << "00AB12" << sampleParameters(false, "005BE101");
    QTest::newRow("door time-out 99") << "005AVV3.1" << 99 << "00AB12" << sampleParameters(false, "005BE199");
    QTest::newRow("door time-out 150 goes out as 99")
        << "005AVV3.1" << 150 << "00AB12" << sampleParameters(false, "005BE199");
    QTest::newRow("setting card of 12 keeps its last 10")
        << "005AVV3.1" << 45 << "123456789ABC" << sampleParameters(false, "005BE145", "005BA13456789ABC1234");
    QTest::newRow("setting card of 4 padded with six zeros")
        << "005AVV3.1" << 45 << "12AB" << sampleParameters(false, "005BE145", "005BA1000000" "12AB1234");
    QTest::newRow("setting card with blanks around it")
        << "005AVV3.1" << 45 << " 12AB " << sampleParameters(false, "005BE145", "005BA100000012AB1234");
}

// Runs all three stages for one controller and compares the complete list of texts, so a command
// that is extra, missing or out of place fails the test.
void TestProcess::commandTexts() {
    QFETCH(QString, firmware);
    QFETCH(int, timeoutTime);
    QFETCH(QString, card1);
    QFETCH(QStringList, parameters);
    QVERIFY(m_fx.open(false).isEmpty());
    ControllerParameterSet p = TransferBench::sample();
    p.TIMEOUT_TIME = timeoutTime;
    p.MasterCard[0] = card1;
    QVERIFY(addProgrammed({5, 1, 1}, p, sampleZones()));
    ScriptedEngine line;
    if (firmware.isEmpty())
        line.silent << "005AV";
    else
        line.replies["005AV"] = firmware;
    const BulkResult r = runScripted(line, 0, 0, allStages());
    QVERIFY2(r.ok(), qPrintable(BulkResultDetails(r, CommonLanguageFile).join('\n')));
    QCOMPARE(r.failedCommands, 0);
    QCOMPARE(line.sent, globalDefaults("005") + parameters + sampleZoneTexts());
    for (const QString& t : line.sent)
        QVERIFY2(!t.startsWith("005DB7") && !t.startsWith("005DB8"), qPrintable(t)); // inputs 7 and 8 stay out
    // Polling stops once and resumes once around the whole run, not around single commands.
    QCOMPARE(line.pauses, 1);
    QCOMPARE(line.resumes, 1);
    QVERIFY(line.pausedWhileSending);
    QCOMPARE(BulkResultLine(r, CommonLanguageFile), GetMessageText("ProcessOk", CommonLanguageFile));
}

// Shows how the settings become digits. With ErrorTime 9, LockTime 0 and LockAlarm 0 the command
// is CE900; with AlarmSource 0 and AlarmDelay 7 it is CF007. CA runs the other way from PINOption:
// 1 in the file gives CA0, and 0 gives CA1.
void TestProcess::globalStageFromSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("no [Controller] keys: the run's own defaults, PIN 7926") << QByteArray() << globalDefaults("012");
    QTest::newRow("every key the other way")
        << QByteArray("[Controller]\nPINOption=1\nUserPIN=0042\nALARM=0\nCALL=0\nErrorTime=9\nLockTime=0\n"
                      "LockAlarm=0\nAlarmSource=0\nAlarmDelay=7\n")
        << QStringList{"012CB0042", "012CE900", "012CC0", "012CD0", "012CA0", "012CF007"};
    // A flag counts as on for exactly 1, so ALARM=2 and CALL=yes both go out as 0.
    QTest::newRow("highest values, flags not exactly 1 read as off")
        << QByteArray("[Controller]\nPINOption=0\nUserPIN=9999\nALARM=2\nCALL=yes\nErrorTime=9\nLockTime=9\n"
                      "LockAlarm=1\nAlarmSource=1\nAlarmDelay=99\n")
        << QStringList{"012CB9999", "012CE991", "012CC0", "012CD0", "012CA1", "012CF199"};
    // The text that is no number becomes 0000 and not the default 7926, which stands in for a
    // missing key alone.
    QTest::newRow("a PIN that is no number reads as 0")
        << QByteArray("[Controller]\nUserPIN=abc\n")
        << QStringList{"012CB0000", "012CE631", "012CC1", "012CD1", "012CA1", "012CF105"};
}

void TestProcess::globalStageFromSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, texts);
    QVERIFY(m_fx.open(false, ini).isEmpty());
    // ID 12 and number 4 differ on purpose: the texts have to carry 012, the ID.
    QVERIFY(addProgrammed({12, 1, 4}));
    ScriptedEngine line;
    const BulkResult r = runScripted(line, 0, 0, {true, false, false});
    QVERIFY(r.ok());
    QCOMPARE(line.sent, texts);
}

void TestProcess::badValuesRefusedPerController() {
    // A PIN of five digits in the settings file, a stored event code of two digits and a stored
    // access type of two: each stage that holds one is refused for its controller, the rest goes out.
    QVERIFY(m_fx.open(false, "[Controller]\nUserPIN=12345\n").isEmpty());
    ControllerParameterSet bad = TransferBench::sample();
    bad.DI[0] = 12;
    TimeZoneGroupSet badZones;
    badZones.InTimer[2] = 10;
    QVERIFY(addProgrammed({5, 1, 1}, bad, sampleZones()));
    QVERIFY(addProgrammed({6, 1, 2}, TransferBench::sample(), badZones));
    ScriptedEngine line;
    line.replies["006AV"] = "006AVV3.1";
    const BulkResult r = runScripted(line, 0, 1, allStages());
    QCOMPARE(r.failedIDs(), QList<int>({5, 6}));
    QCOMPARE(r.failedCommands, 0);
    QCOMPARE(r.errorCount(), 4); // each refused stage is one error
    QCOMPARE(withAddress(line.sent, 5), sampleZoneTexts());
    QStringList six = sampleParameters(false);
    for (QString& t : six)
        t.replace(0, 3, "006");
    QCOMPARE(withAddress(line.sent, 6), six);
    for (const QString& t : line.sent)
        QVERIFY2(t.mid(3, 2) != "CB" && t.size() <= 20, qPrintable(t));
    const QStringList details = BulkResultDetails(r, CommonLanguageFile);
    QCOMPARE(details.size(), 4); // the global stage of both, the parameters of 5, the groups of 6
    QVERIFY2(details.join('\n').contains("UserPIN") && details.join('\n').contains("DI1") &&
                 details.join('\n').contains("InTimer3"),
             qPrintable(details.join('\n')));
}

// Gives the test its mysql column, so it runs over the database drivers listed there.
void TestProcess::rowsOfTheControllersOwnPlan_data() {
    AddDriverRows();
}

// Two controllers share the number 3 on different plans. A lookup by number alone would give both
// the same row, so each set has a mark: DI[0] of 4 or 9 shows up as DB141 or DB191, InTimer[0] of
// 1 or 3 as EA1121 or EA1321.
void TestProcess::rowsOfTheControllersOwnPlan() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // ControllerNo 3 on plan 1 (ID 10) and on plan 2 (ID 11), each with rows of its own.
    ControllerParameterSet first = TransferBench::sample(), second = TransferBench::sample();
    first.DI[0] = 4;
    second.DI[0] = 9;
    TimeZoneGroupSet z1, z2;
    z1.InTimer[0] = 1;
    z2.InTimer[0] = 3;
    QVERIFY(addProgrammed({11, 2, 3}, second, z2)); // the second plan's row first in the table
    QVERIFY(addProgrammed({10, 1, 3}, first, z1));
    ScriptedEngine line;
    const BulkResult r = runScripted(line, 0, 1, {false, true, true});
    QVERIFY(r.ok());
    QVERIFY2(line.sent.contains("010DB141") && line.sent.contains("011DB191"), qPrintable(line.sent.join(' ')));
    QVERIFY(line.sent.contains("010EA1121") && line.sent.contains("011EA1321"));
    // The crossed texts must be absent too; finding the right ones would not rule out that both
    // rows went to one controller.
    QVERIFY(!line.sent.contains("010DB191") && !line.sent.contains("011DB141"));
    // The controller list runs in ControllerID order.
    QCOMPARE(Cmd::addressOf(line.sent.first()), 10);
    QCOMPARE(Cmd::addressOf(line.sent.last()), 11);
}

// The refusal is kept as an int, because a test column needs a type the test library knows.
// Positions count from 0, so 2 and 1 in the second row mean the third and the second controller.
void TestProcess::refusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QList<Unit>>("list");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("refusal");
    using R = BulkResult::Refusal;
    QTest::newRow("no controller") << QList<Unit>{} << 0 << 0 << int(R::EmptyList);
    QTest::newRow("start after end") << QList<Unit>{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}} << 2 << 1
                                     << int(R::StartAfterEnd);
    // The third controller is enabled but stands at position 2, outside the range 0 to 1, so it
    // does not save the run.
    QTest::newRow("only disabled controllers in the range")
        << QList<Unit>{{1, 1, 1, false}, {2, 1, 2, false}, {3, 1, 3}} << 0 << 1 << int(R::NoEnabledController);
}

// The three refusals are found before the line is touched: nothing is sent, polling is not paused,
// and each has a text to show.
void TestProcess::refusedBeforeAnythingIsSent() {
    QFETCH(QList<Unit>, list);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, refusal);
    QVERIFY(m_fx.open(false).isEmpty());
    for (const Unit& u : list)
        QVERIFY(addProgrammed(u));
    ScriptedEngine line;
    const BulkResult r = runScripted(line, start, end, allStages());
    QCOMPARE(int(r.refusal), refusal);
    QVERIFY(!r.ok());
    QVERIFY(line.sent.isEmpty());
    QCOMPARE(line.pauses, 0); // polling was never paused
    QVERIFY(!BulkRefusalText(r.refusal, CommonLanguageFile).isEmpty());
}

void TestProcess::disabledAndUnaddressableControllers() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addProgrammed({0, 1, 9}));          // an ID that would reach every controller
    QVERIFY(addProgrammed({3, 1, 1}));
    QVERIFY(addProgrammed({4, 1, 2, false})); // disabled
    QVERIFY(addProgrammed({5, 1, 3}));
    ScriptedEngine line;
    BulkDownload run(&line);
    run.setPacing(1, 0, 0, 0);
    QStringList shown;
    run.status = [&shown](const QString& t) { shown << t; };
    const BulkResult r = run.run(units(), 0, 3, {true, false, false});
    QCOMPARE(shown, QStringList({"ID=0", "ID=3", "ID=4", "ID=5"}));
    QCOMPARE(line.sent, globalDefaults("003") + globalDefaults("005"));
    QCOMPARE(r.failedIDs(), QList<int>({0})); // named, nothing sent to it
    QCOMPARE(r.failedCommands, 0);
    QCOMPARE(r.errorCount(), 1);
    QCOMPARE(r.controllers.size(), 4);
    QVERIFY(!r.controllers[2].enabled && !r.controllers[2].failed() && r.controllers[2].sent == 0);
    QVERIFY(BulkResultDetails(r, CommonLanguageFile).first().startsWith("ID=0: "));
}

// With one stage chosen, nothing of the others goes out, not even the version query. The bar is
// followed through the callback while both controllers run.
void TestProcess::onlyTimeZoneGroups() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addProgrammed({5, 1, 1}, TransferBench::sample(), sampleZones()));
    QVERIFY(addProgrammed({7, 1, 2}, TransferBench::sample(), sampleZones()));
    ScriptedEngine line;
    BulkDownload run(&line);
    run.setPacing(1, 0, 0, 0);
    QList<std::pair<int, int>> bar;
    run.progress = [&bar](int p, int m) { bar << std::pair{p, m}; };
    const BulkResult r = run.run(units(), 0, 1, {false, false, true});
    QVERIFY(r.ok());
    QCOMPARE(line.sent, sampleZoneTexts("005") + sampleZoneTexts("007"));
    // One controller's bar: 1 + 8 steps, starting at 0 for each row, never beyond its maximum.
    QCOMPARE(BulkDownload::maximumFor({false, false, true}), 9);
    QCOMPARE(BulkDownload::maximumFor(allStages()), 35);
    // Step 8 of 9 has to be reported, so the bar moves with the eight commands instead of jumping
    // to its end.
    QVERIFY(bar.contains(std::pair{8, 9}));
    for (auto [p, m] : bar)
        QVERIFY(p <= m);
}

void TestProcess::stopAfterMoreThanTenFailures_data() {
    QTest::addColumn<int>("silentGlobal"); // global commands of the first controller not answered
    QTest::addColumn<bool>("stopped");
    // Its eight time-zone commands are never answered either: 2 + 8 = 10 goes on, 3 + 8 = 11 stops.
    QTest::newRow("10 failures: the run goes on") << 2 << false;
    QTest::newRow("11 failures: the next controller's global stage, then the end") << 3 << true;
}

void TestProcess::stopAfterMoreThanTenFailures() {
    QFETCH(int, silentGlobal);
    QFETCH(bool, stopped);
    QVERIFY(m_fx.open(false).isEmpty());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(addProgrammed({i, 1, i}));
    ScriptedEngine line;
    line.silent = globalDefaults("001").mid(0, silentGlobal) + defaultZoneTexts("001");
    const BulkResult r = runScripted(line, 0, 2, {true, false, true});
    QCOMPARE(r.failedCommands, silentGlobal + 8);
    QCOMPARE(r.stopped, stopped);
    // Each failed command was tried twice.
    QCOMPARE(line.sent.count(line.silent.first()), 2);
    QCOMPARE(withAddress(line.sent, 2).mid(0, 6), globalDefaults("002"));
    if (stopped) {
        QCOMPARE(withAddress(line.sent, 2), globalDefaults("002")); // no groups after the stop
        QVERIFY(withAddress(line.sent, 3).isEmpty());
        QCOMPARE(r.failedIDs(), QList<int>({1}));
        QCOMPARE(r.lastIndex, 1);
        QCOMPARE(BulkResultDetails(r, CommonLanguageFile).value(0),
                 GetMessageText("ProcessStopped", CommonLanguageFile).arg(2));
    } else {
        QCOMPARE(withAddress(line.sent, 3), globalDefaults("003") + defaultZoneTexts("003"));
        QCOMPARE(r.lastIndex, 2);
    }
    QCOMPARE(line.resumes, 1); // polling resumed after the stop too
    // The result line counts the failed commands, not the controllers they belong to.
    const QString result = BulkResultLine(r, CommonLanguageFile);
    QCOMPARE(result, GetMessageText("ProcessErrorNumber", CommonLanguageFile) +
                         QStringLiteral(" = %1  (").arg(silentGlobal + 8) +
                         GetMessageText("ProcessFailedIDs", CommonLanguageFile).arg(1) + ')');
}

void TestProcess::missingRowSendsNothingOfItsTable() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addUnit({5, 1, 1})); // no rows at all
    QVERIFY(addProgrammed({6, 1, 2}));
    QVERIFY(ProgramFixture::exec("DELETE FROM ControllerTimeZoneGroup WHERE MapNo = 1 AND ControllerNo = 2"));
    ScriptedEngine line;
    const BulkResult r = runScripted(line, 0, 1, allStages());
    // No command of the missing rows, not even BD, BE, CH and CK.
    QCOMPARE(withAddress(line.sent, 5), globalDefaults("005"));
    QCOMPARE(withAddress(line.sent, 6).mid(0, 6), globalDefaults("006"));
    QVERIFY(withAddress(line.sent, 6).contains("006CK1"));
    QVERIFY(!withAddress(line.sent, 6).join(' ').contains("EA"));
    // No error: the run is OK, and the details only note what was not sent.
    QVERIFY(r.ok());
    QVERIFY(r.failedIDs().isEmpty());
    QCOMPARE(r.errorCount(), 0);
    QCOMPARE(BulkResultLine(r, CommonLanguageFile), GetMessageText("ProcessOk", CommonLanguageFile));
    const QStringList details = BulkResultDetails(r, CommonLanguageFile);
    QCOMPARE(details, QStringList({"ID=5: " + GetMessageText("ProcessNoParameterRow", CommonLanguageFile),
                                   "ID=5: " + GetMessageText("ProcessNoTimeZoneRow", CommonLanguageFile),
                                   "ID=6: " + GetMessageText("ProcessNoTimeZoneRow", CommonLanguageFile)}));
}

// The fault is kept as an int and turned back into the simulator's type in the test. Each kind of
// spoilt reply has to lead to the same two tries and the same result.
void TestProcess::garbledRepliesTriedTwice_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("fault");
    using F = ControllerSim::Fault;
    QTest::newRow("cut replies, TCP") << true << int(F::Cut);
    QTest::newRow("bad CRC, line") << false << int(F::BadCrc);
    QTest::newRow("four characters only, TCP") << true << int(F::ShortText);
    // Over TCP a reply that never comes leaves the engine one reply behind on that connection, so the
    // lost replies run on the line.
    QTest::newRow("no reply, line") << false << int(F::Silent);
}

// Runs the parameter stage through a real engine. Of the four BC commands, two lose both tries and
// fail, the third succeeds on its second try, and the fourth is sent once.
void TestProcess::garbledRepliesTriedTwice() {
    QFETCH(bool, tcp);
    QFETCH(int, fault);
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addProgrammed({5, 1, 1}));
    Site site;
    site.open({5}, tcp);
    // The next five replies to BC are spoilt: BC1 and BC2 twice, BC3 once.
    site.sim.setFaultFor(5, "BC", ControllerSim::Fault(fault), 0, 5);
    RS485Link line(site.rs485.get());
    BulkDownload run(&line);
    run.setPacing(1, 1, 1, 1);
    const BulkResult r = run.run(units(), 0, 0, {false, true, false});
    QCOMPARE(r.failedIDs(), QList<int>({5}));
    // BC3 is not among the failed ones although its first reply was lost: a command counts as
    // failed when both tries are.
    QCOMPARE(r.failedCommands, 2);
    QCOMPARE(r.controllers.first().problems.size(), 1);
    QCOMPARE(r.controllers.first().problems.first().steps, QStringList({"BC1", "BC2"}));
    const QStringList sent = site.commands(5);
    QCOMPARE(sent.count("005BC11111"), 2);
    QCOMPARE(sent.count("005BC33333"), 2);
    QCOMPARE(sent.count("005BC44444"), 1);
    // The run went on to the end of the set.
    QCOMPARE(site.sim.setting(5, "BC3"), std::string("3333"));
    QCOMPARE(site.sim.setting(5, "CK"), std::string("1"));
    // A run with failures has to let polling go on again as well.
    QVERIFY(!site.rs485->Engine->PollingPaused());
    site.rs485->CloseComm();
}

void TestProcess::windowRunsOverSimulatedControllers_data() {
    AddDriverRows();
}

void TestProcess::windowRunsOverSimulatedControllers() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // 5 fully stored; 6 without a parameter row; 7 stored but silent.
    QVERIFY(addProgrammed({5, 1, 1}, TransferBench::sample(), sampleZones()));
    QVERIFY(addProgrammed({6, 1, 2}, TransferBench::sample(), sampleZones()));
    QVERIFY(ProgramFixture::exec("DELETE FROM ControllerParameter WHERE MapNo = 1 AND ControllerNo = 2"));
    QVERIFY(addProgrammed({7, 1, 3}));
    Site site;
    site.open({5, 6, 7});
    site.sim.setFault(7, ControllerSim::Fault::Silent);
    RecordingPlayer* prompts = FormWatch::recordPrompts();

    TfrmControllerProcess f;
    f.setEngine(&site.link);
    f.pacing = {1, 1, 1, 1};
    f.show();
    QCOMPARE(f.windowTitle(), QStringLiteral("Controller Process"));
    QVERIFY(f.ui->chkGolbalParameter->isChecked());
    QCOMPARE(f.ui->edControllerID->text(), QStringLiteral("5"));
    f.ui->navControllerEndLast->click();
    QCOMPARE(f.ui->edControllerIDEnd->text(), QStringLiteral("7"));
    f.ui->chkControllerParameter->setChecked(true);
    f.ui->chkTimeZoneGroup->setChecked(true);

    // While it runs nothing can start a second run or close the window (neither its button nor
    // a close or an Esc that reaches the window), and nobody polls.
    QList<bool> during;
    QTimer::singleShot(0, &f, [&] {
        during << f.running() << f.ui->btnStart->isEnabled() << f.ui->btnClose->isEnabled()
               << f.ui->gbProcess->isEnabled() << f.ui->pnMain->isEnabled() << site.rs485->Engine->PollingPaused();
        f.btnStartClick(); // ignored
        f.btnCloseClick(); // ignored
        f.close();
        QTest::keyClick(&f, Qt::Key_Escape);
        during << f.isVisible();
    });
    prompts->opened.clear();
    f.ui->btnStart->click();
    QCOMPARE(during, QList<bool>({true, false, false, false, false, true, true}));
    QVERIFY(f.isVisible());
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));

    const BulkResult& r = f.lastResult();
    // 6 lacks a parameter row: a note, not an error.
    QCOMPARE(r.failedIDs(), QList<int>({7}));
    QCOMPARE(prompts->opened, QStringList({"Start.wav", "Error.wav"})); // never Ok.wav after a failure
    // The count shown is that of the failed commands: every command the silent controller was
    // sent twice without an answer (the version query goes once and is never a failure); the
    // others answered all theirs.
    QStringList unanswered = site.commands(7);
    unanswered.removeDuplicates();
    unanswered.removeAll(QStringLiteral("007AV"));
    for (const QString& t : unanswered)
        QCOMPARE(site.commands(7).count(t), 2);
    QCOMPARE(r.failedCommands, int(unanswered.size()));
    const QString line = f.ui->edMsg->text();
    QCOMPARE(line, BulkResultLine(r, CommonLanguageFile));
    QCOMPARE(line, GetMessageText("ProcessErrorNumber", CommonLanguageFile) +
                       QStringLiteral(" = %1  (").arg(unanswered.size()) +
                       GetMessageText("ProcessFailedIDs", CommonLanguageFile).arg(7) + ')');
    QVERIFY(f.ui->edMsg->toolTip().contains("ID=6: " + GetMessageText("ProcessNoParameterRow", CommonLanguageFile)));
    QVERIFY(f.ui->edMsg->toolTip().contains("ID=7: "));
    {
        // The result line is read whole in its box at the form's font.
        QStyleOptionFrame option;
        option.initFrom(f.ui->edMsg);
        const QRect room = f.ui->edMsg->style()->subElementRect(QStyle::SE_LineEditContents, &option, f.ui->edMsg);
        const int need = f.ui->edMsg->fontMetrics().horizontalAdvance(line) + 4;
        QVERIFY2(need <= room.width(), qPrintable(QString("%1 > %2: %3").arg(need).arg(room.width()).arg(line)));
    }
    // The details stand on the form too, one line per problem, not only in the tooltip.
    QVERIFY(f.ui->lstResult->isVisible());
    QCOMPARE(f.ui->lstResult->count(), int(BulkResultDetails(r, CommonLanguageFile).size()));
    QCOMPARE(f.ui->lstResult->item(0)->text(), GetMessageText("ProcessStopped", CommonLanguageFile).arg(7));
    QVERIFY(f.ui->lstResult->item(1)->text().startsWith("ID=6: "));
    QVERIFY(!site.rs485->Engine->PollingPaused());
    QVERIFY(f.ui->btnStart->isEnabled() && f.ui->btnClose->isEnabled() && f.ui->pnMain->isEnabled());
    QCOMPARE(f.ui->edControllerID->text(), QStringLiteral("7")); // the start follows the run

    // 5 took everything, in the run's order, and keeps it (firmware 3.2: with the zones).
    QCOMPARE(site.commands(5), globalDefaults("005") + sampleParameters(true) + sampleZoneTexts());
    QCOMPARE(site.sim.setting(5, "CB"), std::string("7926"));
    QCOMPARE(site.sim.setting(5, "DB1"), std::string("11"));
    QCOMPARE(site.sim.setting(5, "DB7"), std::string());
    QCOMPARE(site.sim.setting(5, "DG4"), std::string("11451540"));
    QCOMPARE(site.sim.setting(5, "BA1"), std::string("000000AB121234"));
    QCOMPARE(site.sim.setting(5, "BE"), std::string("145"));
    QCOMPARE(site.sim.setting(5, "EB2"), std::string("01111100"));
    // 6 took the global parameters and its groups, and nothing of the missing row.
    QCOMPARE(site.commands(6), globalDefaults("006") + sampleZoneTexts("006"));
    QCOMPARE(site.sim.setting(6, "DB1"), std::string());
    QCOMPARE(site.sim.setting(6, "CK"), std::string());
    // 7 was tried: every command twice, the version query once.
    const QStringList seven = site.commands(7);
    QCOMPARE(seven.count("007CB7926"), 2);
    QCOMPARE(seven.count("007AV"), 1);
    QVERIFY(r.failedCommands > 10 && r.stopped); // its parameter stage ended the run
    QVERIFY(!seven.join(' ').contains("EA"));
    for (int id : {5, 6, 7})
        for (const QString& t : site.commands(id))
            QCOMPARE(Cmd::addressOf(t), id);

    f.ui->btnClose->click();
    QVERIFY(!f.isVisible());
}

// The start alone is moved to the last controller, which leaves the end behind it at 0. The
// refusal is shown in a box and in the message line, and nothing is sent to either controller.
void TestProcess::windowRefusesReversedRange() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addProgrammed({5, 1, 1}));
    QVERIFY(addProgrammed({6, 1, 2}));
    Site site;
    site.open({5, 6});
    RecordingPlayer* prompts = FormWatch::recordPrompts();
    TfrmControllerProcess f;
    f.setEngine(&site.link);
    f.pacing = {1, 1, 1, 1};
    f.show();
    f.ui->navControllerLast->click();
    QCOMPARE(f.startIndex(), 1);
    QCOMPARE(f.endIndex(), 0);
    prompts->opened.clear();
    f.ui->btnStart->click();
    QCOMPARE(m_watch.boxes, QStringList({GetMessageText("ProcessRangeReversed", CommonLanguageFile)}));
    QCOMPARE(prompts->opened, QStringList({"Error.wav"}));
    QCOMPARE(f.ui->edMsg->text(), m_watch.boxes.first());
    QVERIFY(site.commands(5).isEmpty() && site.commands(6).isEmpty());
    QVERIFY(!site.rs485->Engine->PollingPaused());
    QVERIFY(f.ui->btnStart->isEnabled());

    // Equal ends: exactly that controller.
    f.ui->navControllerEndLast->click();
    f.ui->btnStart->click();
    QCOMPARE(site.commands(6), globalDefaults("006"));
    QVERIFY(site.commands(5).isEmpty());
    QCOMPARE(f.ui->edMsg->text(), GetMessageText("ProcessOk", CommonLanguageFile));
    QCOMPARE(prompts->opened.last(), QStringLiteral("Ok.wav"));
}

// No close, minimise or maximise in the title bar: the window closes through its Close button
// only. A close or an Esc that reaches it all the same (a window manager may offer one) leaves it
// open.
void TestProcess::windowClosesOnlyThroughItsButton() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(addProgrammed({5, 1, 1}));
    TfrmControllerProcess f;
    QCOMPARE(f.windowFlags(), Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.windowHandle()->flags(), Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QVERIFY(!f.close());
    QTest::keyClick(&f, Qt::Key_Escape);
    QVERIFY(f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Rejected));
    f.ui->btnClose->click();
    QVERIFY(!f.isVisible());
}

QTEST_MAIN(TestProcess)
#include "tst_process.moc"
