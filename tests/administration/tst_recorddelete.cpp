/*
 * Tests the deletion of record rows by date range, the dialog that starts it, and the disk and row
 * figures of the system information. Every test runs once for each database driver row: init()
 * opens the program fixture on that driver and cleanup() closes it again. addRows() fills four
 * record tables with one row each per day, and the tests then compare row counts with what
 * RecordDelete or SystemFigures reports. Several tests expect exact counts or drop a table, so
 * they need a fresh database at each start.
 */
#include "ui_DatabaseDelete.h"
#include "ui_SystemInformation.h"

#include "common/DatabaseDelete.h"
#include "common/RecordDelete.h"
#include "common/SqlDialect.h"
#include "common/SystemFigures.h"
#include "common/SystemInformation.h"
#include "common/Language.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QtTest>

// Record deletion over whole days (both end days included) and the system figures, on SQLite
// and on MariaDB.
class TestRecordDelete : public QObject {
    Q_OBJECT
    ProgramFixture m_db;

    static QVariant day(const QDate& d) { return SqlDialect(frmSysLib->adoConn).dayValue(d); }
    // INOUT is a reserved word in MariaDB, so the table name has to be quoted, in the style of the
    // connected database.
    static QString inOut() { return SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut")); }

    // One row per record table for each day.
    static bool addRows(const QList<QDate>& days) {
        // The InOut row is stamped 23:59:59 and the UserRun row 00:00:00, the two edges of a day,
        // so a range that cut off part of an end day would miss one of them. Stops at the first
        // statement that fails and leaves the rows already written.
        for (const QDate& d : days) {
            QSqlQuery q = frmSysLib->adoDB();
            const QStringList inserts = {
                QStringLiteral("INSERT INTO ") + inOut() +
                    QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                   "VALUES (1, 1, 0, 0, 1, :d, '23:59:59')"),
                QStringLiteral("INSERT INTO UserRun (UserNo, RunTypeNo, RunDate, RunTime) VALUES (1, 1, :d, '00:00:00')"),
                QStringLiteral("INSERT INTO RemoteControl (UserNo, ControllerID, EmergencyGroupNo, RemoteDate, "
                               "RemoteTime, RemoteTypeNo) VALUES (1, 1, 0, :d, '10:00:00', 1)"),
                QStringLiteral("INSERT INTO CommunicationError (ControllerID, CommunicationDate, CommunicationTime, "
                               "CommunicationErrorTypeNo) VALUES (1, :d, '10:00:00', 1)")};
            for (const QString& sql : inserts) {
                if (!q.prepare(sql))
                    return false;
                q.bindValue(QStringLiteral(":d"), day(d));
                if (!q.exec())
                    return false;
            }
        }
        return true;
    }
    // The name goes into the SQL as it is, so InOut has to be passed through inOut().
    int rows(const QString& table) { return m_db.count(QStringLiteral("SELECT COUNT(*) FROM ") + table); }

private slots:
    // Qt Test runs each test function once per row of this global table; init() fetches the row's
    // mysql flag.
    void initTestCase_data() {
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_db, mysql);
        CurrentUserNo = 1;
    }
    void cleanup() { m_db.close(); }

    void defaults_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        // The default range starts on 1 January of the previous year and ends on today's date one
        // year back: 22 December 2026 gives 1 January to 22 December 2025.
        QTest::newRow("ordinary day") << QDate(2026, 12, 22) << QDate(2025, 1, 1) << QDate(2025, 12, 22);
        // 2023 has no 29 February, so the end falls back to the 28th.
        QTest::newRow("29 February") << QDate(2024, 2, 29) << QDate(2023, 1, 1) << QDate(2023, 2, 28);
        // Start and end meet here; a range of one day is valid, as the refusals test confirms.
        QTest::newRow("1 January") << QDate(2026, 1, 1) << QDate(2025, 1, 1) << QDate(2025, 1, 1);
    }
    void defaults() {
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QCOMPARE(RecordDelete::DefaultStart(today), start);
        QCOMPARE(RecordDelete::DefaultEnd(today), end);
    }

    // Rows on the 9th, 10th, 11th, 19th, 20th and 21st; each range keeps exactly the days outside it.
    void ranges_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<unsigned>("tables");
        QTest::addColumn<int>("deletedPerTable");
        const QDate d10(2025, 3, 10), d20(2025, 3, 20);
        const unsigned all = RecordDelete::InOut | RecordDelete::UserRun | RecordDelete::RemoteControl |
                             RecordDelete::CommunicationError;
        // The 10th, 11th, 19th and 20th lie inside the range, which makes 4; the 9th and 21st
        // stay.
        QTest::newRow("both end days included") << d10 << d20 << all << 4;
        QTest::newRow("one day") << d10 << d10 << all << 1;
        // This is the 8th, one day before the earliest row, so the deletion succeeds with 0 rows.
        QTest::newRow("day before the first row") << d10.addDays(-2) << d10.addDays(-2) << all << 0;
        QTest::newRow("whole span") << d10.addDays(-1) << d20.addDays(1) << all << 6;
        QTest::newRow("only InOut") << d10 << d20 << unsigned(RecordDelete::InOut) << 4;
        QTest::newRow("only the log tables")
            << d10 << d20 << unsigned(RecordDelete::UserRun | RecordDelete::CommunicationError) << 4;
    }
    void ranges() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(unsigned, tables);
        QFETCH(int, deletedPerTable);
        const QDate d10(2025, 3, 10), d20(2025, 3, 20);
        QVERIFY(addRows({d10.addDays(-1), d10, d10.addDays(1), d20.addDays(-1), d20, d20.addDays(1)}));
        QList<RecordDelete::Deleted> deleted;
        QString failed, error;
        QVERIFY2(RecordDelete::DeleteRecords(from, to, tables, &deleted, &failed, &error), qPrintable(error));
        // The order matters: results are matched to tables by position, so this list has to follow
        // the order in which DeleteRecords reports. With only UserRun and CommunicationError
        // chosen, they are expected at positions 0 and 1.
        const std::pair<unsigned, QString> names[] = {{RecordDelete::InOut, inOut()},
                                                      {RecordDelete::UserRun, QStringLiteral("UserRun")},
                                                      {RecordDelete::RemoteControl, QStringLiteral("RemoteControl")},
                                                      {RecordDelete::CommunicationError,
                                                       QStringLiteral("CommunicationError")}};
        int reported = 0;
        for (const auto& [bit, table] : names) {
            const bool chosen = tables & bit;
            // A chosen table keeps the rest of its 6 rows, for example 6 - 4 = 2; a table not
            // chosen must keep all 6.
            QCOMPARE(rows(table), chosen ? 6 - deletedPerTable : 6);
            if (chosen) {
                QCOMPARE(deleted.value(reported).rows, deletedPerTable);
                ++reported;
            }
        }
        // Rules out reports for tables that were not chosen.
        QCOMPARE(deleted.size(), reported);
    }

    void refusals_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<unsigned>("tables");
        QTest::addColumn<int>("check");
        QTest::newRow("reversed by one day") << QDate(2025, 3, 11) << QDate(2025, 3, 10) << 1u
                                             << int(RecordDelete::Check::Reversed);
        // The dates are a valid single day, so the empty table choice is the only reason to
        // refuse.
        QTest::newRow("nothing ticked") << QDate(2025, 3, 10) << QDate(2025, 3, 10) << 0u
                                        << int(RecordDelete::Check::NothingChosen);
        QTest::newRow("same day is fine") << QDate(2025, 3, 10) << QDate(2025, 3, 10) << 1u
                                          << int(RecordDelete::Check::Ok);
    }
    void refusals() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(unsigned, tables);
        QFETCH(int, check);
        QCOMPARE(int(RecordDelete::Validate(from, to, tables)), check);
        // The valid row ends here, since ranges() covers deletions that go through.
        if (check == int(RecordDelete::Check::Ok))
            return;
        QVERIFY(addRows({QDate(2025, 3, 10), QDate(2025, 3, 11)}));
        QList<RecordDelete::Deleted> deleted;
        QString failed, error;
        // DeleteRecords must refuse the same input itself, even when the caller has not run
        // Validate first. Both days have rows, so a wrong deletion would show in the count.
        QVERIFY(!RecordDelete::DeleteRecords(from, to, tables, &deleted, &failed, &error));
        QVERIFY(deleted.isEmpty());
        QCOMPARE(rows(inOut()), 2);
    }

    // A table that fails part-way: nothing is deleted and the database's text names the cause.
    void failureDeletesNothing() {
        QVERIFY(addRows({QDate(2025, 3, 10)}));
        // The missing table makes its delete statement fail. The rows in InOut and UserRun must
        // still be there afterwards, so the tables have to be deleted from as one unit.
        QVERIFY(m_db.exec(QStringLiteral("DROP TABLE RemoteControl")));
        QList<RecordDelete::Deleted> deleted;
        QString failed, error;
        const unsigned all = RecordDelete::InOut | RecordDelete::UserRun | RecordDelete::RemoteControl;
        QVERIFY(!RecordDelete::DeleteRecords(QDate(2025, 3, 1), QDate(2025, 3, 31), all, &deleted, &failed, &error));
        QCOMPARE(failed, QStringLiteral("RemoteControl"));
        QVERIFY(!error.isEmpty());
        QCOMPARE(rows(inOut()), 1);
        QCOMPARE(rows(QStringLiteral("UserRun")), 1);
    }

    // The dialog: asks first, a No deletes nothing, a Yes deletes and reports the rows per table.
    void dialogAsksAndReports() {
        QVERIFY(addRows({QDate(2025, 3, 10), QDate(2025, 3, 11)}));
        // Taken after addRows(), so the two UserRun rows it wrote are already in the count.
        const int logBefore = rows(QStringLiteral("UserRun"));
        bool answerYes = false;
        QStringList boxes;
        // A box with a Yes button is a question and is answered as answerYes says at that moment;
        // other boxes are accepted. The variable is captured by reference, so changing it later
        // changes the next answer.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                if (box->standardButtons() & QMessageBox::Yes)
                    box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
                else
                    box->accept();
            }
        });
        TfrmDatabaseDelete form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ui->dtStart->setDate(QDate(2025, 3, 10));
        form.ui->dtEnd->setDate(QDate(2025, 3, 10));
        QVERIFY(!form.ui->chkInOut->isChecked() && !form.ui->chkUserRun->isChecked());
        // Nothing ticked: told, nothing asked.
        QTimer::singleShot(0, form.ui->btnDelete, &QPushButton::click);
        // The click was queued and runs while this check turns the event loop, so a handler
        // waiting in a message box does not block the test.
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0], GetMessageText(QStringLiteral("DatabaseDeleteNothing"), CommonLanguageFile));
        // With a table ticked, the reversed dates are the only thing left to complain about.
        form.ui->chkInOut->setChecked(true);
        // Reversed range: told.
        form.ui->dtStart->setDate(QDate(2025, 3, 11));
        QTimer::singleShot(0, form.ui->btnDelete, &QPushButton::click);
        QTRY_COMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1], GetMessageText(QStringLiteral("DatabaseDeleteReversed"), CommonLanguageFile));
        form.ui->dtStart->setDate(QDate(2025, 3, 10));
        // No at the question: nothing goes.
        QTimer::singleShot(0, form.ui->btnDelete, &QPushButton::click);
        QTRY_COMPARE(boxes.size(), 3);
        // The text is recorded before the box closes, so the test waits until the question is gone
        // before it counts rows.
        QTRY_VERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &form);
        QCOMPARE(rows(inOut()), 2);
        answerYes = true;
        QTimer::singleShot(0, form.ui->btnDelete, &QPushButton::click);
        // Yes adds two boxes to the three so far: the question, then the report in boxes[4].
        QTRY_COMPARE(boxes.size(), 5);
        QVERIFY(boxes[4].contains(GetMessageText(QStringLiteral("DatabaseDeleteOk"), CommonLanguageFile)));
        QVERIFY(boxes[4].contains(QStringLiteral("InOut: 1")));
        // Only the row of 10 March was in the range; the one of 11 March remains.
        QCOMPARE(rows(inOut()), 1);
        QCOMPARE(rows(QStringLiteral("UserRun")), logBefore + 1); // the confirmed action is logged
    }

    // The deletion of a date range reaches the rows through the date index, not a scan of the
    // whole (large) table.
    void deletionUsesTheDateIndex() {
        QSqlQuery q = frmSysLib->adoDB();
        const bool sqlite = SqlDialect(frmSysLib->adoConn).kind() == SqlDialect::Kind::SQLite;
        // Both forms only describe how the statement would run and delete nothing. SQLite needs
        // QUERY PLAN, since its plain EXPLAIN lists low-level instructions instead.
        const QString sql = (sqlite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) +
                            QStringLiteral("DELETE FROM ") + inOut() + QStringLiteral(" WHERE IODate BETWEEN :a AND :b");
        QVERIFY(q.prepare(sql));
        q.bindValue(QStringLiteral(":a"), day(QDate(2025, 3, 1)));
        q.bindValue(QStringLiteral(":b"), day(QDate(2025, 3, 31)));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QString plan;
        // The two databases return different columns, so all of them are joined into one text and
        // searched for the index name.
        while (q.next())
            for (int c = 0; c < q.record().count(); ++c)
                plan += q.value(c).toString() + u' ';
        QVERIFY2(plan.contains(QStringLiteral("IX_InOut_IODate")), qPrintable(plan));
    }

    void systemFigures() {
        QVERIFY(addRows({QDate(2025, 3, 10), QDate(2025, 3, 11), QDate(2025, 3, 12)}));
        SystemFigures figures;
        SystemFigures::readDisk(QDir::currentPath(), &figures);
        QVERIFY(figures.diskRead);
        QVERIFY(figures.totalKBytes >= figures.freeKBytes && figures.totalKBytes > 0);
        QVERIFY2(SystemFigures::countRows(&figures), qPrintable(figures.error));
        // addRows() wrote three days, hence the 3 expected at this position.
        QCOMPARE(figures.rows.value(3), qint64(3));
        SystemFigures none;
        // A folder that does not exist must leave diskRead false and the free space at 0.
        SystemFigures::readDisk(QStringLiteral("/no/such/folder/at/all"), &none);
        QVERIFY(!none.diskRead);
        QCOMPARE(none.freeKBytes, qint64(0));
        QVERIFY(m_db.exec(QStringLiteral("DROP TABLE Card")));
        // The same object is counted again without the Card table. Position 1 must still hold a
        // true count, while position 3, which held 3 before, must now be -1, so an old figure
        // cannot pass for a new one.
        QVERIFY(!SystemFigures::countRows(&figures));
        QCOMPARE(figures.failedTable, QStringLiteral("Card"));
        QCOMPARE(figures.rows.value(1), m_db.count(QStringLiteral("SELECT COUNT(*) FROM ControllerUnit")));
        QCOMPARE(figures.rows.value(3), qint64(-1));
    }
};

QTEST_MAIN(TestRecordDelete)
#include "tst_recorddelete.moc"
