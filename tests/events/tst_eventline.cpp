/*
 * Checks the window-independent helpers for event lines: decoding a line into its fields, writing
 * the time-out log and adding rows to the two event grids. Decoding is driven by a table of good
 * and bad lines, while the other two tests build their own input. The rule they pin down is that a
 * bad length or date rejects a line, but an impossible time made of digits is kept.
 */
#include "console/EventLine.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestEventLine : public QObject {
    Q_OBJECT

private slots:
    // A line is 3 digits of controller, 14 of date and time, 4 of card and 2 of code. For rejected
    // lines the remaining columns are only filler, since decode() stops before it reads them.
    void decode_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("time");
        QTest::newRow("card event") << "00720200929080509001201" << true << 7 << 12 << 1 << "08:05:09";
        QTest::newRow("door event, card 0") << "01520201231235959000031" << true << 15 << 0 << 31 << "23:59:59";
        // The card field is "00x2"; it is read as card 0 and the event survives.
        QTest::newRow("garbled card field") << "0072020092908050900x225" << true << 7 << 0 << 25 << "08:05:09";
        QTest::newRow("22 characters") << "0072020092908050900120" << false << 0 << 0 << 0 << "";
        QTest::newRow("24 characters") << "007202009290805090012011" << false << 0 << 0 << 0 << "";
        QTest::newRow("month 13") << "00720201329080509001201" << false << 0 << 0 << 0 << "";
        QTest::newRow("february 30") << "00720200230080509001201" << false << 0 << 0 << 0 << "";
        QTest::newRow("hour 24: kept as sent") << "00720200929240509001241" << true << 7 << 12 << 41 << "24:05:09";
        QTest::newRow("second 60: kept as sent") << "00720200929080560001241" << true << 7 << 12 << 41 << "08:05:60";
        QTest::newRow("hour 99: kept as sent") << "00720200929990000000030" << true << 7 << 0 << 30 << "99:00:00";
        QTest::newRow("letters in time") << "0072020092908a509001201" << false << 0 << 0 << 0 << "";
    }
    void decode() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(int, id);
        QFETCH(int, card);
        QFETCH(int, code);
        QFETCH(QString, time);
        ControllerEvent e;
        QString why;
        QCOMPARE(ControllerEvent::Decode(line, &e, &why), valid);
        if (!valid) {
            // A rejected line must also give a reason.
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(e.controllerID, id);
        QCOMPARE(e.cardNo, card);
        QCOMPARE(e.code, code);
        QCOMPARE(e.timeText, time);
        QCOMPARE(e.stamp, line.mid(3, 14));
        // The expectation is worked out from the text: 08:05:09 is a time, 24:05:09 is not, though
        // both lines decode.
        QCOMPARE(e.timeValid, QTime::fromString(time, QStringLiteral("HH:mm:ss")).isValid());
    }

    void timeOutLogLine() {
        QCOMPARE(TimeOutLogLine(7, QDateTime(QDate(2020, 9, 29), QTime(8, 5, 9)), QStringLiteral("Timeout")),
                 QStringLiteral("ID:007 2020/09/29 08:05:09 - Timeout"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TimeOutLog.txt"));
        QString error;
        QVERIFY(AppendTextLine(file, QStringLiteral("a"), &error));
        QVERIFY(AppendTextLine(file, QStringLiteral("b"), &error));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a\nb\n"));
        // The folder is missing and must not be created; the call fails and fills in the error.
        QVERIFY(!AppendTextLine(dir.filePath(QStringLiteral("no/folder/x.txt")), QStringLiteral("c"), &error));
        QVERIFY(!error.isEmpty());
    }

    void gridsKeepTheNewestRows() {
        // Both grids start with a header and one blank row, and Tag 0 says that no event has been
        // entered yet.
        QTableWidget view(2, 6), values(2, 4);
        view.setProperty("Tag", 0);
        for (int i = 1; i <= 32; ++i)
            AddEventRow(&view, &values, 30, {QStringLiteral(" d%1 ").arg(i)}, {QString::number(i)});
        QCOMPARE(view.rowCount(), 31); // header + 30
        QCOMPARE(values.rowCount(), 31);
        // The text went in as " d32 ", so the cell shows that blanks are trimmed.
        QCOMPARE(view.item(1, 0)->text(), QStringLiteral("d32"));
        QCOMPARE(values.item(1, 0)->text(), QStringLiteral("32"));
        // Row 1 holds 32, so row 30 holds 32 - 29 = 3; events 1 and 2 are gone.
        QCOMPARE(values.item(30, 0)->text(), QStringLiteral("3"));
        // Still 1 after 32 rows: a flag, not a count.
        QCOMPARE(view.property("Tag").toInt(), 1);
    }
};

QTEST_MAIN(TestEventLine)
#include "tst_eventline.moc"
