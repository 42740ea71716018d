// The wait window: its progress lines, Skip, the first-start converter wait and the rename pass,
// over the program's own connection.
#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/IniFile.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Runs CheckDatabase and ModifyDatabase against the global window frmDatabaseInit and the global
// connection object frmSysLib, and reads the outcome from the window's text, its progress bar and
// the ini file. Qt Test calls init before and cleanup after each test function, so each one starts
// with a new temporary folder and a newly opened SQLite connection. A test writes the firstflag it
// needs, then opens the window, then starts the check; that order matters because FirstRunFlag
// already has its value once the window is open.
class TestDatabaseInit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartBuildsAndWaits();
    void skipEndsTheConverterWait();
    void skipOnAnExistingDatabase();
    void renamePass();
    void unknownDbTypeStopsStartUp();

private:
    QStringList lines() const { return frmDatabaseInit->moList()->toPlainText().split(u'\n'); }
    QString firstflag() const {
        IniFile::clearCache();
        return IniFile(IniFileName).readString(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("<none>"));
    }
    void openWindow(int waitMs) {
        frmDatabaseInit = new TfrmDatabaseInit(nullptr);
        frmDatabaseInit->ConverterWaitMs = waitMs;
        frmDatabaseInit->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmDatabaseInit));
    }
    // The pointer is set to null so that cleanup can call this again after a test has closed its
    // own window.
    void closeWindow() {
        delete frmDatabaseInit;
        frmDatabaseInit = nullptr;
    }

    QTemporaryDir* m_dir = nullptr;
};

void TestDatabaseInit::init() {
    m_dir = new QTemporaryDir;
    Settings::SetPathValues(m_dir->path());
    const QString language = qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Language/");
    CommonLanguageFile = language + QStringLiteral("CommonENG.TXT");
    MainLanguageFile = language + QStringLiteral("MainENG.TXT");
    DBType = 0;
    frmSysLib = new TfrmSysLib;
    QString error;
    // A failure here keeps the test function from running at all.
    QVERIFY2(frmSysLib->OpenConnection(0, QStringLiteral("Data Source=ORVALE.db"), &error), qPrintable(error));
}

// The window goes before the connection object, and the folder goes last, when nothing of the test
// is open any more.
void TestDatabaseInit::cleanup() {
    closeWindow();
    delete frmSysLib;
    frmSysLib = nullptr;
    delete m_dir;
    DBType = 0;
}

void TestDatabaseInit::firstStartBuildsAndWaits() {
    openWindow(300);
    QCOMPARE(frmDatabaseInit->FirstRunFlag, uint8_t(1)); // firstflag missing counts as a first start
    QCOMPARE(frmDatabaseInit->btnSkip()->text(), QStringLiteral("&Skip"));
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(CheckDatabase(&error), qPrintable(error));
    // Nobody presses Skip here, so CheckDatabase must sit out the whole 300 ms converter wait
    // before it returns.
    QVERIFY(timer.elapsed() >= 300);
    const QStringList l = lines();
    QCOMPARE(l.first(), QStringLiteral("Connecting to the database..."));
    QCOMPARE(l.at(1), QStringLiteral("Check table: MapData"));
    QCOMPARE(l.at(2), QStringLiteral("Create table: MapData"));
    QCOMPARE(l.last(), QStringLiteral("Check RS485 Converter....."));
    // One connecting line, 32 check lines, 33 create lines and the converter line make 67.
    QCOMPARE(l.size(), 1 + 32 + 33 + 1);
    QCOMPARE(firstflag(), QStringLiteral("0"));
    QVERIFY(frmDatabaseInit->btnSkip()->isEnabled());
    QCOMPARE(frmDatabaseInit->pbDB()->value(), frmDatabaseInit->pbDB()->maximum());
    QSqlQuery q = frmSysLib->adoDB();
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM SystemUser")) && q.next());
    QCOMPARE(q.value(0).toInt(), 3);
}

void TestDatabaseInit::skipEndsTheConverterWait() {
    Settings::write(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("1"));
    openWindow(60000);
    // Skip is disabled while a new database is built; it is pressed once the wait has begun.
    QTimer skipper;
    // The slot runs only because CheckDatabase processes events. It polls every 50 ms since a
    // single early click would meet a disabled button and be lost.
    connect(&skipper, &QTimer::timeout, this, [&] {
        if (lines().last() == QLatin1String("Check RS485 Converter.....") && frmDatabaseInit->btnSkip()->isEnabled())
            frmDatabaseInit->btnSkip()->click();
    });
    skipper.start(50);
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(CheckDatabase(&error), qPrintable(error));
    // Well under the 60 s wait, so only Skip can have ended it, yet long enough to build the
    // tables.
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(firstflag(), QStringLiteral("0"));
}

void TestDatabaseInit::skipOnAnExistingDatabase() {
    QString error;
    {
        Settings::write(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("0"));
        openWindow(0);
        QVERIFY2(CheckDatabase(&error), qPrintable(error));
        // The second part needs a new window that picks up the changed firstflag.
        closeWindow();
    }
    Settings::write(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("1"));
    openWindow(60000);
    // Skip arrives while step 1 runs; a second check started from the events processed for the
    // progress is refused.
    bool nestedResult = true;
    QString nestedError;
    // With a delay of 0 this fires the first time the outer CheckDatabase processes events, so
    // both the click and the nested call happen inside it.
    QTimer::singleShot(0, frmDatabaseInit, [&] {
        frmDatabaseInit->btnSkip()->click();
        nestedResult = CheckDatabase(&nestedError);
    });
    QVERIFY2(CheckDatabase(&error), qPrintable(error));
    QCOMPARE(lines(), (QStringList{QStringLiteral("Connecting to the database..."), QStringLiteral("Check table: MapData")}));
    // A skipped table check still succeeds but leaves the flag at "1", whereas skipping the
    // converter wait sets it to "0".
    QCOMPARE(firstflag(), QStringLiteral("1"));
    QVERIFY(!nestedResult);
    QVERIFY(nestedError.contains(QLatin1String("already running")));
}

void TestDatabaseInit::renamePass() {
    QString error;
    Settings::write(QStringLiteral("System"), QStringLiteral("firstflag"), QStringLiteral("0"));
    openWindow(0);
    QVERIFY2(CheckDatabase(&error), qPrintable(error));
    closeWindow();
    // A new window starts with an empty list, so the ten lines counted below belong to the rename
    // pass alone.
    openWindow(0);
    QVERIFY2(ModifyDatabase(&error), qPrintable(error));
    const QStringList l = lines();
    QCOMPARE(l.size(), 1 + 9);
    QCOMPARE(l.at(1), QStringLiteral("Modify table: InOutType"));
    QCOMPARE(frmDatabaseInit->pbDB()->maximum(), 12);
    QCOMPARE(frmDatabaseInit->pbDB()->value(), 9);
}

void TestDatabaseInit::unknownDbTypeStopsStartUp() {
    DBType = 7;
    openWindow(0);
    QString error;
    // DBType changes after init has opened the connection as type 0, so the refusal comes from
    // CheckDatabase itself, and it leaves firstflag unwritten.
    QVERIFY(!CheckDatabase(&error));
    QVERIFY2(error.contains(QLatin1String("7")), qPrintable(error));
    QCOMPARE(firstflag(), QStringLiteral("<none>"));
}

QTEST_MAIN(TestDatabaseInit)
#include "tst_databaseinit.moc"
