/*
 * Drives DatabaseLink with made-up QSqlError values and two callbacks, one that reopens the
 * connection and one that flushes waiting records, so no real database is needed. The table tests
 * check how an error is sorted by code, type and driver. The others report a condition to a link,
 * let the event loop run its retries, and steer the callbacks through captured locals until the
 * link is Up again. Signal spies count what is told, and a message handler shared through globals
 * counts what is logged.
 */
#include "common/DatabaseLink.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QtTest>

namespace {

// Globals because qInstallMessageHandler takes a plain function pointer, which cannot carry
// captured state.
QStringList g_linkLines;
QtMessageHandler g_previousHandler = nullptr;
// Lines of the link's own category are kept and not printed; anything else goes on to the handler
// that was there before, so test output and expected-message checks still work during a capture.
void collectLinkLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "orvale.common.database") == 0)
        g_linkLines << text;
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The type defaults to StatementError, so an error made here with only a code and a text has to be
// recognised without help from its type.
QSqlError sqlError(const char* code, const char* text, QSqlError::ErrorType type = QSqlError::StatementError) {
    return QSqlError(QStringLiteral("driver"), QLatin1String(text), type, QLatin1String(code));
}

} // namespace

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
        // The type says connection error, yet the row expects busy and no loss: a held SQLite file
        // must not be taken for a lost connection just because the driver reports it on opening.
        QTest::newRow("SQLite locked") << "5" << "database is locked" << int(QSqlError::ConnectionError) << false
                                       << true;
        // An extended SQLite code carries the primary code in its low byte: 517 = 2 * 256 + 5, so
        // it counts as busy like the plain 5 above.
        QTest::newRow("SQLite busy extended") << "517" << "database is locked" << st << false << true;
        QTest::newRow("MySQL lock wait") << "1205" << "Lock wait timeout exceeded" << st << false << true;
        QTest::newRow("duplicate key") << "1062" << "Duplicate entry" << st << false << false;
        // Again a connection error type, but with a code that means neither loss nor hold.
        // Retrying would not help, so the type alone must not turn it into a loss.
        QTest::newRow("SQLite trigger refuses") << "1811" << "refused" << int(QSqlError::ConnectionError) << false
                                                << false;
        // With no code to go by, the type decides, and a connection error then counts as a loss.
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
        // noteFailure returns true only for a condition the link will wait out. For the others,
        // such as a duplicate key, it returns false and the state stays Up. The state is read
        // before the event loop runs again, so no timed retry can change it in between.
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
        // The reopen callback needs the link it is passed to, which does not exist yet. The
        // pointer is set right after construction, before a failure is reported and a try can run.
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
        // Still the first pause after two reports: a repeated failure does not lengthen it, only a
        // failed try does.
        QCOMPARE(link.nextPauseMs(), 1000);
        QString why;
        // No try has run yet, so the reason is the text of the reported error and not the
        // callback's "not yet".
        QVERIFY(!link.check(&why));
        QCOMPARE(why, QStringLiteral("gone away driver")); // the database's words, then the driver's
        // The same growth, scaled down: the first try after the pause already running, then
        // 10, 20, 40, 80, then 80 ms.
        link.setPauses(10, 80, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(tries >= 6, 10000);
        // Only the first six are compared, since more tries may run before the wait notices the
        // sixth. The pause starts again from the new first value, 10, doubles to 80 and is held
        // there by the limit.
        QCOMPARE(pauses.mid(0, 6), (QList<int>{10, 20, 40, 80, 80, 80}));
        // While reopening fails, the flush callback is not called: records are not offered to a
        // connection that is down.
        QCOMPARE(flushes, 0);
        serverBack = true;
        QTRY_COMPARE(restored.count(), 1);
        // Checked without a further wait: by the time the return is told, the flush has already
        // run, once.
        QCOMPARE(flushes, 1);
        QCOMPARE(link.state(), DatabaseLink::State::Up);
        QCOMPARE(lost.count(), 1);
    }

    // What a refusal says of the database, by driver: the condition the operator is told.
    void refusals_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("refusal");
        const int full = int(DatabaseLink::Refusal::Full), readOnly = int(DatabaseLink::Refusal::ReadOnly),
                  damaged = int(DatabaseLink::Refusal::Damaged), other = int(DatabaseLink::Refusal::Other);
        QTest::newRow("SQLite full") << "QSQLITE"
                                     << "13" << full;
        QTest::newRow("SQLite read-only") << "QSQLITE"
                                          << "8" << readOnly;
        // 1032 = 4 * 256 + 8, an extended form of the read-only code 8. The same number under
        // QMYSQL is expected to be Other further down, so codes can only be read together with the
        // driver's name.
        QTest::newRow("SQLite read-only, file moved") << "QSQLITE"
                                                      << "1032" << readOnly;
        QTest::newRow("SQLite malformed") << "QSQLITE"
                                          << "11" << damaged;
        QTest::newRow("SQLite not a database") << "QSQLITE"
                                               << "26" << damaged;
        // A constraint failure concerns the record and not the state of the database, so it is
        // none of the named conditions.
        QTest::newRow("SQLite constraint") << "QSQLITE"
                                           << "19" << other;
        QTest::newRow("MySQL table full") << "QMYSQL"
                                          << "1114" << full;
        QTest::newRow("MySQL read-only transaction") << "QMYSQL"
                                                     << "1792" << readOnly;
        QTest::newRow("MySQL crashed table") << "QMYSQL"
                                             << "1194" << damaged;
        QTest::newRow("MySQL key not found is no read-only file") << "QMYSQL"
                                                                  << "1032" << other;
        QTest::newRow("no code") << "QMYSQL"
                                 << "" << other;
    }
    void refusals() {
        QFETCH(QString, driver);
        QFETCH(QString, code);
        QFETCH(int, refusal);
        const QSqlError e(QStringLiteral("driver"), QStringLiteral("refused"), QSqlError::StatementError, code);
        // The driver is passed on its own because the error does not tell it: its driver text is
        // the same "driver" in every row.
        QCOMPARE(int(DatabaseLink::refusalOf(e, driver)), refusal);
    }

    // A condition that lasts through many retries is told once and logged when it begins and when
    // it ends, not at every retry; the operator hears of its end.
    void aLastingConditionIsLoggedWhenItBeginsAndEnds_data() {
        QTest::addColumn<QString>("condition");
        QTest::newRow("lost connection") << "lost";
        QTest::newRow("held database") << "busy";
        QTest::newRow("database taking no records") << "refused";
    }
    void aLastingConditionIsLoggedWhenItBeginsAndEnds() {
        QFETCH(QString, condition);
        const QSqlError lost = sqlError("2006", "Server has gone away");
        const QSqlError held = sqlError("1205", "Lock wait timeout exceeded");
        const QSqlError full = sqlError("1114", "The table 'InOut' is full");
        bool over = false;
        int flushes = 0;
        DatabaseLink* self = nullptr;
        DatabaseLink link(
            [&](QString* why) {
                *why = QStringLiteral("not yet");
                return over;
            },
            [&] {
                ++flushes;
                if (over)
                    return DatabaseLink::Flush::Done;
                // A held or refusing database is found out by writing, so the flush reports the
                // condition anew on each failed try, from inside the link's own call. That
                // repeated report must not be told or logged again.
                if (condition == QLatin1String("busy"))
                    self->noteFailure(held);
                else if (condition == QLatin1String("refused"))
                    self->noteRefusal(full);
                return DatabaseLink::Flush::Failed;
            });
        self = &link;
        // Set before the first report, so that even the first retry is quick: 5 ms and then 10 ms
        // at most make 40 retries a matter of about 0.4 s of pauses.
        link.setPauses(5, 10, 30);
        QSignalSpy lostSpy(&link, &DatabaseLink::connectionLost);
        QSignalSpy busySpy(&link, &DatabaseLink::databaseBusy);
        QSignalSpy refusedSpy(&link, &DatabaseLink::databaseRefused);
        QSignalSpy restored(&link, &DatabaseLink::connectionRestored);
        g_linkLines.clear();
        g_previousHandler = qInstallMessageHandler(collectLinkLines);
        // A failing QVERIFY or QCOMPARE returns from the function at once; the guard puts the old
        // handler back on that path too, so later tests do not log into this list.
        const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
        if (condition == QLatin1String("lost"))
            QVERIFY(link.noteFailure(lost));
        else if (condition == QLatin1String("busy"))
            QVERIFY(link.noteFailure(held));
        else
            link.noteRefusal(full);
        QTRY_VERIFY_WITH_TIMEOUT(link.retryCount() >= 40, 20000);
        // Told once (a hold once it has lasted), logged once.
        QCOMPARE(lostSpy.count() + busySpy.count() + refusedSpy.count(), 1);
        QCOMPARE(g_linkLines.size(), 1);
        if (condition == QLatin1String("refused")) {
            QCOMPARE(refusedSpy.count(), 1);
            QCOMPARE(refusedSpy.first().at(0).value<DatabaseLink::Refusal>(), DatabaseLink::Refusal::Full);
            QVERIFY(refusedSpy.first().at(1).toString().contains(QLatin1String("is full")));
            QCOMPARE(link.state(), DatabaseLink::State::Refused);
        }
        // From here on both callbacks succeed, so the next retry ends the condition, whichever of
        // the three it is.
        over = true;
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(link.state(), DatabaseLink::State::Up);
        // One line for the beginning and one for the end, with none from the 40 or more retries
        // between them.
        QCOMPARE(g_linkLines.size(), 2);
        QVERIFY2(g_linkLines.last().contains(QLatin1String("after")), qPrintable(g_linkLines.join(u'|')));
    }

    // Something waits while the database takes rows: it is written from the next turn of the
    // message loop, not after the first retry pause.
    void waitingRecordsGoInAtOnceWhileTheDatabaseTakesRows() {
        int flushes = 0;
        DatabaseLink link([](QString*) { return true; },
                          [&] {
                              ++flushes;
                              // More asks for another call: the first two flushes return it and
                              // the third returns Done, which ends the run at exactly 3.
                              return flushes < 3 ? DatabaseLink::Flush::More : DatabaseLink::Flush::Done;
                          });
        // A minute is far longer than QTRY_COMPARE's default wait of 5 s, so the test can pass
        // only if neither the first flush nor those after More wait for a retry pause.
        link.setPauses(60000, 60000, 60000);
        link.noteWaiting();
        QTRY_COMPARE(flushes, 3);
        QCOMPARE(link.state(), DatabaseLink::State::Up);
    }

    void productionPausesRunFromOneToThirtySeconds() {
        int tries = 0;
        // Counts the try and always fails, as the count is never below 0; the link therefore stays
        // lost and its pause goes on growing.
        DatabaseLink link([&](QString*) { return ++tries < 0; }, [] { return DatabaseLink::Flush::Done; });
        link.noteFailure(QSqlError(QString(), QStringLiteral("gone"), QSqlError::ConnectionError));
        QCOMPARE(link.nextPauseMs(), 1000);
        // The 3 s limit leaves room for the real first pause of 1 s. The next try is 2 s away, so
        // the doubled pause can be read before it changes again.
        QTRY_COMPARE_WITH_TIMEOUT(tries, 1, 3000);
        QCOMPARE(link.nextPauseMs(), 2000);
    }
};

// Starts a QCoreApplication without a GUI; the link's timed retries need its event loop.
QTEST_GUILESS_MAIN(TestDatabaseLink)
#include "tst_databaselink.moc"
