#include "ui_Main.h" // first: its setupUi parameter would shadow the global form pointer
#include "ui_AlarmType.h"
#include "ui_EmergencyGroup.h"
#include "ui_RemoteConfirm.h"

#include "../console/FakeEngine.h"
#include "comm/ControllerSim.h"
#include "support/ConsoleStart.h"
#include "support/DriverRows.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/RecordingPlayer.h"
#include "support/SimulatedEngine.h"

#include "common/Language.h"
#include "console/AlarmType.h"
#include "console/EmergencyGroup.h"
#include "console/EmergencyGroups.h"
#include "console/Main.h"
#include "console/RemoteConfirm.h"
#include "platform/SoundPlayer.h"

#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

namespace {

// An engine that refuses the commands of some controllers.
class RefusingEngine : public FakeEngine {
public:
    using FakeEngine::FakeEngine;
    QSet<QString> refuse; // three-digit IDs
    // The first three characters of a command are the controller ID. Returning 0 reports the
    // command as not taken, and since the base class is not called, it does not show up among the
    // recorded calls either.
    int QueueCommand(const QString& text) override {
        if (refuse.contains(text.left(3)))
            return 0;
        return FakeEngine::QueueCommand(text);
    }
};

// The flag has one character per group: group g is at index g - 1, and X there means not a member.
// The last two parameters describe the connection and are needed only where a simulated controller
// is to be reached.
bool addController(int mapNo, int controllerNo, int id, const QString& name, bool enabled, const QString& flag,
                   int conmode = 0, const QString& convalue = QString()) {
    return ProgramFixture::exec(
        QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                       "Activate, ControllerID, EmergencyGroupFlag, Site, ShowLeft, ShowTop, Conmode, Convalue) "
                       "VALUES (?, ?, ?, ?, 1, ?, ?, 'Hall', 20, 20, ?, ?)"),
        {mapNo, controllerNo, name, enabled ? 1 : 0, id, flag, conmode, convalue});
}

QString flagOf(int mapNo, int controllerNo) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT EmergencyGroupFlag FROM ControllerUnit WHERE MapNo = ? AND ControllerNo = ?"));
    q.addBindValue(mapNo);
    q.addBindValue(controllerNo);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QStringLiteral("<none>");
}

