/*
 * Checks what each door action queues and which rows it leaves in RemoteControl, then drives the
 * scroll bar, the confirmations and the door dialog with clicks and keys. The panels under test
 * come from panel(), whose command sink appends to m_queued or refuses according to m_accept;
 * records() reads the table back, so a test can compare both sides of one action. init() has to
 * run before each test, because it opens the database and sets the user number that the expected
 * rows start with.
 */
#include "ui_DoorControl.h"
#include "ui_RemoteConfirm.h"

#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/RecordingPlayer.h"

#include "console/DoorControl.h"
#include "console/DoorPanel.h"
#include "console/PlanObjects.h"
#include "console/RemoteConfirm.h"

#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

// Door commands: what is queued for each action, and the remote-control records written.
class TestDoorPanel : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    QStringList m_queued;
    bool m_accept = true;

    DoorPanel panel() {
        // The sink reads m_accept at each call, so a test can change it after the panel is built.
        // A refusal returns before the append, which keeps m_queued to accepted commands.
        return DoorPanel([this](const QString& c) {
            if (!m_accept)
                return false;
            m_queued << c;
            return true;
        });
    }

    // Each inner list is user, controller, emergency group, remote type: {1, 7, 0, 1} is user 1
    // opening door 7 once, with group 0.
    static QList<QList<int>> records() {
        QList<QList<int>> out;
        QSqlQuery q = frmSysLib->adoDB();
        q.exec(QStringLiteral("SELECT UserNo, ControllerID, EmergencyGroupNo, RemoteTypeNo FROM RemoteControl"));
        while (q.next())
            out << QList<int>{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()};
        return out;
    }

