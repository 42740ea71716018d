// The controller monitor: its rows from the polled controllers, the same rows and titles in the
// engine window's own grid (which no report writes and which keeps them after the monitor closes),
// the engine's status reports drawn into its grid (from a real engine polling the simulator), the
// door texts of the language file, nothing drawn once it closes, and the clock lines of Adjust
// with the second carried on.
#include "ui_ControllerMonitor.h"

#include "FormWatch.h"
#include "comm/ControllerSim.h"
#include "support/LoopbackSettings.h"

#include "comm/Commands.h"
#include "comm/RS485.h"
#include "common/Globals.h"
#include "common/SysLib.h"
#include "controllers/ControllerMonitor.h"
#include "platform/IniFile.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QString cell(QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Reads columns 0 to 3, the ID, Name, Time and Status of one row, so a whole row is compared at
// once.
QStringList rowTexts(QTableWidget* grid, int row) {
    QStringList r;
    for (int c = 0; c < 4; ++c)
        r << cell(grid, row, c);
    return r;
}

// The engine window's own grid: the monitor gives it its rows and titles, no report is drawn in it.
QTableWidget* engineGrid(TfrmRS485* rs485) { return rs485->findChild<QTableWidget*>(QStringLiteral("grdUnit1")); }

// The folder comes from the environment. With ORVALE_PROGRAM_DIR unset the path starts at the
// root, and languageWithoutDoorOpen() then fails on opening the file.
QString programLanguage() {
    return qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language/MainENG.TXT");
}

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clockCarry_data();
    void clockCarry();
    void adjustQueuesTwoClockLines();
    void rowsOfThePolledControllers();
    void noPolledController();
    void engineGridTakesTheRows();
    void statusFromTheEngine_data();
    void statusFromTheEngine();
    void shortStatusBlockNeedsConnecting();
    void closeAndReopen();
    void languageWithoutDoorOpen();
    void fontFromTheLanguageFile();

private:
    TfrmControllerMonitor* open(const QList<MonitorController>& polled);

    std::unique_ptr<TfrmRS485> m_rs485;
    std::unique_ptr<RS485Link> m_engine; // the engine the monitor is handed, over m_rs485
    // Set once in initTestCase() and kept for the whole run. Tests empty its list of opened files
    // before the step whose sounds they compare.
    RecordingPlayer* m_sound = nullptr;
    QList<MonitorController> m_polled;
};

// The hook holds this object and reads m_polled when it is called, not when it is set, so one
// assignment serves the lists of the later tests.
void TestMonitor::initTestCase() {
    frmSysLib = new TfrmSysLib(nullptr);
    m_sound = FormWatch::recordPrompts();
    TfrmControllerMonitor::PolledControllers = [this] { return m_polled; };
}

void TestMonitor::init() {
    MainLanguageFile = programLanguage();
    IniFile::clearCache();
    SystemSound = 1;
    m_sound->opened.clear();
    m_rs485 = std::make_unique<TfrmRS485>(LoopbackCommSettings(), nullptr);
    m_rs485->Engine->setProbeLauncher([](const QString&) { return false; });
    m_engine = std::make_unique<RS485Link>(m_rs485.get());
    frmRS485 = m_rs485.get(); // the program's engine window
}

void TestMonitor::cleanup() {
    delete frmControllerMonitor;
    QCOMPARE(frmControllerMonitor, nullptr);
    if (m_rs485)
        m_rs485->CloseComm();
    m_engine.reset();
    frmRS485 = nullptr;
    m_rs485.reset();
    TfrmControllerMonitor::Now = [] { return QDateTime::currentDateTime(); };
}

TfrmControllerMonitor* TestMonitor::open(const QList<MonitorController>& polled) {
    m_polled = polled;
    bool created = false;
    TfrmControllerMonitor* m = ShowControllerMonitor(m_engine.get(), &created);
    if (!created)
        qWarning() << "the monitor was not new";
    else // as the console connects it to its engine
        connect(m_rs485->Engine, &CommEngine::statusReceived, m, &TfrmControllerMonitor::ShowStatus);
    return m;
}

