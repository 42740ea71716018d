// Cost of storing one controller event (insert in a transaction, then the confirming read) and
// of one rights read, on a database made by the schema check: SQLite, and MariaDB when
// ORVALE_MYSQL_SOCKET is set. Each store is measured on an empty InOut table and again once the
// table holds as many rows as a site keeps (--rows, default 100000).
#include "support/ProgramFixture.h"

#include "common/InOutStore.h"
#include "common/SqlDialect.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <cstdio>

namespace {

// Existing rows spread over a year of days, as the live console stores them, in one transaction.
bool fillInOut(int rows) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    // One transaction spares a commit per row, and the rollback after a failed insert leaves none
    // of the fill behind.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ") + dialect.quote(QStringLiteral("InOut")) +
              QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                             "VALUES (?, ?, 0, 0, ?, ?, ?)"));
    const QDate first = QDate::currentDate().addDays(-365);
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(1 + i % 50);
        q.addBindValue(i % 20);
        q.addBindValue(i % 2000);
        // The integer division turns the row number into a day offset from 0 to 364, so the newest
        // rows fall on yesterday. With 100000 rows, row 72603 gives 265, the day 100 days ago, and
        // about 274 rows share each day.
        q.addBindValue(dialect.dayValue(first.addDays(i * 365 / rows)));
        // The time wraps after a day's 86400 seconds: row 86400 starts again at 00:00:00.
        q.addBindValue(QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss")));
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Returns the mean in microseconds: 1000 events in 0.5 s are 5e8 ns, / 1000 events / 1000 = 500.
// Each call starts again at i = 0, so a second call passes the same controllers, cards and times
// as the first.
double storeEvents(int events) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < events; ++i)
        SaveInOutRecord(1 + i % 50, 1, 0, 0, i % 2000, QDateTime::currentDateTime(),
                        QTime(0, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss")));
    return double(t.nsecsElapsed()) / events / 1000.0;
}

double dayQuery() {
    QSqlQuery q = frmSysLib->adoDB();
    // This day must lie inside the span fillInOut covers, or the query would be timed without any
    // of its rows.
    const QDateTime day(QDate::currentDate().addDays(-100), QTime(0, 0));
    QElapsedTimer t;
    t.start();
    constexpr int runs = 20;
    for (int i = 0; i < runs; ++i) {
        OpenQueryByDateRange(q, QStringLiteral("SELECT * FROM ") + SqlDialect(q.driver()).quote(QStringLiteral("InOut")) +
                                    QStringLiteral(" WHERE IODate >= :date1 AND IODate <= :date2"),
                             day, day);
        // Walking through the rows puts their fetching into the measured time, not just the
        // execution of the query.
        while (q.next()) {
        }
    }
    return double(t.nsecsElapsed()) / runs / 1000.0;
}

bool measure(bool mysql, int rows) {
    const char* name = mysql ? "mariadb" : "sqlite";
    ProgramFixture fixture;
    const QString why = fixture.open(mysql);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(why));
        return false;
    }
    constexpr int events = 1000;
    // Must run before the fill; its events stay in the table, so the second run starts with them
    // as well as the filled rows.
    const double empty = storeEvents(events);
    if (!fillInOut(rows))
        return false;
    const double full = storeEvents(events);
    const double query = dayQuery();
    CurrentUserNo = 1;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < events; ++i)
        GetUserRight(QStringLiteral("CardHolder"));
    const double perRight = double(t.nsecsElapsed()) / events / 1000.0;
    std::printf("%s: SaveInOutRecord %.1f us per event on an empty table, %.1f us with %d rows (%d events)\n"
                "%s: one day's InOut rows by date range: %.1f us per query\n"
                "%s: GetUserRight %.1f us per read\n",
                name, empty, full, rows, events, name, query, name, perRight);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../program")).toUtf8());
    int rows = 100000;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    // A trailing --rows without a value keeps the default. Text that is no number gives 0, and the
    // fill then inserts nothing.
    if (at >= 0 && at + 1 < args.size())
        rows = args.at(at + 1).toInt();
    bool ok = measure(false, rows);
    if (ProgramFixture::mysqlAvailable())
        ok = measure(true, rows) && ok;
    else
        std::printf("mariadb: skipped (ORVALE_MYSQL_SOCKET is not set)\n");
    return ok ? 0 : 1;
}
