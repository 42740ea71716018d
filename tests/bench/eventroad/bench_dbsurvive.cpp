// The database side of the event road. Figures: the cost of keeping an acknowledged event on
// disk on the normal path (written and flushed before the acknowledgement, marked done after its
// record; the check that the file's name still leads to the file, alone), the time until 1,000 events that arrived
// while the database was away are all stored once it is back (an SQLite file held by another process; a MariaDB server
// stopped), and a start with 10,000 events left in the event file beside one with none: the time until the window is
// up, and how long the backlog then takes while the station runs; with the plan of the look-up that keeps a re-offered
// event from being stored twice.
#include "ui_Main.h"

#include "console/FakeEngine.h"
#include "support/ConsoleStart.h"
#include "support/PrivateMariaDb.h"
#include "support/ProgramFixture.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/InOutStore.h"
#include "common/SqlDialect.h"
#include "console/Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Also the sample size behind the percentiles: with 1000 sorted values, index 1000 * 99 / 100 =
// 990 is the 99th percentile.
constexpr int Events = 1000;

// Builds a fixed-width record: controller, date, time, a four-digit number and a two-digit code.
// line(75) gives 004 20260309 080115 0075 01, without the spaces. Each n below one day's seconds
// has its own time of day, and storedDistinct() depends on that to tell events apart.
QString line(int n) {
    return QStringLiteral("004") + QStringLiteral("20260309") + QTime(8, 0).addSecs(n).toString(QStringLiteral("hhmmss")) +
           QStringLiteral("%1").arg(n % 10000, 4, 10, QLatin1Char('0')) + QStringLiteral("01");
}

// Waits while messages go on; *longestMs: the longest single pass of the message loop (how long
// the window was held at a time).
bool waitFor(const std::function<bool()>& done, int ms, double* longestMs = nullptr) {
    // The limit is checked between passes only, so one long handler can run past ms. done() is
    // asked once more at the end, so a condition met during the last pass still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (longestMs)
            *longestMs = std::max(*longestMs, double(pass.nsecsElapsed()) / 1e6);
    }
    return done();
}

// Counts rows and distinct times in one query and returns the count only when both agree. 1000
// rows with 1000 times give 1000; 1001 rows with 1000 times mean one event was stored twice and
// give -2. A failed query gives -1.
int storedDistinct() {
    QSqlQuery q = frmSysLib->adoDB();
    const QString table = SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut"));
    if (!q.exec(QStringLiteral("SELECT count(*), count(DISTINCT IOTime) FROM ") + table) || !q.next())
        return -1;
    return q.value(0).toInt() == q.value(1).toInt() ? q.value(0).toInt() : -2; // -2: something twice
}

// Event n of controller c (1..999).
QString lineOf(int c, int n) { return QStringLiteral("%1").arg(c, 3, 10, QLatin1Char('0')) + line(n).mid(3); }

void journalCost() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ORVALE.events"));
    EventJournal journal;
    QString error;
    if (!journal.open(path, &error)) {
        std::printf("journal: %s\n", qPrintable(error));
        return;
    }
    // Events of all 999 controllers in turn, so that the file keeps the last event of each and
    // is rewritten with them several times.
    constexpr int Spread = 5000;
    std::vector<double> keep, done, seen;
    for (int n = 0; n < Spread; ++n) {
        const QString event = lineOf(n % 999 + 1, n);
        QElapsedTimer t;
        t.start();
        const bool known = journal.lastKept(n % 999 + 1) == event; // the worker's re-offer check
        seen.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        journal.append(event); // the worker, before the acknowledgement (flushed to disk)
        keep.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        journal.done(journal.take(event)); // the window, after the record
        done.push_back(double(t.nsecsElapsed()) / 1e6);
        if (known)
            std::printf("unexpected re-offer\n");
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    const double meanSeen = mean(seen), meanKeep = mean(keep), meanDone = mean(done);
    for (auto* v : {&keep, &done, &seen})
        std::sort(v->begin(), v->end());
    const auto p99 = [](const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
    std::printf("on-disk keeping per event (%d events of 999 controllers): keep mean %.3f ms, p99 %.3f ms, "
                "max %.3f ms; done mean %.3f ms, p99 %.3f ms, max %.3f ms (the rewrite with the last event of "
                "each controller); re-offer check mean %.4f ms (a poll allows 60 ms)\n",
                Spread, meanKeep, p99(keep), keep.back(), meanDone, p99(done), done.back(), meanSeen);
    // Before each keep counts, the journal asks whether the file's name still leads to the file
    // it holds (one fstat of its descriptor, one lstat of the name): the same two calls on the
    // same file, timed alone.
    {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        constexpr int Checks = 200000;
        int same = 0;
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < Checks; ++n) {
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(name.constData(), &named) == 0 &&
                named.st_ino == held.st_ino && named.st_dev == held.st_dev)
                ++same;
        }
        const double checkUs = double(t.nsecsElapsed()) / 1e3 / Checks;
        ::close(fd);
        std::printf("name check per keep (fstat + lstat, %d times%s): %.3f us, %.2f %% of the keep's mean; for an "
                    "event of each of 999 controllers %.2f ms in all\n",
                    Checks, same == Checks ? "" : ", NOT THE SAME FILE", checkUs, checkUs / 10.0 / meanKeep,
                    checkUs * 999 / 1000);
    }
    QFileInfo file(path);
    std::printf("event file after the run: %lld bytes\n", file.size());
    journal.close();
    QElapsedTimer t;
    t.start();
    EventJournal next;
    if (next.open(path, &error))
        std::printf("open after a restart (the last event of 999 controllers): %.3f ms\n",
                    double(t.nsecsElapsed()) / 1e6);
}

