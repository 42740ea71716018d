#include "console/ControllerTable.h"
#include "console/EventRecorder.h"
#include "console/LiveEvents.h"
#include "support/ProgramFixture.h"

#include <QImage>
#include <QtTest>

namespace {

// An event line of controller 7 on 2026/03/09 10:15:00.
QString eventLine(int code, int cardNo = 0, int controllerID = 7) {
    const auto digits = [](int v, int width) { return QString::number(v).rightJustified(width, u'0'); };
    return digits(controllerID, 3) + QStringLiteral("20260309101500") + digits(cardNo, 4) + digits(code, 2);
}

} // namespace

// The live events without a window: the rules by event code and the order in which the
// engine's hand-overs are taken.
class TestLiveEvents : public QObject {
    Q_OBJECT
    ProgramFixture m_db;
    std::unique_ptr<EventRecorder> m_recorder;
    std::unique_ptr<LiveEvents> m_live;
    QStringList m_lines; // the engine's event list
    bool m_ready = true;

    void makeLive() {
        m_recorder = std::make_unique<EventRecorder>();
        m_live = std::make_unique<LiveEvents>(
            m_recorder.get(), [this] { return m_lines.isEmpty() ? QString() : m_lines.takeFirst(); },
            [this] { return m_ready; });
    }

private slots:
    void init() {
        OPEN_PROGRAM_FIXTURE(m_db, false);
        ControllerTable[0].ControllerID = 7;
        ControllerTable[0].ControllerName = QStringLiteral("Front");
        ControllerCount = 1;
        m_lines.clear();
        m_ready = true;
        UnregisteredCardCount = 0;
        makeLive();
    }
    void cleanup() {
        m_live.reset();
        m_recorder.reset();
        ControllerCount = 0;
        ControllerTable = {};
        m_db.close();
    }

