#include "ui_Main.h" // first: its setupUi parameter would shadow the global form pointer

#include "../console/FakeEngine.h"
#include "comm/ControllerSim.h"
#include "support/ConsoleStart.h"
#include "support/DriverRows.h"
#include "support/ModalDriver.h"
#include "support/PrivateMariaDb.h"
#include "support/ProgramFixture.h"
#include "support/RecordingPlayer.h"
#include "support/SimulatedEngine.h"

#include "common/DatabaseLink.h"
#include "common/EventJournal.h"
#include "common/InOutStore.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/UserLog.h"
#include "console/Main.h"
#include "console/MenuForms.h"
#include "console/StatusNotices.h"
#include "platform/TerminationSignal.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

namespace {

constexpr int Door = 4;

// The controller's 20-character record of event n: its own time of day and card number n.
std::string record(int n) {
    return (QStringLiteral("20260309") + QTime(9, 0).addSecs(n).toString(QStringLiteral("hhmmss")) +
            QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')) + QStringLiteral("01"))
        .toStdString();
}

QString message(const char* key) { return GetMessageText(QLatin1String(key), CommonLanguageFile); }

// The values of a record table's column, in storage order (SQLite's row numbers, the server's
// record key), of the rows the condition picks.
QList<int> storedValues(const QString& table, const QString& column, const QString& where = QString()) {
    QList<int> values;
    QSqlQuery q = frmSysLib->adoDB();
    const SqlDialect dialect(frmSysLib->adoConn);
    if (!q.exec(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + dialect.quote(table) +
                (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(" ORDER BY ") +
                (DBType == 2 ? table + QStringLiteral("No") : QStringLiteral("rowid"))))
        return {-1};
    while (q.next())
        values << q.value(0).toInt();
    return values;
}

// The card numbers of the stored events, in storage order.
QList<int> storedCards(const QString& where = QString()) {
    return storedValues(QStringLiteral("InOut"), QStringLiteral("CardNo"), where);
}

QList<int> range(int from, int to) {
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

int acknowledgementsSent(const ControllerSim& sim) {
    const std::vector<std::string> texts = sim.received(Door);
    return int(std::count(texts.cbegin(), texts.cend(), "004IB"));
}

// The entries of the event file that wait for their records ("E" lines without their "D").
int journalEntries(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> waiting;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "E")
            waiting.insert(fields[1]);
        else if (fields.size() == 2 && fields[0] == "D")
            waiting.remove(fields[1]);
    }
    return int(waiting.size());
}

// Another connection holds the SQLite database (as another program would) until released.
struct OutsideHold {
    QString error;
    explicit OutsideHold(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(file);
        QSqlQuery hold(db);
        if (!db.open() || !hold.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            error = db.lastError().text() + hold.lastError().text();
    }
    bool release() {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("outside"), false);
        QSqlQuery commit(db);
        const bool done = commit.exec(QStringLiteral("COMMIT"));
        db.close();
        return done;
    }
    ~OutsideHold() { QSqlDatabase::removeDatabase(QStringLiteral("outside")); }
};

// The log's lines, each after its category.
QStringList g_logLines;
void collectLogLines(QtMsgType, const QMessageLogContext& context, const QString& text) {
    g_logLines << QLatin1String(context.category ? context.category : "") + u' ' + text;
}
qsizetype logLinesOf(const char* category) {
    return std::count_if(g_logLines.cbegin(), g_logLines.cend(),
                         [category](const QString& l) { return l.startsWith(QLatin1String(category) + u' '); });
}

// The journal's entry line of event n of the door.
QByteArray journalEntry(int id, int n) {
    return "E " + QByteArray::number(id) + " 004" + QByteArray::fromStdString(record(n)) + '\n';
}

} // namespace

// The database side of the event road: an outage of the server, a restart of the program, a
// database file held by another process. Nothing acknowledged to a controller is lost, nothing
// is stored twice, and the window goes on.
class TestDbSurvive : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    QPointer<TfrmORVALE> m_form;
    QPointer<FakeEngine> m_engine;
    RecordingPlayer* m_player = nullptr;
    std::unique_ptr<ControllerSim> m_sim;
    std::unique_ptr<PrivateMariaDb> m_server;
    bool m_started = false;
    QByteArray m_socket, m_user, m_password;
    std::function<void()> m_beforeLaunch; // what a test puts in the program's way before it starts
    std::function<void(TfrmORVALE*)> m_made; // what a test watches of the window's start