private slots:
    // Qt Test calls this before every test function and again for each data row, so no row sees
    // the commands of the one before.
    void init() {
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        CurrentUserNo = 1;
        m_queued.clear();
        m_accept = true;
    }
    void cleanup() { m_program.close(); }

    // Door and seconds are padded to at least three digits and never cut: door 7 with 5 s gives
    // 007JA005, while 1000 s keeps its fourth digit.
    void openOnce_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("command");
        QTest::newRow("5 s") << 5 << "007JA005";
        QTest::newRow("999 s") << 999 << "007JA999";
        QTest::newRow("1000 s, four digits") << 1000 << "007JA1000";
        QTest::newRow("7200 s") << 7200 << "007JA7200";
    }
    void openOnce() {
        QFETCH(int, seconds);
        QFETCH(QString, command);
        DoorPanel p = panel();
        QVERIFY(p.OpenOnce({7, QStringLiteral("Front")}, seconds));
        QCOMPARE(m_queued, QStringList{command});
        QCOMPARE(records(), (QList<QList<int>>{{1, 7, 0, 1}}));
    }

    void holdAndLocal() {
        DoorPanel p = panel();
        QVERIFY(p.HoldOpen({12, QStringLiteral("Store")}));
        QVERIFY(p.HoldClosed({12, QStringLiteral("Store")}));
        // Local control names no door: it queues two commands for 000 but writes a single record,
        // with controller 0 and type 4.
        QVERIFY(p.LocalControl());
        QCOMPARE(m_queued, (QStringList{QStringLiteral("012JC1000"), QStringLiteral("012JC0000"),
                                        QStringLiteral("000JF0"), QStringLiteral("000JE")}));
        QCOMPARE(records(), (QList<QList<int>>{{1, 12, 0, 2}, {1, 12, 0, 3}, {1, 0, 0, 4}}));
    }

    // A record may exist only for a command the sink took. HoldOpen must return false, and its
    // error text must contain the refused command.
    void refusedCommandWritesNoRecord() {
        m_accept = false;
        DoorPanel p = panel();
        QString error;
        QVERIFY(!p.HoldOpen({12, QStringLiteral("Store")}, &error));
        QVERIFY(error.contains(QStringLiteral("012JC1000")));
        QVERIFY(records().isEmpty());
    }

    // Minutes are not carried into hours, so 7200 s reads 120:00.
    void timeText() {
        QCOMPARE(DoorPanel::TimeText(5), QStringLiteral("00:05"));
        QCOMPARE(DoorPanel::TimeText(7200), QStringLiteral("120:00"));
    }

    // The door open time: the up arrow raises it, the down arrow lowers it, within 1..7200.
    void upArrowRaisesTheTime() {
        QScrollBar bar(Qt::Vertical);
        bar.setRange(1, 7200);
        bar.setInvertedAppearance(true);
        bar.setInvertedControls(true);
        bar.setValue(5);
        RaiseWithUpArrow(&bar);
        bar.resize(18, 80);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // initStyleOption() is protected in QScrollBar, so the option is filled by hand. It must
        // match the bar's range, value and inversion, or the style would return arrow rectangles
        // that differ from those the bar itself uses.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = option.sliderValue = bar.value();
        option.upsideDown = true;
        const QRect up = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar);
        const QRect down = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar);
        QVERIFY(up.center().y() < down.center().y()); // the up arrow is the upper one
        QTest::mouseClick(&bar, Qt::LeftButton, {}, up.center());
        QCOMPARE(bar.value(), 6);
        // Two clicks take the value from 6 to 4. The steps below then start at each end of the
        // range, where a click outwards must leave 1 or 7200 unchanged.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, down.center());
        QTest::mouseClick(&bar, Qt::LeftButton, {}, down.center());
        QCOMPARE(bar.value(), 4);
        bar.setValue(1);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, down.center());
        QCOMPARE(bar.value(), 1);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, up.center());
        QCOMPARE(bar.value(), 2);
        bar.setValue(7200);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, up.center());
        QCOMPARE(bar.value(), 7200);
    }

    void confirmationDefaultsToCancel() {
        // Enter in the confirmation presses Cancel: DialogResult stays 0.
        {
            TfrmRemoteOpen confirm;
            // The driver has to exist before exec(), which blocks until the dialog is answered.
            // The enclosing block destroys it before the second dialog gets its own driver.
            ModalDriver driver([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
            confirm.exec();
            QCOMPARE(int(DialogResult), 0);
        }
        TfrmRemoteClose close;
        ModalDriver ok([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); });
        close.exec();
        QCOMPARE(int(DialogResult), 1);
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM UserRun")));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() >= 1); // the confirmation is in the operator log
    }

    // The four confirmations (hold open, hold closed, emergency open, emergency close): no border
    // icons (a title bar without close, minimise or maximise), always on top, centred on the
    // screen. Enter and Esc answer Cancel; a close that a window manager offers anyway is a Cancel
    // too; only Ok answers 1.
    void confirmationWindows_data() {
        using Make = std::function<TRemoteConfirm*()>;
        // Rows carry factories instead of dialogs, because confirmationWindows() builds a new
        // dialog for each of its four answers.
        QTest::addColumn<Make>("make");
        QTest::addColumn<QString>("caption");
        QTest::newRow("hold open") << Make([] { return new TfrmRemoteOpen; }) << "Remote Open";
        QTest::newRow("hold closed") << Make([] { return new TfrmRemoteClose; }) << "Remote Close";
        QTest::newRow("emergency open") << Make([] { return new TfrmEmergencyOpen; }) << "Emergency Open";
        QTest::newRow("emergency close") << Make([] { return new TfrmEmergencyClose; }) << "Emergency Close";
    }
    void confirmationWindows() {
        using Make = std::function<TRemoteConfirm*()>;
        QFETCH(Make, make);
        QFETCH(QString, caption);
        auto* sounds = new RecordingPlayer;
        // Parenting gives frmSysLib ownership of the player, so the test does not delete it.
        sounds->setParent(frmSysLib);
        frmSysLib->setPlayer(sounds);
        SystemSound = 1;
        const Qt::WindowFlags wanted =
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
        using Answer = std::function<void(TRemoteConfirm*)>;
        // Each answer is paired with the DialogResult it must leave: 0 for Enter, Esc and close, 1
        // for Ok.
        const QList<std::pair<Answer, int>> answers{
            {[](TRemoteConfirm* c) { QTest::keyClick(c, Qt::Key_Return); }, 0},
            {[](TRemoteConfirm* c) { QTest::keyClick(c, Qt::Key_Escape); }, 0},
            {[](TRemoteConfirm* c) { c->close(); }, 0},
            {[](TRemoteConfirm* c) { c->ui->btnOk->click(); }, 1},
        };
        for (const auto& [answer, result] : answers) {
            std::unique_ptr<TRemoteConfirm> confirm(make());
            QCOMPARE(confirm->windowTitle(), caption);
            QCOMPARE(confirm->windowFlags(), wanted);
            Qt::WindowFlags shownFlags;
            QPoint offCentre(-1, -1);
            // Runs inside exec(), while the dialog is on screen; the native window flags and the
            // frame position can be read only then.
            ModalDriver driver([&](QWidget* w) {
                auto* c = qobject_cast<TRemoteConfirm*>(w);
                QVERIFY(c);
                shownFlags = c->windowHandle()->flags();
                offCentre = c->frameGeometry().center() - c->screen()->availableGeometry().center();
                // Drops whatever was played while the dialog opened, leaving only the answer's own
                // sound for the comparison below.
                sounds->opened.clear();
                answer(c);
            });
            // 7 is neither answer, so a dialog that leaves DialogResult untouched fails.
            DialogResult = 7;
            confirm->exec();
            QCOMPARE(int(DialogResult), result);
            QCOMPARE(shownFlags, wanted);
            // One pixel is tolerated because QRect::center() rounds to whole pixels.
            QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
                     qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
            QCOMPARE(sounds->opened, QStringList{result ? QStringLiteral("Ok.wav") : QStringLiteral("Close.wav")});
        }
        SystemSound = 0;
    }

    void doorDialogFollowsTheRights() {
        DoorPanel p = panel();
        TControllerUnit unit;
        unit.ControllerID = 9;
        unit.ControllerName = QStringLiteral("Gate");
        unit.Site = QStringLiteral("North");
        bool blinked = false;
        TfrmDoorControl::Context context;
        context.panel = &p;
        context.seconds = 30;
        // Only the single-open right is granted, so both hold buttons must stay disabled.
        context.canOpen = true;
        context.startBlink = [&] { blinked = true; };
        TfrmDoorControl dialog(&unit, context);
        dialog.show();
        QCOMPARE(dialog.ui->lblDoor->text(), QStringLiteral("Gate"));
        QCOMPARE(dialog.ui->lblSite->text(), QStringLiteral("North"));
        QVERIFY(dialog.ui->btnOpen->isEnabled());
        QVERIFY(!dialog.ui->btnRemoteOpen->isEnabled());
        QVERIFY(!dialog.ui->btnRemoteClose->isEnabled());
        dialog.ui->btnOpen->click();
        QCOMPARE(m_queued, QStringList{QStringLiteral("009JA030")});
        // A single open must not start the blinking.
        QVERIFY(!blinked);
        QCOMPARE(records(), (QList<QList<int>>{{1, 9, 0, 1}}));
    }

    // A plan change while the dialog is open frees its icon; the door it names is still the one
    // commanded, not a click that does nothing.
    void doorDialogOutlivesItsIcon() {
        DoorPanel p = panel();
        auto* unit = new TControllerUnit;
        unit->ControllerID = 12;
        unit->ControllerName = QStringLiteral("Dock");
        TfrmDoorControl::Context context;
        context.panel = &p;
        context.canHoldOpen = true;
        TfrmDoorControl dialog(unit, context);
        dialog.show();
        // Deleted before the click on purpose: the dialog must already hold the door number
        // itself, since reading it through the unit pointer now would touch freed memory.
        delete unit;
        dialog.ui->btnRemoteOpen->click();
        QCOMPARE(m_queued, QStringList{QStringLiteral("012JC1000")});
        QCOMPARE(records(), (QList<QList<int>>{{1, 12, 0, 2}}));
    }
};

// Supplies main() with the QApplication that the widgets need. The moc include follows because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDoorPanel)
#include "tst_doorpanel.moc"
