// The controller parameter and time-zone group forms: rights and edit mode, the checks of every
// typed value, the row written back at each change, and their transfers against the simulator.
#include "ui_ControllerParameter.h"
#include "ui_TimeZoneGroup.h"

#include "FormWatch.h"
#include "TransferBench.h"
#include "support/DriverRows.h"

#include "controllers/ControllerParameter.h"
#include "controllers/TimeZoneGroup.h"
#include "platform/SoundPlayer.h"

#include <QLineEdit>

#include <cmath>

using namespace TransferBench;

namespace {

// Keeps the names of the prompts played.
class PromptRecorder : public SoundPlayer {
public:
    // Keeps the order of play, so a test can compare the whole sequence. The tests clear it right
    // before the click they judge, which leaves out prompts from earlier steps.
    QStringList played;
    // Succeeds for any name, so no sound file has to exist. The directory is cut off and the
    // expected lists hold bare names such as Start.wav.
    bool open(const QString& fileName) override {
        played << QFileInfo(fileName).fileName();
        return true;
    }
    void play() override {}
    void stop() override {}
    void close() override {}
    bool isPlaying() const override { return false; }
    bool isOpen() const override { return true; }
};

// Two controllers on plan 2: ID 7 (ControllerNo 3) with stored rows, ID 8 (ControllerNo 4) without.
bool addControllers() {
    // ControllerNo and ControllerID differ in both rows (3 and 7, 4 and 8), so code that took one
    // for the other would miss its row or address the wrong controller.
    QSqlQuery q = frmSysLib->adoDB();
    for (auto [no, id] : {std::pair{3, Id}, std::pair{4, 8}}) {
        q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                                 "Activate, ControllerID) VALUES (:m, :n, :name, 1, 1, :id)"));
        q.bindValue(QStringLiteral(":m"), MapNo);
        q.bindValue(QStringLiteral(":n"), no);
        q.bindValue(QStringLiteral(":name"), QStringLiteral("Door %1").arg(id));
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec())
            return false;
    }
    // The parameter row gives its two keys and leaves the rest to the table's defaults, which the
    // tests then see in the form, such as PIN 7926 or the start time 07:00.
    return ProgramFixture::exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (2, 3)")) &&
           ProgramFixture::exec(QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, Week1, Week2, "
                                               "Week3, Week4) VALUES (2, 3, '1111111', '1111111', '1111111', '1111111')"));
}

// The current operator gets the given right on both forms.
bool grant(int right) {
    // The right belongs to the user's level, so the UPDATE goes through the level of user 1 and
    // reaches whoever shares it. Call this before building a form. The tests use 1 for viewing
    // without change and 3 for editing. True means that the statement ran, not that a row matched.
    CurrentUserNo = 1;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE SystemUserLevel SET ControllerParameter = :r, TimeZoneGroup = :r2 WHERE "
                             "UserLevelNo = (SELECT UserLevelNo FROM SystemUser WHERE UserNo = 1)"));
    q.bindValue(QStringLiteral(":r"), right);
    q.bindValue(QStringLiteral(":r2"), right);
    return q.exec();
}

// Joins the log to its run types by tag and counts the entries. A failed query gives -1, which
// cannot be mistaken for an empty log.
int editLogs(const QString& tag) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM UserRun, RunType WHERE UserRun.RunTypeNo = RunType.RunTypeNo AND "
                             "RunType.RunTypeTag = :t"));
    q.bindValue(QStringLiteral(":t"), tag);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Stands for typing and leaving the box. setText() alone does not emit editingFinished, the signal
// Qt sends when the user presses Enter or moves on, so it is emitted by hand.
void type(QLineEdit* box, const QString& text) {
    box->setText(text);
    emit box->editingFinished();
}

// Contrast ratio of two colours (1 to 21), as the accessibility guidelines reckon it.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is first made linear, then weighted. The weights add up to 1, so white has
    // luminance 1 and black 0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // Taking the larger value on top makes the order of the arguments irrelevant. White on black
    // gives 1.05 / 0.05 = 21, equal colours give 1, and the 0.05 keeps the divisor above zero.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every row
// works on a freshly opened fixture. The forms are locals of the test bodies and are gone before
// cleanup() closes the database under them.
class TestForms : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutTheEditRightNothingChanges();
    void editModeWritesOneLogEntry();
    void typedValues_data();
    void typedValues();
    void listsAndChecksWriteTheRow();
    void noTransferWithoutAController();
    void parameterTransfers_data();
    void parameterTransfers();
    void overnightWindows_data();
    void overnightWindows();
    void timeZoneGroupForm();

