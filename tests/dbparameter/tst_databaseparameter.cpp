/*
 * Puts the database settings dialog through its buttons against an INI file in a temporary folder
 * and reads back what it stored. init points the program's global paths, language files, key
 * folder and database globals at that folder before each test. A test then writes its own INI
 * content, builds a dialog, clicks, and compares the Database section with what it expects. The
 * folder is shared by the tests, so what one leaves there is still present for the next until it
 * is written over.
 */
#include "ui_DatabaseParameter.h"

#include "support/ModalDriver.h"

#include "common/DatabaseParameter.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "platform/IniFile.h"
#include "platform/SecretSeal.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

class TestDatabaseParameter : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Replaces the whole file, then drops the cached copy so that the next read takes the new
    // content. A failed QVERIFY leaves this helper but not its caller.
    void writeIni(const QByteArray& content) {
        QFile f(IniFileName);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[System]\nSystemSound=0\n" + content);
        f.close();
        IniFile::clearCache();
    }
    // The default tells a key that is missing from one stored empty: the built-in test expects an
    // empty DBString, and a missing key would give "<absent>" and fail.
    static QString db(const char* key) {
        return Settings::readText(QStringLiteral("Database"), QLatin1String(key), QStringLiteral("<absent>"), 0);
    }

private slots:
    void init() {
        // The paths come first because LanguageFolder is used right below and IniFileName by the
        // tests.
        Settings::SetPathValues(m_dir.path());
        QDir().mkpath(LanguageFolder);
        const QString source = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language/");
        // QFile::copy does not overwrite, so from the second test on the files copied by the first
        // stay in use.
        for (const char* f : {"CommonENG.TXT", "MainENG.TXT"})
            QFile::copy(source + QLatin1String(f), LanguageFolder + QLatin1String(f));
        Settings::SetLanguageFiles(QStringLiteral("ENG"));
        SecretSeal::setKeyFolderForTests(m_dir.filePath(QStringLiteral("key")));
        DatabaseFailed = 1; // opened from the start-up failure path: no rights asked
        DBType = 0;
    }

    void builtInStringStaysBuiltIn() {
        writeIni("[Database]\nDBType=0\nDBString=\n");
        TfrmDatabaseParameter dialog;
        dialog.show();
        QVERIFY(!dialog.ui->edString->isEnabled());
        QVERIFY(dialog.ui->btnOk->isEnabled());
        dialog.ui->btnOk->click();
        QCOMPARE(int(DialogResult), 1);
        QCOMPARE(db("DBType"), QStringLiteral("0"));
        QCOMPARE(db("DBString"), QString());
    }

    void sampleThenPasswordIsSealedAndNeverShown() {
        writeIni("");
        {
            // The first dialog has a scope of its own, so it is gone before the second one is
            // built from the saved settings.
            TfrmDatabaseParameter dialog;
            dialog.show();
            dialog.ui->btnMySQL->click();
            QVERIFY(dialog.ui->edString->isEnabled());
            QVERIFY(dialog.ui->rbMySQL->isChecked());
            // The password is simply appended, so the sample text has to end with its open
            // PASSWORD= field; the check for "PASSWORD=sealed:" depends on that.
            dialog.ui->edString->setText(dialog.ui->edString->text() + QStringLiteral("s3cret"));
            dialog.ui->btnOk->click();
        }
        QCOMPARE(db("DBType"), QStringLiteral("2"));
        QVERIFY(!db("DBString").contains(QStringLiteral("s3cret")));
        QVERIFY(db("DBString").contains(QStringLiteral("PASSWORD=sealed:")));
        // Shown again: masked; saved again after editing the rest: the password is kept.
        DBType = 2;
        TfrmDatabaseParameter dialog;
        dialog.show();
        QVERIFY(dialog.ui->edString->text().contains(QStringLiteral("PASSWORD=****")));
        // The mask goes back into the field as it was shown, so saving has to recognise it and
        // keep the stored password instead of storing the asterisks.
        dialog.ui->edString->setText(dialog.ui->edString->text().replace(QStringLiteral("localhost"), QStringLiteral("db2")));
        dialog.ui->btnOk->click();
        QVERIFY(db("DBString").contains(QStringLiteral("SERVER=db2")));
        QVERIFY(db("DBString").contains(QStringLiteral("PASSWORD=sealed:")));
        QCOMPARE(dialog.EditedString().contains(QStringLiteral("****")), false);
    }

    void testUsesAConnectionOfItsOwn_data() {
        QTest::addColumn<QString>("dbString");
        QTest::addColumn<bool>("ok");
        QTest::newRow("existing file") << "Data Source=probe.db" << true;
        QTest::newRow("missing file") << "Data Source=/no/such/place/x.db" << false;
    }
    void testUsesAConnectionOfItsOwn() {
        QFETCH(QString, dbString);
        QFETCH(bool, ok);
        {
            // The handle must be out of scope before removeDatabase, or Qt warns that the
            // connection is still in use.
            QSqlDatabase make = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
            make.setDatabaseName(m_dir.filePath(QStringLiteral("probe.db")));
            QVERIFY(make.open());
            make.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
        QString error;
        QCOMPARE(TfrmDatabaseParameter::TestConnection(0, dbString, &error), ok);
        // The error text is empty exactly when the connection succeeded.
        QCOMPARE(error.isEmpty(), ok);
        writeIni(QStringLiteral("[Database]\nDBString=%1\n").arg(dbString).toUtf8());
        TfrmDatabaseParameter dialog;
        dialog.show();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        dialog.ui->btnTest->click();
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen[0].contains(ok ? QStringLiteral("connected") : QStringLiteral("Cannot")));
        // A probe that left its connection registered would be counted here, whether it came from
        // the direct call or from the button.
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    }

    void unwritableSettingsKeepTheDialogOpen() {
        writeIni("");
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner);
        TfrmDatabaseParameter dialog;
        dialog.show();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        dialog.ui->btnAccess->click();
        dialog.ui->btnOk->click();
        // 0 shows that OK did not close the dialog; a successful save gives 1.
        QCOMPARE(int(DialogResult), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(driver.seen.size(), 1);
        // Write permission is given back because writeIni opens the same file for writing.
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestDatabaseParameter)
#include "tst_databaseparameter.moc"