// Each row gives a PC time and the line expected for one second later: address 000, the command
// AA, then year, month, day, hour, minute and second as fourteen digits. So 2026-12-31 23:59:59
// becomes 20270101000000, with the carry running through all six fields.
void TestMonitor::clockCarry_data() {
    QTest::addColumn<QDateTime>("pc");
    QTest::addColumn<QString>("sent");
    // UTC has no daylight saving change, so the added second gives the same digits in whatever
    // time zone the test runs.
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    };
    QTest::newRow("no carry") << at(2026, 3, 9, 10, 15, 30) << "000AA20260309101531";
    QTest::newRow("second 58") << at(2026, 3, 9, 10, 15, 58) << "000AA20260309101559";
    QTest::newRow("hh:mm:59") << at(2026, 3, 9, 10, 15, 59) << "000AA20260309101600";
    QTest::newRow("hh:59:59") << at(2026, 3, 9, 10, 59, 59) << "000AA20260309110000";
    QTest::newRow("23:59:59") << at(2026, 3, 9, 23, 59, 59) << "000AA20260310000000";
    QTest::newRow("end of April") << at(2026, 4, 30, 23, 59, 59) << "000AA20260501000000";
    QTest::newRow("31 December") << at(2026, 12, 31, 23, 59, 59) << "000AA20270101000000";
    QTest::newRow("28 February") << at(2026, 2, 28, 23, 59, 59) << "000AA20260301000000";
    // 2028 has a 29 February, so the second leads there, while the same moment of 2026 above leads
    // to 1 March.
    QTest::newRow("28 February, leap year") << at(2028, 2, 28, 23, 59, 59) << "000AA20280229000000";
    QTest::newRow("29 February") << at(2028, 2, 29, 23, 59, 59) << "000AA20280301000000";
}

// Two ways have to give the same text: adding one second to the time before it is formatted, and
// moving a finished line on by 1000 ms, which has to carry within the text of the line.
void TestMonitor::clockCarry() {
    QFETCH(QDateTime, pc);
    QFETCH(QString, sent);
    QCOMPARE(Cmd::setClockAllAfter(pc, 1), sent);
    // The line the engine moves on after a wait in its queue goes the same way.
    QCOMPARE(Cmd::advanceClock(Cmd::setClockAll(pc), 1000), sent);
}

// The clock stands still at the last second of 2026, so both queued lines carry the same time,
// 2027-01-01 00:00:00, one second on. With the running clock the two could differ.
void TestMonitor::adjustQueuesTwoClockLines() {
    TfrmControllerMonitor::Now = [] { return QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)); };
    m_rs485->AddController(1); // a broadcast goes to the controllers there are
    TfrmControllerMonitor* m = open({{1, QStringLiteral("A")}});
    // Drops the sound of the opening, so that the last check sees the sounds of the click alone.
    m_sound->opened.clear();
    m->ui->btnAdjust->click();
    // Not opened: the lines stay in the queue for the worker's next steps.
    QCOMPARE(m_rs485->Engine->commandQueue(),
             QStringList({QStringLiteral("000AA20270101000000"), QStringLiteral("000AA20270101000000")}));
    QVERIFY(m->ui->pnCtrl->isEnabled());
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Ok.wav")});
}