private:
    // Opened by the test bodies, because the choice of database differs between tests and rows,
    // but closed in one place by cleanup().
    ProgramFixture m_fx;
    // Its boxes list holds the texts of the message boxes shown. The tests compare exact counts,
    // so they rely on start() beginning with an empty list.
    FormWatch m_watch;
};

void TestForms::init() {
    m_watch.start();
}

// Also runs when a check has failed and left the test body early, so the next test does not meet
// an open fixture.
void TestForms::cleanup() {
    m_watch.stop();
    m_fx.close();
}

void TestForms::withoutTheEditRightNothingChanges() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    QVERIFY(addControllers());
    QVERIFY(grant(1));
    TfrmControllerParameter f;
    f.show();
    QVERIFY(!f.ui->btnEdit->isEnabled());
    QVERIFY(!f.ui->btnDownload->isEnabled());
    QVERIFY(!f.ui->btnUpload->isEnabled());
    QVERIFY(!f.ui->pnlCard->isEnabled());
    // The ID is shown with three digits, the same width as the address in the command texts: 7
    // becomes 007.
    QCOMPARE(f.ui->edID->text(), QStringLiteral("007"));
    QCOMPARE(f.ui->edPIN1->text(), QStringLiteral("7926")); // the register's default
    // In view mode the values stay readable on the view colour.
    for (QLineEdit* box : f.ui->pcParameter->findChildren<QLineEdit*>()) {
        QVERIFY(!box->isEnabled());
        const QPalette p = box->palette();
        // The boxes are disabled here, so the Disabled colour group is the one on the screen. 4.5
        // is the guidelines' minimum ratio for text of normal size.
        QVERIFY2(contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)) >= 4.5,
                 qPrintable(box->objectName()));
    }
    TfrmTimeZoneGroup t;
    t.show();
    QVERIFY(!t.ui->btnEdit->isEnabled());
    QVERIFY(!t.ui->chkWeek10->isEnabled());
    QVERIFY(!t.ui->btnDownload->isEnabled());
}

void TestForms::editModeWritesOneLogEntry() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    TfrmControllerParameter f;
    f.show();
    QVERIFY(f.ui->btnEdit->isEnabled());
    f.ui->btnEdit->click();
    // The cast gives both operands the type uint8_t, since QCOMPARE wants the same type on both
    // sides.
    QCOMPARE(f.EditFlag, uint8_t(1));
    QVERIFY(f.ui->btnDownload->isEnabled());
    QVERIFY(f.ui->pnlInput->isEnabled());
    f.ui->btnEdit->click(); // back to view mode: no entry
    QCOMPARE(editLogs(QStringLiteral("EditControllerParameter")), 1);
    TfrmTimeZoneGroup t;
    t.show();
    t.ui->btnEdit->click();
    // The second click leaves edit mode, so the count of 1 below shows that entering is logged and
    // leaving is not.
    t.ui->btnEdit->click();
    QCOMPARE(editLogs(QStringLiteral("EditTimeZoneGroup")), 1);
}

