/*
 * Checks how settings are read from and written to the INI file, and how database connection
 * strings are parsed, sealed and masked. SetPathValues comes first, because it derives the global
 * IniFileName that the tests and the settings functions share. Many read functions leave their
 * results in globals such as SystemTitle and DBString, while ReadViewSettings returns a structure.
 * init rebuilds this state before each test: paths in a temporary directory, no INI file, an empty
 * cache and a separate key folder.
 */
#include "common/DbConnection.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "platform/IniFile.h"
#include "platform/SecretSeal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Call this before the first read in a test, because it doesn't clear the IniFile cache. A
    // failed QVERIFY leaves just this helper: the failure is recorded, but the calling test runs
    // on.
    void writeIni(const QByteArray& content) {
        QFile f(IniFileName);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    void init() {
        // Must stand before the remove, which needs IniFileName to point into the temporary
        // directory. It also undoes pathValues, which leaves the globals on /opt/orvale.
        Settings::SetPathValues(m_dir.path());
        QFile::remove(IniFileName);
        IniFile::clearCache();
        // Sets the key folder back after autoLoginPassIsSealed has switched to another one.
        SecretSeal::setKeyFolderForTests(m_dir.filePath(QStringLiteral("key")));
    }

    // The folder is given without a trailing slash and gets one, so the other paths can be formed
    // by appending a name.
    void pathValues() {
        Settings::SetPathValues(QStringLiteral("/opt/orvale"));
        QCOMPARE(ProgramFolder, QStringLiteral("/opt/orvale/"));
        QCOMPARE(IniFileName, QStringLiteral("/opt/orvale/ORVALE.ini"));
        QCOMPARE(LanguageFolder, QStringLiteral("/opt/orvale/Language/"));
        QCOMPARE(ReportFolder, QStringLiteral("/opt/orvale/Report/"));
        QCOMPARE(TimeOutLogFile, QStringLiteral("/opt/orvale/TimeOutLog.txt"));
        QCOMPARE(NoPhotoFile, QStringLiteral("/opt/orvale/NoPhoto.bmp"));
    }

    // init has removed the INI file, so these are the defaults of the individual keys. The int
    // casts are there because QCOMPARE wants the same type on both sides.
    void defaultsWithoutFile() {
        Settings::ReadSystemSettings();
        Settings::ReadExportSettings();
        const Settings::ConsoleSettings c = Settings::ReadViewSettings();
        QCOMPARE(ReportTitle, QStringLiteral("KELMA"));
        QCOMPARE(SystemTitle, QStringLiteral("KELMA Management System"));
        QCOMPARE(int(SystemSound), 1);
        QCOMPARE(DisplayNumber, 30);
        QCOMPARE(int(AdjustHour), 1);
        QCOMPARE(DeleteMonth, 12);
        QCOMPARE(int(AutoDelete), 1);
        QCOMPARE(ViewColor, 0x00C0C0C0u);
        QCOMPARE(EditColor, 0x00FFFFFFu);
        QCOMPARE(c.BackColor, 0x00FFFFFFu);
        QCOMPARE(c.Hour12H, false);
        QCOMPARE(c.InOutSize, 1);
        QCOMPARE(ExportSettings.CardNumber, 4);
        QCOMPARE(ExportSettings.Order, QStringLiteral("2345"));
        QCOMPARE(ExportSettings.Path, QDir::homePath() + QStringLiteral("/IOData/"));
        QCOMPARE(ExportSettings.SpaceChar, QStringLiteral(","));
        QCOMPARE(ExportSettings.FieldFirstChar, QStringLiteral(","));
        QCOMPARE(ExportSettings.FieldLastChar, QStringLiteral(","));
        QVERIFY(ExportSettings.Filter.isEmpty());
        QVERIFY(Settings::ReadLanguageFiles());
        QCOMPARE(CommonLanguageFile, LanguageFolder + QStringLiteral("CommonENG.TXT"));
        QCOMPARE(MainLanguageFile, LanguageFolder + QStringLiteral("MainENG.TXT"));
        Settings::ReadDatabaseSettings();
        QCOMPARE(DBType, 0);
        // Without a DBString entry the built-in string is used, together with type 0.
        QCOMPARE(DBString, Settings::BuiltInConnectionString());
        Settings::ReadDatabaseConfigPassword();
        QCOMPARE(DatabaseConfigPassword.size(), 1);
    }

    // Each text goes through all three parsers, which differ in how strict they are. A flag is
    // true for "1" and for no other row, not even "2". parseInt takes the leading digits, so
    // "12ab" gives 12 and "0x00C0C0C0" gives 0, as it stops at the x. parseColour wants the whole
    // text to be a number and gives 0 for "12ab". The decimal 12632256 is the same colour as
    // 0x00C0C0C0.
    void valueForms_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("integer");
        QTest::addColumn<uint>("colour");
        QTest::newRow("1") << "1" << true << 1 << 1u;
        QTest::newRow("0") << "0" << false << 0 << 0u;
        QTest::newRow("2") << "2" << false << 2 << 2u;
        QTest::newRow("empty") << "" << false << 0 << 0u;
        QTest::newRow("text") << "yes" << false << 0 << 0u;
        QTest::newRow("leading digits") << "12ab" << false << 12 << 0u;
        QTest::newRow("hex colour") << "0x00C0C0C0" << false << 0 << 0x00C0C0C0u;
        QTest::newRow("lower hex colour") << "0x00ff8000" << false << 0 << 0x00FF8000u;
        QTest::newRow("decimal colour") << "12632256" << false << 12632256 << 12632256u;
    }
    void valueForms() {
        QFETCH(QString, value);
        QFETCH(bool, flag);
        QFETCH(int, integer);
        QFETCH(uint, colour);
        QCOMPARE(Settings::parseFlag(value), flag);
        QCOMPARE(Settings::parseInt(value), integer);
        QCOMPARE(Settings::parseColour(value), colour);
    }

    // The text form is padded to eight hex digits. Red sits in the lowest byte, the reverse of the
    // usual RGB order, so 0x000000FF is pure red.
    void colourTextAndQColor() {
        QCOMPARE(Settings::colourText(0x00C0C0C0), QStringLiteral("0x00C0C0C0"));
        QCOMPARE(Settings::colourText(0x000000FF), QStringLiteral("0x000000FF"));
        QCOMPARE(Settings::toQColor(0x000000FF), QColor(255, 0, 0)); // blue, green, red
    }

    // Values that are too long are cut and numbers out of range are held at the limit: 120
    // characters become 79, and InOutSize 9 becomes 6. The lines end in CR LF, which must not end
    // up in the values.
    void limitsAndBrokenValues() {
        writeIni("[System]\r\nSystemTitle=" + QByteArray(120, 'T') + "\r\nViewColor=grey\r\nInOutSize=9\r\n"
                 "SystemSound=on\r\n[Export]\r\nSpaceChar=;;;;;;;;;;;;\r\nPath=D:\\Data\\Export\\\r\n");
        Settings::ReadSystemSettings();
        Settings::ReadExportSettings();
        const Settings::ConsoleSettings c = Settings::ReadViewSettings();
        QCOMPARE(SystemTitle.size(), 79);
        QCOMPARE(ViewColor, 0x00C0C0C0u); // not a number: the key's default
        QCOMPARE(c.InOutSize, 6);
        // An unreadable flag counts as off and does not fall back to the key's default, which is
        // 1.
        QCOMPARE(int(SystemSound), 0);
        QCOMPARE(ExportSettings.SpaceChar.size(), 9);
        // The drive letter is dropped, the backslashes are turned round and the rest is placed
        // under the home directory.
        QCOMPARE(ExportSettings.Path, QDir::homePath() + QStringLiteral("/Data/Export/"));
    }

    // A missing entry means English and is usable, while an entry that is present but shorter than
    // three characters is not. Longer codes go into the file name uncut, as DEUT shows.
    void languageCodes_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("common");
        QTest::newRow("absent") << QByteArray("[System]\n") << true << "CommonENG.TXT";
        QTest::newRow("three letters") << QByteArray("[System]\nLanguage=CHT\n") << true << "CommonCHT.TXT";
        QTest::newRow("four letters used whole") << QByteArray("[System]\nLanguage=DEUT\n") << true << "CommonDEUT.TXT";
        QTest::newRow("two letters: selection") << QByteArray("[System]\nLanguage=DE\n") << false << "CommonENG.TXT";
        QTest::newRow("empty: selection") << QByteArray("[System]\nLanguage=\n") << false << "CommonENG.TXT";
    }
    void languageCodes() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, usable);
        QFETCH(QString, common);
        writeIni(ini);
        QCOMPARE(Settings::ReadLanguageFiles(), usable);
        // Even when the code is refused the English file is set, so there is a language file to
        // take messages from while a language is being chosen.
        QCOMPARE(CommonLanguageFile, LanguageFolder + common);
    }

    // An empty dbString column stands for the built-in connection string, which is expected when
    // the entry has fewer than three characters.
    void connectionStrings_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("dbString");
        QTest::newRow("two characters ignored") << QByteArray("[Database]\nDBString=ab\n") << QString();
        QTest::newRow("three characters used") << QByteArray("[Database]\nDBString=abc\n") << "abc";
    }
    void connectionStrings() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, dbString);
        writeIni(ini);
        Settings::ReadDatabaseSettings();
        QCOMPARE(DBString, dbString.isEmpty() ? Settings::BuiltInConnectionString() : dbString);
    }

    // Reading has a side effect here: a plain password found in the file is sealed and written
    // back. DBString then holds the same sealed text as the file, and the plain password appears
    // again when DbConnection::parse opens it.
    void plainDatabasePasswordIsSealedInTheFile() {
        writeIni("[Database]\nDBType=2\nDBString=SERVER=h;DATABASE=d;UID=u;PWD=plainpw\n");
        Settings::ReadDatabaseSettings();
        const QString stored = IniFile(IniFileName).readString(QStringLiteral("Database"), QStringLiteral("DBString"));
        QVERIFY(!stored.contains(QStringLiteral("plainpw")));
        QCOMPARE(DBString, stored);
        DbConnection::Parameters p;
        QString error;
        QVERIFY(DbConnection::parse(2, DBString, ProgramFolder, &p, &error));
        QCOMPARE(p.password, QStringLiteral("plainpw"));
    }

    // The text after the password is 277 characters long. Comparing the end of the stored entry
    // with it shows that the rewrite started from the full string; DBString itself is checked just
    // for its password.
    void sealingKeepsALongConnectionStringWhole() {
        // Longer than the reader's limit: sealing the password must not write back a cut string.
        const QString tail = QStringLiteral(";OPTION=") + QString(260, u'x') + QStringLiteral(";LAST=end");
        writeIni("[Database]\nDBType=2\nDBString=SERVER=h;UID=u;PWD=plainpw" + tail.toUtf8() + "\n");
        Settings::ReadDatabaseSettings();
        const QString stored = IniFile(IniFileName).readString(QStringLiteral("Database"), QStringLiteral("DBString"));
        QVERIFY(!stored.contains(QStringLiteral("plainpw")));
        QVERIFY(stored.endsWith(tail));
        DbConnection::Parameters p;
        QString error;
        QVERIFY(DbConnection::parse(2, DBString, ProgramFolder, &p, &error));
        QCOMPARE(p.password, QStringLiteral("plainpw"));
    }

    // The first read finds plain text, returns it and seals the entry in the file. The second read
    // has to open that sealed entry and give the same result.
    void autoLoginPassIsSealed() {
        writeIni("[System]\nAutoLoginPass=oldplain\n");
        QString plain;
        QVERIFY(Settings::ReadAutoLoginPass(&plain));
        QCOMPARE(plain, QStringLiteral("oldplain"));
        const QString stored = IniFile(IniFileName).readString(QStringLiteral("System"), QStringLiteral("AutoLoginPass"));
        QVERIFY(SecretSeal::isSealed(stored));
        QVERIFY(Settings::ReadAutoLoginPass(&plain));
        QCOMPARE(plain, QStringLiteral("oldplain"));
        // Another user's key cannot open it.
        SecretSeal::setKeyFolderForTests(m_dir.filePath(QStringLiteral("otheruser")));
        QVERIFY(!Settings::ReadAutoLoginPass(&plain));
        // Writing an empty password works although the old entry can't be opened with the current
        // key, so a user can clear it and start again.
        QVERIFY(Settings::WriteAutoLoginPass(QString()));
        QVERIFY(Settings::ReadAutoLoginPass(&plain));
        QVERIFY(plain.isEmpty());
    }

    // init removed the file, so the first write has to create it. The flag is read back with "0"
    // as its default, so true can come from nowhere but the file.
    void writeReportsFailure() {
        QVERIFY(Settings::write(QStringLiteral("System"), QStringLiteral("Hour12H"), QStringLiteral("1")));
        QCOMPARE(Settings::readFlag(QStringLiteral("System"), QStringLiteral("Hour12H"), QStringLiteral("0")), true);
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner);
        QString error;
        QVERIFY(!Settings::write(QStringLiteral("System"), QStringLiteral("Hour12H"), QStringLiteral("0"), &error));
        QVERIFY(!error.isEmpty());
        // Makes the file writable again for the tests that follow, which use the same path.
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The type selects the driver: 0 for SQLite, 1 for ODBC, 2 for MySQL. A relative SQLite path
    // is joined to the program folder, and an absolute one just has its backslashes turned round.
    // MySQL keys are accepted in either case, with user as another name for UID. ODBC gets the
    // whole string as its database name, so host and user stay empty.
    void dbStringParsing_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dbString");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::newRow("sqlite relative") << 0 << "Data Source=ORVALE.db" << "QSQLITE" << "/prog/ORVALE.db" << "" << "";
        QTest::newRow("sqlite absolute, backslashes") << 0 << "Data Source=\\srv\\x.db;Persist Security Info=False"
                                                      << "QSQLITE" << "/srv/x.db" << "" << "";
        QTest::newRow("mysql") << 2 << "SERVER=db1;PORT=3307;DATABASE=ORVALE;UID=op;PWD=pw" << "QMYSQL" << "ORVALE"
                               << "db1" << "op";
        QTest::newRow("mysql user key") << 2 << "server=h;database=D;user=u;password=p" << "QMYSQL" << "D" << "h" << "u";
        QTest::newRow("odbc whole string") << 1 << "DRIVER=FreeTDS;SERVER=s;DATABASE=ORVALE" << "QODBC"
                                           << "DRIVER=FreeTDS;SERVER=s;DATABASE=ORVALE" << "" << "";
    }
    void dbStringParsing() {
        QFETCH(int, type);
        QFETCH(QString, dbString);
        QFETCH(QString, driver);
        QFETCH(QString, database);
        QFETCH(QString, host);
        QFETCH(QString, user);
        DbConnection::Parameters p;
        QString error;
        QVERIFY2(DbConnection::parse(type, dbString, QStringLiteral("/prog/"), &p, &error), qPrintable(error));
        QCOMPARE(p.driver, driver);
        QCOMPARE(p.databaseName, database);
        QCOMPARE(p.host, host);
        QCOMPARE(p.user, user);
    }

    void dbStringPasswords() {
        DbConnection::Parameters p;
        QString error;
        // An unknown type is refused, and the message names the number so the wrong setting can be
        // found.
        QVERIFY(!DbConnection::parse(7, QStringLiteral("x=y"), QStringLiteral("/p/"), &p, &error));
        QVERIFY(error.contains(QStringLiteral("7")));
        const QString sealed = DbConnection::sealPasswords(QStringLiteral("SERVER=h;PWD=top;DATABASE=d"));
        QVERIFY(!sealed.contains(QStringLiteral("top")));
        QVERIFY(sealed.contains(QStringLiteral("SERVER=h;")));
        // Sealing twice must change nothing, since the string is read and sealed again at later
        // starts.
        QCOMPARE(DbConnection::sealPasswords(sealed), sealed);
        QVERIFY(DbConnection::parse(2, sealed, QStringLiteral("/p/"), &p, &error));
        QCOMPARE(p.password, QStringLiteral("top"));
        // ODBC receives the string as a whole, so the password has to be opened inside it and not
        // just in the separate field.
        QVERIFY(DbConnection::parse(1, sealed, QStringLiteral("/p/"), &p, &error));
        QVERIFY(p.databaseName.contains(QStringLiteral("PWD=top")));
        // Three letters turn into four stars, so the length of the mask doesn't follow the
        // password.
        QCOMPARE(DbConnection::masked(QStringLiteral("UID=a;PWD=top")), QStringLiteral("UID=a;PWD=****"));
    }
};

// No window is opened here, and QColor works without a GUI application, so the tests also run
// without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
