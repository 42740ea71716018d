/*
 * Checks reading and rewriting of ini files down to the byte: a test places exact bytes in a
 * temporary folder, runs IniFile over them and compares both the values returned and the bytes
 * left on disk. Most expectations concern what must not change, such as line order, line endings,
 * the bytes of other lines, and the whole file when a write is refused. Two pieces of state are
 * shared across the process, the cache inside IniFile and the database path held by FileGuard, and
 * the tests that depend on them reset them explicitly.
 */
#include "platform/IniFile.h"
#include "platform/FileGuard.h"

#include <QFile>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QtTest>

// There is no setup or cleanup per test: all tests share one folder, which QTemporaryDir removes
// at the end, so each must use file names of its own.
class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The counter gives each call a new name (f1.ini, f2.ini and so on), so nothing cached for an
    // earlier file can answer for this one. The file is opened without text mode to keep line
    // endings as given, and is flushed and closed when f goes out of scope on return.
    QString write(const QByteArray& content) {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Returns the raw bytes for exact comparison; a file that cannot be opened gives an empty
    // array. The test slot read() without arguments is a separate overload.
    static QByteArray read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        // A limit of 0 means the value is not cut.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // Language has blanks around the equals sign and after the value; the expected "ENG" shows
        // that these are trimmed.
        const QByteArray base = "[System]\r\nLanguage = ENG \r\nEmpty=\r\nColour=0x00C0C0C0\r\n";
        QTest::newRow("plain") << base << "System" << "Language" << 0 << "ENG";
        QTest::newRow("case-insensitive names") << base << "SYSTEM" << "language" << 0 << "ENG";
        QTest::newRow("missing key gives default") << base << "System" << "Nope" << 0 << "def";
        QTest::newRow("missing section gives default") << base << "Other" << "Language" << 0 << "def";
        // A key that is present with nothing after the equals sign gives an empty string; the
        // default is only for keys that are absent.
        QTest::newRow("empty value is not missing") << base << "System" << "Empty" << 0 << "";
        // 0x00C0C0C0 cut to four characters leaves 0x00.
        QTest::newRow("limit cuts") << base << "System" << "Colour" << 4 << "0x00";
        QTest::newRow("first duplicate key wins")
            << QByteArray("[S]\nK=first\nK=second\n") << "S" << "K" << 0 << "first";
        QTest::newRow("duplicate section read as one")
            << QByteArray("[S]\nA=1\n[T]\nA=2\n[S]\nB=3\n") << "S" << "B" << 0 << "3";
        // Only the first equals sign separates key from value, so connection strings with further
        // ones come through whole.
        QTest::newRow("value after first equals sign")
            << QByteArray("[S]\nDBString=Data Source=x.db;PWD=a=b\n") << "S" << "DBString" << 0 << "Data Source=x.db;PWD=a=b";
        // Four kinds of bad line: text before any section, a header without its closing bracket, a
        // line without a key and one without an equals sign. None of them may stop the parser from
        // reaching K.
        QTest::newRow("malformed lines skipped")
            << QByteArray("garbage\n[S\n=novalue\n[S]\nno equals here\nK=v\n") << "S" << "K" << 0 << "v";
        QTest::newRow("key before any section ignored") << QByteArray("K=v\n[S]\n") << "S" << "K" << 0 << "def";
        // The literal is split before the final e because a hex escape takes in every hex digit
        // that follows, so \x9Fe would be read as one escape. The mark at the start must be
        // dropped, or the first line would not be recognised as a section.
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF[S]\nK=Gr\xC3\xBC\xC3\x9F""e\n") << "S" << "K" << 0
                                        << QString::fromUtf8("Grüße");
        // The bytes FF and FE never occur in valid UTF-8. The damaged value must not make the rest
        // of the file unreadable, so the next key is the one checked.
        QTest::newRow("not utf-8 still readable keys") << QByteArray("[S]\nK=\xFF\xFEok\nL=fine\n") << "S" << "L" << 0 << "fine";
    }
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        IniFile ini(write(content));
        QCOMPARE(ini.readString(section, key, QStringLiteral("def"), limit), expected);
    }

    void missingFileGivesDefaults() {
        IniFile ini(m_dir.filePath(QStringLiteral("absent.ini")));
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
        QVERIFY(ini.sections().isEmpty());
    }

    void writeInPlace_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("after");
        // Names are matched without regard to case. The replaced line takes the caller's spelling
        // of the key, x for X, while the section header stays as it was.
        QTest::newRow("replace keeps order and others")
            << QByteArray("; note\r\n[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n") << "a" << "x"
            << QByteArray("; note\r\n[A]\r\nx=new\r\nY=2\r\n[B]\r\nZ=3\r\n");
        // The new line goes before the blank line that separates the sections, not directly above
        // the next header.
        QTest::newRow("new key goes after the section's last key")
            << QByteArray("[A]\r\nX=1\r\n\r\n[B]\r\nZ=3\r\n") << "A" << "N"
            << QByteArray("[A]\r\nX=1\r\nN=new\r\n\r\n[B]\r\nZ=3\r\n");
        // Added lines take over the file's own line ending, here a bare \n; a file that does not
        // exist yet is created with \r\n.
        QTest::newRow("new section appended") << QByteArray("[A]\nX=1\n") << "B" << "K"
                                              << QByteArray("[A]\nX=1\n[B]\nK=new\n");
        // The first duplicate is the one reading returns, so changing a later one would leave the
        // value apparently unchanged.
        QTest::newRow("first duplicate replaced") << QByteArray("[A]\nK=1\nK=2\n") << "A" << "K"
                                                  << QByteArray("[A]\nK=new\nK=2\n");
        QTest::newRow("new file") << QByteArray() << "S" << "K" << QByteArray("[S]\r\nK=new\r\n");
    }
    void writeInPlace() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QByteArray, after);
        // An empty "before" stands for a file that does not exist, so only a path is formed here
        // and writeString has to create the file.
        const QString path = before.isEmpty() ? m_dir.filePath(QStringLiteral("new%1.ini").arg(QTest::currentDataTag()))
                                              : write(before);
        IniFile ini(path);
        QVERIFY(ini.writeString(section, key, QStringLiteral("new")));
        QCOMPARE(read(path), after);
        QCOMPARE(ini.readString(section, key), QStringLiteral("new"));
    }

    void writeSeveralKeysInOneRewrite() {
        // Existing keys change where they stand (also one only in a later section of the name),
        // new ones follow the first section's last key in the order given, a repeated key keeps
        // its last value.
        const QString path = write("[C]\nFORMAT=old\n000003=a\n[X]\nQ=1\n[c]\n000009=z\n");
        IniFile ini(path);
        const QString fresh = m_dir.filePath(QStringLiteral("several-new.ini"));
        IniFile made(fresh);
        QVERIFY(made.writeStrings("Card", {{"FORMAT", "F"}, {"000001", "a"}, {"000002", "b"}}));
        QCOMPARE(read(fresh), QByteArray("[Card]\r\nFORMAT=F\r\n000001=a\r\n000002=b\r\n"));
        // 000003, 000009 and format exist and change in place, the last matching FORMAT. 000007
        // and 000005 are new and go in after 000003, in the order of first mention; 000007 is
        // given as b and then d, so d is written.
        QVERIFY(ini.writeStrings("c", {{"000007", "b"}, {"format", "F"}, {"000005", "c"}, {"000007", "d"},
                                       {"000009", "y"}, {"000003", "e"}}));
        QCOMPARE(read(path), QByteArray("[C]\nformat=F\n000003=e\n000007=d\n000005=c\n[X]\nQ=1\n[c]\n000009=y\n"));
    }

    void writeValueIsKeptVerbatim() {
        const QString path = write("[S]\n");
        IniFile ini(path);
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("Order"), QStringLiteral("1,2 %3;\"x\"")));
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("Order")), QStringLiteral("1,2 %3;\"x\""));
        // A line break in a value would start a new line in the file: it is flattened.
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("Evil"), QStringLiteral("a\n[S]\nOrder=9")));
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("Order")), QStringLiteral("1,2 %3;\"x\""));
    }

    void writeKeepsOtherLinesByteForByte() {
        // A hand-edited file in another code page: one key written must not turn the bytes of
        // the other lines into replacement characters.
        const QByteArray before = "[System]\r\nReportTitle=Soci\xe9t\xe9 G\xe9n\xe9rale\r\nAutoLogin=1\r\n";
        const QString path = write(before);
        IniFile ini(path);
        // A lone \xe9 is not valid UTF-8. Decoding and encoding the whole text again would turn
        // each one into the three bytes EF BF BD, so untouched lines have to be carried over as
        // raw bytes.
        QVERIFY(ini.writeString(QStringLiteral("System"), QStringLiteral("AutoLogin"), QStringLiteral("0")));
        QCOMPARE(read(path), QByteArray("[System]\r\nReportTitle=Soci\xe9t\xe9 G\xe9n\xe9rale\r\nAutoLogin=0\r\n"));
    }

    void unwritableFolderReportsFailure() {
        // None of the parent folders exist and the write must not create them; it fails and says
        // why.
        IniFile ini(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")));
        QString error;
        QVERIFY(!ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"), &error));
        QVERIFY(!error.isEmpty());
    }

    void readOnlyFileReportsFailure() {
        // The file's own permission bits count, so root is refused as well.
        const QString path = write("[S]\nK=old\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        IniFile ini(path);
        QString error;
        QVERIFY(!ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(read(path), QByteArray("[S]\nK=old\n"));
        // Read through the same object that was refused, so the new value must not linger in
        // memory when it never reached the disk.
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("old"));
    }

    // A settings file saved as UTF-16 is read, and a write turns all of it into UTF-8: never a
    // UTF-8 line among UTF-16 ones. The values hold characters with a zero byte of their own
    // (U+4E00, U+0100, U+5B00 on the other side), which must not hide an unmarked file.
    void utf16FileIsReadAndWrittenWhole_data() {
        QTest::addColumn<QByteArray>("content");
        // In little-endian order L is 4C 00 but U+4E00 is 00 4E, so zero bytes fall on both even
        // and odd positions. Detection that expects them on one side only would miss the files
        // without a mark.
        const QString text = QStringLiteral("[System]\r\nLanguage=ENG\r\nReportTitle=\u4E00\u4E8C\u0100 Müller\r\n"
                                            "SystemTitle=\u5B00\u4E00\u4E00\u4E00\r\n[RS485]\r\nPort=2\r\n");
        const auto encode = [&](QStringConverter::Encoding e, bool bom) {
            QStringEncoder encoder(e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
            return QByteArray(encoder(text));
        };
        QTest::newRow("little-endian with mark") << encode(QStringConverter::Utf16LE, true);
        QTest::newRow("big-endian with mark") << encode(QStringConverter::Utf16BE, true);
        QTest::newRow("little-endian without mark") << encode(QStringConverter::Utf16LE, false);
        QTest::newRow("big-endian without mark") << encode(QStringConverter::Utf16BE, false);
    }
    void utf16FileIsReadAndWrittenWhole() {
        QFETCH(QByteArray, content);
        const QString path = write(content);
        // UTF-16 is not what this function reports, even for such content: the answer is Utf8, and
        // the loop below shows that reading works whichever of the two encodings is requested.
        QCOMPARE(IniFile::detectEncoding(content), IniFile::Encoding::Utf8);
        for (const IniFile::Encoding e : {IniFile::Encoding::Utf8, IniFile::Encoding::Latin1}) {
            // Without this the second pass could be answered from what the first one cached and
            // would not test its own encoding.
            IniFile::clearCache();
            const IniFile ini(path, e);
            QCOMPARE(ini.readString(QStringLiteral("System"), QStringLiteral("Language")), QStringLiteral("ENG"));
            QCOMPARE(ini.readString(QStringLiteral("System"), QStringLiteral("ReportTitle")),
                     QStringLiteral("\u4E00\u4E8C\u0100 Müller"));
            QCOMPARE(ini.readString(QStringLiteral("RS485"), QStringLiteral("Port")), QStringLiteral("2"));
        }
        IniFile ini(path);
        // The first write converts the whole file and the second goes into the converted one, so
        // both the change of encoding and the editing afterwards are covered.
        QVERIFY(ini.writeString(QStringLiteral("System"), QStringLiteral("AutoLogin"), QStringLiteral("1")));
        QVERIFY(ini.writeString(QStringLiteral("RS485"), QStringLiteral("Port"), QStringLiteral("3")));
        const QByteArray after = read(path);
        QVERIFY2(!after.contains('\0'), after.constData());
        // The expected bytes carry no byte order mark, also for the inputs that began with one.
        // AutoLogin is new and lands after the last key of its section.
        QCOMPARE(after, QStringLiteral("[System]\r\nLanguage=ENG\r\nReportTitle=\u4E00\u4E8C\u0100 Müller\r\n"
                                       "SystemTitle=\u5B00\u4E00\u4E00\u4E00\r\nAutoLogin=1\r\n[RS485]\r\nPort=3\r\n")
                            .toUtf8());
        QCOMPARE(ini.readString(QStringLiteral("System"), QStringLiteral("AutoLogin")), QStringLiteral("1"));
    }

    // A file with zero bytes that is no UTF-16 text (cut short by one byte) is not written into:
    // a line of ours would stand in another encoding than the rest.
    void unknownTextWithZeroBytesIsNotWritten() {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        // 24 characters make 48 bytes, and dropping one leaves 47, an odd length that cannot be
        // whole UTF-16 units.
        const QByteArray before = QByteArray(encoder(QStringLiteral("[System]\r\nLanguage=ENG\r\n"))).chopped(1);
        const QString path = write(before);
        QString error;
        QVERIFY(!IniFile(path).writeString(QStringLiteral("System"), QStringLiteral("X"), QStringLiteral("1"), &error));
        QVERIFY(error.contains(path));
        QCOMPARE(read(path), before);
    }

    // UTF-8 text with a few zero bytes is not taken for UTF-16.
    void utf8FileIsNotTakenForUtf16() {
        const QString path = write(QByteArray("[System]\r\nLanguage=ENG\r\n"));
        QVERIFY(IniFile(path).writeString(QStringLiteral("System"), QStringLiteral("X"), QStringLiteral("1")));
        QCOMPARE(read(path), QByteArray("[System]\r\nLanguage=ENG\r\nX=1\r\n"));
    }

    void externalChangeIsSeen() {
        const QString path = write("[S]\nK=1\n");
        IniFile ini(path);
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("1"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The new content is one byte longer than the old, so the change shows in the file size
        // even if both writes carry the same time stamp. It must be noticed by the object that has
        // already read the file.
        f.write("[S]\nK=22\n");
        f.close();
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("22"));
    }

    // A profile file beyond the limit (settings, language and card files are read whole) reads
    // as missing and is not rewritten; at the limit it is read as usual.
    void sizeLimitFromBothSides_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the limit") << 0 << false;
        QTest::newRow("one byte over") << 1 << true;
    }
    void sizeLimitFromBothSides() {
        QFETCH(int, extra);
        QFETCH(bool, refused);
        constexpr qint64 limit = 4096;
        QByteArray content = "[S]\nK=v\n;";
        // The opening text is 9 bytes and the final newline 1, so 4086 filler bytes give exactly
        // 4096, and extra = 1 gives 4097. The filler stands behind a semicolon and is therefore a
        // comment, leaving K readable at the limit.
        content += QByteArray(limit - content.size() - 1 + extra, 'x');
        content += '\n';
        const QString path = write(content);
        IniFile ini(path, IniFile::Encoding::Utf8, limit);
        QCOMPARE(ini.tooLarge(), refused);
        QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("def")),
                 refused ? QStringLiteral("def") : QStringLiteral("v"));
        QString error;
        // Refusing the write matters as much as refusing the read: rewriting a file that reads as
        // empty would throw away its content.
        QCOMPARE(ini.writeString(QStringLiteral("S"), QStringLiteral("K2"), QStringLiteral("w"), &error), !refused);
        if (refused) {
            QVERIFY(error.contains(path));
            QCOMPARE(read(path), content);
        }
    }

    // The open database's files are neither read nor written as profile files, under any name.
    void databaseFilesAreNeverOpened() {
        const QString db = m_dir.filePath(QStringLiteral("ORVALE.db"));
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=inside\n");
        f.close();
        const QString link = m_dir.filePath(QStringLiteral("link.ini"));
        QVERIFY(QFile::link(db, link));
        // The guard holds for the whole process, not just for one IniFile, so it has to be lifted
        // again at the end of the test.
        FileGuard::setDatabaseFile(db);
        // The link has to be recognised by the file it points to, and the -wal name by its
        // relation to the database, since no such file exists here.
        for (const QString& name : {db, link, db + QStringLiteral("-wal")}) {
            IniFile ini(name);
            QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("def")), QStringLiteral("def"));
            QString error;
            QVERIFY2(!ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x"), &error),
                     qPrintable(name));
            QVERIFY(error.contains(db));
        }
        // A refused write must not leave a new file behind either, least of all one that SQLite
        // would take for the database's write-ahead log.
        QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
        QCOMPARE(read(db), QByteArray("[S]\nK=inside\n"));
        FileGuard::setDatabaseFile(QString());
        // With the guard lifted the same file reads normally, which proves that the defaults above
        // came from the guard and not from the file's content.
        QCOMPARE(IniFile(db).readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("inside"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