// A program folder and its database (on a private MariaDB server of its own, or SQLite) whose
// settings name that database; false, said, when it cannot be made.
bool openProgram(bool mysql, std::unique_ptr<PrivateMariaDb>* server, ProgramFixture* program) {
    if (mysql) {
        *server = std::make_unique<PrivateMariaDb>();
        QString error;
        if (!(*server)->start(&error)) {
            std::printf("MariaDB: no private server (%s)\n", qPrintable(error.left(200)));
            return false;
        }
    }
    const QString why = program->open(mysql);
    if (!why.isEmpty()) {
        std::printf("database: %s\n", qPrintable(why));
        return false;
    }
    QByteArray ini = "AutoDelete=0\n[Export]\nPath=" + program->dir->path().toUtf8() + "/IOData/\n";
    if (mysql)
        ini += QStringLiteral(
                   "[Database]\nDBType=2\nDBString=SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;PASSWORD=%4\n")
                   .arg(MySqlTestServer::socket(), program->mysqlSchema, MySqlTestServer::user(),
                        MySqlTestServer::password())
                   .toUtf8();
    program->writeIni(ini);
    return true;
}

// How long the window was held at a time while it ran: the longest gap between the ticks of a
// 5 ms timer.
class HeldWatch {
public:
    HeldWatch() {
        m_sinceTick.start();
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_ticker.start(5);
    }
    double longestMs() const { return m_longestMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

// 1,000 events handed over while the database cannot take them, then the database back.
void outage(bool mysql) {
    std::unique_ptr<PrivateMariaDb> server;
    ProgramFixture program;
    if (!openProgram(mysql, &server, &program))
        return;
    const QString file = program.dir->filePath(QStringLiteral("ORVALE.db"));
    program.disconnect();
    QPointer<FakeEngine> engine;
    SetConsoleEngineFactory([&engine](QObject* parent) {
        engine = new FakeEngine(parent);
        return engine.data();
    });
    TfrmORVALE* form = StartConsole(30000);
    frmSysLib->link()->setPauses(100, 800, 5000);

    QSqlDatabase outside;
    QSqlQuery* hold = nullptr;
    if (mysql) {
        QString error;
        server->stop(&error);
    } else {
        outside = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        outside.setDatabaseName(file);
        outside.open();
        hold = new QSqlQuery(outside);
        hold->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    QElapsedTimer arrival;
    arrival.start();
    double longest = 0;
    for (int n = 0; n < Events; ++n) {
        engine->events << line(n);
        QElapsedTimer t;
        t.start();
        emit engine->eventHandover(0, 4, QString(20, u'0'), true);
        longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
        if (t.elapsed() > 15 && qEnvironmentVariableIsSet("BENCH_DEBUG"))
            std::printf("hand-over %d took %lld ms\n", n, static_cast<long long>(t.elapsed()));
    }
    const qint64 arrivalMs = arrival.elapsed();
    const int waiting = PendingInOutCount();
    QElapsedTimer back;
    if (mysql) {
        QString error;
        server->resume(&error);
        back.start();
    } else {
        hold->exec(QStringLiteral("COMMIT"));
        back.start();
        delete hold;
        outside.close();
    }
    double held = 0;
    bool all = false;
    {
        const HeldWatch watch;
        all = waitFor([] { return PendingInOutCount() == 0; }, 120000);
        held = watch.longestMs();
    }
    const qint64 storedMs = back.elapsed();
    std::printf("%s away: %d events handed over in %lld ms (longest hand-over %.1f ms), %d waiting; "
                "back: all stored once after %lld ms (%s, %d rows; first retry pause 100 ms; window held "
                "at most %.1f ms at a time)\n",
                mysql ? "MariaDB server" : "SQLite file held", Events, static_cast<long long>(arrivalMs), longest,
                waiting, static_cast<long long>(storedMs), all ? "done" : "NOT DONE", storedDistinct(), held);
    CloseConsole(form);
    outside = QSqlDatabase();
    if (!mysql)
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
}

// The plan of the look-up of an equal row (the stored-once rule), as the driver explains it.
void lookUpPlan() {
    QSqlQuery q = frmSysLib->adoDB();
    const bool mysql = SqlDialect(frmSysLib->adoConn).kind() == SqlDialect::Kind::MySql;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") +
                        SqlDialect(frmSysLib->adoConn).quote(QStringLiteral("InOut")) +
                        QStringLiteral(" WHERE IODate = ? AND IOTime = ? AND ControllerID = ? AND CardNo = ? AND "
                                       "InOutTypeNo = ? AND No1 = ? AND No2 = ?");
    q.prepare((mysql ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + sql);
    for (const QVariant& v :
         {SqlDialect(frmSysLib->adoConn).dayValue(QDate(2026, 3, 9)), QVariant(QStringLiteral("09:00:00")), QVariant(4),
          QVariant(1), QVariant(1), QVariant(0), QVariant(0)})
        q.addBindValue(v);
    if (!q.exec()) {
        std::printf("  look-up plan: %s\n", qPrintable(q.lastError().text()));
        return;
    }
    while (q.next()) {
        if (mysql)
            std::printf("  look-up plan: type %s, key %s, key_len %s, rows %s\n",
                        qPrintable(q.value(QStringLiteral("type")).toString()),
                        qPrintable(q.value(QStringLiteral("key")).toString()),
                        qPrintable(q.value(QStringLiteral("key_len")).toString()),
                        qPrintable(q.value(QStringLiteral("rows")).toString()));
        else
            std::printf("  look-up plan: %s\n", qPrintable(q.value(3).toString()));
    }
}

// A start with `left` events an earlier run left in the event file, none of them stored yet.
void startWithBacklog(bool mysql, int left) {
    std::unique_ptr<PrivateMariaDb> server;
    ProgramFixture program;
    if (!openProgram(mysql, &server, &program))
        return;
    QFile journal(program.dir->filePath(QStringLiteral("ORVALE.events")));
    journal.open(QIODevice::WriteOnly);
    for (int n = 1; n <= left; ++n)
        journal.write("E " + QByteArray::number(n) + ' ' + line(n).toLatin1() + '\n');
    journal.close();
    program.disconnect();
    QPointer<FakeEngine> engine;
    SetConsoleEngineFactory([&engine](QObject* parent) {
        engine = new FakeEngine(parent);
        return engine.data();
    });
    QElapsedTimer clock;
    qint64 loginMs = -1;
    int waitingAtLogin = -1;
    TfrmORVALE* form = StartConsole(60000, [&](TfrmORVALE* f) {
        QObject::connect(f, &TfrmORVALE::loginStepReached, f, [&] {
            loginMs = clock.elapsed();
            waitingAtLogin = PendingInOutCount();
        });
        clock.start();
    });
    const qint64 upMs = clock.elapsed();
    QElapsedTimer backlog;
    backlog.start();
    double held = 0;
    bool all = false;
    {
        const HeldWatch watch;
        all = waitFor([] { return PendingInOutCount() == 0; }, 300000);
        held = watch.longestMs();
    }
    std::printf("%s, start with %d events left in the event file: login step after %lld ms (%d waiting), window "
                "up (both stages) after %lld ms; the rest stored while the station runs in %lld ms (%s, %d rows; "
                "window held at most %.1f ms at a time)\n",
                mysql ? "MariaDB" : "SQLite", left, static_cast<long long>(loginMs), waitingAtLogin,
                static_cast<long long>(upMs), static_cast<long long>(backlog.elapsed()), all ? "done" : "NOT DONE",
                storedDistinct(), held);
    if (left > 0)
        lookUpPlan();
    CloseConsole(form);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TfrmORVALE::setProgramExit([](int) {});
    if (!qEnvironmentVariableIsSet("BENCH_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("orvale.*.warning=false\norvale.*.info=false"));
    journalCost();
    outage(false);
    if (!qEnvironmentVariableIsSet("BENCH_DEBUG"))
        outage(true);
    for (const bool mysql : {false, true})
        for (const int left : {0, 10000})
            startWithBacklog(mysql, left);
    return 0;
}
