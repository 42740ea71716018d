// The settings every controller shares: their command texts, the [Controller] section of the
// settings file, the download to all controllers and the upload from controller 001 against the
// simulator (a cut-short upload changes nothing), and the dialog with and without the right.
#include "ui_GlobalParameter.h"

#include "FormWatch.h"
#include "support/ScriptedEngine.h"
#include "TransferBench.h"
#include "support/DriverRows.h"

#include "common/UserLog.h"
#include "controllers/GlobalParameter.h"
#include "controllers/GlobalParameters.h"
#include "platform/IniFile.h"

using namespace TransferBench;

namespace {

// Seven of the nine values differ from the defaults; callBeeper and alarmSource equal them. A set
// that compares equal to this one can thus not be an untouched default set.
GlobalParameterSet sampleGlobal() {
    GlobalParameterSet s;
    s.cardAndPin = false;
    s.userPin = 42;
    s.alarmBeeper = false;
    s.callBeeper = true;
    s.errorTime = 9;
    s.lockTime = 0;
    s.lockAlarm = false;
    s.alarmSource = true;
    s.alarmDelay = 99;
    return s;
}

// The cache is cleared first, so the value comes from the file and not from an earlier read. The
// fallback text tells an absent key from one that is present but empty.
QString iniValue(const QString& key) {
    IniFile::clearCache();
    return IniFile(IniFileName).readString(QStringLiteral("Controller"), key, QStringLiteral("<absent>"));
}

} // namespace

// Most tests compare whole sets, so a single wrong field is enough to fail. The transfers run
// against two partners: a scripted line for exact texts and order, and the simulator for the real
// path through the engine.
class TestGlobal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandTexts_data();
    void commandTexts();
    void valueLimits_data();
    void valueLimits();
    void uploadReadsEveryReply();
    void uploadCutShortChangesNothing_data();
    void uploadCutShortChangesNothing();
    void settingsFile_data();
    void settingsFile();
    void simulatorRoundTrip_data();
    void simulatorRoundTrip();
    void uploadFromMisbehavingController_data();
    void uploadFromMisbehavingController();
    void dialogWithoutTheRight();
    void dialogSavesWhatItShows_data();
    void dialogSavesWhatItShows();
    void downloadNamesControllersNotHoldingTheSettings();
    void dialogDownloadNamesControllersNotAnswering_data();
    void dialogDownloadNamesControllersNotAnswering();
    void dialogTransfers_data();
    void dialogTransfers();

private:
    ProgramFixture m_fx;
    FormWatch m_watch;
};

void TestGlobal::init() {
    m_watch.start();
}

void TestGlobal::cleanup() {
    m_watch.stop();
    m_fx.close();
}

void TestGlobal::commandTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<GlobalParameterSet>("set");
    QTest::addColumn<QStringList>("texts");
    // A text is the address, two letters and the data. CE631 holds error time 6, lock time 3 and
    // lock alarm 1; CF105 holds alarm source 1 and the delay in two digits, 05.
    QTest::newRow("defaults to all") << 0 << GlobalParameterSet{}
                                     << QStringList{"000CA1", "000CB6394", "000CC1", "000CD1", "000CE631", "000CF105"};
    QTest::newRow("every value the other way to all")
        << 0 << sampleGlobal() << QStringList{"000CA0", "000CB0042", "000CC0", "000CD1", "000CE900", "000CF199"};
    // Turns off callBeeper and alarmSource, the two flags that the sample set leaves on, and
    // checks the zero padding: PIN 0 goes out as 0000 and delay 0 as 00.
    GlobalParameterSet low;
    low.userPin = 0;
    low.errorTime = 0;
    low.lockTime = 9;
    low.alarmSource = false;
    low.alarmDelay = 0;
    low.callBeeper = false;
    QTest::newRow("lowest values to controller 12")
        << 12 << low << QStringList{"012CA1", "012CB0000", "012CC1", "012CD0", "012CE091", "012CF000"};
    // PIN 9999 and delay 10 fill their fields without padding, and 999 fills the address.
    GlobalParameterSet high;
    high.userPin = 9999;
    high.alarmDelay = 10;
    QTest::newRow("highest PIN to controller 999")
        << 999 << high << QStringList{"999CA1", "999CB9999", "999CC1", "999CD1", "999CE631", "999CF110"};
}