void TestForms::typedValues_data() {
    // The last two columns select one of three checks in typedValues(). A column name means that
    // this field must equal stored. An empty name with 0 means refused. An empty name with -1
    // means accepted, with the first master card compared as text.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // what the box shows after leaving it
    QTest::addColumn<QString>("column"); // empty: refused with a message
    QTest::addColumn<int>("stored");
    QTest::newRow("0730") << "edStart" << "0730" << "07:30" << "StartMinute" << 30;
    QTest::newRow("7:30") << "edStart" << "7:30" << "07:30" << "StartHour" << 7;
    QTest::newRow("07.30") << "edStart" << "07.30" << "07:30" << "StartHour" << 7;
    // Refused, so the box falls back to the stored start time, 07:00.
    QTest::newRow("2460 refused") << "edStart" << "2460" << "07:00" << "" << 0;
    QTest::newRow("12:3x refused") << "edStart" << "12:3x" << "07:00" << "" << 0;
    // A window over midnight is the controller's to take: stored as typed.
    QTest::newRow("timer over midnight") << "edEnd" << "06:59" << "06:59" << "EndHour" << 6;
    QTest::newRow("zone ending after midnight") << "edStart1" << "23:59" << "23:59" << "StartHour1" << 23;
    QTest::newRow("end equals start") << "edEnd" << "07:00" << "07:00" << "EndHour" << 7;
    QTest::newRow("zone end equals start") << "edEnd2" << "00:00" << "00:00" << "EndHour2" << 0;
    QTest::newRow("pin 9999") << "edPIN2" << "9999" << "9999" << "MasterPin2" << 9999;
    QTest::newRow("pin not a number") << "edPIN2" << "12a" << "7926" << "" << 0;
    QTest::newRow("output time 999") << "edDOTime3" << "999" << "999" << "KT3" << 999;
    // The range starts at 0; the box goes back to the stored 5 instead of keeping what was typed.
    QTest::newRow("output time -1") << "edDOTime3" << "-1" << "5" << "" << 0;
    QTest::newRow("time-out 99") << "edTIMEOUT_TIME" << "99" << "99" << "TIMEOUT_TIME" << 99;
    QTest::newRow("time-out empty") << "edTIMEOUT_TIME" << "" << "0" << "" << 0;
    // The card is text and has no number to compare, hence -1. Small letters are accepted and
    // turned into capitals, both in the box and in the row.
    QTest::newRow("card hexadecimal") << "edCard1" << "ab12" << "AB12" << "" << -1;
    QTest::newRow("card with a G") << "edCard1" << "AG12" << "" << "" << 0;
}

void TestForms::typedValues() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, column);
    QFETCH(int, stored);
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    TfrmControllerParameter f;
    f.show();
    f.ui->btnEdit->click();
    // Read after entering edit mode, so that any difference found later comes from the typed value
    // alone.
    const ControllerParameterSet before = storedSet();
    // The box is looked up by its object name from the data row. A name that matches nothing gives
    // null, which the next check catches.
    auto* edit = f.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    type(edit, text);
    QCOMPARE(edit->text(), shown);
    // The row "2460" has no column and 0, so it counts as refused. The card row also has no column
    // but carries -1, so it is accepted and no message may appear.
    const bool refused = column.isEmpty() && stored == 0;
    // Runs the event loop until the count fits or the time is up, because a message box may be
    // noted only after the call that raised it has returned.
    QTRY_COMPARE(m_watch.boxes.size(), refused ? 1 : 0);
    ControllerParameterSet after = storedSet();
    if (refused) {
        QVERIFY(after == before); // nothing stored
        return;
    }
    if (stored < 0) {
        QCOMPARE(after.MasterCard[0], shown);
        return;
    }
    // Finds the field that belongs to the column name. For "0730" the column is StartMinute, and
    // its field must hold 30.
    for (const ParameterColumn& c : ParameterColumns())
        if (c.name == column)
            QCOMPARE(c.field(after), stored);
}

void TestForms::listsAndChecksWriteTheRow() {
    OPEN_PROGRAM_FIXTURE(m_fx, true);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    // Has to run before the form is built, so that the form loads these values and later writes
    // can be checked for keeping them.
    QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE ControllerParameter SET DIS5 = 1, DIS6 = 1, DI7 = 3")));
    TfrmControllerParameter f;
    f.show();
    QCOMPARE(f.ui->edDI5->currentIndex(), 3); // DI7 shows in "DI #5:"
    QCOMPARE(f.ui->edCall1->currentIndex(), 5);
    f.ui->btnEdit->click();
    f.ui->edDI6->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt sends for a choice made by the user,
    // so the test emits it itself.
    emit f.ui->edDI6->activated(2);
    // The arrays count from 0 and these two lists sit two inputs further on: "DI #6" stands for
    // DI8, which is DI[7].
    QCOMPARE(storedSet().DI[7], 2);
    f.ui->chkFORCE->click();
    // Read again after the second change, to show that writing FORCE did not disturb the values
    // the form had loaded from DIS5, DIS6 and DI7.
    const ControllerParameterSet s = storedSet();
    QCOMPARE(s.FORCE, 1);
    QCOMPARE(s.DIS[4], 1); // kept
    QCOMPARE(s.DIS[5], 1);
    QCOMPARE(s.DI[6], 3);
    // Moving to the controller without a row writes nothing to either.
    f.ui->navNext->click();
    // -1 marks that no stored parameter row is on display, although a controller is selected.
    QCOMPARE(f.ShownControllerNo, -1);
    QVERIFY(f.ui->edPIN1->text().isEmpty());
    f.ui->chkFORCE->click();
    QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")), 1);
    QVERIFY(!f.ui->btnDownload->isEnabled());
    QVERIFY(f.ui->btnUpload->isEnabled()); // an upload adds the row
}