// The remote-control rows: "type controllerID group", by type and controller.
QStringList remoteRecords() {
    QStringList out;
    QSqlQuery q = frmSysLib->adoDB();
    // Sorted, so the result does not depend on the order the answers came in. A row "5 3 3" reads
    // type 5, controller 3, group 3; controller 0 marks the record of the group action itself.
    q.exec(QStringLiteral("SELECT RemoteTypeNo, ControllerID, EmergencyGroupNo FROM RemoteControl ORDER BY RemoteTypeNo, ControllerID"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
    return out;
}

} // namespace

class TestEmergency : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    // Turns null by itself once the form is destroyed.
    QPointer<TfrmORVALE> m_form;
    // Set by the factory in start() while the console is being built. Tests use it to read the
    // calls and to emit the engine's answers.
    QPointer<RefusingEngine> m_engine;
    // Owned by frmSysLib through its parent, so it must not be deleted here.
    RecordingPlayer* m_player = nullptr;

    // Doors: 3 member of every group, 5 member of group 3 only, 7 disabled member, 9 not a member
    // of group 3, 11 with a short flag (groups 3.. unset: members), 13 with an empty flag.
    void start() {
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n");
        // The two wave files are copied beside the test's own data, so a test can overwrite one of
        // them without touching the program's directory.
        for (const char* wave : {"Alarm2.wav", "Alarm3.wav"})
            QFile::copy(qEnvironmentVariable("ORVALE_PROGRAM_DIR") + u'/' + QLatin1String(wave),
                        m_program.dir->filePath(QLatin1String(wave)));
        QVERIFY(addController(1, 1, 3, QStringLiteral("Front"), true, QStringLiteral("0123456789")));
        QVERIFY(addController(1, 2, 5, QStringLiteral("Store"), true, QStringLiteral("XX2XXXXXXX")));
        QVERIFY(addController(1, 3, 7, QStringLiteral("Cellar"), false, QStringLiteral("0123456789")));
        QVERIFY(addController(1, 4, 9, QStringLiteral("Yard"), true, QStringLiteral("01X3456789")));
        QVERIFY(addController(1, 5, 11, QStringLiteral("Short"), true, QStringLiteral("XX")));
        QVERIFY(addController(1, 6, 13, QStringLiteral("Empty"), true, QString()));
        // Group 3 gets different sounds and alarm types for opening and closing, so that a mix-up
        // of the two directions shows in the commands and in the player.
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("UPDATE EmergencyGroup SET EmergencyGroupName = 'Fire', OpenSound = 'Alarm3.wav', "
                           "CloseSound = 'Alarm2.wav', OpenAlarmTypeNo = 5, CloseAlarmTypeNo = 2 "
                           "WHERE EmergencyGroupNo = 3")));
        // The rows are written through the fixture's connection, which is given up before the
        // console starts on the same database.
        m_program.disconnect();
        // Has to be in place before StartConsole(), because the engine is requested from the
        // factory during the start.
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new RefusingEngine(parent);
            return m_engine.data();
        });
        m_form = StartConsole();
        frmORVALE = m_form;
        QVERIFY(m_form->StageTwoDone());
        // Sound is switched on and the player replaced only after the start has finished, so what
        // it records comes from the test's own actions.
        SystemSound = 1;
        m_player = new RecordingPlayer;
        m_player->setParent(frmSysLib);
        frmSysLib->setPlayer(m_player);
        CurrentUserNo = 1;
    }

    QStringList queued() const {
        QStringList out;
        for (const QString& c : std::as_const(m_engine->calls))
            if (c.startsWith(QLatin1String("queue ")))
                out << c.mid(6);
        return out;
    }

    // Runs the group action with the confirmation answered by ok (or cancelled).
    void runGroup(int groupNo, bool ok, QString* confirmName = nullptr, QString* groupLabel = nullptr) {
        // Installed before the action because the confirmation is modal and would block it. Name
        // and label are read before the click, while the dialog is still open. Any other dialog is
        // rejected, so an unexpected one does not hold up the test.
        ModalDriver driver([&](QWidget* w) {
            if (auto* c = qobject_cast<TRemoteConfirm*>(w)) {
                if (confirmName)
                    *confirmName = c->objectName();
                if (groupLabel)
                    *groupLabel = c->ui->lblDoor->text();
                (ok ? c->ui->btnOk : c->ui->btnCancel)->click();
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                d->reject();
            }
        });
        m_form->EmergencyGroupAction(groupNo);
    }