void TestGlobal::commandTexts() {
    QFETCH(int, id);
    QFETCH(GlobalParameterSet, set);
    QFETCH(QStringList, texts);
    TransferSequence steps;
    RangeFault fault;
    // Building the commands is separate from sending them, so no line is needed here. Values out
    // of range make it return false and describe the fault.
    QVERIFY(GlobalParameters::Download(id, set, &steps, &fault));
    QCOMPARE(commandsOf(steps), texts);
    for (const TransferStep& s : steps)
        QCOMPARE(s.replyLength, 0); // a broadcast is not answered
    // Queries carry no data, just the address and the letters, and go to controller 001 alone,
    // because a broadcast would bring no answer. The set is the target for the replies and stays
    // as it is, since the steps are not run.
    QCOMPARE(commandsOf(GlobalParameters::Upload(&set)),
             QStringList({"001CA", "001CB", "001CC", "001CD", "001CE", "001CF"}));
}

void TestGlobal::valueLimits_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("fits");
    // Each key gets four rows around its limits. For UserPIN these are -1 and 10000, which must be
    // refused, and 0 and 9999, which must fit.
    for (auto [key, max] : {std::pair{"UserPIN", 9999}, std::pair{"ErrorTime", 9}, std::pair{"LockTime", 9},
                            std::pair{"AlarmDelay", 99}}) {
        QTest::addRow("%s -1", key) << QString::fromLatin1(key) << -1 << false;
        QTest::addRow("%s 0", key) << QString::fromLatin1(key) << 0 << true;
        QTest::addRow("%s %d", key, max) << QString::fromLatin1(key) << max << true;
        QTest::addRow("%s %d", key, max + 1) << QString::fromLatin1(key) << max + 1 << false;
    }
}

void TestGlobal::valueLimits() {
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(bool, fits);
    // The other fields keep their defaults, which are in range, so a refusal can come only from
    // the value under test.
    GlobalParameterSet s;
    (key == "UserPIN" ? s.userPin : key == "ErrorTime" ? s.errorTime : key == "LockTime" ? s.lockTime : s.alarmDelay) =
        value;
    TransferSequence steps;
    RangeFault fault;
    QCOMPARE(GlobalParameters::Download(0, s, &steps, &fault), fits);
    if (!fits) {
        // The steps must be empty on a refusal, even if the bad value belongs to the last command.
        // Otherwise a caller could send half a set.
        QVERIFY(steps.isEmpty()); // nothing may be sent
        QCOMPARE(fault.column, key);
        QCOMPARE(fault.value, QString::number(value));
    }
    // A wider number would shift every later field of the command.
    for (const QString& c : commandsOf(steps))
        QVERIFY2(c.size() <= 9, qPrintable(c));
}

void TestGlobal::uploadReadsEveryReply() {
    ScriptedEngine line;
    // Each query is paired with its full reply, which repeats the address and letters before the
    // data. 001CE900 gives error time 9, lock time 0 and lock alarm off.
    line.replies = {{"001CA", "001CA0"},    {"001CB", "001CB0042"}, {"001CC", "001CC0"},
                    {"001CD", "001CD1"},    {"001CE", "001CE900"},  {"001CF", "001CF199"}};
    ControllerTransfer t(&line);
    // Sets both waiting times to zero, so the test does not spend real time between commands.
    t.setPacing(0, 0);
    GlobalParameterSet read;
    const Programming::Outcome o = GlobalParameters::UploadFirst(t, &read);
    QVERIFY(o.ok());
    QVERIFY(read == sampleGlobal());
    // Six queries in this order and no repeats: a good reply must not be asked for twice.
    QCOMPARE(line.sent, QStringList({"001CA", "001CB", "001CC", "001CD", "001CE", "001CF"}));
    QVERIFY(line.pausedWhileSending);
    // Polling is resumed once for the whole upload, not once per query.
    QCOMPARE(line.resumes, 1);
}

