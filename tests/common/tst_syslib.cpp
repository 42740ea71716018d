/*
 * Tests the database, date, text and sound helpers against the global frmSysLib, which init builds
 * afresh for each test and cleanup deletes. The database tests open real SQLite files in one
 * temporary folder, or aim the connection code at small loopback servers that greet, stay silent
 * or are gone. The sound tests swap in a player that only logs its calls, so a test decides when a
 * playback ends and then sees whether the loop timer starts the alarm again. Settings that a test
 * changes, such as SystemSound, the time zone or the umask, are process-wide and are set again or
 * put back so that the next test does not inherit them.
 */
#include "common/DbConnection.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "platform/SoundPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <future>

#include <ctime>

#include <sys/stat.h>

// A player that records what it is asked and ends a playback only when the test says so.
class RecordingPlayer : public SoundPlayer {
public:
    // Requests in the order they came, files without their folder, as in "open Alarm3.wav"; the
    // tests count and clear these entries.
    QStringList calls;
    QString current;
    bool playing = false;
    bool open_ = false;
    QStringList missing; // files that cannot be opened

    // The request is logged before the missing list is looked at, so failed attempts count as
    // well; vanishedLoopFileRetriesQuietly relies on that.
    bool open(const QString& fileName) override {
        calls << QStringLiteral("open ") + QFileInfo(fileName).fileName();
        if (missing.contains(QFileInfo(fileName).fileName()))
            return false;
        // Reached only when the file opens: after a failure current, open_ and playing keep the
        // values they had.
        current = fileName;
        open_ = true;
        return true;
    }
    void play() override {
        calls << QStringLiteral("play");
        playing = true;
    }
    void stop() override {
        calls << QStringLiteral("stop");
        playing = false; // a stop is never reported as an end
    }
    void close() override {
        calls << QStringLiteral("close");
        open_ = false;
    }
    bool isPlaying() const override { return playing; }
    bool isOpen() const override { return open_; }
    // Stands for the natural end of a sound. It emits even when nothing is playing, which lets a
    // test deliver an end that comes after a stop.
    void finish() {
        // Cleared before the signal, because a slot may start the next sound at once and its
        // playing = true must not be overwritten.
        playing = false;
        emit playbackEnded();
    }
    // Empty when nothing plays, although current still holds the last file opened.
    QString playingFile() const { return playing ? QFileInfo(current).fileName() : QString(); }
};

// A loopback server on a thread of its own that sends a greeting byte to every connection, as a
// database server speaks first; the probe's blocking waits cannot serve it from the test's thread.
class GreetingServer : public QThread {
public:
    // Hides QThread::start and blocks until run has reported its port. It can be called once per
    // object, since a promise gives out its future a single time.
    quint16 start() {
        std::future<quint16> port = m_port.get_future();
        QThread::start();
        return port.get();
    }
    // The thread uses m_port and its own event loop, so it has to be finished before the members
    // and the QThread base are destroyed.
    ~GreetingServer() override {
        quit();
        wait();
    }

protected:
    void run() override {
        // Created inside run so that it belongs to this thread, whose event loop then delivers its
        // connections while the test's thread is blocked in the probe.
        QTcpServer server;
        // No port is given, so the system picks a free one and parallel runs do not collide.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* s = server.nextPendingConnection())
                s->write("\x0a", 1);
        });
        // Set only after listen, so the port start returns already accepts; a client that connects
        // before exec runs waits in the listen queue.
        m_port.set_value(server.serverPort());
        exec();
    }

private:
    std::promise<quint16> m_port;
};

DbConnection::Parameters mysqlAt(const QString& host, int port) {
    DbConnection::Parameters p;
    p.driver = QStringLiteral("QMYSQL");
    p.host = host;
    p.port = port;
    return p;
}

// Gives a port that was free a moment ago and has no listener any more, so that a connection to it
// is refused instead of timing out.
quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed again when s goes
}