void TestMonitor::rowsOfThePolledControllers() {
    TfrmControllerMonitor* m = open({{3, QStringLiteral("  East  ")}, {12, QStringLiteral("West")}});
    QTableWidget* g = m->ui->grdUnit1;
    QCOMPARE(m->windowTitle(), QStringLiteral("Controller Monitor"));
    QCOMPARE(m->UnitCount, 2);
    QCOMPARE(g->rowCount(), 3);
    QCOMPARE(g->columnCount(), 4);
    QCOMPARE(rowTexts(g, 0), QStringList({"ID", "Name", "Time", "Status"}));
    QCOMPARE(rowTexts(g, 1), QStringList({"3", "East", "", ""}));
    QCOMPARE(rowTexts(g, 2), QStringList({"12", "West", "", ""}));
    QCOMPARE(g->horizontalHeaderItem(2)->text(), QStringLiteral("Time"));
    QCOMPARE(g->columnWidth(2), 233);
    // The monitor draws the engine's reports from now on, in the door texts of the language file.
    QCOMPARE(m->engine(), m_engine.get());
    QCOMPARE(m->DoorOpenText, QStringLiteral("Door Open"));
    QCOMPARE(m->DoorNeedConnectedText, QStringLiteral("Door Needs Connecting"));
    emit m_rs485->Engine->statusReceived(1, QStringLiteral("20261231235958") + QLatin1Char('1'));
    QTRY_COMPARE(rowTexts(g, 2), QStringList({"12", "West", "2026/12/31  23:59:58", "Door Open"}));
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("2026123123595"));
    QTRY_COMPARE(rowTexts(g, 1), QStringList({"3", "East", "", "Door Needs Connecting"}));
    // A report for a controller without a row (the poll list grew since) is dropped.
    emit m_rs485->Engine->statusReceived(2, QStringLiteral("20261231235958") + QLatin1Char('0'));
    QCoreApplication::processEvents();
    QCOMPARE(g->rowCount(), 3);
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Open.wav")});
    // Pressing the button again brings the same window forward.
    bool created = true;
    QCOMPARE(ShowControllerMonitor(m_engine.get(), &created), m);
    QVERIFY(!created);
    // Shown again (minimised and restored, hidden and brought back): the opening does not replay.
    m->hide();
    QCOMPARE(ShowControllerMonitor(m_engine.get(), &created), m);
    QVERIFY(m->isVisible());
    m->showMinimized();
    m->showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Open.wav")});
}

// With nothing polled the grid still keeps one blank row under the headings. The number of
// controllers is therefore UnitCount, here 0, and not the row count less one.
void TestMonitor::noPolledController() {
    TfrmControllerMonitor* m = open({});
    QCOMPARE(m->ui->grdUnit1->rowCount(), 2);
    QCOMPARE(rowTexts(m->ui->grdUnit1, 1), QStringList({"", "", "", ""}));
    QCOMPARE(m->UnitCount, 0);
}

// Both grids are filled alike when the monitor opens: the engine window's grid gets the rows and
// the titles too, is never written by a report, and keeps the rows of the last opening until the
// next one builds them afresh.
void TestMonitor::engineGridTakesTheRows() {
    QTableWidget* own = engineGrid(m_rs485.get());
    QCOMPARE(own->rowCount(), 2);
    QCOMPARE(own->columnWidth(0), 35);
    QCOMPARE(own->columnWidth(3), 115);
    TfrmControllerMonitor* m = open({{3, QStringLiteral("  East  ")}, {12, QStringLiteral("West")}});
    for (QTableWidget* g : {m->ui->grdUnit1, own}) {
        QCOMPARE(g->rowCount(), 3);
        QCOMPARE(rowTexts(g, 0), QStringList({"ID", "Name", "Time", "Status"}));
        QCOMPARE(rowTexts(g, 1), QStringList({"3", "East", "", ""}));
        QCOMPARE(rowTexts(g, 2), QStringList({"12", "West", "", ""}));
    }
    emit m_rs485->Engine->statusReceived(1, QStringLiteral("20261231235958") + QLatin1Char('1'));
    QTRY_COMPARE(cell(m->ui->grdUnit1, 2, 3), QStringLiteral("Door Open"));
    QCOMPARE(rowTexts(own, 2), QStringList({"12", "West", "", ""}));

    m->close();
    QTRY_VERIFY(!frmControllerMonitor);
    QCOMPARE(own->rowCount(), 3);
    QCOMPARE(rowTexts(own, 0), QStringList({"ID", "Name", "Time", "Status"}));
    QCOMPARE(rowTexts(own, 2), QStringList({"12", "West", "", ""}));

    // The next opening builds them afresh: a shorter list leaves no row of the last one, and with
    // no polled controller the title row and one empty row remain.
    m = open({{5, QStringLiteral("E")}});
    QCOMPARE(own->rowCount(), 2);
    QCOMPARE(rowTexts(own, 1), QStringList({"5", "E", "", ""}));
    m->close();
    QTRY_VERIFY(!frmControllerMonitor);
    m = open({});
    QCOMPARE(own->rowCount(), 2);
    QCOMPARE(rowTexts(own, 0), QStringList({"ID", "Name", "Time", "Status"}));
    QCOMPARE(rowTexts(own, 1), QStringList({"", "", "", ""}));
}