void TestGlobal::uploadCutShortChangesNothing_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply"); // empty: not answered
    QTest::addColumn<int>("kind");
    // The kinds travel as int, so the enum does not have to be registered as a type for the data
    // table.
    const int noReply = int(Programming::Outcome::Kind::NoReply), bad = int(Programming::Outcome::Kind::BadReply);
    QTest::newRow("CA not answered") << "001CA" << "" << noReply;
    // The address and letters are right, but CB needs four digits and gets three. The length alone
    // makes it a bad reply.
    QTest::newRow("CB one digit short") << "001CB" << "001CB004" << bad;
    QTest::newRow("CB a letter in the PIN") << "001CB" << "001CB00X2" << bad;
    QTest::newRow("CD one too long") << "001CD" << "001CD11" << bad;
    QTest::newRow("CE a letter as lock time") << "001CE" << "001CE9X0" << bad;
    // The five replies before this one are good, so it shows that values are taken over only after
    // the last query has succeeded.
    QTest::newRow("CF not answered, the last") << "001CF" << "" << noReply;
    QTest::newRow("CF a letter in the delay") << "001CF" << "001CF19X" << bad;
}

void TestGlobal::uploadCutShortChangesNothing() {
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(int, kind);
    ScriptedEngine line;
    // Starts from six good replies, the same as in uploadReadsEveryReply(). The row then spoils
    // one of them, so whatever fails is due to that query.
    line.replies = {{"001CA", "001CA0"},    {"001CB", "001CB0042"}, {"001CC", "001CC0"},
                    {"001CD", "001CD1"},    {"001CE", "001CE900"},  {"001CF", "001CF199"}};
    if (reply.isEmpty())
        line.silent << query;
    else
        line.replies[query] = reply;
    ControllerTransfer t(&line);
    t.setPacing(0, 0);
    GlobalParameterSet read; // the defaults, as the dialog shows them
    const Programming::Outcome o = GlobalParameters::UploadFirst(t, &read);
    QCOMPARE(int(o.kind), kind);
    // The step is named by its letters alone; mid(3) cuts the address, so 001CB becomes CB.
    QCOMPARE(o.step, query.mid(3));
    QVERIFY(read == GlobalParameterSet{});
    // Checks the last text and not the number of texts, so repeats of the failed query would be
    // allowed but no later query.
    QCOMPARE(line.sent.last(), query); // nothing after the failed query
    QCOMPARE(line.resumes, 1);
}

void TestGlobal::settingsFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<GlobalParameterSet>("expected");
    QTest::newRow("no section: the defaults") << QByteArray() << GlobalParameterSet{};
    QTest::newRow("every key the other way")
        << QByteArray("[Controller]\nPINOption=1\nUserPIN=0042\nALARM=0\nCALL=1\nErrorTime=9\nLockTime=0\n"
                      "LockAlarm=0\nAlarmSource=1\nAlarmDelay=99\n")
        << sampleGlobal();
    // Keys that the text leaves out, such as ErrorTime, must keep their defaults, so only the
    // fields named in it are changed here.
    GlobalParameterSet odd;
    odd.cardAndPin = false; // anything but 0 is PIN only
    odd.alarmBeeper = false; // only exactly 1 is on
    odd.callBeeper = false;
    // A PIN that is no number reads as 0, not as the default 6394, which applies when the key is
    // absent.
    odd.userPin = 0;
    QTest::newRow("flags other than 0 and 1, a PIN that is no number")
        << QByteArray("[Controller]\nPINOption=2\nALARM=2\nCALL=yes\nUserPIN=abc\n") << odd;
}