void TestForms::noTransferWithoutAController() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    // addControllers() is left out on purpose of this test: the plan has no controller, while the
    // operator has the full right.
    QVERIFY(grant(3));
    TfrmControllerParameter f;
    f.show();
    f.ui->btnEdit->click();
    // Edit mode does turn on. The disabled buttons below therefore result from the absent
    // controller and not from the mode.
    QCOMPARE(f.EditFlag, uint8_t(1));
    QVERIFY(!f.ui->btnDownload->isEnabled());
    QVERIFY(!f.ui->btnUpload->isEnabled());
    // The direct call gets past the disabled button and reaches the check inside the handler.
    f.btnDownloadClick(); // even when called: refused, nothing sent
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(m_watch.boxes.first(), GetMessageText(QStringLiteral("NoControllerPicked"), CommonLanguageFile));
    TfrmTimeZoneGroup t;
    t.show();
    t.ui->btnEdit->click();
    QVERIFY(!t.ui->btnDownload->isEnabled());
    QVERIFY(!t.ui->btnUpload->isEnabled());
}

void TestForms::parameterTransfers_data() {
    AddDriverRows();
}

void TestForms::parameterTransfers() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    Bench b;
    QVERIFY(b.open(true));
    auto* prompts = new PromptRecorder;
    // The library form becomes the parent and thereby the owner, so the recorder outlives this
    // function, as the player set on that form must.
    prompts->setParent(frmSysLib);
    frmSysLib->setPlayer(prompts);
    SystemSound = 1;
    TfrmControllerParameter f;
    // The form gets a plain pointer and the bench keeps the ownership. The form is declared after
    // the bench and is therefore destroyed first.
    f.setEngine(b.line.get());
    f.show();
    f.ui->btnEdit->click();
    type(f.ui->edDOTime2, QStringLiteral("7"));
    prompts->played.clear();
    f.ui->btnDownload->click();
    QVERIFY(m_watch.boxes.isEmpty());
    QCOMPARE(prompts->played, QStringList({"Start.wav", "Ok.wav"}));
    // The text is the list index of DO2 in one digit and its time in three: index 2 and time 7
    // give 2007. The upload below reads 1123 back as index 1 and time 123.
    QCOMPARE(b.sim.setting(Id, "DC2"), std::string("2007"));
    QVERIFY(f.ui->pnMain->isEnabled());
    QVERIFY(!f.ui->pnProcess->isVisible());

    b.sim.setSetting(Id, "DC2", "1123");
    f.ui->btnUpload->click();
    QVERIFY(m_watch.boxes.isEmpty());
    QCOMPARE(f.ui->edDOTime2->text(), QStringLiteral("123"));
    QCOMPARE(f.ui->edDO2->currentIndex(), 1);
    QCOMPARE(storedSet().KT[1], 123);

    // A controller that stops answering: the error names the query, nothing is stored.
    b.sim.setSetting(Id, "DC2", "1456");
    // Only the BC queries go unanswered. The changed DC2 would betray a partial store, since KT[1]
    // would then be 456 instead of 123.
    b.sim.setFaultFor(Id, "BC", ControllerSim::Fault::Silent);
    prompts->played.clear();
    f.ui->btnUpload->click();
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(prompts->played, QStringList({"Start.wav", "Error.wav"})); // never Ok.wav after a failure
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("BC1")), qPrintable(m_watch.boxes.first()));
    QCOMPARE(storedSet().KT[1], 123);
    QCOMPARE(f.ui->edDOTime2->text(), QStringLiteral("123"));
    QVERIFY(f.ui->btnUpload->isEnabled());
    // Polling rests during a transfer and has to be resumed after a failed one too, or the
    // controllers would no longer be polled.
    QVERIFY(!b.rs485->Engine->PollingPaused());
    SystemSound = 0;
}

void TestForms::overnightWindows_data() {
    AddDriverRows();
}