    void codeRules_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("row");
        QTest::addColumn<int>("alarmState"); // -1: the icon is not switched
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<int>("unregistered");
        QTest::newRow("0 card") << 0 << true << -1 << true << false << false << 0;
        QTest::newRow("19 card") << 19 << true << -1 << true << false << false << 0;
        QTest::newRow("20 card, silent") << 20 << true << -1 << false << false << false << 0;
        QTest::newRow("25 unregistered") << 25 << true << -1 << false << false << false << 1;
        QTest::newRow("29 card, silent") << 29 << true << -1 << false << false << false << 0;
        QTest::newRow("30 nothing") << 30 << false << -1 << false << false << false << 0;
        QTest::newRow("31 door open") << 31 << false << 1 << false << false << false << 0;
        QTest::newRow("32 door closed") << 32 << false << 0 << false << false << false << 0;
        QTest::newRow("33 nothing") << 33 << false << -1 << false << false << false << 0;
        QTest::newRow("40 sound stops") << 40 << false << -1 << false << true << false << 0;
        QTest::newRow("41 alarm") << 41 << false << -1 << false << false << true << 0;
        QTest::newRow("49 alarm") << 49 << false << -1 << false << false << true << 0;
        QTest::newRow("50 nothing") << 50 << false << -1 << false << false << false << 0;
    }
    void codeRules() {
        QFETCH(int, code);
        QFETCH(bool, row);
        QFETCH(int, alarmState);
        QFETCH(bool, click);
        QFETCH(bool, stop);
        QFETCH(bool, alarm);
        QFETCH(int, unregistered);
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE AlarmType SET AlarmTypeSound = 'siren.wav'")));
        QSignalSpy rows(m_live.get(), &LiveEvents::eventRowAdded);
        QSignalSpy icons(m_live.get(), &LiveEvents::unitAlarmState);
        QSignalSpy clicks(m_live.get(), &LiveEvents::clickSound);
        QSignalSpy stops(m_live.get(), &LiveEvents::soundStopped);
        QSignalSpy alarms(m_live.get(), &LiveEvents::alarmRaised);
        QSignalSpy doors(m_live.get(), &LiveEvents::doorStatus);

        m_lines << eventLine(code);
        m_live->EngineEventHandover(0, 7, QStringLiteral("000000000000001"), true);

        QCOMPARE(m_live->EventsProcessed(), 1);
        QVERIFY(m_lines.isEmpty());
        QCOMPARE(rows.size(), row ? 1 : 0);
        if (row) {
            const QStringList view = rows.at(0).at(0).toStringList();
            QCOMPARE(view.mid(0, 3),
                     QStringList({QStringLiteral("2026/03/09"), QStringLiteral("10:15:00"), QStringLiteral("Front")}));
            QCOMPARE(rows.at(0).at(1).toStringList(),
                     QStringList({QStringLiteral("0"), QString::number(code), QStringLiteral("7"),
                                  QString::number(unregistered)}));
        }
        QCOMPARE(icons.size(), alarmState < 0 ? 0 : 1);
        if (alarmState >= 0)
            QCOMPARE(icons.at(0), QVariantList({7, alarmState}));
        QCOMPARE(clicks.size(), click ? 1 : 0);
        QCOMPARE(stops.size(), stop ? 1 : 0);
        QCOMPARE(alarms.size(), alarm ? 1 : 0);
        if (alarm)
            QCOMPARE(alarms.at(0), QVariantList({code, QStringLiteral("siren.wav")}));
        QCOMPARE(UnregisteredCardCount, unregistered);
        // Whatever the code, the polled controller's door picture follows its status.
        QCOMPARE(doors.size(), 1);
        QCOMPARE(doors.at(0), QVariantList({7, QStringLiteral("000000000000001")}));
    }

    // A hand-over without a queued event takes no line: the line stays in the engine.
    void handoverWithoutEventTakesNoLine() {
        QSignalSpy rows(m_live.get(), &LiveEvents::eventRowAdded);
        m_lines << eventLine(1);
        m_live->EngineEventHandover(0, 7, QString(), false);
        QCOMPARE(m_live->EventsProcessed(), 1);
        QCOMPARE(m_lines.size(), 1);
        QCOMPARE(rows.size(), 0);
    }

    // A hand-over arriving while one is processed (a plan load on a door event lets it through)
    // waits its turn: it is taken after the first one's door picture, not inside it.
    void handoverDuringAnEventWaitsItsTurn() {
        QStringList order;
        connect(m_live.get(), &LiveEvents::unitAlarmState, this, [&](int controllerID, int) {
            order << QStringLiteral("icon %1").arg(controllerID);
            m_lines << eventLine(1);
            m_live->EngineEventHandover(1, 8, QStringLiteral("second"), true);
            QCOMPARE(m_live->EventsWaiting(), 1);
        });
        connect(m_live.get(), &LiveEvents::eventRowAdded, this,
                [&](const QStringList&, const QStringList& values) { order << QStringLiteral("row ") + values.at(1); });
        connect(m_live.get(), &LiveEvents::doorStatus, this,
                [&](int controllerID, const QString&) { order << QStringLiteral("door %1").arg(controllerID); });

        m_lines << eventLine(31);
        m_live->EngineEventHandover(0, 7, QStringLiteral("first"), true);

        QCOMPARE(order, QStringList({QStringLiteral("icon 7"), QStringLiteral("door 7"), QStringLiteral("row 1"),
                                     QStringLiteral("door 8")}));
        QCOMPARE(m_live->EventsProcessed(), 2);
        QCOMPARE(m_live->EventsWaiting(), 0);
    }

    // Before the console is ready the hand-overs wait, and are then taken in their order.
    void handoversWaitUntilReady() {
        QList<int> doors;
        connect(m_live.get(), &LiveEvents::doorStatus, this,
                [&](int controllerID, const QString&) { doors << controllerID; });
        m_ready = false;
        for (int id = 1; id <= 3; ++id)
            m_live->EngineEventHandover(id - 1, id, QString(), false);
        QCOMPARE(m_live->EventsWaiting(), 3);
        QCOMPARE(m_live->EventsProcessed(), 0);
        m_live->DrainWaitingEvents();
        QCOMPARE(m_live->EventsWaiting(), 3); // still not ready
        m_ready = true;
        m_live->DrainWaitingEvents();
        QCOMPARE(doors, QList<int>({1, 2, 3}));
        QCOMPARE(m_live->EventsWaiting(), 0);
        m_live->EngineEventHandover(0, 4, QString(), false);
        m_ready = false;
        m_live->EngineEventHandover(0, 5, QString(), false);
        m_live->DropWaitingEvents();
        QCOMPARE(m_live->EventsWaiting(), 0);
        QCOMPARE(doors, QList<int>({1, 2, 3, 4}));
    }

    // A holder's photo stays for 15 poll replies; a photo that cannot be read shows the names
    // only and starts no countdown.
    void photoShownAndTimedOut() {
        const QString photo = m_db.dir->filePath(QStringLiteral("ann.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(photo));
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO Card (CardNo, CardID, Staff, Holder, Photo, Site) VALUES (?, ?, ?, ?, ?, '')"),
            {12, QStringLiteral("0000000C"), QStringLiteral("S-12"), QStringLiteral("Ann Lee"), photo}));
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO Card (CardNo, CardID, Staff, Holder, Photo, Site) VALUES (?, ?, ?, ?, ?, '')"),
            {13, QStringLiteral("0000000D"), QStringLiteral("S-13"), QStringLiteral("Bo Ray"),
             m_db.dir->filePath(QStringLiteral("missing.png"))}));
        QSignalSpy shown(m_live.get(), &LiveEvents::photoShown);
        QSignalSpy unreadable(m_live.get(), &LiveEvents::photoUnreadable);
        QSignalSpy timedOut(m_live.get(), &LiveEvents::photoTimedOut);

        m_lines << eventLine(1, 12);
        m_live->EngineEventHandover(0, 7, QString(), true);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("S-12"));
        QCOMPARE(shown.at(0).at(2).value<QImage>().size(), QSize(4, 4));
        QCOMPARE(m_live->PhotoCountdown, 15);
        for (int i = 0; i < 14; ++i)
            m_live->EngineEventHandover(0, 7, QString(), false);
        QCOMPARE(timedOut.size(), 0);
        m_live->EngineEventHandover(0, 7, QString(), false);
        QCOMPARE(timedOut.size(), 1);

        m_lines << eventLine(1, 13);
        m_live->EngineEventHandover(0, 7, QString(), true);
        QCOMPARE(unreadable.size(), 1);
        QCOMPARE(unreadable.at(0), QVariantList({QStringLiteral("S-13"), QStringLiteral("Bo Ray")}));
        QCOMPARE(m_live->PhotoCountdown, 0);
    }

    // A status text shown for the event stays; otherwise the passing text goes.
    void passingStatusEndsUnlessTheEventShowedOne() {
        QSignalSpy ended(m_live.get(), &LiveEvents::passingStatusEnded);
        m_live->EngineEventHandover(0, 7, QString(), false);
        QCOMPARE(ended.size(), 1);
        connect(m_live.get(), &LiveEvents::clickSound, this, [this] { m_live->NoteEventStatus(); });
        m_lines << eventLine(1);
        m_live->EngineEventHandover(0, 7, QString(), true);
        QCOMPARE(ended.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLiveEvents)
#include "tst_liveevents.moc"