void TestGlobal::settingsFile() {
    QFETCH(QByteArray, ini);
    QFETCH(GlobalParameterSet, expected);
    // open() returns an error text, so an empty one means success. The given bytes become the
    // settings file that Read() then sees.
    QVERIFY(m_fx.open(false, ini).isEmpty());
    QVERIFY(GlobalParameters::Read() == expected);

    // Written and read back; the file holds the texts of the section's forms.
    QString error;
    QVERIFY(GlobalParameters::Write(sampleGlobal(), &error));
    // The file holds the flag the other way round from the command: PIN only is PINOption=1 here,
    // but goes out as CA0.
    QCOMPARE(iniValue("PINOption"), QStringLiteral("1"));
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("0042"));
    QCOMPARE(iniValue("ALARM"), QStringLiteral("0"));
    QCOMPARE(iniValue("ErrorTime"), QStringLiteral("9"));
    QCOMPARE(iniValue("AlarmDelay"), QStringLiteral("99"));
    QVERIFY(GlobalParameters::Read() == sampleGlobal());
    // A key from another section must survive the write, so Write() may not replace the whole
    // file.
    QCOMPARE(IniFile(IniFileName).readString("System", "SystemSound"), QStringLiteral("0")); // the rest kept
}

void TestGlobal::simulatorRoundTrip_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("TCP") << true;
    QTest::newRow("line") << false;
}

void TestGlobal::simulatorRoundTrip() {
    QFETCH(bool, tcp);
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    // The simulated controller has the address from which the upload reads. Downloads go to all
    // addresses and reach it as well.
    QVERIFY(b.open(tcp, GlobalParameters::ReadController));
    // The empty list means that no controller is read back afterwards. The result then speaks for
    // the sending alone, so the simulator's settings are checked one by one below.
    const Programming::Outcome d = GlobalParameters::DownloadAll(*b.transfer, sampleGlobal(), {});
    QVERIFY(d.ok());
    QCOMPARE(b.sim.setting(1, "CA"), std::string("0"));
    QCOMPARE(b.sim.setting(1, "CB"), std::string("0042"));
    QCOMPARE(b.sim.setting(1, "CE"), std::string("900"));
    QCOMPARE(b.sim.setting(1, "CF"), std::string("199"));
    QVERIFY(!b.rs485->Engine->PollingPaused());

    // Other transfers still refuse address 000 on this transfer.
    TransferSequence other{{QStringLiteral("DB1"), QStringLiteral("000DB1"), 7, {}, {}}};
    QCOMPARE(int(b.transfer->run(other).outcome), int(TransferResult::Outcome::Refused));

    GlobalParameterSet read;
    const Programming::Outcome u = GlobalParameters::UploadFirst(*b.transfer, &read);
    QVERIFY(u.ok());
    // The set was sent and read back through separate code for texts and replies, so equality
    // shows that the two agree on the position of each field.
    QVERIFY(read == sampleGlobal());
}

void TestGlobal::uploadFromMisbehavingController_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("fault");
    using F = ControllerSim::Fault;
    // No letters means that the controller answers nothing at all. The other rows disturb the
    // reply to one command and leave the rest working.
    QTest::newRow("silent, TCP") << true << "" << int(F::Silent);
    QTest::newRow("CC cut, line") << false << "CC" << int(F::Cut);
    QTest::newRow("CB one character short, TCP") << true << "CB" << int(F::ShortData);
    QTest::newRow("CB a letter in the PIN, line") << false << "CB" << int(F::BadData);
    QTest::newRow("CF bad CRC, TCP") << true << "CF" << int(F::BadCrc);
}