// A timer of 22:00-06:00 and a zone of 23:59-00:01: typed or stored by an upload, they are kept, the
// form saves its other changes and the download sends them as they stand.
void TestForms::overnightWindows() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    Bench b;
    QVERIFY(b.open(true));
    TfrmControllerParameter f;
    f.setEngine(b.line.get());
    f.show();
    f.ui->btnEdit->click();
    // Each box is stored as it is left, so 22:00 stands for a moment against the old end time. No
    // step on the way may raise a message.
    type(f.ui->edStart, QStringLiteral("22:00"));
    type(f.ui->edEnd, QStringLiteral("06:00"));
    type(f.ui->edStart1, QStringLiteral("23:59"));
    type(f.ui->edEnd1, QStringLiteral("00:01"));
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    ControllerParameterSet s = storedSet();
    QCOMPARE(QList<int>({s.StartHour, s.StartMinute, s.EndHour, s.EndMinute}), QList<int>({22, 0, 6, 0}));
    QCOMPARE(QList<int>({s.ZoneStartHour[0], s.ZoneStartMinute[0], s.ZoneEndHour[0], s.ZoneEndMinute[0]}),
             QList<int>({23, 59, 0, 1}));
    f.ui->btnDownload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    // Start and end follow each other as hours and minutes of two digits each: 22:00 and 06:00
    // give 22000600. In DG1 the 1 is the zone number.
    QCOMPARE(b.sim.setting(Id, "DE"), std::string("22000600"));
    QCOMPARE(b.sim.setting(Id, "DG1"), std::string("23590001"));

    // The controller reports a window over midnight of its own: the upload stores it, and the form
    // still saves a change and downloads.
    b.sim.setSetting(Id, "DG2", "20000400");
    f.ui->btnUpload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(f.ui->edStart2->text(), QStringLiteral("20:00"));
    // The reply 20000400 splits into 20:00 and 04:00. Zone 2 is index 1 of the arrays, so its end
    // hour is 4.
    QCOMPARE(storedSet().ZoneEndHour[1], 4);
    type(f.ui->edDOTime2, QStringLiteral("9"));
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(storedSet().KT[1], 9);
    f.ui->btnDownload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(b.sim.setting(Id, "DC2"), std::string("2009"));
    QCOMPARE(b.sim.setting(Id, "DG2"), std::string("20000400"));
}

void TestForms::timeZoneGroupForm() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    QVERIFY(addControllers());
    QVERIFY(grant(3));
    Bench b;
    QVERIFY(b.open(false));
    TfrmTimeZoneGroup t;
    t.setEngine(b.line.get());
    t.show();
    QCOMPARE(t.ui->cbInTimer1->count(), 4);
    t.ui->btnEdit->click();
    // Clearing SUN and SAT of group 2 stores 0111110 at once.
    t.ui->chkWeek20->click();
    // The first digit in the check's name is the group, the second the day and also the position
    // in the stored string: 0 is SUN at the front, 6 is SAT at the end.
    t.ui->chkWeek26->click();
    TimeZoneGroupSet s;
    bool found = false;
    QString error;
    // Reads the database and not the form, to prove that the two clicks were saved without a
    // further step.
    QVERIFY(ParameterStore::read(MapNo, ControllerNo, &s, &found, &error));
    QCOMPARE(s.Week[1], QStringLiteral("0111110"));
    t.ui->btnDownload->click();
    QVERIFY(m_watch.boxes.isEmpty());
    // The seven day digits come first, followed by one more digit.
    QCOMPARE(b.sim.setting(Id, "EB2"), std::string("01111101"));
    QCOMPARE(b.sim.setting(Id, "EA1"), std::string("221"));

    b.sim.setSetting(Id, "EA3", "310");
    t.ui->btnUpload->click();
    QVERIFY(m_watch.boxes.isEmpty());
    QCOMPARE(t.ui->cbInTimer3->currentIndex(), 3);
    QVERIFY(!t.ui->chkAccess3->isChecked());

    // EB replies now come back too short, and EA3 is changed as well, so that a partly stored
    // upload would show as 0 instead of 3 in the list of group 3.
    b.sim.setFaultFor(Id, "EB", ControllerSim::Fault::ShortData);
    b.sim.setSetting(Id, "EA3", "000");
    t.ui->btnUpload->click();
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QVERIFY(m_watch.boxes.first().contains(QStringLiteral("EB1")));
    QCOMPARE(t.ui->cbInTimer3->currentIndex(), 3); // nothing stored
}

// The forms are widgets and need a QApplication, which this macro creates before running the
// tests. The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
