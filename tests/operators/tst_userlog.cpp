/*
 * Exercises the operator log, rights lookup, record writers and purge by calling them as the
 * program does and then checking the tables with plain SQL. A database is opened before each data
 * row and closed after it, so a test may drop or rename tables, and the row counts rely on the log
 * tables starting out empty. Input reaches the functions partly through globals: CurrentUserNo
 * selects the operator, and AutoDelete and DeleteMonth steer the purge. Events that could not be
 * stored wait in a queue outside the database, which is why the cleanup deals with it separately.
 */
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "common/SqlDialect.h"
#include "common/InOutStore.h"
#include "common/UserLog.h"

#include <QRegularExpression>
#include <QtTest>

// The operator log, rights, the record writers and the start-up purge, against the real schema.
class TestUserLog : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

    // Looks the number up by tag so that no test hard-codes a seeded RunTypeNo. A failed query and
    // a missing row both give -1, which callers can tell from a real number because those are
    // above zero.
    static int runTypeNo(const QString& tag) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("SELECT RunTypeNo FROM RunType WHERE RunTypeTag = :t"));
        q.bindValue(QStringLiteral(":t"), tag);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    // Dates are bound in the form the dialect of the open connection produces, so rows inserted by
    // hand compare with the purge's cutoff in that driver's own date format.
    static QVariant day(const QDate& d) { return SqlDialect(frmSysLib->adoConn).dayValue(d); }
    // The event table's name as this driver wants it quoted.
    static QString inOut() { return SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut")); }

private slots:
    // Every test runs on SQLite and on MariaDB (skipped there without the test server).
    void initTestCase_data() {
        // These are global data rows: QtTest repeats every test function for each of them, on top
        // of the function's own rows.
        AddDriverRows();
    }
    void init() {
        // The flag comes from the global table, not from the test's own columns, so each test runs
        // unchanged on either driver.
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
    }
    void cleanup() {
        // The queue of unsaved events would outlive the closed database and be written into the
        // next test's tables, spoiling its counts. QtTest calls this after a failed test too.
        ClearPendingInOut();
        m_db.close();
    }

    void operatorLog_data() {
        QTest::addColumn<QString>("storedTag"); // the RunType row's tag is changed to this first
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("rows");
        QTest::newRow("run tag") << QString() << false << 1;
        QTest::newRow("edit tag") << QString() << true << 1;
        // The stored tag becomes all lower case while the writer still asks for RunSystemUser; one
        // row is expected, so the lookup must ignore case on both drivers.
        QTest::newRow("tag differing in case") << QStringLiteral("runsystemuser") << false << 1;
        // After the rename no RunType row matches the tag, and the writer must then store nothing
        // rather than a row with a made-up type.
        QTest::newRow("tag without a row") << QStringLiteral("Gone") << false << 0;
    }
    void operatorLog() {
        QFETCH(QString, storedTag);
        QFETCH(bool, edit);
        QFETCH(int, rows);
        const QString tag = (edit ? QStringLiteral("Edit") : QStringLiteral("Run")) + QStringLiteral("SystemUser");
        // Read before the tag is changed below, since afterwards this lookup could miss the row;
        // the number itself stays the same.
        const int no = runTypeNo(tag);
        QVERIFY2(no > 0, "the seeded RunType rows carry the tag");
        if (!storedTag.isEmpty())
            QVERIFY(m_db.exec(QStringLiteral("UPDATE RunType SET RunTypeTag = '%1' WHERE RunTypeNo = %2").arg(storedTag).arg(no)));
        CurrentUserNo = 2;
        // Only the bare name is passed. The writers add "Run" or "Edit" themselves, which the
        // comparison with the number found for the full tag proves.
        edit ? LogUserEdit(QStringLiteral("SystemUser")) : LogUserRun(QStringLiteral("SystemUser"));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM UserRun")), rows);
        if (rows == 0)
            return;
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT UserNo, RunTypeNo, RunDate, RunTime FROM UserRun")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QCOMPARE(q.value(1).toInt(), no);
        // The date column carries midnight and no time of day; the clock time is kept apart as
        // text in the form 09:05:00.
        QCOMPARE(SqlDialect::toDateTime(q.value(2)), QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(q.value(3).toString()).hasMatch());
    }

    void rights_data() {
        QTest::addColumn<int>("userNo");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("readable");
        QTest::newRow("manager may change") << 1 << "DesignMode" << "" << 3 << true;
        QTest::newRow("user may open") << 2 << "SystemUser" << "" << 1 << true;
        QTest::newRow("guest nothing") << 3 << "CardHolder" << "" << 0 << true;
        QTest::newRow("no operator") << 0 << "CardHolder" << "" << 0 << true;
        QTest::newRow("operator without a row") << 9 << "CardHolder" << "" << 0 << true;
        // With the level row deleted the operator still exists but has no level to read. That
        // counts as a readable answer of 0, unlike a column that does not exist.
        QTest::newRow("level row missing") << 2 << "CardHolder" << "DELETE FROM SystemUserLevel WHERE UserLevelNo = 2"
                                           << 0 << true;
        // 258 is 0x102, so keeping only the low byte leaves 2.
        QTest::newRow("low byte only") << 1 << "Site" << "UPDATE SystemUserLevel SET Site = 258 WHERE UserLevelNo = 1"
                                       << 2 << true;
        QTest::newRow("missing column") << 1 << "NoSuchRight" << "" << 0 << false;
        // The column name becomes part of the statement, where it cannot be bound as a value, so
        // text that is not a plain name must be refused and give no right.
        QTest::newRow("column name is not SQL") << 1 << "Site FROM SystemUser; --" << "" << 0 << false;
    }
    void rights() {
        QFETCH(int, userNo);
        QFETCH(QString, column);
        QFETCH(QString, prepare);
        QFETCH(int, right);
        QFETCH(bool, readable);
        if (!prepare.isEmpty())
            QVERIFY(m_db.exec(prepare));
        CurrentUserNo = userNo;
        // Starts at a value that no row expects, so the rows expecting 0 prove that the function
        // sets its output even when it returns false.
        uint8_t value = 99;
        QCOMPARE(ReadUserRight(column, &value), readable);
        QCOMPARE(int(value), right);
        // The short form returns the number alone, so a caller sees 0 both for a missing right and
        // for one that could not be read.
        QCOMPARE(int(GetUserRight(column)), right);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM UserRun")), 0); // reading logs nothing
    }

    // Operator 3 has no right here, yet the attempt is stored under RunSystemUser. This is the
    // difference from the plain readers, which leave UserRun untouched.
    void checkUserRightLogsFirstEvenWithoutRight() {
        CurrentUserNo = 3;
        QCOMPARE(int(CheckUserRight(QStringLiteral("SystemUser"))), 0);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM UserRun WHERE UserNo = 3 AND RunTypeNo = %1")
                                .arg(runTypeNo(QStringLiteral("RunSystemUser")))),
                 1);
    }

    void remoteAndCommunicationRecords() {
        // The arguments are operator, controller, emergency group and type. One call names a
        // controller and the other a group, with 0 in the unused place, so swapped columns would
        // show up.
        LogRemoteControl(1, 17, 0, 1);
        LogRemoteControl(1, 0, 7, 5);
        LogCommunicationError(17, 1);
        LogCommunicationError(17, 2);
        QSqlQuery q = frmSysLib->adoDB();
        // Sorting by type fixes the order for the checks below: type 1 with controller 17 comes
        // first, then type 5 with group 7.
        QVERIFY(q.exec(QStringLiteral("SELECT UserNo, ControllerID, EmergencyGroupNo, RemoteDate, RemoteTime, "
                                      "RemoteTypeNo FROM RemoteControl ORDER BY RemoteTypeNo")));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toInt(), 17);
        QCOMPARE(q.value(2).toInt(), 0);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(q.value(2).toInt(), 7);
        QCOMPARE(SqlDialect::toDate(q.value(3)), QDate::currentDate());
        QCOMPARE(q.value(4).toString().size(), 8);
        QCOMPARE(q.value(5).toInt(), 5);
        QVERIFY(!q.next());
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM CommunicationError WHERE ControllerID = 17 AND "
                                           "CommunicationErrorTypeNo IN (1, 2)")),
                 2);
        // The writers report a database that refuses the row instead of claiming success.
        QVERIFY(m_db.exec(QStringLiteral("DROP TABLE RemoteControl")));
        QString error;
        QVERIFY(!WriteRemoteControl(1, 1, 0, 1, &error));
        QVERIFY(!error.isEmpty());
    }

    void inOutRecords() {
        // A leap day at midnight: the date column must give back exactly this value, while the
        // time of the event travels separately as text.
        const QDateTime when(QDate(2024, 2, 29), QTime(0, 0));
        QVERIFY(SaveInOutRecord(12, 1, 0, 0, 345, when, QStringLiteral("23:59:58")));
        QSqlQuery q = frmSysLib->adoDB();
        QVERIFY(q.exec(QStringLiteral("SELECT ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime FROM ") + inOut()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 12);
        QCOMPARE(q.value(4).toInt(), 345);
        QCOMPARE(SqlDialect::toDateTime(q.value(5)), when);
        QCOMPARE(q.value(6).toString(), QStringLiteral("23:59:58"));
        QVERIFY(!q.next());
        // An equal event later the same day is a second event: two rows.
        QVERIFY(SaveInOutRecord(12, 1, 0, 0, 345, when, QStringLiteral("23:59:58")));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM ") + inOut()), 2);
    }

    void inOutRecordsSurviveARefusingDatabase() {
        const QDateTime when(QDate(2024, 5, 1), QTime(0, 0));
        QVERIFY(m_db.exec(QStringLiteral("ALTER TABLE ") + inOut() + QStringLiteral(" RENAME TO InOutAway")));
        // A refused event returns false but is kept in the queue, so false here means "not stored
        // yet" and not "lost".
        QVERIFY(!SaveInOutRecord(1, 1, 0, 0, 1, when, QStringLiteral("08:00:01")));
        QVERIFY(!SaveInOutRecord(1, 1, 0, 0, 2, when, QStringLiteral("08:00:02")));
        QCOMPARE(PendingInOutCount(), 2);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM InOutAway")), 0); // nothing half-written
        QVERIFY(m_db.exec(QStringLiteral("ALTER TABLE InOutAway RENAME TO ") + inOut()));
        // With the table back under its name, one successful save also writes the waiting events,
        // and writes them before its own: 1 and 2, then 3.
        QVERIFY(SaveInOutRecord(1, 1, 0, 0, 3, when, QStringLiteral("08:00:03")));
        QCOMPARE(PendingInOutCount(), 0);
        QSqlQuery q = frmSysLib->adoDB();
        // Storage order: SQLite's row numbers; MariaDB's table without a key keeps rows in arrival order.
        QVERIFY(q.exec(QStringLiteral("SELECT CardNo FROM ") + inOut() +
                       (DBType == 2 ? QString() : QStringLiteral(" ORDER BY rowid"))));
        QList<int> cards;
        while (q.next())
            cards << q.value(0).toInt();
        QCOMPARE(cards, (QList<int>{1, 2, 3})); // each once, in the order they came
    }

    void storedButUnconfirmedEventIsNotWrittenAgain() {
        // The row goes in but the confirming read cannot find it (a trigger changes its card):
        // it is neither inserted again by the later tries nor kept to be written later.
        const QDateTime when(QDate(2024, 5, 2), QTime(0, 0));
        // MariaDB lets a BEFORE trigger assign to NEW. SQLite does not, so there the row is
        // changed by an update right after the insert. Either way card 77 ends up stored as 78.
        const QString trigger =
            DBType == 2 ? QStringLiteral("CREATE TRIGGER hide_card BEFORE INSERT ON ") + inOut() +
                              QStringLiteral(" FOR EACH ROW BEGIN IF NEW.CardNo = 77 THEN SET NEW.CardNo = 78; END IF; END")
                        : QStringLiteral("CREATE TRIGGER hide_card AFTER INSERT ON ") + inOut() +
                              QStringLiteral(" WHEN NEW.CardNo = 77 BEGIN UPDATE ") + inOut() +
                              QStringLiteral(" SET CardNo = 78 WHERE rowid = NEW.rowid; END");
        QVERIFY(m_db.exec(trigger));
        // The result is false because the event could not be confirmed, but the queue stays empty,
        // unlike after a refused insert. Queuing it would store the same event twice.
        QVERIFY(!SaveInOutRecord(1, 1, 0, 0, 77, when, QStringLiteral("09:00:00")));
        QCOMPARE(PendingInOutCount(), 0);
        // A later successful save would write out anything still waiting, so the counts after it
        // show that no second copy of card 77 was held back.
        QVERIFY(SaveInOutRecord(1, 1, 0, 0, 5, when, QStringLiteral("09:00:01")));
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM ") + inOut() + QStringLiteral(" WHERE CardNo = 78")), 1);
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM ") + inOut()), 2);
        QVERIFY(m_db.exec(QStringLiteral("DROP TRIGGER hide_card")));
    }

    void purgeCutoff_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("months");
        QTest::addColumn<QDate>("cutoff");
        // The months are taken off first and the day is then set to 1: 29 September 2020 less 12
        // months gives 1 September 2019.
        QTest::newRow("a year back") << QDate(2020, 9, 29) << 12 << QDate(2019, 9, 1);
        QTest::newRow("this month") << QDate(2020, 9, 29) << 0 << QDate(2020, 9, 1);
        // February 2021 has no 31st, but the month must still come out as February and not slip
        // into March.
        QTest::newRow("month end into a short month") << QDate(2021, 3, 31) << 1 << QDate(2021, 2, 1);
        QTest::newRow("across the year") << QDate(2020, 1, 15) << 1 << QDate(2019, 12, 1);
        QTest::newRow("first of the month") << QDate(2020, 3, 1) << 2 << QDate(2020, 1, 1);
        QTest::newRow("negative counts as none") << QDate(2020, 9, 29) << -3 << QDate(2020, 9, 1);
    }
    void purgeCutoff() {
        QFETCH(QDate, today);
        QFETCH(int, months);
        QFETCH(QDate, cutoff);
        QCOMPARE(PurgeCutoff(today, months), cutoff);
    }

    void purgeRemovesUpToTheCutoffDay() {
        // The 2 must match DeleteMonth below, so that the three inserted days lie just before, on
        // and just after the cutoff the purge works out for itself.
        const QDate cutoff = PurgeCutoff(QDate::currentDate(), 2);
        const QList<QDate> days{cutoff.addDays(-1), cutoff, cutoff.addDays(1)};
        for (const QDate& d : days) {
            QSqlQuery q = frmSysLib->adoDB();
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO ") + inOut() +
                              QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                             "VALUES (1, 1, 0, 0, 1, :d, '10:00:00')")));
            q.bindValue(QStringLiteral(":d"), day(d));
            QVERIFY(q.exec());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO UserRun (UserNo, RunTypeNo, RunDate, RunTime) "
                                             "VALUES (1, 1, :d, '10:00:00')")));
            q.bindValue(QStringLiteral(":d"), day(d));
            QVERIFY(q.exec());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO RemoteControl (UserNo, ControllerID, EmergencyGroupNo, "
                                             "RemoteDate, RemoteTime, RemoteTypeNo) VALUES (1, 1, 0, :d, '10:00:00', 1)")));
            q.bindValue(QStringLiteral(":d"), day(d));
            QVERIFY(q.exec());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO CommunicationError (ControllerID, CommunicationDate, "
                                             "CommunicationTime, CommunicationErrorTypeNo) VALUES (1, :d, '10:00:00', 1)")));
            q.bindValue(QStringLiteral(":d"), day(d));
            QVERIFY(q.exec());
        }
        // With the switch off the purge must leave all three rows alone, whatever the month
        // setting says.
        AutoDelete = 0;
        AutoDeleteRecords();
        QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM UserRun")), 3);
        AutoDelete = 1;
        DeleteMonth = 2;
        AutoDeleteRecords();
        // The cutoff day itself is deleted, so of the three days only the one after it remains in
        // each table.
        for (const QString& table : {inOut(), QStringLiteral("UserRun"), QStringLiteral("RemoteControl"),
                                     QStringLiteral("CommunicationError")})
            QCOMPARE(m_db.count(QStringLiteral("SELECT COUNT(*) FROM ") + table), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUserLog)
#include "tst_userlog.moc"