void TestGlobal::uploadFromMisbehavingController() {
    QFETCH(bool, tcp);
    QFETCH(QString, letters);
    QFETCH(int, fault);
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    QVERIFY(b.open(tcp, GlobalParameters::ReadController));
    // Loads the sample values into the simulator. They differ from the defaults, so values taken
    // over before the failure would show in the comparison below.
    for (const auto& [k, v] : {std::pair{"CA", "0"}, {"CB", "0042"}, {"CC", "0"}, {"CD", "1"}, {"CE", "900"},
                               {"CF", "199"}})
        b.sim.setSetting(1, k, v);
    if (letters.isEmpty())
        b.sim.setFault(1, ControllerSim::Fault(fault));
    else
        b.sim.setFaultFor(1, letters.toStdString(), ControllerSim::Fault(fault));
    GlobalParameterSet read;
    const Programming::Outcome o = GlobalParameters::UploadFirst(*b.transfer, &read);
    QVERIFY(!o.ok());
    // A controller that is silent throughout fails at the first query, CA. Otherwise the failure
    // must be reported at the disturbed command.
    QCOMPARE(o.step, letters.isEmpty() ? QStringLiteral("CA") : letters);
    QVERIFY(read == GlobalParameterSet{}); // not one value of the partial answer
    QVERIFY(!b.rs485->Engine->PollingPaused());
    const QString text = Programming::Describe(o, CommonLanguageFile);
    QVERIFY(text.contains(GetMessageText(QStringLiteral("CommunicationError"), CommonLanguageFile)));
}

void TestGlobal::dialogWithoutTheRight() {
    QVERIFY(m_fx.open(false, "[Controller]\nUserPIN=1234\nPINOption=1\n").isEmpty());
    // Right 1 lets the operator see the values and nothing more.
    QVERIFY(grantRight("GlobalParameter", 1));
    TfrmGlobalParameter f;
    f.show();
    QCOMPARE(f.ui->edUserPin->text(), QStringLiteral("1234"));
    QVERIFY(f.ui->rbPin->isChecked());
    // The list holds widgets of different classes, so each pointer is cast to their common base to
    // give the list one element type.
    for (QWidget* w : {static_cast<QWidget*>(f.ui->pnMain), static_cast<QWidget*>(f.ui->btnOk),
                       static_cast<QWidget*>(f.ui->btnDownload), static_cast<QWidget*>(f.ui->btnUpload)})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(f.ui->btnCancel->isEnabled());
    // A direct call does not ask whether the button is enabled, so the handler has to check the
    // right itself.
    f.btnOkClick(); // refused without the right
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("1234"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Global Parameter"));
}

void TestGlobal::dialogSavesWhatItShows_data() {
    AddDriverRows();
}

void TestGlobal::dialogSavesWhatItShows() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(grantRight("GlobalParameter", 3));
    {
        // The inner block destroys this dialog before the second one is opened, which then has to
        // take its values from the file.
        TfrmGlobalParameter f;
        f.show();
        // A missing section shows every default.
        QVERIFY(f.ui->rbNo->isChecked());
        QCOMPARE(f.ui->edUserPin->text(), QStringLiteral("6394"));
        QVERIFY(f.ui->chkAlarm->isChecked() && f.ui->chkCall->isChecked() && f.ui->chkLockAlarm->isChecked() &&
                f.ui->chkAlarmSource->isChecked());
        QCOMPARE(f.ui->edErrorTime->text(), QStringLiteral("6"));
        QCOMPARE(f.ui->edLockTime->text(), QStringLiteral("3"));
        QCOMPARE(f.ui->edAlarmDelay->text(), QStringLiteral("5"));
        QVERIFY(f.ui->pnMain->isEnabled() && f.ui->btnOk->isEnabled());

        f.ui->rbPin->setChecked(true);
        f.ui->edUserPin->setText(QStringLiteral("42"));
        // An error time that is no number falls back to its default 6. Unlike a number out of
        // range, it raises no message.
        f.ui->edErrorTime->setText(QStringLiteral("x"));
        f.ui->edAlarmDelay->setText(QStringLiteral("12"));
        f.ui->chkCall->setChecked(false);
        f.ui->btnOk->click();
        QVERIFY(m_watch.boxes.isEmpty());
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QCOMPARE(f.ui->edUserPin->text(), QStringLiteral("0042")); // the edit shows what was written
        QCOMPARE(f.ui->edErrorTime->text(), QStringLiteral("6"));
    }
    QCOMPARE(iniValue("PINOption"), QStringLiteral("1"));
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("0042"));
    QCOMPARE(iniValue("CALL"), QStringLiteral("0"));
    QCOMPARE(iniValue("ErrorTime"), QStringLiteral("6"));
    QCOMPARE(iniValue("AlarmDelay"), QStringLiteral("12"));

    // A PIN that is no number is saved as 7926; a value its field cannot carry is refused.
    TfrmGlobalParameter g;
    g.show();
    g.ui->edUserPin->setText(QStringLiteral("ab"));
    g.ui->edAlarmDelay->setText(QStringLiteral("-1"));
    g.ui->btnOk->click();
    // -1 is a number, so it gets no fallback and meets the range check, which names the key.
    QCOMPARE(m_watch.boxes.size(), 1);
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("AlarmDelay")), qPrintable(m_watch.boxes.first()));
    QVERIFY(g.isVisible());
    // The PIN edit had changed as well, yet the old value is still in the file: all values are
    // checked before the first one is written.
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("0042"));
    g.ui->edAlarmDelay->setText(QStringLiteral("7"));
    g.ui->edLockTime->setText(QStringLiteral("4"));
    g.ui->btnOk->click();
    // The fallback for an unreadable PIN depends on the path: 7926 when saved from the dialog,
    // 6394 when downloaded from it, and 0 when read from the file.
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("7926"));
    QCOMPARE(iniValue("LockTime"), QStringLiteral("4"));
}

