// The refresh of the newest-alarms and newest-door windows on a big event table: 1,000,000 InOut
// rows (--rows; the site of the issue has 5,000,000) of which a fifth are alarms of every code, 200
// controllers (--driver sqlite or mariadb for one alone); SQLite, and MariaDB when ORVALE_MYSQL_SOCKET is set. Prints the mean time of one
// refresh query.
#include "support/ProgramFixture.h"

#include "common/SqlDialect.h"
#include "records/NewestEvents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {

// Runs one statement on the caller's query, so a SELECT's rows can be read from `q` afterwards. On
// failure it prints the first 80 characters of the statement with the driver's error and returns
// false.
bool run(QSqlQuery& q, const QString& sql) {
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
    return false;
}

// `rows` events over a year, a fifth of them alarms 40 to 49 and a tenth door events, written many
// to a statement; then 5 alarms and 20 door events, the newest of the table.
bool fill(int rows) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect d(db);
    const QString io = d.quote(QStringLiteral("InOut"));
    QSqlQuery q(db);
    // One transaction holds the controllers and all the events, so the rows are not committed
    // statement by statement, which would dominate the fill time.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerID) VALUES (1, ?, ?, ?)"));
    for (int id = 1; id <= 200; ++id) {
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("Door %1").arg(id));
        q.addBindValue(id);
        if (!q.exec())
            return false;
    }
    const QDate first(2025, 1, 1);
    constexpr int batch = 1000;
    const QString head = QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                        "VALUES ").arg(io);
    for (int i = 0; i < rows; i += batch) {
        // The last batch may be shorter, and the placeholder list is built to match: 2,500 rows go
        // in as 1,000, 1,000 and 500. Each row binds five values, in the column order of `head`.
        const int n = std::min(batch, rows - i);
        QStringList marks;
        for (int j = 0; j < n; ++j)
            marks << QStringLiteral("(?, ?, 0, 0, ?, ?, ?)");
        if (!q.prepare(head + marks.join(u','))) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
        for (int j = i; j < i + n; ++j) {
            // Spreads the rows evenly in time order. The product needs 64 bits: it passes the
            // 32-bit range from j = 69. With 1,000,000 rows, row 500,000 falls at second
            // 15,768,000, which is day 182 after the first, at 12:00:00.
            const qint64 second = qint64(j) * 365 * 86400 / rows;
            q.addBindValue(1 + j % 200);
            // Every fifth row cycles through the codes 40 to 49 (j = 35 gives 47), and rows ending
            // in 1 cycle through 30 to 39 (j = 31 gives 33). The rest take j % 20, so they stay
            // below 20 and outside both ranges.
            q.addBindValue(j % 5 == 0 ? 40 + (j / 5) % 10 : j % 10 == 1 ? 30 + (j / 10) % 10 : j % 20);
            q.addBindValue(1 + j % 2000);
            q.addBindValue(d.dayValue(first.addDays(second / 86400)));
            q.addBindValue(QTime(0, 0).addSecs(int(second % 86400)).toString(QStringLiteral("HH:mm:ss")));
        }
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    q.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                             "VALUES (?, ?, 0, 0, 0, ?, ?)").arg(io));
    // The spread above ends on 31 December 2025, so these rows, one second apart on the next day,
    // sort after it. The first five get codes 41 to 45, the others alternate between 32 and 31.
    for (int i = 0; i < 25; ++i) {
        q.addBindValue(1 + i);
        q.addBindValue(i < 5 ? 41 + i : 31 + i % 2);
        q.addBindValue(d.dayValue(QDate(2026, 1, 1)));
        q.addBindValue(QTime(8, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss")));
        if (!q.exec())
            return false;
    }
    if (!db.commit())
        return false;
    // Refreshes the statistics the MySQL optimizer chooses its indexes by, after the bulk insert.
    // A failure is printed but does not fail the fill.
    if (d.kind() == SqlDialect::Kind::MySql)
        run(q, QStringLiteral("ANALYZE TABLE %1, ControllerUnit").arg(io));
    return true;
}

// Mean milliseconds of one refresh for the codes from `low` on, or -1 as soon as a run fails.
double refresh(int low, int runs = 20) {
    QSqlQuery q(frmSysLib->adoConn);
    const QString sql = TNewestEvents::Sql(SqlDialect(frmSysLib->adoConn), 30, low, low + 10);
    QElapsedTimer t;
    t.start();
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        if (!run(q, sql))
            return -1;
        // Reading the rows belongs to the measured time: SQLite produces them as next() asks for
        // them, not all in exec().
        while (q.next())
            ++rows;
    }
    return double(t.nsecsElapsed()) / runs / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin; no display
    // is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR", (QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../program").toUtf8());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rows = 1000000;
    const QStringList args = app.arguments();
    // Without a number after it, --rows leaves the default.
    if (const int i = int(args.indexOf(QStringLiteral("--rows"))); i >= 0 && i + 1 < args.size())
        rows = args[i + 1].toInt();
    // --driver sqlite or mariadb: that one alone.
    const qsizetype driverAt = args.indexOf(QStringLiteral("--driver"));
    const QString only = driverAt >= 0 && driverAt + 1 < args.size() ? args[driverAt + 1] : QString();
    for (bool mysql : {false, true}) {
        if (!only.isEmpty() && only != (mysql ? QLatin1String("mariadb") : QLatin1String("sqlite")))
            continue;
        if (mysql && !ProgramFixture::mysqlAvailable()) {
            std::printf("MariaDB: no server (set ORVALE_MYSQL_SOCKET)\n");
            continue;
        }
        ProgramFixture program;
        const QString error = program.open(mysql);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        if (!fill(rows))
            return 1;
        QSqlQuery count(frmSysLib->adoConn);
        const QString io = SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut"));
        run(count, QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN InOutTypeNo >= 40 AND InOutTypeNo < 50 THEN 1 ELSE 0 END) "
                                  "FROM ") + io);
        count.next();
        const long long total = count.value(0).toLongLong(), alarms = count.value(1).toLongLong();
        // Ends the open SELECT, since SQLite refuses to drop an index while a statement is still
        // reading.
        count.finish();
        std::printf("%s: %lld InOut rows, %lld alarms (filled in %.1f s): newest-alarms refresh %.2f ms, newest-door "
                    "refresh %.2f ms\n",
                    mysql ? "MariaDB" : "SQLite", total, alarms, t.elapsed() / 1000.0, refresh(40), refresh(30));
        // For comparison, the same without the two indexes the windows rely on.
        QSqlQuery drop(frmSysLib->adoConn);
        // MariaDB index names belong to a table and need ON, SQLite's belong to the whole schema.
        // If either drop fails, the comparison is skipped.
        const bool dropped =
            mysql ? run(drop, QStringLiteral("DROP INDEX IX_InOut_InOutTypeNo ON %1").arg(io)) &&
                        run(drop, QStringLiteral("DROP INDEX IX_ControllerUnit_ControllerID ON ControllerUnit"))
                  : run(drop, QStringLiteral("DROP INDEX IX_InOut_InOutTypeNo")) &&
                        run(drop, QStringLiteral("DROP INDEX IX_ControllerUnit_ControllerID"));
        if (dropped)
            std::printf("%s without the code and controller indexes: newest-alarms refresh %.2f ms, newest-door "
                        "refresh %.2f ms\n",
                        mysql ? "MariaDB" : "SQLite", refresh(40, 2), refresh(30, 2));
        program.close();
    }
    return 0;
}
