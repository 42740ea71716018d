/*
 * Checks the windows that list the newest alarm and door events, on SQLite and MariaDB, from what
 * they show down to what their query costs. The window tests store a few events and read the rows,
 * the order and the open counters back from the forms. The plan and cost tests take the statement
 * from TNewestEvents::Sql and run it directly on larger tables, going through the connection in
 * frmSysLib. A test that needs a database opens it through the shared fixture before storing
 * anything, and cleanup() closes it after each test. The remaining tests compare plain return
 * values and need no database.
 */
#include "ui_NewestEvents.h"

#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include "common/SqlDialect.h"
#include "common/InOutStore.h"
#include "common/Language.h"
#include "records/NewestEvents.h"
#include "records/RecordGrid.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlResult>
#include <QTableView>
#include <QtTest>

#include <sqlite3.h>

// The helpers stand outside the private slots, so Qt Test does not run them as tests of their own.
// A failed check in a helper returns from the helper only, but still marks the running test as
// failed.
class TestNewestEvents : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    void storeEvents() {
        // 50 alarms and 5 door events on one day, a second apart, plus a card event.
        const QDate day(2026, 3, 9);
        // The codes cycle through 41 to 49 and the times run from 10:00:00 to 10:00:49, so the
        // newest rows are spread over several codes and have to be merged by time.
        for (int i = 0; i < 50; ++i)
            QVERIFY(SaveInOutRecord(7, 41 + i % 9, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(10, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        for (int i = 0; i < 5; ++i)
            QVERIFY(SaveInOutRecord(7, 31, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(11, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        // This event is a day newer than all the others. It would head the list of a window that
        // did not select by code.
        QVERIFY(SaveInOutRecord(7, 1, 0, 0, 12, QDateTime(day.addDays(1), QTime(0, 0)), QStringLiteral("08:00:00")));
    }

    void checkWindows() {
        // The row limit is a global, set before the window is created.
        DisplayNumber = 30;
        TfrmAlarmDataShow alarms;
        alarms.show();
        QCOMPARE(int(AlarmShowOpen), 1);
        // The 50 alarms are cut to the newest 30, from 10:00:49 down to 10:00:20.
        QCOMPARE(alarms.adoShow->rowCount(), 30);
        QCOMPARE(alarms.adoShow->columnCount(), 5);
        QCOMPARE(alarms.adoShow->index(0, 1).data().toString(), QStringLiteral("10:00:49")); // newest first
        QCOMPARE(alarms.adoShow->index(29, 1).data().toString(), QStringLiteral("10:00:20"));
        QCOMPARE(alarms.adoShow->index(0, 0).data().toString(), QStringLiteral("2026/03/09"));
        QCOMPARE(alarms.adoShow->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Door"));
        // This window is closed by its button and the next one by close(); the open counter has to
        // return to 0 both ways.
        alarms.ui->btnClose->click();
        QCOMPARE(int(AlarmShowOpen), 0);

        TfrmDoorDataShow doors;
        doors.show();
        QCOMPARE(int(DoorShowOpen), 1);
        // Five events are fewer than the limit of 30, so all of them show, and none of the alarms.
        QCOMPARE(doors.adoShow->rowCount(), 5);
        doors.close();
        QCOMPARE(int(DoorShowOpen), 0);
    }

    // The plan of each window's query: the event table is sought through the code index and the
    // door name through the controller index, whatever the size of the table.
    void checkPlans(bool mysql) {
        QSqlDatabase db = frmSysLib->adoConn;
        // A single transaction spares a commit for each of the 5300 inserts.
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerID) "
                                         "VALUES (1, ?, ?, ?)")));
        // The controller table needs enough rows that looking a door up through its index is worth
        // it to the optimizer.
        for (int id = 1; id <= 300; ++id) {
            q.addBindValue(id);
            q.addBindValue(QStringLiteral("Door %1").arg(id));
            q.addBindValue(id);
            QVERIFY(q.exec());
        }
        const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                         "VALUES (?, ?, 0, 0, ?, ?, ?)").arg(io)));
        for (int i = 0; i < 5000; ++i) {
            q.addBindValue(1 + i % 300);
            // Code 41 is given to i = 0, 1000, 2000, 3000 and 4000, so five rows out of 5000 are
            // alarms and the rest have code 1. Seeking by code is then far cheaper than reading
            // the whole table.
            q.addBindValue(i % 1000 == 0 ? 41 : 1);
            q.addBindValue(i % 2000);
            q.addBindValue(SqlDialect(db).dayValue(QDate(2026, 1, 1).addDays(i / 100)));
            q.addBindValue(QTime(8, 0).addSecs(i % 3600).toString(QStringLiteral("hh:mm:ss")));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        if (mysql) {
            // MariaDB plans from stored statistics, which have to be brought up to date after the
            // bulk insert for the plan to reflect these rows.
            QVERIFY(q.exec(QStringLiteral("ANALYZE TABLE %1, ControllerUnit").arg(io)));
        }
        // The upper bound is excluded: codes 40 to 49 for the alarms and 30 to 39 for the doors.
        for (const auto& [low, high] : {std::pair{40, 50}, std::pair{30, 40}}) {
            const QString sql = TNewestEvents::Sql(SqlDialect(db), 30, low, high);
            // The two databases describe a plan in different forms: MariaDB gives one row per
            // table read with named columns, SQLite a tree of steps with the text in the fourth
            // column.
            QVERIFY2(q.exec((mysql ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + sql),
                     qPrintable(q.lastError().text()));
            QString inOutIndex, controllerIndex, plan;
            int inOutReads = 0, sortedInOutReads = 0;
            while (q.next()) {
                if (mysql) {
                    const QString table = q.value(QStringLiteral("table")).toString();
                    const QString key = q.value(QStringLiteral("key")).toString();
                    const QString extra = q.value(QStringLiteral("Extra")).toString();
                    plan += table + u':' + key + u':' + q.value(QStringLiteral("type")).toString() + u':' + extra + u' ';
                    // The type "ref" is a lookup of one key value. A "range" over the codes or a
                    // "filesort" would mean that rows are gathered first and sorted afterwards.
                    if (table == QLatin1String("InOut")) {
                        inOutIndex = key;
                        ++inOutReads;
                        // each code read along the index, newest first, never a range of codes sorted
                        if (q.value(QStringLiteral("type")).toString() != QLatin1String("ref") ||
                            extra.contains(QLatin1String("filesort")))
                            ++sortedInOutReads;
                    }
                    if (table == QLatin1String("ControllerUnit"))
                        controllerIndex = key;
                } else {
                    const QString detail = q.value(3).toString();
                    plan += detail + u';';
                    if (detail.contains(QLatin1String(" InOut USING INDEX "))) {
                        // In "SEARCH InOut USING INDEX IX_InOut_InOutTypeNo (InOutTypeNo=?)" the
                        // parts between blanks count from 0, so part 4 is the index name.
                        inOutIndex = detail.section(u' ', 4, 4);
                        ++inOutReads;
                        // Only an equality on the code counts as a proper read; a range would show
                        // comparisons such as "InOutTypeNo>?" here.
                        if (!detail.contains(QLatin1String("(InOutTypeNo=?)")))
                            ++sortedInOutReads;
                    }
                    // Sorting is allowed only for the few rows the codes gave, not inside a code's read.
                    if (detail.contains(QLatin1String("TEMP B-TREE")) && q.value(1).toInt() != 0 &&
                        !detail.contains(QLatin1String("FOR ORDER BY")))
                        ++sortedInOutReads;
                    // Taking the word after "INDEX " works for both "USING INDEX" and "USING
                    // COVERING INDEX". An automatic index has no name there, so the comparison
                    // below would fail on it.
                    if (detail.contains(QLatin1String(" ControllerUnit USING ")) && detail.contains(QLatin1String("INDEX")))
                        controllerIndex = detail.section(QStringLiteral("INDEX "), 1).section(u' ', 0, 0);
                }
            }
            QVERIFY2(inOutIndex == QLatin1String("IX_InOut_InOutTypeNo"), qPrintable(plan));
            // Each range has ten codes, so the plan must hold exactly ten separate reads of the
            // event table, none of them sorted. The collected plan text is printed if this fails.
            QVERIFY2(inOutReads == high - low && sortedInOutReads == 0, qPrintable(plan));
            QVERIFY2(controllerIndex == QLatin1String("IX_ControllerUnit_ControllerID"), qPrintable(plan));
        }
    }

    // Stores `count` events of each code from low up to but not including high, a second apart
    // from the start of the given day on (counted from 2026-01-01).
    void storeClass(int low, int high, int count, int firstDay) {
        QSqlDatabase db = frmSysLib->adoConn;
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                         "VALUES (1, ?, 0, 0, 0, ?, ?)")
                              .arg(SqlDialect(db).quote(QStringLiteral("InOut")))));
        for (int code = low; code < high; ++code)
            for (int i = 0; i < count; ++i) {
                q.addBindValue(code);
                // The day moves on after 3600 events: i = 3599 is 00:59:59 of the first day and i
                // = 3600 is 00:00:00 of the next.
                q.addBindValue(SqlDialect(db).dayValue(QDate(2026, 1, 1).addDays(firstDay + i / 3600)));
                q.addBindValue(QTime(0, 0).addSecs(i % 3600).toString(QStringLiteral("hh:mm:ss")));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
        QVERIFY(db.commit());
    }

    // What answering a query cost the database, a figure that grows with the rows it reads: the
    // handler's row reads on MariaDB, the statement's virtual machine steps on SQLite.
    static qint64 readCost(const QString& sql, bool mysql, int* rows) {
        QSqlQuery q(frmSysLib->adoConn);
        // These counters add up over the whole session, so only the difference between two
        // readings tells what one query cost. Both readings must use the connection that runs the
        // query.
        const auto handlerReads = [&q] {
            qint64 sum = 0;
            if (q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Handler_read%'")))
                while (q.next())
                    sum += q.value(1).toLongLong();
            return sum;
        };
        const qint64 before = mysql ? handlerReads() : 0;
        *rows = 0;
        // A failed query gives -1, which the caller's check for a cost above 0 turns into a test
        // failure.
        if (!q.exec(sql))
            return -1;
        // SQLite does its work while the rows are fetched, so the step counter is complete only
        // once the last row has been read.
        while (q.next())
            ++*rows;
        if (mysql)
            return handlerReads() - before;
        const QVariant handle = q.result()->handle();
        // The cast below is unchecked, so the type name must first confirm that the driver really
        // holds an SQLite statement.
        if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
            return -1;
        // The last argument leaves the counter as it is. No reset is needed, as the statement
        // belongs to this call's own query and has run once.
        return sqlite3_stmt_status(*static_cast<sqlite3_stmt* const*>(handle.constData()), SQLITE_STMTSTATUS_VM_STEP,
                                   0);
    }

private slots:
    void cleanup() { m_program.close(); }

    void queryPlans_data() {
        AddDriverRows();
    }
    void queryPlans() {
        QFETCH(bool, mysql);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("no MariaDB server for this run");
        QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        checkPlans(mysql);
    }

    // Each code is read only as far as the window shows: many more stored events of the class
    // cost no more reads than a few. (The plan test cannot see this: a code's read without its
    // limit goes along the same index.)
    void rowsRead_data() {
        // Two drivers with two classes give four rows; low is the first of the ten codes of a
        // class.
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<int>("low");
        for (const bool mysql : {false, true}) {
            const char* driver = mysql ? "MariaDB" : "SQLite";
            QTest::addRow("%s alarms", driver) << mysql << 40;
            QTest::addRow("%s doors", driver) << mysql << 30;
        }
    }
    void rowsRead() {
        QFETCH(bool, mysql);
        QFETCH(int, low);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("no MariaDB server for this run");
        QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString sql = TNewestEvents::Sql(SqlDialect(frmSysLib->adoConn), 30, low, low + 10);
        int rows = 0;
        // 40 events per code are more than the limit of 30, so each code's read can already reach
        // its limit in the first measurement. With fewer, the second cost would rise for a
        // harmless reason.
        storeClass(low, low + 10, 40, 0);
        const qint64 few = readCost(sql, mysql, &rows);
        QCOMPARE(rows, 30);
        // The 2000 further events per code fall on the next day, so they are newer than the first
        // 40 and become the rows the query returns.
        storeClass(low, low + 10, 2000, 1);
        const qint64 many = readCost(sql, mysql, &rows);
        QCOMPARE(rows, 30);
        // The cost may grow by less than half: after 1000 the second figure must stay below 1500.
        // Reading whole codes would mean 20400 rows instead of 400, about 51 times as many.
        QVERIFY2(few > 0 && many < few * 3 / 2, qPrintable(QStringLiteral("%1 then %2").arg(few).arg(many)));
    }

    void sqlite() {
        QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        storeEvents();
        checkWindows();
    }

    void mariadb() {
        if (!ProgramFixture::mysqlAvailable())
            QSKIP("no MariaDB server for this run");
        QString error = m_program.open(true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        storeEvents();
        checkWindows();
    }

    // A database that fails is said in a message after the refresh, and the list stays empty.
    void failureIsSaid() {
        QString error = m_program.open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The table is dropped after the program has opened its database and before the window
        // asks for its rows, so it is the window's own query that fails.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE InOut")));
        ModalDriver driver([](QWidget* modal) { modal->close(); });
        TfrmAlarmDataShow alarms;
        alarms.show();
        QCOMPARE(alarms.adoShow->rowCount(), 0);
        // The message comes through the event loop after show() has returned, so the test waits
        // for it instead of comparing at once.
        QTRY_COMPARE(driver.seen.size(), 1);
        // Only the start is compared, which leaves room for further text after the translated
        // message.
        QVERIFY(driver.seen.first().startsWith(
            QStringLiteral("QMessageBox:") + GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile)));
        // The failed read does not close the window, so it still counts as open.
        QCOMPARE(int(AlarmShowOpen), 1);
    }

    void gridFontSizeReadsLeadingDigits() {
        QCOMPARE(LeadingNumber(QStringLiteral("14pt")), 14);
        QCOMPARE(LeadingNumber(QStringLiteral(" 9")), 9);
        // Text without a leading digit gives 0, as does an empty string, while a blank before the
        // number is skipped.
        QCOMPARE(LeadingNumber(QStringLiteral("pt")), 0);
        QCOMPARE(LeadingNumber(QString()), 0);
    }

    void topRowsPerDriver() {
        // The dialect is built from its kind alone, so the statement for SQL Server can be checked
        // without such a server. The limit stands at the end for SQLite and right after SELECT for
        // SQL Server.
        const QString lite = TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::SQLite), 30, 40, 50);
        QVERIFY(lite.endsWith(QStringLiteral(" LIMIT 30")));
        const QString mssql = TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::SqlServer), 30, 40, 50);
        QVERIFY(mssql.startsWith(QStringLiteral("SELECT TOP 30 ")));
        QVERIFY(mssql.contains(QStringLiteral("[InOut].IODate")));
        // The table name is quoted in each database's own way, with brackets for SQL Server and
        // backticks for MySQL.
        QVERIFY(TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::MySql), 5, 30, 40).contains(QStringLiteral("`InOut`")));
    }
};

QTEST_MAIN(TestNewestEvents)
#include "tst_newestevents.moc"
