#include "ui_NewestEvents.h"

#include "support/ProgramFixture.h"

#include "common/SqlDialect.h"
#include "common/UserLog.h"
#include "records/NewestEvents.h"

#include <QSqlQueryModel>
#include <QTableView>
#include <QtTest>

class TestNewestEvents : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    void storeEvents() {
        // 50 alarms and 5 door events on one day, a second apart, plus a card event.
        const QDate day(2026, 3, 9);
        for (int i = 0; i < 50; ++i)
            QVERIFY(SaveInOutRecord(7, 41 + i % 9, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(10, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        for (int i = 0; i < 5; ++i)
            QVERIFY(SaveInOutRecord(7, 31, 0, 0, 0, QDateTime(day, QTime(0, 0)),
                                    QTime(11, 0).addSecs(i).toString(QStringLiteral("hh:mm:ss"))));
        QVERIFY(SaveInOutRecord(7, 1, 0, 0, 12, QDateTime(day.addDays(1), QTime(0, 0)), QStringLiteral("08:00:00")));
    }

    void checkWindows() {
        DisplayNumber = 30;
        TfrmAlarmDataShow alarms;
        alarms.show();
        QCOMPARE(int(AlarmShowOpen), 1);
        QCOMPARE(alarms.adoShow->rowCount(), 30);
        QCOMPARE(alarms.adoShow->columnCount(), 5);
        QCOMPARE(alarms.adoShow->index(0, 1).data().toString(), QStringLiteral("10:00:49")); // newest first
        QCOMPARE(alarms.adoShow->index(29, 1).data().toString(), QStringLiteral("10:00:20"));
        QCOMPARE(alarms.adoShow->index(0, 0).data().toString(), QStringLiteral("2026/03/09"));
        QCOMPARE(alarms.adoShow->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Door"));
        alarms.ui->btnClose->click();
        QCOMPARE(int(AlarmShowOpen), 0);

        TfrmDoorDataShow doors;
        doors.show();
        QCOMPARE(int(DoorShowOpen), 1);
        QCOMPARE(doors.adoShow->rowCount(), 5);
        doors.close();
        QCOMPARE(int(DoorShowOpen), 0);
    }

private slots:
    void cleanup() { m_program.close(); }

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

    void topRowsPerDriver() {
        const QString lite = TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::SQLite), 30, 40, 50);
        QVERIFY(lite.endsWith(QStringLiteral(" LIMIT 30")));
        const QString mssql = TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::SqlServer), 30, 40, 50);
        QVERIFY(mssql.startsWith(QStringLiteral("SELECT TOP 30 ")));
        QVERIFY(mssql.contains(QStringLiteral("[InOut].IODate")));
        QVERIFY(TNewestEvents::Sql(SqlDialect(SqlDialect::Kind::MySql), 5, 30, 40).contains(QStringLiteral("`InOut`")));
    }
};

QTEST_MAIN(TestNewestEvents)
#include "tst_newestevents.moc"