// The temporary folder lives as long as the test object, so database files outlast a single test
// and even a single data row. That is why the tests use different file names, create tables with
// IF NOT EXISTS or remove their files at the end.
class TestSysLib : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Owned by frmSysLib through its parent and deleted with it; valid from init to cleanup.
    RecordingPlayer* m_player = nullptr;

    // The loop timer is what restarts a loop: a check that nothing restarted waits for its ticks
    // first (a stopped timer has none to wait for), and a late tick is delivered on top.
    static bool loopTimerTicked(int ticks) {
        // Returns false only when a running timer fails to give the wanted number of ticks within
        // five seconds. The caller checks the player afterwards.
        QTimer* loop = frmSysLib->tmrLoop;
        if (loop->isActive()) {
            QSignalSpy tick(loop, &QTimer::timeout);
            if (!QTest::qWaitFor([&] { return tick.size() >= ticks; }, 5000))
                return false;
        }
        // Calls the timer's handler directly, so the code is also tried with a tick that arrives
        // after the timer was stopped.
        frmSysLib->tmrLoopTimer();
        return true;
    }

private slots:
    // Runs before each test and each data row. The path is set first, because the relative
    // database names used below are resolved in m_dir, and SystemSound goes back to 1 because some
    // tests switch it off.
    void init() {
        Settings::SetPathValues(m_dir.path());
        SystemSound = 1;
        frmSysLib = new TfrmSysLib;
        m_player = new RecordingPlayer;
        m_player->setParent(frmSysLib);
        frmSysLib->setPlayer(m_player);
    }
    // Deleting the form takes its player along; the global is nulled so that nothing keeps
    // pointing at the deleted form.
    void cleanup() {
        delete frmSysLib;
        frmSysLib = nullptr;
    }

    void dayBounds() {
        const QDateTime t(QDate(2020, 9, 29), QTime(14, 33));
        QCOMPARE(DayStart(t), QDateTime(QDate(2020, 9, 29), QTime(0, 0)));
        // The end bound lies before midnight: a time after 23:59:51.359 is outside a range that
        // ends with it.
        QCOMPARE(DayEndBound(t), QDateTime(QDate(2020, 9, 29), QTime(23, 59, 51, 359)));
    }

    void wholeDayRangesOnSqlite() {
        QString error;
        QVERIFY2(frmSysLib->OpenConnection(0, QStringLiteral("Data Source=days.db"), &error), qPrintable(error));
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE R (N INTEGER, D DATETIME)")));
        const SqlDialect dialect(frmSysLib->adoConn);
        // Four rows, one for each day from the 27th to the 30th, with N equal to the day so that
        // results can be read off directly.
        for (int day = 27; day <= 30; ++day) {
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO R (N, D) VALUES (:n, :d)")));
            q.bindValue(QStringLiteral(":n"), day);
            q.bindValue(QStringLiteral(":d"), dialect.dayValue(QDate(2020, 9, day)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // The times of day must not narrow the range. From the 28th at 17:05 to the 29th at 08:00
        // means both days whole, so rows 28 and 29 are expected; compared as given, 17:05 would
        // shut out the row of the 28th.
        const QDateTime from(QDate(2020, 9, 28), QTime(17, 5));
        const QDateTime to(QDate(2020, 9, 29), QTime(8, 0));
        QVERIFY(OpenQueryByDateRange(q, QStringLiteral("SELECT N FROM R WHERE D BETWEEN :date1 AND :date2 ORDER BY N"),
                                     from, to));
        QList<int> got;
        while (q.next())
            got << q.value(0).toInt();
        QCOMPARE(got, (QList<int>{28, 29}));

        // Starts at the 29th, again in spite of its 08:00, which leaves the rows 29 and 30.
        QVERIFY(OpenQueryFromDate(q, QStringLiteral("SELECT count(*) FROM R WHERE D >= :date1"), to));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);

        // With both ends on the 28th just that day is deleted. The next call is given the 27th at
        // 09:00 and takes the row of the 27th with it, so 29 and 30 remain.
        QVERIFY(DeleteBetweenDates(q, QStringLiteral("R"), QStringLiteral("D"), from, from));
        QVERIFY(DeleteBeforeDate(q, QStringLiteral("R"), QStringLiteral("D"), QDateTime(QDate(2020, 9, 27), QTime(9, 0))));
        QVERIFY(OpenTableOrdered(q, QStringLiteral("R"), QStringLiteral("N")));
        got.clear();
        while (q.next())
            got << q.value(0).toInt();
        QCOMPARE(got, (QList<int>{29, 30}));
        QVERIFY(!OpenQuery(q, QStringLiteral("SELECT * FROM NoSuchTable")));
        QCOMPARE(SqlDialect::toDate(dialect.dayValue(QDate(2020, 9, 29))), QDate(2020, 9, 29));
    }

    // A transaction that was asked for and could not begin fails as a failed commit does, so that a
    // write made without it is never told as done; one not asked for (DDL) is no failure.
    void transactionThatCannotBeginFails_data() {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("alreadyOpen");
        QTest::addColumn<bool>("began");
        QTest::newRow("begins") << true << false << true;
        QTest::newRow("one already open on the connection") << true << true << false;
        // Here a transaction is already open as well, yet began is true: nothing was asked for, so
        // nothing is tried and nothing can fail.
        QTest::newRow("none asked for") << false << true << true;
    }
    void transactionThatCannotBeginFails() {
        QFETCH(bool, wanted);
        QFETCH(bool, alreadyOpen);
        QFETCH(bool, began);
        QString error;
        QVERIFY2(frmSysLib->OpenConnection(0, QStringLiteral("Data Source=tx.db"), &error), qPrintable(error));
        QSqlDatabase db = frmSysLib->adoConn;
        // Each data row opens the same tx.db, so the table may exist from the row before.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS T (N INTEGER)")));
        // SQLite does not nest transactions, so this one makes the BEGIN of the ScopedTransaction
        // below fail.
        if (alreadyOpen)
            QVERIFY(db.transaction());
        {
            ScopedTransaction tx(db, wanted);
            // The marker shows whether began wrote to the text: it must stay untouched on success
            // and be replaced by a reason on failure.
            QString why = QStringLiteral("<untouched>");
            QCOMPARE(tx.began(&why), began);
            QCOMPARE(why == QLatin1String("<untouched>"), began);
            QVERIFY(!why.isEmpty()); // the database's reason when it did not begin
            // Emptied so that a reason found after commit was written by commit and not left over
            // from began.
            why.clear();
            QCOMPARE(tx.commit(&why), began);
            QCOMPARE(why.isEmpty(), began);
            QCOMPARE(tx.commit(), began); // and stays so
        }
        // Succeeds only if the outer transaction is still open, so this also checks that a
        // ScopedTransaction which began nothing did not end one belonging to somebody else.
        if (alreadyOpen)
            QVERIFY(db.rollback());
    }

    void storedDatesReadAsStored_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time"); // invalid: the text is not a stored date
        // A stored day or time that the local zone skips reads as it was stored: nothing about
        // the zone is asked.
        QTest::newRow("midnight skipped in Santiago") << QByteArray("America/Santiago") << "2022-09-11 00:00:00.000"
                                                       << QDate(2022, 9, 11) << QTime(0, 0);
        QTest::newRow("day alone skipped in Santiago") << QByteArray("America/Santiago") << "2022-09-11"
                                                        << QDate(2022, 9, 11) << QTime(0, 0);
        QTest::newRow("02:30 skipped in Berlin") << QByteArray("Europe/Berlin") << "2025-03-30 02:30:15"
                                                 << QDate(2025, 3, 30) << QTime(2, 30, 15);
        // Surrounding blanks are ignored and a fraction is read as a decimal part: .5 is 500 ms,
        // not 5.
        QTest::newRow("with T and fractions") << QByteArray("Europe/Berlin") << " 2025-03-30T02:30:15.5 "
                                              << QDate(2025, 3, 30) << QTime(2, 30, 15, 500);
        QTest::newRow("slashes") << QByteArray("UTC") << "2026/01/02 03:04:05" << QDate(2026, 1, 2) << QTime(3, 4, 5);
        QTest::newRow("month 13") << QByteArray("UTC") << "2026-13-01" << QDate() << QTime();
        // The date is expected to be invalid too: a bad time makes the whole text unusable, even
        // for toDate, which needs just the day.
        QTest::newRow("hour 24") << QByteArray("UTC") << "2026-01-01 24:00:00" << QDate() << QTime();
        QTest::newRow("cut short") << QByteArray("UTC") << "2026-01-01 10:0" << QDate() << QTime();
        QTest::newRow("letters") << QByteArray("UTC") << "2026-0a-01" << QDate() << QTime();
        QTest::newRow("empty") << QByteArray("UTC") << "" << QDate() << QTime();
    }

    void storedDatesReadAsStored() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, stored);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        // A null result means TZ was not set, while an empty one means it was set to nothing; the
        // restore below keeps the two apart.
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library keeps the zone it has read, so it must be told to look at TZ again, here
        // and after the restore.
        tzset();
        const QDateTime dt = SqlDialect::toDateTime(stored);
        const QDate d = SqlDialect::toDate(stored);
        // Restored before the first check, because a failing QCOMPARE returns from the function
        // and would leave the zone changed for the tests that follow.
        if (before.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
        QCOMPARE(d, date);
        QCOMPARE(dt.isValid(), time.isValid());
        if (time.isValid()) {
            QCOMPARE(dt.date(), date);
            QCOMPARE(dt.time(), time);
        }
    }

    void locate() {
        QString error;
        QVERIFY(frmSysLib->OpenConnection(0, QStringLiteral("Data Source=loc.db"), &error));
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (Name CHAR(10), No INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO T (Name, No) VALUES ('ABC', 1), ('abc', 2), ('X', 3)")));
        QVERIFY(OpenQuery(q, QStringLiteral("SELECT Name, No FROM T ORDER BY No")));
        // LocateString ignores case and takes the first match: "abc" stops at ABC, whose No is 1,
        // and not at the exact abc in the second row.
        QVERIFY(LocateString(q, QStringLiteral("Name"), QStringLiteral("abc")));
        QCOMPARE(q.value(1).toInt(), 1);
        QVERIFY(LocateInt(q, QStringLiteral("No"), 3));
        QCOMPARE(q.value(0).toString(), QStringLiteral("X"));
        // Starts from the first row again, as the query stood on the third. Unlike LocateString it
        // compares the text exactly, so abc with 2 is found, while abc with 1 is not, although ABC
        // has the number 1.
        QVERIFY(LocateTwoFields(q, QStringLiteral("Name"), QStringLiteral("abc"), QStringLiteral("No"), 2));
        QCOMPARE(q.value(1).toInt(), 2);
        // Nothing found: the query stays on the row it was on.
        QVERIFY(!LocateTwoFields(q, QStringLiteral("Name"), QStringLiteral("abc"), QStringLiteral("No"), 1));
        QVERIFY(q.isValid());
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(!LocateInt(q, QStringLiteral("No"), 9));
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(!LocateString(q, QStringLiteral("Name"), QStringLiteral("none")));
        // Positions count from 0, so 1 is the second row, where the query has stood since the last
        // successful search.
        QCOMPARE(q.at(), 1);
        QVERIFY(!LocateString(q, QStringLiteral("Nope"), QStringLiteral("x")));
    }

    void textHelpers() {
        QCOMPARE(StringBefore(QStringLiteral("12 Name"), QStringLiteral(" ")), QStringLiteral("12"));
        // Without the separator the whole text comes back, not an empty one.
        QCOMPARE(StringBefore(QStringLiteral("abc"), QStringLiteral(" ")), QStringLiteral("abc"));
        QCOMPARE(StrToIntOrZero(QStringLiteral("   ")), 0);
        // A number followed by other characters is no number: the result is 0 and not 12.
        QCOMPARE(StrToIntOrZero(QStringLiteral("12a")), 0);
        QCOMPARE(StrToIntOrZero(QStringLiteral("42")), 42);
    }

    void unreachableDatabases_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dbString");
        QTest::newRow("missing folder") << 0 << "Data Source=/no/such/folder/x.db";
        QTest::newRow("not a database") << 0 << "Data Source=garbage.db";
        QTest::newRow("unknown type") << 9 << "Data Source=x.db";
        QTest::newRow("mysql, nobody listening") << 2 << "SERVER=localhost;SOCKET=/nonexistent/mysqld.sock;DATABASE=x";
    }
    void unreachableDatabases() {
        QFETCH(int, type);
        QFETCH(QString, dbString);
        // Opening such a file succeeds in SQLite itself, which notices the wrong header at the
        // first read. OpenConnection therefore has to read from the file to report the failure
        // here.
        QFile garbage(m_dir.filePath(QStringLiteral("garbage.db")));
        garbage.open(QIODevice::WriteOnly);
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        QString error;
        QVERIFY(!frmSysLib->OpenConnection(type, dbString, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!frmSysLib->adoConn.isOpen());
    }

    // A database the program makes (the built-in one at the first start, or one the settings
    // name) and its write-ahead files are readable by their owner alone, whatever the umask.
    void newDatabaseFilesAreTheOwnersAlone_data() {
        QTest::addColumn<QString>("dbString");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("link");
        // An empty connection string selects the built-in database, expected under the name
        // ORVALE.db.
        QTest::newRow("first start, built-in") << QString() << "ORVALE.db" << QString();
        QTest::newRow("named in the settings") << QStringLiteral("Data Source=site.db") << "site.db" << QString();
        QTest::newRow("through a link to a file to be made")
            << QStringLiteral("Data Source=linked.db") << "target.db" << "linked.db";
    }
    void newDatabaseFilesAreTheOwnersAlone() {
        QFETCH(QString, dbString);
        QFETCH(QString, file);
        QFETCH(QString, link);
        // The link is made while its target does not exist yet, so the database is created through
        // it and the permissions must be right on target.db.
        if (!link.isEmpty())
            QVERIFY(QFile::link(m_dir.filePath(file), m_dir.filePath(link)));
        // With this mask a plainly created file would be readable by group and others, so
        // owner-only permissions cannot come from the environment. The mask holds for the whole
        // process and is put back before any check can leave the function.
        const mode_t previous = ::umask(022);
        QString error;
        const bool opened = frmSysLib->OpenConnection(0, dbString, &error);
        ::umask(previous);
        QVERIFY2(opened, qPrintable(error));
        QSqlQuery q = frmSysLib->adoDB();
        // A write is needed before the check, since the -wal and -shm files appear with use and
        // normally go when the last connection closes; hence CloseConnection comes after the loop.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString path = m_dir.filePath(file + suffix);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            // Qt also reports what the current user may do, which for the owner repeats the owner
            // bits. Those flags are masked out so that owner, group and others are left to
            // compare.
            const auto mode =
                QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QVERIFY2(mode == ownerOnly, qPrintable(QStringLiteral("%1: %2").arg(path).arg(int(mode), 0, 16)));
        }
        frmSysLib->CloseConnection();
        // The names are used again by later tests, which expect to make their own files. An empty
        // link name is skipped.
        for (const QString& f : {file, file + "-wal", file + "-shm", link})
            if (!f.isEmpty())
                QFile::remove(m_dir.filePath(f));
    }

    // The wait for a network database server keeps calling back (a window stays painted), gives
    // up when asked and tells why; a server that greets passes; a local socket is not probed.
    void databaseServerProbe() {
        QString error;
        int calls = 0;
        // Goes on for up to 999 calls, far more than these waits should need, so the probe ends by
        // its own result and not by the callback.
        const auto count = [&calls] { return ++calls < 1000; };

        GreetingServer greeter;
        const quint16 greeterPort = greeter.start();
        QVERIFY2(DbConnection::serverAnswers(mysqlAt(QStringLiteral("127.0.0.1"), greeterPort), 5000, count, &error),
                 qPrintable(error));

        QTcpServer silent; // accepts in the kernel, never speaks
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        calls = 0;
        QElapsedTimer clock;
        clock.start();
        // The tenth call answers false, and the probe must stop right there: calls is exactly 10
        // afterwards.
        const auto giveUpAfterTen = [&calls] { return ++calls < 10; };
        QVERIFY(!DbConnection::serverAnswers(mysqlAt(QStringLiteral("127.0.0.1"), silent.serverPort()), 5000,
                                             giveUpAfterTen, &error));
        QCOMPARE(calls, 10);
        QVERIFY2(error.contains(QLatin1String("given up")), qPrintable(error));
        // Well below the 5000 ms allowed, so it was the callback that ended the wait and not the
        // time limit.
        QVERIFY(clock.elapsed() < 3000);

        // Now the callback agrees to go on and the 300 ms run out. At least three calls in that
        // time show that the wait is cut into short steps.
        calls = 0;
        QVERIFY(!DbConnection::serverAnswers(mysqlAt(QStringLiteral("127.0.0.1"), silent.serverPort()), 300, count,
                                             &error));
        QVERIFY2(error.contains(QLatin1String("does not answer")), qPrintable(error));
        QVERIFY(calls >= 3);

        QVERIFY(!DbConnection::serverAnswers(mysqlAt(QStringLiteral("127.0.0.1"), closedPort()), 5000, count, &error));
        QVERIFY2(error.contains(QLatin1String("cannot be reached")), qPrintable(error));

        // Nothing listens on these ports, so a probe would fail. True therefore means that none
        // was made, be it for the host name localhost or for a UNIX_SOCKET option that overrides a
        // numeric address.
        DbConnection::Parameters local = mysqlAt(QStringLiteral("localhost"), closedPort());
        QVERIFY(DbConnection::serverAnswers(local, 5000, count, &error));
        local = mysqlAt(QStringLiteral("127.0.0.1"), closedPort());
        local.options = QStringLiteral("UNIX_SOCKET=/nonexistent/mysqld.sock");
        QVERIFY(DbConnection::serverAnswers(local, 5000, count, &error));
    }

    // Start-up's connection to a server that accepts but never greets ends when Skip gives it up.
    void connectionGivenUpWhileWaiting() {
        // The system completes the connection without an accept call, so the client gets through
        // and then waits for a greeting that does not come.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int calls = 0;
        QString error;
        QVERIFY(!frmSysLib->OpenConnection(
            2, QStringLiteral("SERVER=127.0.0.1;PORT=%1;DATABASE=x;USER=u").arg(silent.serverPort()), &error,
            [&calls] { return ++calls < 5; }));
        // The fifth call refused, and none may follow: after giving up, the connection attempt
        // must not go on to another wait.
        QCOMPARE(calls, 5);
        QVERIFY(!frmSysLib->adoConn.isOpen());
        QVERIFY(!error.isEmpty());
    }

    void promptsFollowSystemSound() {
        PlayOkSound();
        QCOMPARE(m_player->playingFile(), QStringLiteral("Ok.wav"));
        m_player->finish();
        SystemSound = 0;
        m_player->calls.clear();
        PlayErrorSound();
        // With SystemSound at 0 the player is not even asked to open a file; the log was cleared
        // to leave out the first prompt.
        QVERIFY(m_player->calls.isEmpty());
    }

    void loopResumesAfterPrompt() {
        PlayLoopSound(ProgramFolder + QStringLiteral("Alarm3.wav"));
        QCOMPARE(m_player->playingFile(), QStringLiteral("Alarm3.wav"));
        QCOMPARE(int(frmSysLib->LoopSoundActive), 1);
        // The loop restarts within about 200 ms of each end.
        m_player->finish();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->playingFile(), QStringLiteral("Alarm3.wav"), 1000);
        // A prompt interrupts the loop; the loop returns when the prompt has ended.
        PlayClickSound();
        QCOMPARE(m_player->playingFile(), QStringLiteral("Click.wav"));
        // A tick while the prompt still plays must not bring the loop back early.
        QVERIFY(loopTimerTicked(1));
        QCOMPARE(m_player->playingFile(), QStringLiteral("Click.wav"));
        m_player->finish();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->playingFile(), QStringLiteral("Alarm3.wav"), 1000);
        StopSound();
        QCOMPARE(m_player->playingFile(), QString());
        // An end reported after StopSound, followed by a tick, must not revive the loop.
        m_player->finish();
        QVERIFY(loopTimerTicked(1));
        QCOMPARE(m_player->playingFile(), QString());
    }

    // SystemSound governs prompts alone: an alarm loop is heard even when it is 0.
    void loopIgnoresSystemSoundOff() {
        SystemSound = 0;
        PlayLoopSound(ProgramFolder + QStringLiteral("Alarm1.wav"));
        QCOMPARE(m_player->playingFile(), QStringLiteral("Alarm1.wav"));
        PlayOpenSound(); // prompts are off: the loop goes on untouched
        QCOMPARE(m_player->playingFile(), QStringLiteral("Alarm1.wav"));
        StopSound();
    }

    void failingPromptNeverSilencesLoop_data() {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("missing file") << "Missing.wav";
        QTest::newRow("name too short") << "";
    }
    void failingPromptNeverSilencesLoop() {
        QFETCH(QString, prompt);
        m_player->missing << QStringLiteral("Missing.wav");
        PlayLoopSound(ProgramFolder + QStringLiteral("Alarm3.wav"));
        // The empty row stands for a name of one letter between blanks, passed without a folder;
        // the other row names a file the player refuses to open.
        PlaySoundFile(prompt.isEmpty() ? QStringLiteral(" a ") : ProgramFolder + prompt);
        // The loop may fall silent for a moment while the prompt is tried, so its return is
        // awaited instead of checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_player->playingFile(), QStringLiteral("Alarm3.wav"), 1000);
        QCOMPARE(int(frmSysLib->LoopSoundActive), 1);
        StopSound();
    }

    void vanishedLoopFileRetriesQuietly() {
        PlayLoopSound(ProgramFolder + QStringLiteral("Alarm3.wav"));
        m_player->missing << QStringLiteral("Alarm3.wav");
        m_player->finish();
        // Counted after the end of the sound, so attempts made up to here are not taken for those
        // of the ticks.
        const int tries = int(m_player->calls.count(QStringLiteral("open Alarm3.wav")));
        QVERIFY(loopTimerTicked(2));
        QCOMPARE(m_player->playingFile(), QString());
        QVERIFY(m_player->calls.count(QStringLiteral("open Alarm3.wav")) >= tries + 2); // tried at each tick
        m_player->missing.clear();
        // The loop is still wanted, so it returns by itself once the file opens again, with no new
        // PlayLoopSound.
        QTRY_COMPARE_WITH_TIMEOUT(m_player->playingFile(), QStringLiteral("Alarm3.wav"), 1000);
        StopSound();
    }

    void stopWhileIdleIsHarmless() {
        StopSound();
        StopSound();
        QCOMPARE(int(frmSysLib->LoopSoundActive), 0);
    }

    // Uses the real player, which may find no sound device or no file. No call may block for long
    // or fail its caller, so the time for all of them together is what is checked.
    void realPlayerWithoutDeviceNeverFailsCaller() {
        frmSysLib->setPlayer(new QtSoundPlayer(frmSysLib));
        QElapsedTimer t;
        t.start();
        PlayOkSound();
        PlaySoundFile(ProgramFolder + QStringLiteral("NoSuchFile.wav"));
        PlayLoopSound(ProgramFolder + QStringLiteral("Alarm3.wav"));
        StopSound();
        QVERIFY(t.elapsed() < 2000);
    }

    void delayWaitsAndProcessesEvents() {
        bool fired = false;
        // Due well within the 30 ms wait, so it fires only if Delay handles events instead of just
        // sleeping.
        QTimer::singleShot(5, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        Delay(30);
        QVERIFY(t.elapsed() >= 30);
        QVERIFY(fired);
        t.restart();
        Delay(0);
        Delay(-5); // still one pass
        // Zero and negative times still cost about a millisecond each, so the two calls together
        // take at least 2 ms.
        QVERIFY(t.elapsed() >= 2);
    }
};

// Provides the application object that the form, its timer and the sockets need for their events.
QTEST_MAIN(TestSysLib)
#include "tst_syslib.moc"
