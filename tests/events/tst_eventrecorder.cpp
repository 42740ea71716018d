#include "common/EventJournal.h"
#include "common/SqlDialect.h"
#include "console/ControllerTable.h"
#include "console/EventRecorder.h"
#include "support/DriverRows.h"
#include "support/ProgramFixture.h"

#include <QtTest>

namespace {

int inOutRows() {
    return ProgramFixture::count(QStringLiteral("SELECT count(*) FROM ") +
                                 SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut")));
}

QString statusName(int code) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT InOutTypeName FROM InOutType WHERE InOutTypeNo = ?"));
    q.addBindValue(code);
    return q.exec() && q.next() ? q.value(0).toString().trimmed() : QStringLiteral("<none>");
}

QStringList g_eventLog; // what the event road logged
QtMessageHandler g_previousHandler = nullptr;
void collectEventLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArrayView(context.category) == "orvale.console.events")
        g_eventLog << text;
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

// The storing side of the event road without a window: what the journal keeps across a stop,
// which the window tests cannot see.
class TestEventRecorder : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

private slots:
    void cleanup() {
        ControllerCount = 0;
        ControllerTable = {};
        m_db.close();
    }

    // A stored event and a line that is no event both leave nothing for the next start to store
    // again; the event carries its door, status and holder.
    void takenLinesLeaveNothingKept_data() { AddDriverRows(); }
    void takenLinesLeaveNothingKept() {
        QFETCH(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
        ControllerTable[0].ControllerID = 7;
        ControllerTable[0].ControllerName = QStringLiteral("Front");
        ControllerTable[0].Site = QStringLiteral("North");
        ControllerCount = 1;
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO Card (CardNo, CardID, Staff, Holder, Photo, Site) VALUES (?, ?, ?, ?, ?, '')"),
            {12, QStringLiteral("0000000C"), QStringLiteral("S-12"), QStringLiteral("Ann Lee"), QString()}));
        const QString good = QStringLiteral("00720260309101500001201");
        const QString noDate = QStringLiteral("00720261309101500001201"); // month 13

        EventRecorder recorder;
        QString error;
        QVERIFY2(recorder.OpenJournal(m_db.dir->filePath(QStringLiteral("events.jnl")), &error), qPrintable(error));
        // As the worker does before it acknowledges.
        QVERIFY(ActiveEventJournal()->append(good) > 0);
        QVERIFY(ActiveEventJournal()->append(noDate) > 0);

        EventRecorder::Recorded rec;
        QVERIFY(recorder.Record(good, &rec));
        QCOMPARE(rec.door, QStringLiteral("Front"));
        QCOMPARE(rec.status, statusName(1));
        QVERIFY(rec.cardFound);
        QCOMPARE(rec.staff, QStringLiteral("S-12"));
        QCOMPARE(rec.holder, QStringLiteral("Ann Lee"));
        QVERIFY(!recorder.Record(noDate, &rec));
        QCOMPARE(inOutRows(), 1);
        QCOMPARE(recorder.CloseJournal(), 0);

        EventRecorder next;
        QVERIFY2(next.OpenJournal(m_db.dir->filePath(QStringLiteral("events.jnl")), &error), qPrintable(error));
        QVERIFY(ActiveEventJournal()->leftOver().isEmpty());
        QCOMPARE(inOutRows(), 1);
    }

    // Lines acknowledged but not taken when the program stopped are stored once after the next
    // open, while the program runs; a kept line that is no event is dropped for good.
    void linesKeptByAnEarlierRunAreStoredAtOpen_data() { AddDriverRows(); }
    void linesKeptByAnEarlierRunAreStoredAtOpen() {
        QFETCH(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
        QString error;
        {
            EventJournal earlier;
            QVERIFY2(earlier.open(m_db.dir->filePath(QStringLiteral("events.jnl")), &error), qPrintable(error));
            QVERIFY(earlier.append(QStringLiteral("00320260309101500000040")) > 0);
            QVERIFY(earlier.append(QStringLiteral("0032026030910150000004")) > 0); // cut short
        }
        EventRecorder recorder;
        QVERIFY2(recorder.OpenJournal(m_db.dir->filePath(QStringLiteral("events.jnl")), &error), qPrintable(error));
        QTRY_COMPARE(inOutRows(), 1);
        QTRY_COMPARE(ActiveEventJournal()->openCount(), 0);
        QCOMPARE(recorder.CloseJournal(), 0);

        EventRecorder again;
        QVERIFY2(again.OpenJournal(m_db.dir->filePath(QStringLiteral("events.jnl")), &error), qPrintable(error));
        QCOMPARE(inOutRows(), 1);
    }

    // An event file that cannot be opened lasts (another station holds it, a folder stands at
    // its name) and is tried again every few seconds: the log says so when it begins and when
    // it ends, not at every try; meanwhile no event is kept.
    void aJournalThatCannotBeOpenedIsLoggedOnce_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("held by another station") << false;
        QTest::newRow("a folder at its name") << true;
    }
    void aJournalThatCannotBeOpenedIsLoggedOnce() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ORVALE.events"));
        auto other = std::make_unique<EventJournal>();
        QString error;
        if (folder)
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY2(other->open(path, &error), qPrintable(error));
        g_eventLog.clear();
        g_previousHandler = qInstallMessageHandler(collectEventLog);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
        EventRecorder recorder;
        QVERIFY(!recorder.OpenJournal(path, &error));
        QVERIFY2(error.startsWith(path), qPrintable(error));
        for (int retry = 0; retry < 5; ++retry)
            QCOMPARE(recorder.JournalFailure(), error);
        QCOMPARE(ActiveEventJournal()->append(QStringLiteral("00320260309101500000040")), qint64(0));
        QCOMPARE(g_eventLog.size(), 1);
        QVERIFY2(g_eventLog[0].contains(error), qPrintable(g_eventLog.join(u'|')));
        if (folder)
            QVERIFY(QDir().rmdir(path));
        else
            other.reset();
        QCOMPARE(recorder.JournalFailure(), QString());
        QCOMPARE(recorder.JournalFailure(), QString());
        QVERIFY(ActiveEventJournal()->append(QStringLiteral("00320260309101500000040")) > 0);
        QCOMPARE(g_eventLog.size(), 2);
        QVERIFY2(g_eventLog[1].contains(QStringLiteral("can be used again")), qPrintable(g_eventLog.join(u'|')));
        recorder.CloseJournal();
    }
};

QTEST_GUILESS_MAIN(TestEventRecorder)
#include "tst_eventrecorder.moc"