    // The program folder with one network controller of the simulator (or none for the fake
    // engine); the program itself started on it.
    // The program as a site runs it; false when the test cannot go on (skipped or failed), which the
    // test function then returns on (START_PROGRAM).
    bool startProgram(bool mysql, bool realEngine, bool privateServer = true) {
        m_started = false;
        startProgramOrSkip(mysql, realEngine, privateServer);
        return m_started && !QTest::currentTestFailed();
    }
    void startProgramOrSkip(bool mysql, bool realEngine, bool privateServer) {
        if (mysql && !privateServer && !ProgramFixture::mysqlAvailable())
            QSKIP("ORVALE_MYSQL_SOCKET is not set");
        if (mysql && privateServer) {
            m_server = std::make_unique<PrivateMariaDb>();
            QString error;
            QVERIFY2(m_server->start(&error), qPrintable(error));
        }
        const QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n[Export]\nPath=" + m_program.dir->path().toUtf8() + "/IOData/\n" +
                           databaseSettings());
        if (realEngine) {
            m_sim = std::make_unique<ControllerSim>();
            const int port = m_sim->addTcpController(Door);
            QVERIFY(ProgramFixture::exec(
                QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                               "Activate, ControllerID, ShowLeft, ShowTop, Conmode, Convalue) VALUES (1, 1, 'Lab', 1, "
                               "1, ?, 10, 10, 1, ?)"),
                {Door, QStringLiteral("127.0.0.1:%1").arg(port)}));
        }
        m_program.disconnect();
        if (realEngine) {
            UseRealEngineOnLoopback(m_program.dir->path());
        } else {
            SetConsoleEngineFactory([this](QObject* parent) {
                m_engine = new FakeEngine(parent);
                return m_engine.data();
            });
        }
        launch();
        m_started = true;
    }

    // The program's own start opens the database the fixture made.
    QByteArray databaseSettings() const {
        if (m_program.mysqlSchema.isEmpty())
            return {};
        return QStringLiteral("[Database]\nDBType=2\nDBString=SERVER=localhost;SOCKET=%1;DATABASE=%2;USER=%3;PASSWORD=%4\n")
            .arg(MySqlTestServer::socket(), m_program.mysqlSchema, MySqlTestServer::user(), MySqlTestServer::password())
            .toUtf8();
    }

    void launch() {
        if (m_beforeLaunch)
            m_beforeLaunch();
        m_form = StartConsole(20000, m_made);
        frmORVALE = m_form;
        QVERIFY(m_form->StageTwoDone());
        // The same growing pauses, scaled down for the test.
        frmSysLib->link()->setPauses(100, 800, 300);
        SystemSound = 1;
        m_player = new RecordingPlayer(frmSysLib);
        frmSysLib->setPlayer(m_player);
    }

    void push(int from, int to) {
        for (int n = from; n <= to; ++n)
            m_sim->pushEvent(Door, record(n));
    }

    // The stand-in engine hands event n to the window; returns how long the window took it.
    qint64 handOver(int n) {
        m_engine->events << QStringLiteral("004") + QString::fromStdString(record(n));
        QElapsedTimer t;
        t.start();
        emit m_engine->eventHandover(0, Door, QString(20, u'0'), true);
        return t.elapsed();
    }

    // The controller saw every event acknowledged (it forgot them).
    bool allAcknowledged() { return QTest::qWaitFor([this] { return m_sim->eventsLeft(Door) == 0; }, 20000); }

    QString journalPath() const { return m_program.dir->filePath(QStringLiteral("ORVALE.events")); }
    QString logRecordPath() const { return m_program.dir->filePath(QStringLiteral("ORVALE.logrecords")); }

    // Ends the running program as a kill -9 would leave its files (what it wrote stays, nothing
    // more is written: what stood at the event file's name, a file, a folder or a link, and the
    // log-record file are put back as they were after the orderly end), or by a termination signal.
    void stopAsKilledOrTerminated(bool kill) {
        if (kill) {
            QFile logRecords(logRecordPath());
            const bool logRecordsThere = logRecords.open(QIODevice::ReadOnly);
            const QByteArray logRecordsAtTheKill = logRecords.readAll();
            logRecords.close();
            const auto putBackLogRecords = qScopeGuard([&] {
                QFile f(logRecordPath());
                if (logRecordsThere && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(logRecordsAtTheKill);
            });
            const QFileInfo at(journalPath());
            const QString link = at.isSymLink() ? at.symLinkTarget() : QString();
            const bool folder = link.isEmpty() && at.isDir();
            QByteArray atTheKill;
            if (link.isEmpty() && !folder) {
                QFile f(journalPath());
                QVERIFY(f.open(QIODevice::ReadOnly));
                atTheKill = f.readAll();
            }
            endProgram();
            if (QFileInfo(journalPath()).isDir() && !QFileInfo(journalPath()).isSymLink())
                QVERIFY(QDir(journalPath()).removeRecursively());
            QFile::remove(journalPath());
            if (!link.isEmpty()) {
                QVERIFY(QFile::link(link, journalPath()));
            } else if (folder) {
                QVERIFY(QDir().mkdir(journalPath()));
            } else {
                QFile f(journalPath());
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(atTheKill);
            }
            return;
        }
        TerminationSignal termination;
        connect(&termination, &TerminationSignal::terminationRequested, m_form.data(),
                [this](int n) { m_form->TerminateRequested(n); });
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->engine(), 10000);
        endProgram();
    }

    void endProgram() {
        if (m_form) {
            m_form->allowClose();
            delete m_form;
        }
    }

    // Makes the program's database take no records (or take them again) while it answers: filled
    // up to its page limit (SQLite), or read-only for the program's connection.
    void refuseRecords(const QString& condition, bool refuse) {
        QSqlQuery q = frmSysLib->adoDB();
        if (condition == QLatin1String("read-only")) {
            const bool sqlite = DBType == 0;
            QVERIFY2(
                q.exec(sqlite ? QStringLiteral("PRAGMA query_only = %1").arg(refuse ? 1 : 0)
                              : QStringLiteral("SET SESSION TRANSACTION %1").arg(refuse ? "READ ONLY" : "READ WRITE")),
                qPrintable(q.lastError().text()));
            return;
        }
        if (!refuse) {
            QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));
            return;
        }
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
        const int pages = q.value(0).toInt();
        QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        // Rows of another controller fill the last pages.
        const QVariant day = SqlDialect(frmSysLib->adoConn).dayValue(QDate(2026, 3, 1));
        for (int i = 0; i < 100000; ++i)
            if (!ProgramFixture::exec(QStringLiteral("INSERT INTO InOut (ControllerID, InOutTypeNo, No1, No2, CardNo, "
                                                     "IODate, IOTime) VALUES (99, 1, 0, 0, 9999, ?, '00:00:00')"),
                                      {day}))
                break;
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM InOut WHERE ControllerID = 99")) && q.next());
        QVERIFY2(q.value(0).toInt() < 100000, "the database did not fill");
    }