private slots:
    void cleanup() {
        // The console goes first, as it still works on the database that the fixture closes next.
        CloseConsole(m_form);
        m_program.close();
    }

    void flagRule_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("left");
        // Joining writes the digit g - 1 at the group's place: 0 for group 1, 9 for group 10.
        // Leaving writes X, so a controller that was not a member stays as it was.
        QTest::newRow("new controller, group 1") << "XXXXXXXXXX" << 1 << false << "0XXXXXXXXX" << "XXXXXXXXXX";
        QTest::newRow("new controller, group 10") << "XXXXXXXXXX" << 10 << false << "XXXXXXXXX9" << "XXXXXXXXXX";
        QTest::newRow("any character but X is membership") << "XXAXXXXXXX" << 3 << true << "XX2XXXXXXX" << "XXXXXXXXXX";
        QTest::newRow("lower-case x is membership") << "xXXXXXXXXX" << 1 << true << "0XXXXXXXXX" << "XXXXXXXXXX";
        QTest::newRow("empty flag: member, completed with digits") << "" << 4 << true << "0123456789" << "012X456789";
        // Places past the end count as membership. Before group 3 leaves, "XX" is therefore
        // completed to "XX23456789", and only then does index 2 become X, giving "XXX3456789".
        // Padding with X instead would silently take the door out of groups 4 to 10.
        QTest::newRow("short flag beyond its end") << "XX" << 3 << true << "XX23456789" << "XXX3456789";
        QTest::newRow("short flag within") << "XX" << 2 << false << "X123456789" << "XX23456789";
        QTest::newRow("padding blanks trimmed") << "XXX  " << 4 << true << "XXX3456789" << "XXXX456789";
        // Only the first ten characters count; the trailing 12 is dropped and does not make the
        // controller a member of anything.
        QTest::newRow("longer value cut to ten") << "XXXXXXXXXX12" << 10 << false << "XXXXXXXXX9" << "XXXXXXXXXX";
    }
    void flagRule() {
        QFETCH(QString, stored);
        QFETCH(int, group);
        QFETCH(bool, member);
        QFETCH(QString, joined);
        QFETCH(QString, left);
        QCOMPARE(EmergencyFlag::IsMember(stored, group), member);
        QCOMPARE(EmergencyFlag::Set(stored, group, true), joined);
        QCOMPARE(EmergencyFlag::Set(stored, group, false), left);
        for (int g = 1; g <= 10; ++g)
            if (g != group) // the other groups keep their meaning
                QCOMPARE(EmergencyFlag::IsMember(joined, g), EmergencyFlag::IsMember(stored, g));
        // Read back through IsMember as well, so that the written form and the rule that reads it
        // cannot drift apart.
        QVERIFY(EmergencyFlag::IsMember(joined, group));
        QVERIFY(!EmergencyFlag::IsMember(left, group));
    }

    void groupAction_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("close") << false;
    }
    // Every enabled member in ControllerID order gets the emergency command and then the alarm
    // type; disabled controllers and non-members get nothing; the sound loops, the record is
    // written, both panels blink until local control.
    void groupAction() {
        QFETCH(bool, open);
        start();
        if (!open)
            m_form->pnCloseClick();
        QCOMPARE(m_form->emergencyMode(), open ? 1 : 0);
        m_engine->calls.clear();
        QString confirm, label;
        runGroup(3, true, &confirm, &label);
        QCOMPARE(confirm, open ? QStringLiteral("frmEmergencyOpen") : QStringLiteral("frmEmergencyClose"));
        QCOMPARE(label, QStringLiteral("Fire"));
        const QString jb = open ? QStringLiteral("JB1") : QStringLiteral("JB0");
        const QString jf = open ? QStringLiteral("JF5") : QStringLiteral("JF2");
        QStringList expected;
        for (const char* id : {"003", "005", "011", "013"})
            expected << QLatin1String(id) + jb << QLatin1String(id) + jf;
        QCOMPARE(queued(), expected);
        const int type = open ? 5 : 6;
        // The group's record is written at the confirmation, and stays the action's only one when
        // the controllers have answered.
        QCOMPARE(remoteRecords(), QStringList{QStringLiteral("%1 0 3").arg(type)});
        for (const QString& c : std::as_const(expected))
            emit m_engine->commandDone(c, true);
        QCOMPARE(remoteRecords(), QStringList{QStringLiteral("%1 0 3").arg(type)});
        QVERIFY(m_player->opened.contains(open ? QStringLiteral("Alarm3.wav") : QStringLiteral("Alarm2.wav")));
        QVERIFY(frmSysLib->LoopSoundActive == 1);
        QVERIFY(m_form->remoteTimer()->isActive());
        QCOMPARE(m_form->groupBlink(), uint8_t(1));
        QVERIFY(m_form->EmergencyDoorsNotReached().isEmpty());
        // The blink: both panels turn yellow and red again with the timer.
        QTRY_COMPARE(m_form->blinkPhase(), uint8_t(0));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->emergencyPanel()), QColor(Qt::yellow));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->ui->pnGroup), QColor(Qt::yellow));
        QTRY_COMPARE(m_form->blinkPhase(), uint8_t(1));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->emergencyPanel()), QColor(Qt::red));
        // Local control ends all of it.
        m_form->btnLocalCtrlClick();
        QVERIFY(!m_form->remoteTimer()->isActive());
        QCOMPARE(m_form->blinkPhase(), uint8_t(1));
        QCOMPARE(m_form->groupBlink(), uint8_t(0));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->emergencyPanel()), QColor(Qt::red));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->ui->pnGroup), QColor(Qt::red));
        QCOMPARE(frmSysLib->LoopSoundActive, uint8_t(0));
    }

    // A sound file that is not a wave file: no sound, one message, every command still sent.
    // Each panel shows its caption whole, in its colour; the two direction panels share the
    // group panel and the pressed one tells the direction.
    void panelsShowCaptionsAndColours() {
        start();
        const auto caption = [](QWidget* panel) -> QLabel* {
            // Only direct children are searched: the group panel contains the two direction
            // panels, and their labels would otherwise be found as its caption. isVisibleTo() asks
            // whether the label would show together with its panel, so it also works while the
            // window is hidden.
            for (QLabel* l : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (l->isVisibleTo(panel))
                    return l;
            return nullptr;
        };
        struct Expected {
            QWidget* panel;
            const char* text;
            QColor colour;
        };
        const Expected panels[] = {{m_form->ui->pnOpen, "Open", QColor(0xFF, 0xFF, 0xC0)},
                                   {m_form->ui->pnClose, "Close", QColor(0xC0, 0xFF, 0xFF)},
                                   {m_form->ui->pnGroup, "Group", QColor(Qt::red)}};
        for (const Expected& e : panels) {
            QLabel* label = caption(e.panel);
            QVERIFY2(label, e.text);
            QCOMPARE(label->text(), QLatin1String(e.text));
            // The text's width in the label's own font must fit the label, or the caption would be
            // cut off.
            QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(), e.text);
            QCOMPARE(TfrmORVALE::PanelColour(e.panel), e.colour);
        }
        QCOMPARE(m_form->emergencyPanel()->toolTip(), QStringLiteral("Emergency"));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->emergencyPanel()), QColor(Qt::red));
        const QRect open = m_form->ui->pnOpen->geometry(), close = m_form->ui->pnClose->geometry();
        QVERIFY(!open.intersects(close));
        // Geometry is relative to the parent, here the group panel, so it is compared with that
        // panel's rect() and not with its geometry().
        QVERIFY(m_form->ui->pnGroup->rect().contains(open.united(close)));
        QVERIFY(!caption(m_form->ui->pnGroup)->geometry().intersects(open.united(close)));
        // The sunken panel is the chosen direction, and opening is the one chosen at the start.
        QCOMPARE(m_form->ui->pnOpen->frameShadow(), QFrame::Sunken);
        QCOMPARE(m_form->ui->pnClose->frameShadow(), QFrame::Raised);
    }

    void badSoundStillSends() {
        start();
        QFile bad(m_program.dir->filePath(QStringLiteral("Alarm3.wav")));
        // Truncating replaces the copied wave file, so the name in the group row still leads to an
        // existing file, but one that cannot be played.
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("not a wave file at all");
        bad.close();
        m_engine->calls.clear();
        m_player->opened.clear();
        runGroup(3, true);
        // Four reachable members with two commands each. The sound problem must not cost a door
        // its command.
        QCOMPARE(queued().size(), 8);
        QVERIFY(!m_player->opened.contains(QStringLiteral("Alarm3.wav")));
        QCOMPARE(frmSysLib->LoopSoundActive, uint8_t(0));
        QVERIFY(m_form->StatusPanelText(2).contains(
            GetMessageText(QStringLiteral("SoundFileError"), CommonLanguageFile)));
        QVERIFY(m_form->remoteTimer()->isActive());
    }

    void cancelledActionDoesNothing() {
        start();
        m_engine->calls.clear();
        runGroup(3, false);
        QVERIFY(queued().isEmpty());
        // Not even the group's own record may be written once the operator has cancelled.
        QVERIFY(remoteRecords().isEmpty());
        QVERIFY(!m_form->remoteTimer()->isActive());
        QCOMPARE(frmSysLib->LoopSoundActive, uint8_t(0));
    }

    // A door whose commands the engine does not take is named to the operator; the others go on.
    void doorNotQueuedIsNamed() {
        start();
        m_engine->refuse.insert(QStringLiteral("005"));
        m_engine->calls.clear();
        runGroup(3, true);
        QCOMPARE(queued().size(), 6);
        QCOMPARE(m_form->EmergencyDoorsNotReached(), QStringList{QStringLiteral("005 Store")});
        // A command dropped later is named too, once.
        emit m_engine->commandDropped(QStringLiteral("011JB1"));
        emit m_engine->commandDone(QStringLiteral("003JB1"), true);
        emit m_engine->commandDone(QStringLiteral("011JF5"), false);
        QCOMPARE(m_form->EmergencyDoorsNotReached(),
                 (QStringList{QStringLiteral("005 Store"), QStringLiteral("011 Short")}));
        // Door 13 answers only its first command, door 3 both: door 13 is named; the group's
        // record is still the only one.
        emit m_engine->commandDone(QStringLiteral("003JF5"), true);
        emit m_engine->commandDone(QStringLiteral("013JB1"), true);
        emit m_engine->commandDone(QStringLiteral("013JF5"), false);
        QCOMPARE(remoteRecords(), QStringList{QStringLiteral("5 0 3")});
        QCOMPARE(m_form->EmergencyDoorsNotReached(),
                 (QStringList{QStringLiteral("005 Store"), QStringLiteral("011 Short"), QStringLiteral("013 Empty")}));
    }

    // The doors of group actions are followed until their controllers answered every command; a
    // door that missed one is named once; two actions on the same door are told apart by the order
    // the engine reports them in. Following them writes no record.
    void doorOutcomesNameMissedDoors() {
        const QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        EmergencyGroups::Door front{1, 1, 3, QStringLiteral("Front"), true, QStringLiteral("0123456789")};
        EmergencyGroups::Door store{1, 2, 5, QStringLiteral("Store"), true, QStringLiteral("0123456789")};
        EmergencyDoorWatch watch;
        const QStringList frontOpen = EmergencyAction::Commands(3, true, 5);
        const QStringList storeOpen = EmergencyAction::Commands(5, true, 5);
        watch.Expect(front, frontOpen);
        watch.Expect(store, storeOpen);
        watch.Expect(front, frontOpen); // a second group with the same door
        QCOMPARE(watch.Waiting(), 3);
        QVERIFY(!watch.Outcome(QStringLiteral("007JB1"), true).matched); // not an emergency line of ours
        EmergencyDoorWatch::Result r = watch.Outcome(frontOpen[0], true);
        QVERIFY(r.matched && !r.delivered && r.missed.isEmpty());
        r = watch.Outcome(storeOpen[0], false); // lost reply
        QCOMPARE(r.missed, QStringLiteral("005 Store"));
        r = watch.Outcome(storeOpen[1], true);
        QVERIFY(r.matched && !r.delivered && r.missed.isEmpty()); // told once
        r = watch.Outcome(frontOpen[1], true);
        QVERIFY(r.delivered);
        r = watch.Outcome(frontOpen[0], false); // the second action's command was dropped
        QCOMPARE(r.missed, QStringLiteral("003 Front"));
        r = watch.Outcome(frontOpen[1], true);
        QVERIFY(!r.delivered);
        QCOMPARE(watch.Waiting(), 0);
        QVERIFY(remoteRecords().isEmpty());
    }

    void holdBlinksWithoutGroupPanel() {
        start();
        // Starts the timer directly, without a group action, so the emergency panel blinks while
        // the group panel keeps its red.
        m_form->remoteTimer()->start();
        QTRY_COMPARE(m_form->blinkPhase(), uint8_t(0));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->emergencyPanel()), QColor(Qt::yellow));
        QCOMPARE(TfrmORVALE::PanelColour(m_form->ui->pnGroup), QColor(Qt::red));
        m_form->btnLocalCtrlClick();
        QVERIFY(!m_form->remoteTimer()->isActive());
    }

    void twentyClicksShowTheEngineWindow() {
        start();
        QTRY_VERIFY(m_form->ui->pnControl->isEnabled()); // after the clock's first tick
        // The counter is global and would otherwise carry over clicks from earlier on.
        EmergencyClickCount = 0;
        for (int i = 0; i < 19; ++i)
            m_form->pnEmergencyClick();
        QCOMPARE(EmergencyClickCount, 19);
        // The twentieth click sets the counter back to 0, so the next round needs twenty clicks
        // again.
        m_form->pnEmergencyClick();
        QCOMPARE(EmergencyClickCount, 0);
        QVERIFY(m_form->emergencyPanel()->isEnabled());
    }

    // The membership editor: a tick is stored at once with the whole ten characters; select all
    // and clear all reach every listed door.
    void membershipRoundTrip() {
        start();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        TfrmEmergencyGroup form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* ui = form.ui;
        // All six doors are listed, the disabled one too. The text is map number, controller
        // number and name.
        QCOMPARE(ui->lstSelect->count(), 6);
        QCOMPARE(ui->lstSelect->item(0)->text(), QStringLiteral("1-1:Front"));
        form.pnGClick(3);
        QCOMPARE(form.ShownGroup, 3);
        QCOMPARE(ui->edName->text(), QStringLiteral("Fire"));
        QStringList ticks;
        for (int i = 0; i < ui->lstSelect->count(); ++i)
            ticks << (ui->lstSelect->item(i)->checkState() == Qt::Checked ? "1" : "0");
        // One digit per row: only Yard, in fourth place, has X for group 3. Cellar is ticked
        // although it is disabled, because membership does not depend on that.
        QCOMPARE(ticks.join(QString()), QStringLiteral("111011"));
        // Outside edit mode the door list is disabled but drawn dark enough to read.
        QVERIFY(!ui->lstSelect->isEnabled());
        {
            const QPalette p = ui->lstSelect->palette();
            const QColor text = p.color(QPalette::Disabled, QPalette::Text);
            const QColor base = p.color(QPalette::Disabled, QPalette::Base);
            // Lightness runs from 0 to 255; the test wants text and background at least 120 apart.
            QVERIFY2(std::abs(text.lightness() - base.lightness()) >= 120,
                     qPrintable(text.name() + u'/' + base.name()));
        }
        QVERIFY(ui->btnEdit->isEnabled());
        form.btnEditClick();
        QVERIFY(ui->lstSelect->isEnabled());
        // Changing the tick stores the flag straight away, so the database can be read without
        // leaving the group or the edit mode.
        ui->lstSelect->item(3)->setCheckState(Qt::Checked); // Yard joins group 3
        QCOMPARE(flagOf(1, 4), QStringLiteral("0123456789"));
        ui->lstSelect->item(4)->setCheckState(Qt::Unchecked); // Short leaves group 3
        QCOMPARE(flagOf(1, 5), QStringLiteral("XXX3456789"));
        // Group 10 is the last character: Front goes from 0123456789 to 012345678X. The flags that
        // were short or empty must come out at ten characters too.
        form.pnGClick(10);
        form.btnCancelClick(); // nobody in group 10
        for (const int no : {1, 2, 3, 4, 5, 6})
            QCOMPARE(flagOf(1, no).size(), 10);
        QCOMPARE(flagOf(1, 1), QStringLiteral("012345678X"));
        QCOMPARE(flagOf(1, 6), QStringLiteral("012345678X"));
        // Ticks one door first, so that selecting all starts from a mixed list and has to reach
        // the doors that are not ticked yet.
        ui->lstSelect->item(0)->setCheckState(Qt::Checked);
        form.btnSelectClick(); // everybody, not only the one ticked before
        for (const int no : {1, 2, 3, 4, 5, 6})
            QVERIFY(flagOf(1, no).endsWith(u'9'));
        // A name is stored when another group is chosen; one too long for its column is refused.
        form.pnGClick(3);
        ui->edName->setText(QStringLiteral("Fire exits"));
        // Leaving group 3 is what stores its name; no save button is pressed.
        form.pnGClick(4);
        EmergencyGroups::Group g;
        QVERIFY(EmergencyGroups::LoadGroup(3, &g, nullptr));
        QCOMPARE(g.name, QStringLiteral("Fire exits"));
        // A second click on the edit button ends the edit mode that began above.
        form.btnEditClick();
        QVERIFY(!ui->lstSelect->isEnabled());
        form.btnSelectClick(); // outside edit mode: nothing
        // Group 4 is shown now, which is index 3. Store was never in it, so a digit here would
        // mean that the button worked outside edit mode.
        QCOMPARE(flagOf(1, 2).at(3), QChar(u'X'));
        form.close();
    }

    void alarmTypeRename() {
        start();
        QStringList boxes;
        // Collects the text of each message box and closes it, so the tests below can count the
        // messages step by step.
        ModalDriver driver([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->text();
                box->accept();
            }
        });
        TfrmAlarmType form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* grid = form.ui->dgDB;
        const int rows = grid->rowCount();
        QVERIFY(rows >= 2);
        form.btnEditClick();
        // Column 1 is the name and column 2 the sound. Setting the text counts as an edit and
        // stores it at once.
        grid->item(1, 1)->setText(QStringLiteral("Forced door"));
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT AlarmTypeName FROM AlarmType WHERE AlarmTypeNo = 1")) && q.next());
        QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("Forced door"));
        // The name column takes 20 characters. With 21 a message appears and the cell goes back to
        // the stored name; 20 is accepted without a further message.
        grid->item(1, 1)->setText(QString(21, u'n')); // one past the column
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("Forced door"));
        grid->item(1, 1)->setText(QString(20, u'n')); // the column's width is taken
        QCOMPARE(grid->item(1, 1)->text(), QString(20, u'n'));
        QCOMPARE(grid->rowCount(), rows); // no row is ever added
        // A sound that is not there is not stored: one message.
        grid->item(1, 2)->setText(QStringLiteral("Missing.wav"));
        QTRY_COMPARE(boxes.size(), 2);
        QVERIFY(grid->item(1, 2)->text() != QStringLiteral("Missing.wav"));
        // One stored before (an older database): Play tells it, nothing played.
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("UPDATE AlarmType SET AlarmTypeSound = 'Missing.wav' WHERE AlarmTypeNo = 1")));
        QVERIFY(form.LoadRows());
        // Play works on the current row, so it has to be chosen first.
        grid->setCurrentCell(1, 2);
        m_player->opened.clear();
        form.btnPlayClick();
        QTRY_COMPARE(boxes.size(), 3);
        QVERIFY(!m_player->opened.contains(QStringLiteral("Missing.wav")));
        form.close();
        // The editor offers the new name.
        TfrmEmergencyGroup editor;
        // The second editor is built after the rename, so its list is read from the changed table.
        QVERIFY(editor.ui->cmbOpenController->findText(QString(20, u'n')) >= 0);
    }

    // Over loopback TCP: every enabled member's controller takes both commands; a member that
    // does not answer is named to the operator.
    void simulatedControllers_data() { AddDriverRows(); }
    void simulatedControllers() {
        QFETCH(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QByteArray ini = "AutoDelete=0\n";
        if (mysql) // the console itself runs on the test's MariaDB database
            ini += QStringLiteral("[Database]\nDBType=2\nDBString=SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;"
                                  "PASSWORD=%4\n")
                       .arg(MySqlTestServer::socket(), m_program.mysqlSchema, MySqlTestServer::user(),
                            MySqlTestServer::password())
                       .toUtf8();
        m_program.writeIni(ini);
        ControllerSim sim;
        const QList<int> ids{21, 22, 23};
        for (int i = 0; i < ids.size(); ++i) {
            const int port = sim.addTcpController(ids[i]);
            QVERIFY(addController(1, i + 1, ids[i], QStringLiteral("Door%1").arg(ids[i]), true,
                                  QStringLiteral("0123456789"), 1, QStringLiteral("127.0.0.1:%1").arg(port)));
        }
        sim.setFaultFor(23, "JB", ControllerSim::Fault::Silent);
        sim.setFaultFor(23, "JF", ControllerSim::Fault::Silent);
        m_program.disconnect();
        UseRealEngineOnLoopback(m_program.dir->path());
        m_form = StartConsole();
        frmORVALE = m_form;
        QVERIFY(m_form->StageTwoDone());
        QCOMPARE(frmSysLib->adoConn.driverName(), mysql ? QStringLiteral("QMYSQL") : QStringLiteral("QSQLITE"));
        SystemSound = 0;
        CurrentUserNo = 1;
        runGroup(1, true);
        auto took = [&](int id) {
            const std::vector<std::string> got = sim.received(id);
            const QString prefix = QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0'));
            int n = 0;
            for (const std::string& s : got)
                n += (QString::fromStdString(s) == prefix + "JB1" || QString::fromStdString(s) == prefix + "JF1") ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(took(21), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(took(22), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->EmergencyDoorsNotReached(), QStringList{QStringLiteral("023 Door23")}, 15000);
        // One record for the action, the group's: ControllerID 0, also once the doors answered.
        QCOMPARE(remoteRecords(), QStringList{QStringLiteral("5 0 1")});
    }
};

QTEST_MAIN(TestEmergency)
#include "tst_emergency.moc"
