#include "common/DatabaseLink.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QtTest>

// How the connection's watch tells a lost connection and a held database from other failures,
// and how it retries.
class TestDatabaseLink : public QObject {
    Q_OBJECT

private slots:
    void kinds_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("loss");
        QTest::addColumn<bool>("busy");
        const int st = QSqlError::StatementError;
        QTest::newRow("MySQL gone away") << "2006" << "MySQL server has gone away" << st << true << false;
        QTest::newRow("MySQL lost in a query") << "2013" << "Lost connection" << st << true << false;
        QTest::newRow("MySQL no socket") << "2002" << "Can't connect" << int(QSqlError::ConnectionError) << true << false;
        QTest::newRow("SQL Server link failure") << "10054" << "[FreeTDS] 08S01 Communication link failure" << st
                                                 << true << false;
        QTest::newRow("SQLite locked") << "5" << "database is locked" << int(QSqlError::ConnectionError) << false
                                       << true;
        QTest::newRow("SQLite busy extended") << "517" << "database is locked" << st << false << true;
        QTest::newRow("MySQL lock wait") << "1205" << "Lock wait timeout exceeded" << st << false << true;
        QTest::newRow("duplicate key") << "1062" << "Duplicate entry" << st << false << false;
        QTest::newRow("SQLite trigger refuses") << "1811" << "refused" << int(QSqlError::ConnectionError) << false
                                                << false;
        QTest::newRow("connection error without a code") << "" << "Unable to connect"
                                                         << int(QSqlError::ConnectionError) << true << false;
        QTest::newRow("no such table") << "1" << "no such table: InOut" << st << false << false;
    }
    void kinds() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(bool, loss);
        QFETCH(bool, busy);
        const QSqlError e(QStringLiteral("driver"), text, QSqlError::ErrorType(type), code);
        QCOMPARE(DatabaseLink::isConnectionLoss(e), loss);
        QCOMPARE(DatabaseLink::isBusy(e), busy);
        DatabaseLink link([](QString*) { return false; }, [] { return DatabaseLink::Flush::Done; });
        QCOMPARE(link.noteFailure(e), loss || busy);
        QCOMPARE(link.state(), loss ? DatabaseLink::State::Lost
                                    : busy ? DatabaseLink::State::Busy : DatabaseLink::State::Up);
    }

    // A lost connection is tried again after 1 s, then after a pause that doubles up to 30 s;
    // the loss is told once, the return once, and what waits is written on the return.
    void reopensWithAGrowingPause() {
        int tries = 0;
        bool serverBack = false;
        int flushes = 0;
        // The pause each try followed, taken in the try itself: sampling from outside could
        // miss a try when two fall between two looks.
        QList<int> pauses;
        DatabaseLink* self = nullptr;
        DatabaseLink link(
            [&](QString* why) {
                ++tries;
                pauses << self->nextPauseMs();
                *why = QStringLiteral("not yet");
                return serverBack;
            },
            [&] {
                ++flushes;
                return DatabaseLink::Flush::Done;
            });
        self = &link;
        QSignalSpy lost(&link, &DatabaseLink::connectionLost);
        QSignalSpy restored(&link, &DatabaseLink::connectionRestored);
        const QSqlError gone(QStringLiteral("driver"), QStringLiteral("gone away"), QSqlError::StatementError,
                             QStringLiteral("2006"));
        QVERIFY(link.noteFailure(gone));
        QVERIFY(link.noteFailure(gone)); // a second failure of the same outage is not told again
        QCOMPARE(lost.count(), 1);
        QCOMPARE(link.nextPauseMs(), 1000);
        QString why;
        QVERIFY(!link.check(&why));
        QCOMPARE(why, QStringLiteral("gone away driver")); // the database's words, then the driver's
        // The same growth, scaled down: the first try after the pause already running, then
        // 10, 20, 40, 80, then 80 ms.
        link.setPauses(10, 80, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(tries >= 6, 10000);
        QCOMPARE(pauses.mid(0, 6), (QList<int>{10, 20, 40, 80, 80, 80}));
        QCOMPARE(flushes, 0);
        serverBack = true;
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(flushes, 1);
        QCOMPARE(link.state(), DatabaseLink::State::Up);
        QCOMPARE(lost.count(), 1);
    }

    void productionPausesRunFromOneToThirtySeconds() {
        int tries = 0;
        DatabaseLink link([&](QString*) { return ++tries < 0; }, [] { return DatabaseLink::Flush::Done; });
        link.noteFailure(QSqlError(QString(), QStringLiteral("gone"), QSqlError::ConnectionError));
        QCOMPARE(link.nextPauseMs(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(tries, 1, 3000);
        QCOMPARE(link.nextPauseMs(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseLink)
#include "tst_databaselink.moc"