void TestMonitor::statusFromTheEngine_data() {
    QTest::addColumn<char>("door");
    QTest::addColumn<QString>("text");
    QTest::newRow("1: open") << '1' << "Door Open";
    QTest::newRow("0: closed") << '0' << "Door Closed";
    QTest::newRow("2: input needs activating") << '2' << "Door Input Needs Activating";
}

void TestMonitor::statusFromTheEngine() {
    QFETCH(char, door);
    QFETCH(QString, text);
    ControllerSim sim;
    const int p4 = sim.addTcpController(4);
    const int p9 = sim.addTcpController(9);
    sim.setDoor(9, door);
    sim.setClock(9, "20261231235958");
    QVERIFY(m_rs485->RegisterController(4, 1, QStringLiteral("127.0.0.1:%1").arg(p4)));
    QVERIFY(m_rs485->RegisterController(9, 1, QStringLiteral("127.0.0.1:%1").arg(p9)));
    TfrmControllerMonitor* m = open({{4, QStringLiteral("Four")}, {9, QStringLiteral("Nine")}});
    m_rs485->OpenComm();
    QTableWidget* g = m->ui->grdUnit1;
    // Row 2 is the second controller of the poll list.
    QTRY_COMPARE_WITH_TIMEOUT(cell(g, 2, 3), text, 10000);
    QCOMPARE(cell(g, 2, 2), QStringLiteral("2026/12/31  23:59:58"));
    QTRY_COMPARE(cell(g, 1, 2), QStringLiteral("2020/09/29  14:05:00"));
    QVERIFY(sim.polls(9) > 0);
    // Never into the engine's own grid, which holds the same rows.
    QCOMPARE(rowTexts(engineGrid(m_rs485.get()), 2), QStringList({"9", "Nine", "", ""}));
}

// The block is fourteen clock digits and then the door character. The signal is emitted by hand
// with the line closed; index 0 of the poll list is row 1 of the grid.
void TestMonitor::shortStatusBlockNeedsConnecting() {
    TfrmControllerMonitor* m = open({{4, QStringLiteral("Four")}});
    QTableWidget* g = m->ui->grdUnit1;
    // A full block comes first, so that the short one after it has to clear a clock and change a
    // door text that are really there.
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("20261231235958") + QLatin1Char('1'));
    QTRY_COMPARE(cell(g, 1, 3), QStringLiteral("Door Open"));
    // Thirteen characters: no clock, and the door needs connecting.
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("2026123123595"));
    QTRY_COMPARE(cell(g, 1, 3), QStringLiteral("Door Needs Connecting"));
    QCOMPARE(cell(g, 1, 2), QString());
    // Fourteen: the clock, and a missing door character is not "open" or "closed".
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("20261231235958"));
    QTRY_COMPARE(cell(g, 1, 2), QStringLiteral("2026/12/31  23:59:58"));
    // The door text is the same as for the character '2'.
    QCOMPARE(cell(g, 1, 3), QStringLiteral("Door Input Needs Activating"));
}

