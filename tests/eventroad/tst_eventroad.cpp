/*
 * Plays controller events and door-panel clicks into the console and checks what comes out:
 * database rows, grid rows, sounds, the alarm window, plan icons, the export file and the commands
 * queued on the engine. Most tests call start(), which seeds the database, puts a FakeEngine and a
 * RecordingPlayer in place and opens the console; hand() then plays the engine's part, and the
 * checks follow at once. Two tests skip start() and run the real engine against ControllerSim.
 * State sits in members and in program globals, so cleanup() has to undo both between tests and
 * between data rows.
 */
#include "ui_Main.h" // first: its setupUi parameter would shadow the global form pointer
#include "ui_NewestEvents.h"
#include "ui_CardID.h"

#include "../console/FakeEngine.h"
#include "comm/ControllerSim.h"
#include "comm/RS485.h"
#include "support/ConsoleStart.h"
#include "support/ModalDriver.h"
#include "support/SimulatedEngine.h"
#include "support/ProgramFixture.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/UserLog.h"
#include "console/CardID.h"
#include "console/ConsoleEngine.h"
#include "console/Main.h"
#include "console/PlanObjects.h"
#include "platform/SoundPlayer.h"
#include "records/NewestEvents.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QtTest>

namespace {

// Records what is played; a playback ends only when the test says so.
class RecordingPlayer : public SoundPlayer {
public:
    QStringList played;
    bool playing = false;
    QString current;
    // Keeps the bare file name, so tests can compare with "Click.wav" whatever folder the console
    // loads from. It reports success without touching the file, so no sound has to exist on disk.
    bool open(const QString& f) override {
        current = QFileInfo(f).fileName();
        return true;
    }
    // Logs the name given to the last open(), so played lists the sounds in the order they
    // started.
    void play() override {
        played << current;
        playing = true;
    }
    void stop() override { playing = false; }
    void close() override {}
    // Stays true after play() until stop() is called or a test clears playing; no sound runs out
    // by itself, which keeps the loop checks free of timing.
    bool isPlaying() const override { return playing; }
    bool isOpen() const override { return true; }
};

// The bound values follow the column list, not the parameter order: name comes before id. Conmode
// is 0 and Convalue null here; the tests with a simulated controller write their own row with
// Conmode 1 and a host and port.
bool addController(int mapNo, int controllerNo, int id, const QString& name) {
    return ProgramFixture::exec(
        QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                       "Activate, ControllerID, EmergencyGroupFlag, Site, ShowLeft, ShowTop, Conmode, Convalue) "
                       "VALUES (?, ?, ?, 1, 1, ?, 'XXXXXXXXXX', 'Hall', 20, 20, ?, ?)"),
        {mapNo, controllerNo, name, id, 0, QString()});
}

// CardID is derived from the number as eight hex digits, so card 12 gets "0000000c" and different
// numbers cannot clash. Site starts empty, which lets photoAndHolder() see the console fill it in.
bool addCard(int cardNo, const QString& staff, const QString& holder, const QString& photo) {
    return ProgramFixture::exec(
        QStringLiteral("INSERT INTO Card (CardNo, CardID, Staff, Holder, Photo, Site) VALUES (?, ?, ?, ?, ?, '')"),
        {cardNo, QStringLiteral("%1").arg(cardNo, 8, 16, QLatin1Char('0')), staff, holder, photo});
}

// Builds an event line of exactly 23 characters: 3 for the controller ID, 14 for the stamp, 4 for
// the card and 2 for the code. line(7, 0, 31) gives "007", "20260309101500", "0000", "31" run
// together. A wider number is not cut, so a card above 9999 would make the line too long.
QString line(int id, int card, int code, const QString& stamp = QStringLiteral("20260309101500")) {
    return QStringLiteral("%1%2%3%4").arg(id, 3, 10, QLatin1Char('0')).arg(stamp).arg(card, 4, 10, QLatin1Char('0'))
        .arg(code, 2, 10, QLatin1Char('0'));
}

// Counts the events of one type that reach an object.
class EventWatch : public QObject {
public:
    // The counter belongs to the caller and must outlive the watch. Qt drops the filter by itself
    // when the watch is destroyed.
    EventWatch(QObject* watched, QEvent::Type type, int* count) : m_type(type), m_count(count) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            ++*m_count;
        // False lets the event go on to the watched object, so counting does not change its
        // behaviour.
        return false;
    }

