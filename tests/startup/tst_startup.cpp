/*
 * Runs the main window through its first start-up stage and checks the result it reports, the
 * dialogs it raised and the files it leaves. A start-up test writes ORVALE.ini, sets up a
 * ModalDriver with the operator's answers, then shows the window and waits for stageOneFinished.
 * The settings must be on disk before the window is made, and the driver must exist before it is
 * shown, since a modal dialog holds stage one up until something answers it. Form and database
 * objects are globals shared by the tests, so cleanup() deletes and nulls them between runs.
 */
#include "ui_Main.h" // first: its setupUi parameter would shadow the global form pointer

#include "support/ModalDriver.h"

#include "common/CheckPassword.h"
#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/Main.h"
#include "platform/FileGuard.h"
#include "platform/IniFile.h"
#include "platform/PasswordHash.h"
#include "platform/Paths.h"
#include "platform/SecretSeal.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Start-up stage one end to end, headless, in a program folder of its own.
class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    TfrmORVALE* m_form = nullptr;

    // The content follows an open [System] section: bare lines such as DatabaseConfigPassword=Key9
    // land in [System], and settings of another section must bring their own header.
    void writeIni(const QByteArray& content) {
        QFile f(m_dir->filePath(QStringLiteral("ORVALE.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[System]\nSystemSound=0\nfirstflag=0\n" + content);
    }

    // Runs stage one and waits until it has ended one way or another.
    void runStageOne() {
        m_form = new TfrmORVALE;
        frmORVALE = m_form;
        // The spy is attached before show(), because a signal emitted earlier would be missed and
        // the wait would run its full 20 seconds.
        QSignalSpy finished(m_form, &TfrmORVALE::stageOneFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
    }

    // Falls back to rejecting a dialog that lacks the named button, so one handler can answer
    // different dialogs without leaving stage one blocked.
    static void click(QWidget* dialog, const char* button) {
        if (auto* b = dialog->findChild<QPushButton*>(QLatin1String(button)))
            b->click();
        else if (auto* d = qobject_cast<QDialog*>(dialog))
            d->reject();
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language");
        QDir().mkpath(m_dir->filePath(QStringLiteral("Language")));
        for (const QString& f : QDir(source).entryList(QDir::Files))
            QFile::copy(source + u'/' + f, m_dir->filePath(QStringLiteral("Language/")) + f);
        // The folders are redirected and the settings cache emptied before a test builds its
        // window, so start-up works on this test's files and not on those of the test before.
        Paths::setProgramFolderForTests(m_dir->path());
        SecretSeal::setKeyFolderForTests(m_dir->filePath(QStringLiteral("key")));
        IniFile::clearCache();
    }

    // Qt Test calls this after a failed test too, so the window and the database object are
    // released here and not at the end of each test, which a failing check would skip.
    void cleanup() {
        delete m_form;
        m_form = nullptr;
        delete frmSysLib;
        frmSysLib = nullptr;
    }

    void goodDatabaseReachesTheLoginStep() {
        writeIni("");
        ModalDriver driver([](QWidget* w) { click(w, "btnCancel"); }); // a login dialog, when there is one
        // Built here and not through runStageOne(), because the login spy also has to be attached
        // before the window is shown.
        m_form = new TfrmORVALE;
        QSignalSpy loginStep(m_form, &TfrmORVALE::loginStepReached);
        QSignalSpy finished(m_form, &TfrmORVALE::stageOneFinished);
        m_form->show();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
        QCOMPARE(loginStep.count(), 1);
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::Done);
        QCOMPARE(int(DatabaseFailed), 0);
        QVERIFY(frmSysLib && frmSysLib->adoConn.isOpen());
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("ORVALE.db"))));
        QCOMPARE(frmDatabaseInit, nullptr);
        QCOMPARE(m_form->ui->gid_View1->columnCount(), 6);
        QCOMPARE(m_form->ui->gid_View2->columnCount(), 4);
        QCOMPARE(m_form->ui->gid_View1->rowCount(), 2);
        QCOMPARE(m_form->size(), QSize(1024, 768));
        QCOMPARE(ProgramFolder, m_dir->path() + u'/');
        QCOMPARE(MainLanguageFile, m_dir->path() + QStringLiteral("/Language/MainENG.TXT"));
        // The window refuses to close by any other way than File > Exit.
        QVERIFY(!m_form->close());
        QVERIFY(m_form->isVisible());
        QVERIFY(!driver.seen.contains(QStringLiteral("frmDatabaseError")));
    }

    // A settings file far too big for one is not read (the defaults apply) nor written over; the
    // operator is told its name, and start-up goes on.
    void oversizedSettingsFileIsNamed() {
        const QString ini = m_dir->filePath(QStringLiteral("ORVALE.ini"));
        // The filler alone equals the limit; with the 35 bytes writeIni() puts in front, the
        // semicolon and the line end, the file is 37 bytes over it.
        writeIni(";" + QByteArray(FileGuard::sizeLimit(FileGuard::Kind::Settings), 'x') + "\n");
        const QByteArray before = [&] {
            QFile f(ini);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
            else
                click(w, "btnCancel");
        });
        runStageOne();
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::Done);
        // The emptiness check comes first because first() must not be called on an empty list.
        QVERIFY2(!driver.seen.isEmpty() && driver.seen.first().startsWith(QStringLiteral("QMessageBox:")) &&
                     driver.seen.first().contains(ini),
                 qPrintable(driver.seen.join(u'|')));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void unreachableDatabaseTakesTheErrorPath() {
        // The folder is missing as well as the file, so the database cannot simply be created on
        // opening.
        writeIni("[Database]\nDBString=Data Source=/no/such/folder/ORVALE.db\n");
        ModalDriver driver([](QWidget* w) { click(w, "btnExit"); });
        runStageOne();
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::ConnectionFailed);
        // Comparing the whole list also proves that the dialog came up once and that no other
        // dialog was driven.
        QCOMPARE(driver.seen, QStringList{QStringLiteral("frmDatabaseError")});
        QCOMPARE(int(DatabaseFailed), 1);
        // The panel holds the program's message whole; what failed reads in its tooltip.
        const QString told = GetMessageText(QStringLiteral("ConnectDatabaseError"), CommonLanguageFile);
        QCOMPARE(m_form->StatusPanelText(2), told);
        QVERIFY2(m_form->StatusPanelToolTip(2).startsWith(told + u' ') &&
                     m_form->StatusPanelToolTip(2).contains(QLatin1String("/no/such/folder")),
                 qPrintable(m_form->StatusPanelToolTip(2)));
        QCOMPARE(frmDatabaseInit, nullptr); // the wait window does not stay on screen
        QVERIFY(m_form->ui->mnuExit->isEnabled());
        QVERIFY(!m_form->ui->pnControl->isEnabled());
        // A failed first stage must not leave the second one scheduled.
        QVERIFY(!m_form->stageTwoTimer()->isActive());
    }

    // A password sealed for another user: the error dialog says why, not only that it failed.
    void unsealablePasswordIsExplained() {
        writeIni("[Database]\nDBType=2\nDBString=SERVER=127.0.0.1;PORT=1;DATABASE=x;USER=u;PASSWORD=sealed:"
                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
        QString reason;
        ModalDriver driver([&reason](QWidget* w) {
            // The label counts only while visible, and it is read before the click that ends the
            // dialog. A hidden label leaves the reason empty.
            if (auto* label = w->findChild<QLabel*>(QStringLiteral("lblReason")); label && label->isVisible())
                reason = label->text();
            click(w, "btnExit");
        });
        runStageOne();
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::ConnectionFailed);
        QCOMPARE(driver.seen, QStringList{QStringLiteral("frmDatabaseError")});
        const QString expected = GetMessageText(QStringLiteral("DatabasePasswordSealed"), CommonLanguageFile);
        // Without this check, an empty message text would equal an empty reason and the test would
        // pass with nothing explained.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(reason, expected);
    }

    // A driver failure shows the driver's own words in the dialog too.
    void connectionFailureReasonIsShown() {
        writeIni("[Database]\nDBString=Data Source=/no/such/folder/ORVALE.db\n");
        QString reason;
        ModalDriver driver([&reason](QWidget* w) {
            if (auto* label = w->findChild<QLabel*>(QStringLiteral("lblReason")); label && label->isVisible())
                reason = label->text();
            click(w, "btnExit");
        });
        runStageOne();
        QVERIFY2(reason.contains(QStringLiteral("/no/such/folder")), qPrintable(reason));
    }

    void configPassword_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("default, right") << QByteArray() << "1" << true;
        // Blanks around the typed password are ignored, while the next row shows that case
        // matters: key9 does not open Key9.
        QTest::newRow("plain, right with blanks") << QByteArray("DatabaseConfigPassword=Key9\n") << "  Key9 " << true;
        QTest::newRow("plain, wrong") << QByteArray("DatabaseConfigPassword=Key9\n") << "key9" << false;
        QTest::newRow("hash, right") << ("DatabaseConfigPassword=" + PasswordHash::hash(QStringLiteral("Key9")).toLatin1() + "\n")
                                     << "Key9" << true;
    }
    void configPassword() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The stored line goes before the [Database] header so that it still belongs to [System],
        // where it is read back below.
        writeIni(stored + "[Database]\nDBString=Data Source=/no/such/folder/ORVALE.db\n");
        // The error dialog leads to the password dialog, which gets the typed text; whatever
        // follows is rejected. For the wrong password the driver thus sees frmDatabaseError,
        // frmCheckPassword, then a message box starting with "Password".
        ModalDriver driver([typed](QWidget* w) {
            if (w->objectName() == QLatin1String("frmDatabaseError"))
                click(w, "btnConfig");
            else if (w->objectName() == QLatin1String("frmCheckPassword")) {
                w->findChild<QLineEdit*>(QStringLiteral("edPass"))->setText(typed);
                click(w, "btnOk");
            } else if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
        runStageOne();
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::ConnectionFailed);
        QCOMPARE(driver.seen.value(1), QStringLiteral("frmCheckPassword"));
        // value() gives an empty string when fewer dialogs were seen, so a missing one fails a
        // comparison and does not crash. An empty third entry would read as not refused, which is
        // why the accepted case also names the dialog it expects.
        const bool refused = driver.seen.value(2).startsWith(QStringLiteral("QMessageBox:Password"));
        QCOMPARE(refused, !accepted);
        if (accepted) // the right password opens the database settings
            QCOMPARE(driver.seen.value(2), QStringLiteral("frmDatabaseParameter"));
        const QString inFile = IniFile(m_dir->filePath(QStringLiteral("ORVALE.ini")))
                                   .readString(QStringLiteral("System"), QStringLiteral("DatabaseConfigPassword"));
        // A plain password that was used is now kept as a hash; a default is never written.
        if (accepted && !stored.isEmpty())
            QVERIFY(PasswordHash::isHash(inFile));
        if (stored.isEmpty())
            QVERIFY(inFile.isEmpty());
        // A refused attempt must leave the stored password as it was, still plain.
        if (!accepted)
            QCOMPARE(inFile, QStringLiteral("Key9"));
    }

    void schemaFailureStopsCleanly() {
        // A file that is not a database opens but fails its first probe.
        QFile garbage(m_dir->filePath(QStringLiteral("ORVALE.db")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // SQLite does not check a file's header on opening but on the first access, so this
        // content gets past the open and fails at the first query.
        garbage.write(QByteArray(8192, 'z'));
        garbage.close();
        writeIni("");
        ModalDriver driver([](QWidget* w) { click(w, "btnExit"); });
        runStageOne();
        QCOMPARE(m_form->stageOneResult(), TfrmORVALE::StageOne::ConnectionFailed);
        QCOMPARE(frmDatabaseInit, nullptr);
        QVERIFY(m_form->ui->mnuExit->isEnabled());
        // Nothing stored was touched.
        QCOMPARE(QFileInfo(garbage).size(), 8192);
    }

    void oneCopyPerDesktop() {
        // The process number keeps the name apart from those of test runs going on at the same
        // time. The first object must stay alive while the second tries, and the refusal holds
        // even within one process.
        SingleInstance first(QStringLiteral("ORVALE test %1").arg(QCoreApplication::applicationPid()));
        QVERIFY(first.acquire());
        SingleInstance second(QStringLiteral("ORVALE test %1").arg(QCoreApplication::applicationPid()));
        QVERIFY(!second.acquire());
    }
};

// This main creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