// A controller that missed the PIN-lock copy keeps its own values there: it alone is named.
void TestGlobal::downloadNamesControllersNotHoldingTheSettings() {
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    QVERIFY(b.open(true, QList<int>{1, 2}));
    // Controller 2 misses the CE command for a limited time. The second download at the end meets
    // no fault and succeeds.
    b.sim.setFaultFor(2, "CE", ControllerSim::Fault::Deaf, 0, 1);
    // A broadcast is not answered, so the listed controllers are read back one by one and compared
    // with the set. Controller 2 still reports its own CE value 631 instead of 900.
    const Programming::Outcome o = GlobalParameters::DownloadAll(*b.transfer, sampleGlobal(), {door(1), door(2)});
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::NotTaken));
    QCOMPARE(o.missed, QStringList({"002 Door 2"}));
    QCOMPARE(b.sim.setting(2, "CE"), std::string()); // never set: its own 631
    // The command after the missed one did arrive, so one deaf controller does not end the
    // download.
    QCOMPARE(b.sim.setting(2, "CF"), std::string("199"));
    QCOMPARE(b.sim.setting(1, "CE"), std::string("900"));
    QVERIFY(!b.rs485->Engine->PollingPaused());
    const Programming::Outcome again = GlobalParameters::DownloadAll(*b.transfer, sampleGlobal(), {door(1), door(2)});
    QVERIFY2(again.ok(), qPrintable(again.missed.join(u',')));
}

void TestGlobal::dialogDownloadNamesControllersNotAnswering_data() {
    AddDriverRows();
}

// The dialog's download reads every enabled controller back: one that went silent is named with the
// error sound, never the OK sound.
void TestGlobal::dialogDownloadNamesControllersNotAnswering() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(grantRight("GlobalParameter", 3));
    // Controller 3 is disabled and does not exist on the bench either. Reading it back would fail,
    // so the first download can succeed only if it is skipped.
    QVERIFY(addControllerUnit(1, true) && addControllerUnit(2, true) && addControllerUnit(3, false));
    Bench b;
    QVERIFY(b.open(true, QList<int>{1, 2}));
    RecordingPlayer* prompts = FormWatch::recordPrompts();
    TfrmGlobalParameter f;
    f.setEngine(b.line.get());
    f.show();
    f.ui->edLockTime->setText(QStringLiteral("4"));
    // Cleared before each click, so the list holds the prompts of that one transfer.
    prompts->opened.clear();
    f.ui->btnDownload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(prompts->opened, QStringList({"Start.wav", "Ok.wav"}));
    // The lock time is the middle digit of CE: 4 between the defaults 6 and 1 gives 641.
    QCOMPARE(b.sim.setting(2, "CE"), std::string("641"));

    b.sim.setFault(2, ControllerSim::Fault::Silent);
    f.ui->edLockTime->setText(QStringLiteral("5"));
    prompts->opened.clear();
    f.ui->btnDownload->click();
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(prompts->opened, QStringList({"Start.wav", "Error.wav"}));
    // The text must name controller 2 and neither controller 1, which holds the values, nor the
    // disabled controller 3.
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("002 Door 2")) &&
                 !m_watch.boxes.first().contains(QStringLiteral("001 Door 1")) &&
                 !m_watch.boxes.first().contains(QStringLiteral("003")),
             qPrintable(m_watch.boxes.first()));
    // The new lock time 5 reached controller 1 although controller 2 was silent.
    QCOMPARE(b.sim.setting(1, "CE"), std::string("651"));
    QVERIFY(f.ui->pnMain->isEnabled() && f.ui->btnDownload->isEnabled());
    QVERIFY(!b.rs485->Engine->PollingPaused());
    SystemSound = 0;
}