private:
    QEvent::Type m_type;
    int* m_count;
};

} // namespace

// A controller event's whole road through the console, headless: stored, shown, sounded,
// exported; and the door panel's commands.
class TestEventRoad : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    // A QPointer, because the form can be gone before cleanup() runs; it then reads null and is
    // not deleted twice.
    QPointer<TfrmORVALE> m_form;
    // Set by the engine factory, not by the tests. It turns null by itself when the console frees
    // the engine, and the exit tests wait for just that.
    QPointer<FakeEngine> m_engine;
    RecordingPlayer* m_player = nullptr;
    // Has to be set before start(), which reads it once while preparing the folder.
    bool m_blockJournal = false; // a folder where the event journal would be

    // Brings up the console on a fresh database with controllers 3 and 7 on plan 1 and controller
    // 9 on plan 2. The ini text goes in between other settings, so it must end with a line break
    // or the [Export] header would stick to its last line.
    void start(const QByteArray& ini = {}) {
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (m_blockJournal)
            QVERIFY(QDir(m_program.dir->path()).mkdir(QStringLiteral("ORVALE.events")));
        // A Path given by the test comes first and wins.
        m_program.writeIni("AutoDelete=0\n" + ini + "[Export]\nPath=" + m_program.dir->path().toUtf8() + "/IOData/\n");
        QVERIFY(addController(1, 1, 3, QStringLiteral("Front")));
        QVERIFY(addController(1, 2, 7, QStringLiteral("Store")));
        QVERIFY(addController(2, 1, 9, QStringLiteral("Gate")));
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES (2, 'Two', '', '')")));
        // The seed rows are all written by now; the fixture lets go of the database before the
        // console starts on it.
        m_program.disconnect();
        // Must be in place before StartConsole(), which would otherwise build the console without
        // the fake. The lambda holds this, so cleanup() clears the factory again.
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new FakeEngine(parent);
            return m_engine.data();
        });
        m_form = StartConsole();
        frmORVALE = m_form;
        QVERIFY(m_form->StageTwoDone());
        // The recorder goes in after start-up, so played holds nothing from the time before this
        // point. frmSysLib becomes its Qt parent and thereby its owner; the tests must not delete
        // it.
        SystemSound = 1;
        m_player = new RecordingPlayer;
        m_player->setParent(frmSysLib);
        frmSysLib->setPlayer(m_player);
    }

    // Stands in for one finished poll of a controller. An empty eventLine means a poll without an
    // event, and an empty status means no status block came with it; the default is a block of
    // twenty zeros.
    void hand(int pollIndex, int id, const QString& eventLine, const QString& status = QString(20, u'0')) {
        // The signal carries only a flag that there is an event, not its text, so the line has to
        // be in the engine's list before the emit.
        if (!eventLine.isEmpty())
            m_engine->events << eventLine;
        // The console handles the handover inside this emit. That is why callers can check rows,
        // sounds and windows on the next line without waiting.
        emit m_engine->eventHandover(pollIndex, id, status, !eventLine.isEmpty());
    }

    // Searches the units of the plan picture by controller ID and gives null when none matches, so
    // look the icon up after any change of plan.
    TControllerUnit* icon(int id) const {
        for (QWidget* w : std::as_const(PlanPicture->Units))
            if (auto* u = qobject_cast<TControllerUnit*>(w); u && u->ControllerID == id)
                return u;
        return nullptr;
    }

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one, so it
    // must cope with a console that was only half started.
    void cleanup() {
        if (m_form) {
            m_form->allowClose();
            delete m_form;
        }
        // This window is a global. Left in place, it would make the next data row see an alarm
        // window that its own event did not open.
        delete frmAlarmDataShow;
        frmAlarmDataShow = nullptr;
        SetConsoleEngineFactory({});
        m_program.close();
        m_blockJournal = false;
    }

    // The rows sit on the edges where behaviour changes: 0 to 19 gives a grid row and a click, 20
    // to 29 a grid row without sound, 30 to 40 neither, 41 to 49 the alarm sound and window, and
    // 50 none of these.
    void eventCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("gridRow");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<bool>("alarmWindow");
        QTest::newRow("0 valid card") << 0 << true << "Click.wav" << false;
        QTest::newRow("19 valid card") << 19 << true << "Click.wav" << false;
        QTest::newRow("20 invalid card") << 20 << true << "" << false;
        QTest::newRow("25 unregistered card") << 25 << true << "" << false;
        QTest::newRow("30 door event") << 30 << false << "" << false;
        QTest::newRow("31 door open") << 31 << false << "" << false;
        QTest::newRow("32 door closed") << 32 << false << "" << false;
        QTest::newRow("39 door event") << 39 << false << "" << false;
        QTest::newRow("40 end of alarm") << 40 << false << "" << false;
        QTest::newRow("41 alarm") << 41 << false << "Alarm1.wav" << true;
        QTest::newRow("49 alarm") << 49 << false << "Alarm1.wav" << true;
        QTest::newRow("50 other") << 50 << false << "" << false;
    }
    void eventCodes() {
        QFETCH(int, code);
        QFETCH(bool, gridRow);
        QFETCH(QString, sound);
        QFETCH(bool, alarmWindow);
        start();
        const int before = ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\""));
        m_player->played.clear();
        hand(0, 7, line(7, 0, code), QString()); // no status block: only the event moves the icon
        // The first count proves that the code was stored, the second that nothing else was stored
        // beside it; codes that show no grid row are stored too.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE InOutTypeNo = %1").arg(code)), 1);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), before + 1);
        QCOMPARE(m_form->ui->gid_View1->property("Tag").toInt() == 1, gridRow);
        // Row 0 is the header and the newest event stands in row 1. The two grids share row
        // numbers: the date and controller name are in gid_View1, the code in gid_View2.
        if (gridRow) {
            QCOMPARE(m_form->ui->gid_View1->item(1, 2)->text(), QStringLiteral("Store"));
            QCOMPARE(m_form->ui->gid_View1->item(1, 0)->text(), QStringLiteral("2026/03/09"));
            QCOMPARE(m_form->ui->gid_View2->item(1, 1)->text(), QString::number(code));
        }
        // value(0) gives an empty string when nothing was played, which matches the "" of the
        // silent rows.
        QCOMPARE(m_player->played.value(0), sound);
        QCOMPARE(frmAlarmDataShow != nullptr && frmAlarmDataShow->isVisible(), alarmWindow);
        TControllerUnit* unit = icon(7);
        QVERIFY(unit);
        const QImage shown = unit->pixmap().toImage();
        if (code == 31)
            QCOMPARE(shown, m_form->ui->imgDoorOpen->pixmap().toImage());
        if (code == 32)
            QCOMPARE(shown, m_form->ui->imgDoorClose->pixmap().toImage());
    }

    void alarmWithAnImpossibleTimeIsStoredAndSounded() {
        start();
        m_player->played.clear();
        // Second 60 is no valid time, yet an alarm must not be lost over it: the row keeps the
        // time as received, '10:15:60'.
        hand(0, 7, line(7, 0, 41, QStringLiteral("20260309101560")));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE InOutTypeNo = 41 AND IOTime = '10:15:60'")), 1);
        QCOMPARE(m_player->played.value(0), QStringLiteral("Alarm1.wav"));
        QVERIFY(frmAlarmDataShow && frmAlarmDataShow->isVisible());
        // A date that is not one is still dropped, and the next event goes on.
        hand(0, 7, line(7, 0, 41, QStringLiteral("20260230101500")));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE InOutTypeNo = 41")), 1);
    }

    void doorPictureFollowsStatusAndPlans() {
        start();
        // The status block's 15th character is the door state.
        hand(0, 3, QString(), QStringLiteral("00000000000000100000"));
        QCOMPARE(icon(3)->property("Tag").toInt(), 11);
        hand(0, 3, QString(), QStringLiteral("00000000000000000000"));
        QCOMPARE(icon(3)->property("Tag").toInt(), 10);
        // A door event of a controller on another plan shows that plan.
        hand(2, 9, line(9, 0, 31), QString());
        QCOMPARE(PlanPicture->MapNo, 2);
        QCOMPARE(icon(9)->pixmap().toImage(), m_form->ui->imgDoorOpen->pixmap().toImage());
    }

    void alarmsReuseTheirWindowAndLoop() {
        start();
        hand(0, 7, line(7, 0, 49));
        // A QPointer reads null if the window is deleted, so the comparison after the second alarm
        // proves that the same window lived on and gained a row.
        QPointer<TfrmAlarmDataShow> first = frmAlarmDataShow;
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->adoShow->rowCount(), 1);
        hand(0, 7, line(7, 0, 45, QStringLiteral("20260309101501")));
        QCOMPARE(frmAlarmDataShow, first.data());
        QCOMPARE(first->adoShow->rowCount(), 2);
        QCOMPARE(int(frmSysLib->LoopSoundActive), 1);
        // Code 40 ends the loop but leaves the window open, which the button check below depends
        // on.
        hand(0, 7, line(7, 0, 40, QStringLiteral("20260309101502")));
        QCOMPARE(int(frmSysLib->LoopSoundActive), 0);
        // The alarm button meanwhile refuses a second window while this one shows.
        m_player->played.clear();
        m_form->ui->btnAlarm->click();
        QCOMPARE(m_player->played, QStringList{QStringLiteral("Error.wav")});
    }

    // The operator has clicked the main window since the last alarm: the next alarm brings the alarm
    // window in front again and makes it the active one, so that the new alarm is seen.
    void everyAlarmBringsItsWindowForward() {
        start();
        hand(0, 7, line(7, 0, 49));
        QPointer<TfrmAlarmDataShow> alarms = frmAlarmDataShow;
        QVERIFY(alarms && alarms->isVisible());
        // Activation arrives through the event loop, so it is waited for rather than read at once.
        // The main window must really have become active first, or the last checks would pass
        // without the alarm doing anything.
        QTRY_COMPARE(QApplication::activeWindow(), alarms.data());
        m_form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_form.data()));
        QVERIFY(!alarms->isActiveWindow());

        int raised = 0;
        // Installed after the first alarm, so it counts only what the second one causes. Qt sends
        // ZOrderChange from within raise(), so the count is final when hand() returns.
        EventWatch watch(alarms, QEvent::ZOrderChange, &raised);
        hand(0, 7, line(7, 0, 45, QStringLiteral("20260309101501")));
        QCOMPARE(frmAlarmDataShow, alarms.data());
        QCOMPARE(alarms->adoShow->rowCount(), 2);
        QCOMPARE(raised, 1); // brought to the top of the stack
        QTRY_COMPARE(QApplication::activeWindow(), alarms.data());
        QVERIFY(alarms->isActiveWindow());
        QVERIFY(!m_form->isActiveWindow());
    }

    void photoAndHolder() {
        start();
        QImage face(20, 30, QImage::Format_RGB32);
        face.fill(Qt::green);
        const QString photo = m_program.dir->filePath(QStringLiteral("ann.png"));
        QVERIFY(face.save(photo));
        QVERIFY(addCard(12, QStringLiteral("S-12"), QStringLiteral("Ann Lee"), photo));
        QVERIFY(addCard(13, QStringLiteral("S-13"), QStringLiteral("Bob Roe"), QString()));
        hand(0, 3, line(3, 12, 1));
        QVERIFY(m_form->ui->pnPhoto->isVisible());
        QCOMPARE(m_form->ui->lblHolder->text(), QStringLiteral("Ann Lee"));
        QCOMPARE(m_form->ui->gid_View1->item(1, 4)->text(), QStringLiteral("Ann Lee"));
        // Card 12 was added with an empty Site. 'Hall' is the site of controller 3, so the event
        // has written the place of use back to the card.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM Card WHERE CardNo = 12 AND Site = 'Hall'")), 1);
        // The next holder has no photo: nothing of Ann stays beside Bob's event.
        hand(0, 3, line(3, 13, 1, QStringLiteral("20260309101501")));
        QVERIFY(!m_form->ui->pnPhoto->isVisible());
        QVERIFY(m_form->ui->lblHolder->text().isEmpty());
        QCOMPARE(m_form->ui->gid_View1->item(1, 4)->text(), QStringLiteral("Bob Roe"));
        // A card without a Card row: shown with empty holder fields, still stored.
        hand(0, 3, line(3, 999, 1, QStringLiteral("20260309101502")));
        QCOMPARE(m_form->ui->gid_View1->item(1, 4)->text(), QString());
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE CardNo = 999")), 1);
    }

    void badLinesAreDroppedAndTheNextGoesOn() {
        start();
        hand(0, 3, line(3, 5, 1, QStringLiteral("20261309101500"))); // month 13
        // A good line with one character added: 23 is the exact length, so a longer line is
        // dropped and not cut to fit.
        hand(0, 3, QStringLiteral("00320260309101500000501x"));      // 24 characters
        hand(0, 3, line(3, 5, 1));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), 1);
        // Two rows are the header and the one good event.
        QCOMPARE(m_form->ui->gid_View1->rowCount(), 2);
        // Only the good event reached the export file.
        QFile f(m_program.dir->filePath(QStringLiteral("IOData/202603/09.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The export folder is the year and month, the file name is the day. Of the fields in a
        // line, the card number, date, time and code are filled; the others stay empty.
        QCOMPARE(f.readAll(), QByteArray(",0005,,,2026/03/09,,,10:15:00,,,01,\r\n"));
    }

    // A journal that cannot be opened (a folder in its place) is told in the status line for as
    // long as the run lasts: the polls after the login and the engine's texts do not wipe it.
    void unusableJournalStaysInTheStatusLine() {
        m_blockJournal = true;
        start();
        const QString told = GetMessageText(QStringLiteral("EventJournalError"), CommonLanguageFile);
        QVERIFY2(m_form->StatusPanelText(2).contains(told), qPrintable(m_form->StatusPanelText(2)));
        // One poll with an event, then one without: neither may replace the journal message. The
        // engine text further down stands beside it and goes at the next poll, while the message
        // stays.
        hand(0, 3, line(3, 5, 1));
        hand(0, 3, QString());
        m_form->ShowStatusText(QStringLiteral("ID:003 Timeout"));
        QVERIFY(m_form->StatusPanelText(2).contains(told));
        QVERIFY(m_form->StatusPanelText(2).contains(QStringLiteral("ID:003 Timeout")));
        hand(0, 3, QString());
        QVERIFY(m_form->StatusPanelText(2).contains(told));
        QVERIFY(!m_form->StatusPanelText(2).contains(QStringLiteral("Timeout")));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), 1); // still stored
    }

    void unwritableExportIsReportedOnce() {
        // The given [Export] section precedes the one start() appends, so its path counts. No
        // folder can be made under /proc, so the export fails even for an administrator.
        start("[Export]\nPath=/proc/no-such-place/\n[System]\n");
        hand(0, 3, line(3, 5, 1));
        QVERIFY(m_form->StatusPanelText(2).contains(QStringLiteral("/proc/no-such-place/")));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), 1); // still stored
        // Reported once: the next failing event says nothing more, and its panel text is cleared.
        hand(0, 3, line(3, 6, 1, QStringLiteral("20260309101501")));
        QCOMPARE(m_form->StatusPanelText(2), QString());
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), 2);
    }

    void gridKeepsDisplayNumberRows() {
        start("DisplayNumber=30\n");
        // Cards 1 to 31 arrive one second apart. With 30 rows allowed, card 31 ends in row 1 and
        // card 2 in row 30; card 1 has dropped off the end.
        for (int i = 0; i < 31; ++i)
            hand(0, 3, line(3, i + 1, 1, QStringLiteral("202603091015%1").arg(i % 60, 2, 10, QLatin1Char('0'))));
        QCOMPARE(m_form->ui->gid_View1->rowCount(), 31); // header and 30 rows
        QCOMPARE(m_form->ui->gid_View2->item(1, 0)->text(), QStringLiteral("31"));
        QCOMPARE(m_form->ui->gid_View2->item(30, 0)->text(), QStringLiteral("2"));
    }

    void unregisteredCardIsReadBack() {
        start();
        hand(0, 7, line(7, 0, 25));
        hand(0, 7, line(7, 0, 25, QStringLiteral("20260309101501")));
        // The reply has to be waiting before the double-click, because the read-back asks and
        // evaluates the answer in one go.
        m_engine->replies << QStringLiteral("007IG00A1B2C3D4");
        // The older row is not asked about.
        m_form->ui->gid_View1->selectRow(2);
        m_form->gid_View1DblClick();
        QVERIFY(!m_engine->calls.contains(QStringLiteral("send 007IG")));
        // Row 1 holds the newer of the two events, the only one the reader can still be asked
        // about. The handler works on the selected row, so the selection comes first.
        m_form->ui->gid_View1->selectRow(1);
        m_form->gid_View1DblClick();
        QVERIFY(m_engine->calls.contains(QStringLiteral("send 007IG")));
        QVERIFY(frmCardIDShown());
    }

    // File > Exit chosen while the console waits on the engine (reading a card back, or closing
    // communication for design mode) closes once that wait is over, never under it.
    void exitWhileTheEngineIsBusy_data() {
        QTest::addColumn<bool>("designMode");
        QTest::newRow("card read-back") << false;
        QTest::newRow("design mode") << true;
    }
    void exitWhileTheEngineIsBusy() {
        QFETCH(bool, designMode);
        // Replaces the real program exit with nothing; otherwise a completed exit would end the
        // test run too.
        TfrmORVALE::setProgramExit([](int) {});
        start();
        hand(0, 7, line(7, 0, 25));
        NoManualLogin = 1;
        // Runs from inside the engine's send or close. It chooses Exit and then spins the event
        // loop until the close timer has fired, which puts the close in the middle of the wait;
        // engine and form must still hold together there.
        const auto exitNow = [this] {
            // Attached before the click, so that a timer which fires early is still counted.
            QSignalSpy closeDue(m_form->endTimer(), &QTimer::timeout);
            m_form->mnuExitClick();
            // The engine's wait goes on handing out messages: the close comes due under it and
            // must wait for its end.
            QTRY_COMPARE(closeDue.size(), 1);
            QVERIFY(m_engine);
            QVERIFY(m_form->engine());
        };
        if (designMode) {
            m_engine->duringClose = exitNow;
            m_form->mnuDesignModeClick();
        } else {
            m_engine->duringSend = exitNow;
            m_form->ui->gid_View1->selectRow(1);
            m_form->gid_View1DblClick();
        }
        QTRY_VERIFY(!m_engine); // closed after the wait, and the engine freed then
        QVERIFY(!m_form->engine());
    }

    // An event the worker acknowledged while the program stops is stored and exported before the
    // engine goes, not thrown away with it.
    void eventsLeftAtExitAreStored() {
        TfrmORVALE::setProgramExit([](int) {});
        start();
        NoManualLogin = 1;
        // The event arrives while the engine is closing, the last moment at which the console can
        // still take one.
        m_engine->duringClose = [this] { hand(0, 3, line(3, 5, 1)); };
        m_form->mnuExitClick();
        QTRY_VERIFY(!m_engine);
        QString error;
        // Opened again with the program's own settings, so the count reads the database that the
        // console wrote to before it stopped.
        QVERIFY2(frmSysLib->OpenConnection(DBType, DBString, &error), qPrintable(error));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE CardNo = 5")), 1);
        QVERIFY(QFile::exists(m_program.dir->filePath(QStringLiteral("IOData/202603/09.txt"))));
    }

    void doorPanelSendsToThePickedDoor() {
        start();
        m_form->ui->cmbDoor->setCurrentIndex(1); // the second door in ControllerID order: 7
        m_form->ui->sbTime->setValue(7200);
        // The slider counts seconds and the text shows minutes and seconds: 7200 is 120:00. The
        // command carries the plain seconds, as in "007JA7200".
        QCOMPARE(m_form->ui->edTime->text(), QStringLiteral("120:00"));
        m_engine->calls.clear();
        m_form->btnOpenClick();
        QCOMPARE(m_engine->calls, QStringList{QStringLiteral("queue 007JA7200")});
        {
            // The driver must exist before the click, because the dialog holds up the call until
            // it is answered. The braces end its life before the next dialog.
            ModalDriver ok([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); });
            m_form->btnAlwaysOpenClick();
        }
        QVERIFY(m_form->remoteTimer()->isActive());
        {
            ModalDriver cancel([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }); // Cancel is the default
            m_form->btnAlwaysCloseClick();
        }
        m_form->btnLocalCtrlClick();
        QVERIFY(!m_form->remoteTimer()->isActive());
        // The refused "always close" leaves no entry here. The last two commands go to address 000
        // instead of the picked door.
        QCOMPARE(m_engine->calls, (QStringList{QStringLiteral("queue 007JA7200"), QStringLiteral("queue 007JC1000"),
                                               QStringLiteral("queue 000JF0"), QStringLiteral("queue 000JE")}));
        // Four queued commands leave three rows, so the table does not hold one row per command.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM RemoteControl")), 3);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM RemoteControl WHERE ControllerID = 7 AND RemoteTypeNo = 2")), 1);
    }

    void timeOutLogLines() {
        start();
        emit m_engine->timeOutLog(7, QStringLiteral("Timeout"));
        QFile f(TimeOutLogFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("ID:007 "));
        QVERIFY(text.endsWith(" - Timeout\n"));
    }

    void eventFromASimulatedController() {
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n[Export]\nPath=" + m_program.dir->path().toUtf8() + "/IOData/\n");
        ControllerSim sim;
        const int port = sim.addTcpController(4);
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                           "ControllerID, ShowLeft, ShowTop, Conmode, Convalue) VALUES (1, 1, 'Lab', 1, 4, 10, "
                           "10, 1, ?)"),
            {QStringLiteral("127.0.0.1:%1").arg(port)}));
        QVERIFY(addCard(12, QStringLiteral("S-12"), QStringLiteral("Ann Lee"), QString()));
        m_program.disconnect();
        const QString folder = m_program.dir->path();
        // Takes the place of the fake engine that start() would install, and so has to come before
        // StartConsole().
        UseRealEngineOnLoopback(folder);
        m_form = StartConsole();
        QVERIFY(m_form->StageTwoDone());
        // The simulator's record lacks the three ID digits that line() puts in front: 14 for the
        // stamp, then card 0012 and code 01.
        sim.pushEvent(4, "20260309101500001201");
        // The real engine polls in its own time, so the test waits for the row, up to ten seconds,
        // instead of checking at once.
        QTRY_COMPARE_WITH_TIMEOUT(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\" WHERE CardNo = 12")), 1, 10000);
        QTRY_VERIFY(m_form->ui->gid_View1->property("Tag").toInt() == 1);
        QCOMPARE(m_form->ui->gid_View1->item(1, 4)->text(), QStringLiteral("Ann Lee"));
        QCOMPARE(m_form->ui->gid_View1->item(1, 2)->text(), QStringLiteral("Lab"));
        QFile f(m_program.dir->filePath(QStringLiteral("IOData/202603/09.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(",0012,,,2026/03/09,,,10:15:00,,,01,\r\n"));
    }

    void faultyControllersStoreEveryEventOnce() {
        // Several network controllers misbehave at random (late, lost, garbled and cut replies,
        // dropped connections, lost acknowledgements): every event a controller saw
        // acknowledged is stored and exported exactly once, and nothing else is.
        // It runs for minutes, so it runs as its own ctest entry (label "soak").
        if (!qEnvironmentVariableIsSet("ORVALE_SOAK"))
            QSKIP("the soak run is the ctest entry tst_eventroad_soak (ctest -L soak)");
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n[Export]\nPath=" + m_program.dir->path().toUtf8() + "/IOData/\n");
        constexpr int Controllers = 4;
        constexpr int Events = 200;
        ControllerSim sim;
        int serial = 0; // a distinct time of day per event, across controllers
        for (int id = 1; id <= Controllers; ++id) {
            const int port = sim.addTcpController(id);
            QVERIFY(ProgramFixture::exec(
                QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, "
                               "ControllerEnabled, ControllerID, ShowLeft, ShowTop, Conmode, Convalue) "
                               "VALUES (1, ?, ?, 1, ?, 10, 10, 1, ?)"),
                {id, QStringLiteral("Door %1").arg(id), id, QStringLiteral("127.0.0.1:%1").arg(port)}));
            // Card numbers repeat after 100 events of a controller, so the time tells events
            // apart. serial runs on across controllers: 800 events take 08:00:00 to 08:13:19, with
            // no second used twice.
            for (int n = 0; n < Events; ++n, ++serial) {
                const QTime t = QTime(8, 0).addSecs(serial);
                sim.pushEvent(id, (QStringLiteral("20260309") + t.toString(QStringLiteral("hhmmss")) +
                                   QStringLiteral("%1").arg(id * 100 + n % 100, 4, 10, QLatin1Char('0')) +
                                   QStringLiteral("01"))
                                      .toStdString());
            }
            ControllerSim::RandomFaults f;
            // A fixed seed for each controller, 1001 to 1004, gives them different but repeatable
            // fault sequences.
            f.seed = 1000u + unsigned(id);
            f.late = 0.04;
            f.lost = 0.01;
            f.garbled = 0.03;
            f.cut = 0.02;
            f.drop = 0.0015; // a dropped connection is off line until the reconnect rule (30 s)
            f.lostAck = 0.02;
            f.lostAckReply = 0.02;
            sim.setRandomFaults(id, f);
        }
        m_program.disconnect();
        UseRealEngineOnLoopback(m_program.dir->path());
        m_form = StartConsole();
        QVERIFY(m_form->StageTwoDone());
        const auto allAcknowledged = [&] {
            for (int id = 1; id <= Controllers; ++id)
                if (sim.eventsLeft(id) != 0)
                    return false;
            return true;
        };
        // Waits up to 400 seconds for the controllers to hand over everything, since faults and
        // reconnects slow the run. Storing may lag behind the acknowledgement, hence the separate
        // wait for the row count.
        QVERIFY(QTest::qWaitFor(allAcknowledged, 400000));
        const int total = Controllers * Events;
        QTRY_COMPARE_WITH_TIMEOUT(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM \"InOut\"")), total, 20000);
        // Late replies still on their way have arrived once every controller was polled again.
        for (int id = 1; id <= Controllers; ++id)
            sim.clearRandomFaults(id);
        // Reaching the total does not rule out a late duplicate. The poll counts are noted with
        // the faults switched off, and three further polls of each controller give any straggler
        // time to arrive.
        std::vector<int> polled;
        for (int id = 1; id <= Controllers; ++id)
            polled.push_back(sim.polls(id));
        // The 45 seconds leave room for a controller that was dropped just before and is off line
        // for 30.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int id = 1; id <= Controllers; ++id)
                    if (sim.polls(id) < polled[size_t(id - 1)] + 3)
                        return false;
                return true;
            }(),
            45000);

        // Both lists are brought to the same text, controller, card and time. Numbers lose their
        // leading zeros on both sides, and sorting removes the order in which the controllers
        // happened to be served.
        QStringList stored;
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT ControllerID, CardNo, IOTime FROM \"InOut\"")));
        while (q.next())
            stored << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toString().trimmed());
        QStringList acked;
        for (int id = 1; id <= Controllers; ++id)
            for (const std::string& r : sim.acknowledged(id)) {
                const QString rec = QString::fromStdString(r);
                // A record "20260309080000010001" from controller 1 becomes "1 100 08:00:00": card
                // from position 14, time from positions 8, 10 and 12.
                acked << QStringLiteral("%1 %2 %3:%4:%5").arg(id).arg(rec.mid(14, 4).toInt()).arg(rec.mid(8, 2), rec.mid(10, 2), rec.mid(12, 2));
            }
        QCOMPARE(acked.size(), total);
        stored.sort();
        acked.sort();
        QCOMPARE(stored, acked);
        QFile f(m_program.dir->filePath(QStringLiteral("IOData/202603/09.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList exported = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The size is checked twice on purpose. One event exported twice and another lost would
        // still give 800 lines, but only 799 once duplicates are removed; no two events share a
        // line, as their times differ.
        QCOMPARE(exported.size(), total);
        exported.removeDuplicates();
        QCOMPARE(exported.size(), total);
    }

private:
    // Kept out of the private slots, because Qt Test would run it there as a test of its own.
    static bool frmCardIDShown();
};

// The window pointer is tested first, as it may be null when no read-back has opened the window.
// The expected text is the last eight characters of the reply queued in
// unregisteredCardIsReadBack().
bool TestEventRoad::frmCardIDShown() { return frmCardID && frmCardID->ui->edtUID->text() == QStringLiteral("A1B2C3D4"); }

// The moc include below is needed because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestEventRoad)
#include "tst_eventroad.moc"