private slots:
    void initTestCase() {
        m_socket = qgetenv("ORVALE_MYSQL_SOCKET");
        m_user = qgetenv("ORVALE_MYSQL_USER");
        m_password = qgetenv("ORVALE_MYSQL_PASSWORD");
        TfrmORVALE::setProgramExit([](int) {});
    }

    void cleanup() {
        if (EventJournal* j = ActiveEventJournal())
            j->setWriteFault({});
        SetConfirmingReadFault({});
        m_beforeLaunch = {};
        m_made = {};
        endProgram();
        SetConsoleEngineFactory({});
        m_program.close();
        m_sim.reset();
        m_server.reset();
        // The shared server of the other tests again.
        qputenv("ORVALE_MYSQL_SOCKET", m_socket);
        qputenv("ORVALE_MYSQL_USER", m_user);
        qputenv("ORVALE_MYSQL_PASSWORD", m_password);
    }

    // The server stops for a while under the running engine with events arriving, then starts
    // again: every event is stored once, in the order it came, and the operator is told of the
    // loss and of the return once each.
    void serverOutageUnderARunningEngine() {
        if (!startProgram(true, true))
            return;
        QSignalSpy lost(frmSysLib->link(), &DatabaseLink::connectionLost);
        QSignalSpy restored(frmSysLib->link(), &DatabaseLink::connectionRestored);
        push(1, 3);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 3), 15000);

        QString error;
        QVERIFY2(m_server->stop(&error), qPrintable(error));
        push(4, 8);
        QVERIFY(allAcknowledged());
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("DatabaseLost")), 10000);
        QVERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
        // A lasting notice: however long the outage, it does not pass like the end of one.
        m_form->Notices()->passTime(24 * 3600 * 1000);
        QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseLost")));
        // The program's words in the panel, the server's in its tooltip.
        const QString reason = frmSysLib->link()->reason();
        QVERIFY(!reason.isEmpty());
        QVERIFY2(!m_form->StatusPanelText(2).contains(reason), qPrintable(m_form->StatusPanelText(2)));
        QVERIFY2(m_form->StatusPanelToolTip(2).contains(reason), qPrintable(m_form->StatusPanelToolTip(2)));
        // It stays in view while the server is away: the polls go on, and the engine's own
        // texts come beside it.
        const int polled = m_form->EventsProcessed();
        m_form->ShowStatusText(QStringLiteral("ID:004 Timeout"));
        QTRY_VERIFY(m_form->EventsProcessed() >= polled + 5);
        QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseLost")));
        m_form->ShowStatusText(QStringLiteral("ID:004 Timeout"));
        QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseLost")));
        QVERIFY(m_form->StatusPanelText(2).contains(QStringLiteral("ID:004 Timeout")));
        QTRY_COMPARE(PendingInOutCount(), 5); // waiting, also on disk
        QCOMPARE(journalEntries(journalPath()), 5);
        // Log rows of the outage wait too.
        LogCommunicationError(77, 1);
        LogRemoteControl(0, 77, 0, 1);
        QCOMPARE(WaitingRecordCount(), 7);

        QVERIFY2(m_server->resume(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("DatabaseRestored")), 30000);
        QElapsedTimer restoredShown;
        restoredShown.start();
        QVERIFY(!m_form->StatusPanelText(2).contains(message("DatabaseLost")));
        push(9, 10);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 10), 30000);
        // The return stays in view a few seconds, through the polls and events after it.
        if (restoredShown.elapsed() < 4000)
            QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseRestored")));
        m_form->Notices()->passTime(TfrmORVALE::RestoredNoticeMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->StatusPanelText(2).contains(message("DatabaseRestored")), 10000);
        QTRY_COMPARE(WaitingRecordCount(), 0);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(restored.count(), 1);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM CommunicationError WHERE ControllerID = 77")), 1);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM RemoteControl WHERE ControllerID = 77")), 1);
        QTRY_VERIFY(!m_form->StatusPanelText(2).contains(message("DatabaseLost")));
        QCOMPARE(PendingInOutCount(), 0);
        QCOMPARE(journalEntries(journalPath()), 0);
        // The export lines of the outage were written once it was over, each once, in order.
        QFile f(m_program.dir->filePath(QStringLiteral("IOData/202603/09.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList exported = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(exported.size(), 10);
        for (int n = 1; n <= 10; ++n)
            QVERIFY2(exported[n - 1].startsWith(QStringLiteral(",%1,").arg(n, 4, 10, QLatin1Char('0'))),
                     qPrintable(exported.join(u'|')));
    }

    // The program ends while the server is away: the events wait on disk (and it says so), and
    // the next start stores them once the server is back.
    void serverOutageAcrossARestartOfTheProgram() {
        if (!startProgram(true, true))
            return;
        push(1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 2), 15000);
        QString error;
        QVERIFY2(m_server->stop(&error), qPrintable(error));
        push(3, 6);
        QVERIFY(allAcknowledged());
        QTRY_COMPARE_WITH_TIMEOUT(PendingInOutCount(), 4, 10000);

        NoManualLogin = 1;
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->mnuExitClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->engine(), 20000);
        QTRY_VERIFY(std::any_of(driver.seen.cbegin(), driver.seen.cend(), [](const QString& s) {
            return s.contains(message("EventsKeptOnDisk"));
        }));
        QCOMPARE(journalEntries(journalPath()), 4);
        endProgram();

        QVERIFY2(m_server->resume(&error), qPrintable(error));
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 6), 10000);
        QCOMPARE(journalEntries(journalPath()), 0);
        push(7, 7);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 7), 15000);
    }

    // The worker keeps an event on disk before it acknowledges it: a station that dies before
    // its window took the event (the window here is busy) still has it.
    void anEventIsOnDiskBeforeTheWindowTakesIt() {
        if (!startProgram(false, true))
            return;
        // A kill leaves the page cache: only a flush before the acknowledgement makes the line last.
        struct Flush {
            int acknowledgements;
            bool lineInFile;
        };
        QList<Flush> flushes;
        std::mutex flushLock;
        ActiveEventJournal()->setFlushObserver([&] {
            QFile f(journalPath());
            const bool in = f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray::fromStdString(record(1)));
            std::lock_guard lock(flushLock);
            flushes << Flush{acknowledgementsSent(*m_sim), in};
        });
        const auto noObserver = qScopeGuard([] {
            if (EventJournal* j = ActiveEventJournal())
                j->setFlushObserver({});
        });
        push(1, 1);
        QElapsedTimer waited;
        waited.start();
        while (m_sim->eventsLeft(Door) != 0 && waited.elapsed() < 15000)
            QThread::msleep(5); // no message processing: the window cannot take the event
        QCOMPARE(m_sim->eventsLeft(Door), 0);
        QFile f(journalPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(QByteArray("004") + QByteArray::fromStdString(record(1))));
        {
            std::lock_guard lock(flushLock);
            QCOMPARE(flushes.size(), 1);
            QCOMPARE(flushes[0].acknowledgements, 0);
            QVERIFY(flushes[0].lineInFile);
        }
        QTRY_COMPARE(storedCards(), range(1, 1));
    }

    // The controller did not get the acknowledgement of a stored event and offers it again to the
    // next run, after a kill or a termination signal: acknowledged again, still one row.
    void aReofferAfterARestartIsStoredOnce_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<bool>("kill");
        QTest::newRow("SQLite, kill -9") << false << true;
        QTest::newRow("SQLite, SIGTERM") << false << false;
        QTest::newRow("MySQL, kill -9") << true << true;
        QTest::newRow("MySQL, SIGTERM") << true << false;
    }
    void aReofferAfterARestartIsStoredOnce() {
        QFETCH(bool, mysql);
        QFETCH(bool, kill);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("ORVALE_MYSQL_SOCKET is not set");
        if (!startProgram(mysql, true, false))
            return;
        m_sim->setFaultFor(Door, "IB", ControllerSim::Fault::Deaf); // every acknowledgement is lost
        push(1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 1), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(acknowledgementsSent(*m_sim) >= 2, 10000); // offered again in this run too
        QCOMPARE(storedCards(), range(1, 1));
        stopAsKilledOrTerminated(kill);
        m_sim->setFault(Door, ControllerSim::Fault::None);
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->eventsLeft(Door), 0, 15000);
        const int polled = m_sim->polls(Door);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= polled + 2, 10000);
        QCOMPARE(storedCards(), range(1, 1));
        // The next event is stored as ever.
        push(2, 2);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 2), 15000);
    }

    // Killed between keeping an event on disk and acknowledging it: the next start stores it from
    // the file, and the controller's offer of it is acknowledged without a second row.
    void aKillBetweenKeepingAndAcknowledgingStoresOnce() {
        m_beforeLaunch = [this] {
            QFile f(journalPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("E 1 004" + QByteArray::fromStdString(record(1)) + '\n');
        };
        if (!startProgram(false, true))
            return;
        m_sim->pushEvent(Door, record(1)); // still on the controller
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->eventsLeft(Door), 0, 15000);
        const int polled = m_sim->polls(Door);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= polled + 2, 10000);
        QCOMPARE(storedCards(), range(1, 1));
        QCOMPARE(acknowledgementsSent(*m_sim), 1);
    }

    // The event file cannot take events (a full disk): they are not acknowledged and stay on the
    // controller; the operator is told with the error sound; once the file takes them again each
    // is stored once.
    void eventsStayOnTheControllerWhileTheFileCannotBeWritten() {
        if (!startProgram(false, true))
            return;
        std::atomic<int> fault{ENOSPC};
        ActiveEventJournal()->setWriteFault([&fault] { return fault.load(); });
        m_player->opened.clear();
        push(1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
        QVERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= 5, 10000);
        QCOMPARE(m_sim->acks(Door), 0);
        QCOMPARE(m_sim->eventsLeft(Door), 3);
        QCOMPARE(storedCards(), QList<int>());
        // Still told while it lasts: the poll's texts do not wipe it.
        const int polled = m_sim->polls(Door);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= polled + 5, 10000);
        QVERIFY(m_form->StatusPanelText(2).contains(message("EventJournalError")));
        fault = 0;
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 3), 15000);
        QCOMPARE(m_sim->acks(Door), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
    }

    // A folder in the event file's place at the start: told, events stay on the controller; once
    // it is gone the file is opened again and each event is stored once.
    void aJournalThatCannotBeOpenedIsTriedAgain() {
        m_beforeLaunch = [this] { QVERIFY(QDir().mkpath(journalPath())); };
        if (!startProgram(false, true))
            return;
        // Told at the start, before any poll, with why in the tooltip.
        QVERIFY2(m_form->StatusPanelText(2).contains(message("EventJournalError")),
                 qPrintable(m_form->StatusPanelText(2)));
        QVERIFY2(m_form->StatusPanelToolTip(2).contains(journalPath()), qPrintable(m_form->StatusPanelToolTip(2)));
        push(1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= 5, 10000);
        QCOMPARE(m_sim->acks(Door), 0);
        QCOMPARE(storedCards(), QList<int>());
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
        m_beforeLaunch = {};
        QVERIFY(QDir(journalPath()).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 2), 15000);
        QCOMPARE(m_sim->acks(Door), 2);
    }

    // The event file taken away under the running station while another connection holds the
    // SQLite database: a folder put at its name, or the file renamed away and a link to it put
    // there. No event that comes meanwhile is acknowledged: they stay on the controller, and the
    // status line says the file cannot be written. Once the place is cleared the file is put
    // there anew with the events that wait. A kill -9 and a restart (the hold over) then leave
    // every event stored once, none left on the controller.
    void theEventFileTakenAwayUnderAHeldDatabase_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("clearedBeforeTheKill");
        QTest::newRow("a folder, killed while it stands") << false << false;
        QTest::newRow("a folder, cleared before the kill") << false << true;
        QTest::newRow("a link, killed while it stands") << true << false;
        QTest::newRow("a link, cleared before the kill") << true << true;
    }
    void theEventFileTakenAwayUnderAHeldDatabase() {
        QFETCH(bool, link);
        QFETCH(bool, clearedBeforeTheKill);
        if (!startProgram(false, true))
            return;
        push(1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 2), 15000);
        OutsideHold hold(m_program.dir->filePath(QStringLiteral("ORVALE.db")));
        QVERIFY2(hold.error.isEmpty(), qPrintable(hold.error));
        int last = 2;
        if (clearedBeforeTheKill) {
            push(3, 4); // kept and acknowledged: they wait for the database, on disk
            QVERIFY(allAcknowledged());
            QTRY_COMPARE_WITH_TIMEOUT(PendingInOutCount(), 2, 10000);
            last = 4;
        }
        const QString away = m_program.dir->filePath(QStringLiteral("moved.events"));
        if (link) {
            QVERIFY(QFile::rename(journalPath(), away));
            QVERIFY(QFile::link(away, journalPath()));
        } else {
            QVERIFY(QFile::remove(journalPath()));
            QVERIFY(QDir().mkdir(journalPath()));
        }
        push(last + 1, last + 3);
        const int polled = m_sim->polls(Door);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= polled + 5, 10000);
        QCOMPARE(m_sim->eventsLeft(Door), 3);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
        const auto clear = [&] {
            if (link)
                QVERIFY(QFile::remove(journalPath()));
            else
                QVERIFY(QDir().rmdir(journalPath()));
        };
        if (clearedBeforeTheKill) {
            clear();
            QVERIFY(allAcknowledged());
            // What waited when the file was taken away is in the new one, with what came since.
            QTRY_COMPARE_WITH_TIMEOUT(journalEntries(journalPath()), 5, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
        }
        stopAsKilledOrTerminated(true);
        QVERIFY(hold.release());
        launch();
        if (!clearedBeforeTheKill) {
            QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 2), 10000);
            QVERIFY(m_form->StatusPanelText(2).contains(message("EventJournalError")));
            QCOMPARE(m_sim->eventsLeft(Door), 3);
            clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, last + 3), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->eventsLeft(Door), 0, 10000);
        const int after = m_sim->polls(Door);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->polls(Door) >= after + 3, 10000);
        QCOMPARE(storedCards(), range(1, last + 3));
        QTRY_COMPARE(journalEntries(journalPath()), 0);
    }

    // File > Exit while events wait for a held database and the event file has been taken away:
    // when its place is cleared they are written there for the next start and the operator is
    // told so; while a folder stands there they cannot be kept, and the operator is told that
    // instead of being told they are on disk.
    void exitWithTheEventFileTakenAway_data() {
        QTest::addColumn<bool>("cleared");
        QTest::newRow("a folder at its name") << false;
        QTest::newRow("the place cleared") << true;
    }
    void exitWithTheEventFileTakenAway() {
        QFETCH(bool, cleared);
        if (!startProgram(false, true))
            return;
        OutsideHold hold(m_program.dir->filePath(QStringLiteral("ORVALE.db")));
        QVERIFY2(hold.error.isEmpty(), qPrintable(hold.error));
        push(1, 2);
        QVERIFY(allAcknowledged());
        QTRY_COMPARE_WITH_TIMEOUT(PendingInOutCount(), 2, 10000);
        QVERIFY(QFile::remove(journalPath()));
        QVERIFY(QDir().mkdir(journalPath()));
        push(3, 3);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message("EventJournalError")), 10000);
        if (cleared)
            QVERIFY(QDir().rmdir(journalPath()));
        NoManualLogin = 1;
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        m_form->mnuExitClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->engine(), 20000);
        const QString told = message(cleared ? "EventsKeptOnDisk" : "EventsNotKeptOnDisk");
        QTRY_VERIFY2(
            std::any_of(driver.seen.cbegin(), driver.seen.cend(),
                        [&](const QString& t) { return t.contains(told) && t.contains(QStringLiteral("2: ")); }),
            qPrintable(driver.seen.join(u'|')));
        endProgram();
        QVERIFY(hold.release());
        if (cleared)
            QCOMPARE(journalEntries(journalPath()), 2);
        else
            QVERIFY(QDir().rmdir(journalPath()));
        launch();
        // Event 3 was never acknowledged; events 1 and 2 were lost with the file only when it
        // could not be put back.
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), cleared ? range(1, 3) : range(3, 3), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->eventsLeft(Door), 0, 10000);
    }

    // What an earlier run left on disk is stored at the start, each once: an event whose record
    // went in before the run ended (its "done" mark lost with it) is not stored again.
    void keptEventsAreStoredOnceAtTheNextStart_data() { AddDriverRows(); }
    void keptEventsAreStoredOnceAtTheNextStart() {
        QFETCH(bool, mysql);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("ORVALE_MYSQL_SOCKET is not set");
        const QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n" + databaseSettings());
        QVERIFY(SaveInOutRecord(Door, 1, 0, 0, 1, QDateTime(QDate(2026, 3, 9), QTime(0, 0)), QStringLiteral("09:00:01")));
        QFile f(journalPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int n = 1; n <= 3; ++n)
            f.write("E " + QByteArray::number(n) + " 004" + QByteArray::fromStdString(record(n)) + '\n');
        f.close();
        m_program.disconnect();
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new FakeEngine(parent);
            return m_engine.data();
        });
        launch();
        QCOMPARE(DBType, mysql ? 2 : 0);
        QCOMPARE(storedCards(), range(1, 3));
        QCOMPARE(journalEntries(journalPath()), 0);
    }

    // Another process holds the SQLite file for longer than a write waits: events wait and are
    // stored afterwards in their order, no hand-over holds the window past a frame, its timers
    // go on, and a hold that lasts is told.
    void databaseHeldByAnotherProcess() {
        if (!startProgram(false, false))
            return;
        QSignalSpy busy(frmSysLib->link(), &DatabaseLink::databaseBusy);
        const QString file = m_program.dir->filePath(QStringLiteral("ORVALE.db"));
        {
            QSqlDatabase outside = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
            outside.setDatabaseName(file);
            QVERIFY(outside.open());
            QSqlQuery hold(outside);
            QVERIFY2(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(hold.lastError().text()));
            QVERIFY(hold.exec(QStringLiteral("INSERT INTO Site (SiteNo, SiteName) VALUES (99, 'outside')")));

            int ticks = 0;
            QTimer clock;
            connect(&clock, &QTimer::timeout, this, [&] { ++ticks; });
            clock.start(20);
            qint64 longest = 0;
            for (int n = 1; n <= 20; ++n) {
                longest = qMax(longest, handOver(n));
                QCOMPARE(PendingInOutCount(), n); // taken, and waiting
                // The window's timers go on between hand-overs.
                const int seen = ticks;
                QVERIFY(QTest::qWaitFor([&] { return ticks >= seen + 2; }, 5000));
            }
            // A write that waited for the file would take the driver's lock wait (seconds); the
            // bound leaves room for the journal's flush on a loaded machine.
            QVERIFY2(longest < 400, qPrintable(QStringLiteral("a hand-over took %1 ms").arg(longest)));
            QTRY_COMPARE_WITH_TIMEOUT(busy.count(), 1, 15000); // told once the hold has lasted some seconds
            QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseBusy")));
            QVERIFY(ticks >= 20); // about 50 in a second; the window was not held
            QCOMPARE(PendingInOutCount(), 20);
            QCOMPARE(journalEntries(journalPath()), 20);
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 20), 10000);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM Site WHERE SiteNo = 99")), 1);
        QCOMPARE(journalEntries(journalPath()), 0);
    }

    // A MariaDB table held by another session: neither the events' writes nor the retries of
    // the waiting records wait for the lock (the server's wait is a day for a table lock), so the
    // window's timer goes on ticking; the events wait and are all stored once the table is free.
    // The log has a line when the hold begins and one when it ends, none per retry.
    void mysqlTableHeldByAnotherSession() {
        if (!startProgram(true, false, false))
            return;
        QSignalSpy busy(frmSysLib->link(), &DatabaseLink::databaseBusy);
        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLogLines);
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        const int tried = frmSysLib->link()->retryCount();
        QSqlDatabase outside = MySqlTestServer::connection(QStringLiteral("outside"), m_program.mysqlSchema);
        QVERIFY(outside.open());
        {
            QSqlQuery hold(outside);
            QVERIFY2(hold.exec(QStringLiteral("LOCK TABLES `InOut` WRITE")), qPrintable(hold.lastError().text()));
            QElapsedTimer sinceTick;
            qint64 longestGap = 0;
            QTimer clock;
            connect(&clock, &QTimer::timeout, this, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
            sinceTick.start();
            clock.start(10);
            for (int n = 1; n <= 5; ++n) {
                handOver(n);
                QCOMPARE(PendingInOutCount(), n); // taken, and waiting
                QTest::qWait(20);
            }
            // The hold is told once it lasts; the retries (every 100 to 200 ms here) go on
            // meeting the held table for a while after that.
            QTRY_COMPARE_WITH_TIMEOUT(busy.count(), 1, 10000);
            QVERIFY(m_form->StatusPanelText(2).contains(message("DatabaseBusy")));
            QElapsedTimer held;
            held.start();
            QVERIFY(QTest::qWaitFor([&] { return held.elapsed() >= 1500; }, 5000));
            clock.stop();
            QVERIFY(frmSysLib->link()->retryCount() >= tried + 5);
            QVERIFY2(logLinesOf("orvale.common.database") == 1 && logLinesOf("orvale.common.inoutstore") == 0,
                     qPrintable(g_logLines.join(u'\n')));
            qInfo("longest pause of the window's timer while the table was held: %lld ms", longestGap);
            QVERIFY2(longestGap < 200, qPrintable(QStringLiteral("the window's timer paused %1 ms").arg(longestGap)));
            QCOMPARE(PendingInOutCount(), 5);
            QVERIFY(hold.exec(QStringLiteral("UNLOCK TABLES")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 5), 15000);
        QTRY_COMPARE(logLinesOf("orvale.common.database"), 2);
        outside.close();
        outside = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    }

    // A database that answers but takes no record (full, read-only): a lasting notice names the
    // condition while records wait, with the database's words in its tooltip; the log has a line
    // when it begins and one when it ends, none per retry; once the database takes records again
    // each waiting record is stored once, in order.
    void aDatabaseThatTakesNoRecordsIsToldWhileRecordsWait_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("told");
        QTest::newRow("SQLite full") << false << "full"
                                     << "DatabaseFull";
        QTest::newRow("SQLite read-only") << false << "read-only"
                                          << "DatabaseReadOnly";
        QTest::newRow("MariaDB read-only") << true << "read-only"
                                           << "DatabaseReadOnly";
    }
    void aDatabaseThatTakesNoRecordsIsToldWhileRecordsWait() {
        QFETCH(bool, mysql);
        QFETCH(QString, condition);
        QFETCH(QString, told);
        if (!startProgram(mysql, false, false))
            return;
        const QByteArray key = told.toLatin1();
        refuseRecords(condition, true);
        if (QTest::currentTestFailed())
            return;
        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLogLines);
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        for (int n = 1; n <= 3; ++n)
            handOver(n);
        LogRemoteControl(0, 77, 0, 1);
        QCOMPARE(PendingInOutCount(), 3);
        QCOMPARE(WaitingRecordCount(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->StatusPanelText(2).contains(message(key.constData())), 10000);
        QVERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
        const QString reason = frmSysLib->link()->reason();
        QVERIFY(!reason.isEmpty());
        QVERIFY2(!m_form->StatusPanelText(2).contains(reason), qPrintable(m_form->StatusPanelText(2)));
        QVERIFY2(m_form->StatusPanelToolTip(2).contains(reason), qPrintable(m_form->StatusPanelToolTip(2)));
        // It lasts through the retries: tried again and again, and the log does not grow.
        const int tried = frmSysLib->link()->retryCount();
        QTRY_VERIFY_WITH_TIMEOUT(frmSysLib->link()->retryCount() >= tried + 2, 15000);
        const qsizetype lines = g_logLines.size();
        QTRY_VERIFY_WITH_TIMEOUT(frmSysLib->link()->retryCount() >= tried + 10, 15000);
        QVERIFY2(g_logLines.size() == lines, qPrintable(g_logLines.join(u'\n')));
        QVERIFY2(logLinesOf("orvale.common.database") == 1, qPrintable(g_logLines.join(u'\n')));
        m_form->Notices()->passTime(24 * 3600 * 1000);
        QVERIFY(m_form->StatusPanelText(2).contains(message(key.constData())));
        QCOMPARE(WaitingRecordCount(), 4);
        QCOMPARE(journalEntries(journalPath()), 3);

        refuseRecords(condition, false);
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(QStringLiteral("ControllerID = 4")), range(1, 3), 10000);
        QTRY_COMPARE(WaitingRecordCount(), 0);
        QTRY_VERIFY(m_form->StatusPanelText(2).contains(message("DatabaseRestored")));
        QVERIFY(!m_form->StatusPanelText(2).contains(message(key.constData())));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM RemoteControl WHERE ControllerID = 77")),
                 1);
        QCOMPARE(journalEntries(journalPath()), 0);
        QVERIFY2(logLinesOf("orvale.common.database") == 2, qPrintable(g_logLines.join(u'\n')));
    }

    // The write of a record went in but could not be confirmed: it is in the table once, is not
    // written again, and leaves the event file; a waiting record (written by the link's retry) and
    // a live one alike.
    void aWriteThatCannotBeConfirmedIsStoredOnce_data() {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("waiting record") << true;
        QTest::newRow("live record") << false;
    }
    void aWriteThatCannotBeConfirmedIsStoredOnce() {
        QFETCH(bool, waiting);
        if (!startProgram(false, false))
            return;
        const auto unconfirmed = [] { return true; };
        if (waiting) {
            OutsideHold hold(m_program.dir->filePath(QStringLiteral("ORVALE.db")));
            QVERIFY2(hold.error.isEmpty(), qPrintable(hold.error));
            handOver(1);
            handOver(2);
            QCOMPARE(PendingInOutCount(), 2);
            SetConfirmingReadFault(unconfirmed);
            QVERIFY(hold.release());
        } else {
            SetConfirmingReadFault(unconfirmed);
            handOver(1);
            handOver(2);
        }
        QTRY_COMPARE_WITH_TIMEOUT(PendingInOutCount(), 0, 10000);
        QCOMPARE(journalEntries(journalPath()), 0);
        QCOMPARE(storedCards(), range(1, 2));
        // Nothing tries them again: the next event goes in behind them, each of them still once.
        SetConfirmingReadFault({});
        handOver(3);
        QTRY_COMPARE(storedCards(), range(1, 3));
        QCOMPARE(PendingInOutCount(), 0);
    }

    // Log records that wait for the database when the program ends (in order, or killed) are
    // stored at the next start, in their order, each once, with the operator of their moment;
    // their file is the owner's alone and goes once nothing waits in it.
    void logRecordsWaitingAtTheExitAreStoredAtTheNextStart_data() { aReofferAfterARestartIsStoredOnce_data(); }
    void logRecordsWaitingAtTheExitAreStoredAtTheNextStart() {
        QFETCH(bool, mysql);
        QFETCH(bool, kill);
        if (!startProgram(mysql, false, true)) // a server of its own, to stop
            return;
        std::unique_ptr<OutsideHold> hold;
        QString error;
        if (mysql) {
            QVERIFY2(m_server->stop(&error), qPrintable(error));
        } else {
            hold = std::make_unique<OutsideHold>(m_program.dir->filePath(QStringLiteral("ORVALE.db")));
            QVERIFY2(hold->error.isEmpty(), qPrintable(hold->error));
        }
        CurrentUserNo = 2;
        LogCommunicationError(71, 1);
        LogRemoteControl(2, 72, 0, 2);
        LogUserRun(QStringLiteral("DoorData"));
        LogCommunicationError(73, 2);
        LogCommunicationError(74, 1);
        QCOMPARE(WaitingRecordCount(), 5);
        QVERIFY(QFile::exists(logRecordPath()));
        QCOMPARE(QFileInfo(logRecordPath()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        stopAsKilledOrTerminated(kill);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::exists(logRecordPath()));
        if (mysql) {
            QVERIFY2(m_server->resume(&error), qPrintable(error));
        } else {
            QVERIFY(hold->release());
            hold.reset();
        }
        const auto stored = [] {
            return storedValues(QStringLiteral("CommunicationError"), QStringLiteral("ControllerID")) +
                   storedValues(QStringLiteral("RemoteControl"), QStringLiteral("ControllerID")) +
                   storedValues(QStringLiteral("UserRun"), QStringLiteral("UserNo"), QStringLiteral("UserNo = 2"));
        };
        for (int run = 1; run <= 2; ++run) {
            launch();
            QTRY_COMPARE_WITH_TIMEOUT(stored(), (QList<int>{71, 73, 74, 72, 2}), 15000);
            QTRY_COMPARE(WaitingRecordCount(), 0);
            QVERIFY(!QFile::exists(logRecordPath()) || QFileInfo(logRecordPath()).size() == 0);
            // The operator log row is the one of its moment.
            QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT count(*) FROM UserRun u JOIN RunType t ON "
                                                          "u.RunTypeNo = t.RunTypeNo WHERE u.UserNo = 2 AND "
                                                          "t.RunTypeTag = 'RunDoorData'")),
                     1);
            endProgram();
            QVERIFY(!QFile::exists(logRecordPath()));
        }
    }

    // The file of a run that was killed while it stored its first waiting log record: that one is
    // stored only when no equal row is found; after an orderly end an equal row is another record.
    void aLogRecordStoredBeforeAKillIsNotStoredAgain_data() {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("rows");
        QTest::newRow("killed while storing") << true << 1;
        QTest::newRow("ended in order") << false << 2;
    }
    void aLogRecordStoredBeforeAKillIsNotStoredAgain() {
        QFETCH(bool, killed);
        QFETCH(int, rows);
        const QString error = m_program.open(false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n");
        QVERIFY(ProgramFixture::exec(
            QStringLiteral("INSERT INTO CommunicationError (ControllerID, CommunicationDate, CommunicationTime, "
                           "CommunicationErrorTypeNo) VALUES (75, ?, '09:00:00', 1)"),
            {SqlDialect(frmSysLib->adoConn).dayValue(QDate(2026, 3, 9))}));
        QFile f(logRecordPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("S\nW 1 0 CommunicationError 20260309090000 75 1\nW 2 0 CommunicationError 20260309090001 76 1\n");
        if (!killed)
            f.write("X\n");
        f.close();
        m_program.disconnect();
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new FakeEngine(parent);
            return m_engine.data();
        });
        launch();
        QTRY_COMPARE(WaitingRecordCount(), 0);
        QCOMPARE(
            ProgramFixture::count(QStringLiteral("SELECT count(*) FROM CommunicationError WHERE ControllerID = 75")),
            rows);
        QCOMPARE(
            ProgramFixture::count(QStringLiteral("SELECT count(*) FROM CommunicationError WHERE ControllerID = 76")),
            1);
    }

    // Many events left in the event file: the start does not wait for them (they all still wait
    // at the login step) and they go in while the station runs, oldest first, each once (those an
    // earlier run stored already are not stored again), a new event behind them.
    void aBigBacklogGoesInWhileTheStationRuns_data() { AddDriverRows(); }
    void aBigBacklogGoesInWhileTheStationRuns() {
        QFETCH(bool, mysql);
        if (mysql && !ProgramFixture::mysqlAvailable())
            QSKIP("ORVALE_MYSQL_SOCKET is not set");
        constexpr int Left = 2000;
        const QString error = m_program.open(mysql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_program.writeIni("AutoDelete=0\n" + databaseSettings());
        const QDateTime day(QDate(2026, 3, 9), QTime(0, 0));
        for (int n = 1; n <= 10; ++n) // stored, but the run ended before it marked them done
            QVERIFY(
                SaveInOutRecord(Door, 1, 0, 0, n, day, QTime(9, 0).addSecs(n).toString(QStringLiteral("HH:mm:ss"))));
        QFile f(journalPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int n = 1; n <= Left; ++n)
            f.write(journalEntry(n, n));
        f.close();
        m_program.disconnect();
        SetConsoleEngineFactory([this](QObject* parent) {
            m_engine = new FakeEngine(parent);
            return m_engine.data();
        });
        int waitingAtLogin = -1;
        m_made = [&waitingAtLogin, day](TfrmORVALE* form) {
            connect(form, &TfrmORVALE::loginStepReached, form, [&waitingAtLogin, day] {
                waitingAtLogin = PendingInOutCount();
                // An event that comes while they wait is stored after them.
                SaveInOutRecord(Door, 1, 0, 0, Left + 1, day,
                                QTime(9, 0).addSecs(Left + 1).toString(QStringLiteral("HH:mm:ss")));
            });
        };
        launch();
        QCOMPARE(waitingAtLogin, Left);
        QTRY_COMPARE_WITH_TIMEOUT(PendingInOutCount(), 0, 60000);
        QCOMPARE(storedCards(), range(1, Left + 1));
        QCOMPARE(journalEntries(journalPath()), 0);
    }

    // An outage of the server with events arriving: what the log says of it does not grow with
    // every event (no statement is tried on the closed connection for the names of each event).
    void anOutageIsLoggedOnceNotPerEvent() {
        if (!startProgram(true, false))
            return;
        QString error;
        QVERIFY2(m_server->stop(&error), qPrintable(error));
        handOver(1);
        QTRY_COMPARE(frmSysLib->link()->state(), DatabaseLink::State::Lost);
        // The reopening has been tried and failed: the connection is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!frmSysLib->adoConn.isOpen(), 10000);
        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLogLines);
        for (int n = 2; n <= 21; ++n)
            handOver(n);
        qInstallMessageHandler(previous);
        QCOMPARE(PendingInOutCount(), 21);
        const auto notOpen = std::count_if(g_logLines.cbegin(), g_logLines.cend(),
                                           [](const QString& l) { return l.contains(QLatin1String("not open")); });
        QVERIFY2(notOpen == 0, qPrintable(g_logLines.join(u'\n')));
        QVERIFY2(g_logLines.size() < 20, qPrintable(g_logLines.join(u'\n')));
        QVERIFY2(m_server->resume(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(storedCards(), range(1, 21), 20000);
    }

    // A termination signal (a service stop, a shutdown) stops the program in its order, without
    // a question; events that wait for a held database stay on disk for the next start.
    void terminationSignalStopsInOrder() {
        if (!startProgram(false, false))
            return;
        TerminationSignal termination;
        connect(&termination, &TerminationSignal::terminationRequested, m_form.data(),
                [this](int n) { m_form->TerminateRequested(n); });
        QSqlDatabase outside = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        outside.setDatabaseName(m_program.dir->filePath(QStringLiteral("ORVALE.db")));
        QVERIFY(outside.open());
        {
            QSqlQuery hold(outside);
            QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            for (int n = 1; n <= 3; ++n)
                handOver(n);
            QCOMPARE(PendingInOutCount(), 3);
            ModalDriver driver([](QWidget* w) { w->close(); });
            ::raise(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!m_form->engine(), 10000);
            QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.join(u'|')));
            QCOMPARE(journalEntries(journalPath()), 3);
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        outside = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    }

    // A form whose rows cannot be read says so, with the database's words and the error sound,
    // instead of opening empty (Holder Data after an outage).
    void holderDataTellsRowsNotRead_data() { AddDriverRows(); }
    void holderDataTellsRowsNotRead() {
        QFETCH(bool, mysql);
        if (!startProgram(mysql, false))
            return;
        if (mysql) {
            QString error;
            QVERIFY2(m_server->stop(&error), qPrintable(error));
        } else {
            frmSysLib->adoConn.close();
        }
        m_player->opened.clear();
        ModalDriver driver([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->accept();
        });
        DialogValue = 12;
        QVERIFY(OpenMenuForm(QStringLiteral("HolderData")));
        const auto told = std::find_if(driver.seen.cbegin(), driver.seen.cend(), [](const QString& s) {
            return s.startsWith(QStringLiteral("QMessageBox:") + message("DatabaseReadError"));
        });
        QVERIFY2(told != driver.seen.cend(), qPrintable(driver.seen.join(u'|')));
        QVERIFY(told->size() > (QStringLiteral("QMessageBox:") + message("DatabaseReadError")).size() + 1); // and why
        QVERIFY(m_player->opened.contains(QStringLiteral("Error.wav")));
    }

    // File > Exit (or the logout) while the database cannot be asked tells that, not a wrong
    // password.
    void exitWithTheDatabaseAwayIsNoLoginError_data() {
        QTest::addColumn<bool>("logout");
        QTest::newRow("exit") << false;
        QTest::newRow("logout") << true;
    }
    void exitWithTheDatabaseAwayIsNoLoginError() {
        QFETCH(bool, logout);
        if (!startProgram(false, false))
            return;
        NoManualLogin = 0;
        // The server went away a moment ago; it is not tried again during the test.
        frmSysLib->link()->setPauses(60000, 60000, 60000);
        QVERIFY(frmSysLib->link()->noteFailure(QSqlError(QStringLiteral("QMYSQL: Unable to execute query"),
                                                         QStringLiteral("Server has gone away"),
                                                         QSqlError::StatementError, QStringLiteral("2006"))));
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->accept();
                return;
            }
            w->findChild<QLineEdit*>(QStringLiteral("edId"))->setText(QStringLiteral("1"));
            w->findChild<QLineEdit*>(QStringLiteral("edPass"))->setText(QStringLiteral("1"));
            w->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
        logout ? m_form->mnuLogoutClick() : m_form->mnuExitClick();
        QTRY_COMPARE(driver.seen.size(), 2);
        QVERIFY2(driver.seen[1].contains(message("ConnectDatabaseError")), qPrintable(driver.seen.join(u'|')));
        QVERIFY(!driver.seen[1].contains(message("LoginError")));
        QVERIFY(m_form->engine()); // still running
    }
};

QTEST_MAIN(TestDbSurvive)
#include "tst_dbsurvive.moc"