void TestMonitor::closeAndReopen() {
    TfrmControllerMonitor* first = open({{1, QStringLiteral("A")}, {2, QStringLiteral("B")}});
    QPointer<TfrmControllerMonitor> gone = first;
    m_sound->opened.clear();
    // A report that reaches the window while it closes (its pause hands out messages) is dropped.
    QTableWidget* closing = first->ui->grdUnit1;
    QTimer::singleShot(0, m_rs485->Engine, [this] {
        emit m_rs485->Engine->statusReceived(0, QStringLiteral("20261231235958") + QLatin1Char('1'));
    });
    QSignalSpy reports(m_rs485->Engine, &CommEngine::statusReceived);
    first->ui->btnClose->click();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(frmControllerMonitor, nullptr);
    QVERIFY(gone); // freed only once the click is over
    QCOMPARE(cell(closing, 1, 3), QString());
    QTRY_VERIFY(!gone); // freed
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Close.wav")});
    // A report that comes after the window is gone goes nowhere.
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("20261231235958") + QLatin1Char('1'));
    QCoreApplication::processEvents();
    QCOMPARE(rowTexts(engineGrid(m_rs485.get()), 1), QStringList({"1", "A", "", ""}));

    TfrmControllerMonitor* second =
        open({{1, QStringLiteral("A")}, {2, QStringLiteral("B")}, {5, QStringLiteral("E")}});
    QVERIFY(second != nullptr);
    QCOMPARE(second->ui->grdUnit1->rowCount(), 4);
    QCOMPARE(rowTexts(second->ui->grdUnit1, 3), QStringList({"5", "E", "", ""}));
    // The new window draws the reports from its opening on.
    emit m_rs485->Engine->statusReceived(2, QStringLiteral("20261231235958") + QLatin1Char('0'));
    QTRY_COMPARE(cell(second->ui->grdUnit1, 3, 3), QStringLiteral("Door Closed"));
    second->close();
}

void TestMonitor::languageWithoutDoorOpen() {
    QTemporaryDir dir;
    QFile in(programLanguage());
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    const qsizetype at = text.indexOf("\nDoorOpen=");
    QVERIFY(at > 0);
    text.remove(at + 1, text.indexOf('\n', at + 1) - at);
    QFile out(dir.filePath(QStringLiteral("MainENG.TXT")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    MainLanguageFile = out.fileName();
    IniFile::clearCache();
    TfrmControllerMonitor* m = open({{1, QStringLiteral("A")}});
    QCOMPARE(m->DoorOpenText, QStringLiteral("DoorOpen"));
    QCOMPARE(m->DoorCloseText, QStringLiteral("Door Closed"));
    emit m_rs485->Engine->statusReceived(0, QStringLiteral("20261231235958") + QLatin1Char('1'));
    QTRY_COMPARE(cell(m->ui->grdUnit1, 1, 3), QStringLiteral("DoorOpen"));
}

// The file holds a [System] section alone, so the font has to come from it while the window's own
// texts fall back to their keys.
void TestMonitor::fontFromTheLanguageFile() {
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("MainENG.TXT")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[System]\nFontName=DejaVu Sans Mono\nViewFontSize=15\nCharset=1\n");
    out.close();
    MainLanguageFile = out.fileName();
    IniFile::clearCache();
    TfrmControllerMonitor* m = open({{1, QStringLiteral("A")}});
    QCOMPARE(m->ui->grdUnit1->font().pointSize(), 15);
    QCOMPARE(m->ui->grdUnit1->font().family(), QStringLiteral("DejaVu Sans Mono"));
    // Without a section of its own every text reads as its key.
    QCOMPARE(cell(m->ui->grdUnit1, 0, 3), QStringLiteral("Status"));
    QCOMPARE(m->DoorNeedConnectedText, QStringLiteral("DoorNeedConnected"));
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