void TestGlobal::dialogTransfers_data() {
    AddDriverRows();
}

void TestGlobal::dialogTransfers() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(grantRight("GlobalParameter", 3));
    Bench b;
    QVERIFY(b.open(true, GlobalParameters::ReadController));
    RecordingPlayer* prompts = FormWatch::recordPrompts();
    TfrmGlobalParameter f;
    f.setEngine(b.line.get());
    f.show();
    // What is on the screen goes out, saved or not; a PIN that is no number goes out as 6394.
    f.ui->rbPin->setChecked(true);
    f.ui->edUserPin->setText(QStringLiteral("abc"));
    // Lock alarm is the last digit of CE, so the download must carry 630 instead of the default
    // 631.
    f.ui->chkLockAlarm->setChecked(false);
    prompts->opened.clear();
    f.ui->btnDownload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(prompts->opened, QStringList({"Start.wav", "Ok.wav"}));
    QCOMPARE(b.sim.setting(1, "CA"), std::string("0"));
    QCOMPARE(b.sim.setting(1, "CB"), std::string("6394"));
    QCOMPARE(b.sim.setting(1, "CE"), std::string("630"));
    // The download takes its values from the edits and writes none of them to the settings file,
    // so the key is still absent.
    QCOMPARE(iniValue("PINOption"), QStringLiteral("<absent>"));
    QVERIFY(f.ui->pnMain->isEnabled() && f.ui->btnDownload->isEnabled());

    // The upload fills the dialog only; the file waits for OK.
    b.sim.setSetting(1, "CB", "0815");
    // Reads as alarm source 0 and a delay of 23. The box shows plain 23, while the PIN keeps its
    // leading zero.
    b.sim.setSetting(1, "CF", "023");
    f.ui->btnUpload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(f.ui->edUserPin->text(), QStringLiteral("0815"));
    QCOMPARE(f.ui->edAlarmDelay->text(), QStringLiteral("23"));
    QVERIFY(!f.ui->chkAlarmSource->isChecked());
    QCOMPARE(iniValue("UserPIN"), QStringLiteral("<absent>"));

    // Controller 001 stops answering half-way: the dialog keeps its values and says so.
    b.sim.setSetting(1, "CB", "1111");
    // CB is queried before CD, so the new PIN 1111 has already arrived when the upload fails. The
    // edit must still show 0815 afterwards.
    b.sim.setFaultFor(1, "CD", ControllerSim::Fault::Silent);
    prompts->opened.clear();
    f.ui->btnUpload->click();
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(prompts->opened, QStringList({"Start.wav", "Error.wav"})); // never Ok.wav after a failure
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("CD")), qPrintable(m_watch.boxes.first()));
    QCOMPARE(f.ui->edUserPin->text(), QStringLiteral("0815"));
    // The buttons are locked during a transfer and must come back after a failed one, so that the
    // user can try again or leave.
    QVERIFY(f.ui->btnUpload->isEnabled() && f.ui->btnCancel->isEnabled());
    QVERIFY(!b.rs485->Engine->PollingPaused());
    SystemSound = 0;
}

QTEST_MAIN(TestGlobal)
#include "tst_global.moc"
