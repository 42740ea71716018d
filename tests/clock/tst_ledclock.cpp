/*
 * Runs an LED clock on a made-up time: the lambda given to the constructor returns a value the
 * test chooses, so no test waits for real seconds. Bitmaps are loaded first, then Tick is called
 * by hand, and the test checks the commands it returns or the text and picture it leaves behind.
 */
#include "console/LedClock.h"

#include <QtTest>

class TestLedClock : public QObject {
    Q_OBJECT

private slots:
    void commandsAtFirstTickAndEachNewHour() {
        QDateTime now(QDate(2026, 3, 9), QTime(9, 59, 58));
        LedClock clock([&] { return now; });
        clock.LoadClockBitmaps();
        clock.StartClock();
        const QStringList first = clock.Tick(true, true);
        // The first tick sends although 09:59:58 is no full hour. Both commands are 000AA, the
        // date 20260309 and the time 095958.
        QCOMPARE(first, (QStringList{QStringLiteral("000AA20260309095958"), QStringLiteral("000AA20260309095958")}));
        now = now.addSecs(1);
        QVERIFY(clock.Tick(true, true).isEmpty());
        now = now.addSecs(1); // 10:00:00
        QCOMPARE(clock.Tick(true, true).size(), 2);
        QCOMPARE(clock.dateText, QStringLiteral("2026.03.09"));
        now = now.addSecs(3600);
        QVERIFY(clock.Tick(false, true).isEmpty()); // no engine: the hour is remembered, nothing sent
        now = now.addSecs(1);
        QVERIFY(clock.Tick(true, true).isEmpty());
        // At 12:00:01 the hour is new and the engine is there, so the second argument alone holds
        // the commands back.
        now = now.addSecs(3600);
        QVERIFY(clock.Tick(true, false).isEmpty()); // AdjustHour off
    }

    void twelveHourDisplay_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("hour12");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("meridiem");
        QTest::newRow("00:30 12h") << QTime(0, 30) << true << "00:30:00" << "AM";
        // The hour is taken modulo 12, so noon shows as 00 and differs from midnight by PM alone.
        QTest::newRow("12:00 12h") << QTime(12, 0) << true << "00:00:00" << "PM";
        QTest::newRow("13:05 12h") << QTime(13, 5, 9) << true << "01:05:09" << "PM";
        QTest::newRow("13:05 24h") << QTime(13, 5, 9) << false << "13:05:09" << "";
    }
    void twelveHourDisplay() {
        QFETCH(QTime, time);
        QFETCH(bool, hour12);
        QFETCH(QString, shown);
        QFETCH(QString, meridiem);
        LedClock clock([&] { return QDateTime(QDate(2026, 3, 9), time); });
        clock.LoadClockBitmaps();
        clock.Hour12H = hour12;
        clock.Tick(false, false);
        QCOMPARE(clock.timeText, shown);
        QCOMPARE(clock.meridiem, meridiem);
    }

    void faceShowsLitSegments() {
        LedClock clock([] { return QDateTime(QDate(2026, 3, 9), QTime(8, 8, 8)); });
        clock.LoadClockBitmaps();
        clock.StartClock();
        QCOMPARE(clock.face().pixelColor(10, 10), QColor(Qt::black));
        clock.Tick(false, false);
        // The middle segment of the first hour digit "0" is dark, of the second "8" lit.
        const QColor unlit = clock.face().pixelColor(4 + 7, 37 + 10);
        // The second digit starts 15 pixels further right, so the same spot in it is x = 4 + 15 +
        // 7 = 26.
        const QColor lit = clock.face().pixelColor(4 + 15 + 7, 37 + 10);
        QVERIFY(lit.red() > 200);
        QVERIFY(unlit.red() < 100);
    }
};

QTEST_MAIN(TestLedClock)
#include "tst_ledclock.moc"
