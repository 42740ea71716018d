// The card file: export and import of table Card through a profile-format text file, on SQLite
// and MariaDB; and the reader's card-ID write.
#include "holders/CardFile.h"
#include "holders/CardReader.h"
#include "support/ProgramFixture.h"
#include "support/DriverRows.h"
#include "platform/FileGuard.h"
#include "platform/SecretSeal.h"

#include <QtTest>

// Runs CardFile's parser, export and import against a real Card table, once per database driver,
// and ends with the reader's card-ID write. The fixture in m_fx is opened before each test and
// closed after it, so a test lays down its own cards and files and relies on nothing left by
// another. The usual path is addCard or writeFile for the starting state, then the call under
// test, then row for the table and ini or read for the file. Results are judged by the ok flag,
// the message key and the counts of stored and skipped entries as well as by the data itself.
class TestCardFile : public QObject {
    Q_OBJECT
    ProgramFixture m_fx;

    // The folder belongs to the open fixture, so this is usable only between init and cleanup.
    QString path(const QString& name) const { return m_fx.dir->filePath(name); }
    static QByteArray read(const QString& file) {
        QFile f(file);
        // Opened without the Text flag, so CR LF pairs come back as they stand and exact byte
        // comparisons hold. A file that cannot be opened gives an empty array, the same as an
        // empty file; where absence matters, a test asks QFile::exists.
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        // IniFile keeps a cache of its own. Without this call a later read could answer from
        // content that was there before the bytes just written.
        IniFile::clearCache();
    }
    // Enabled and PIN come as text so that the word "null" can stand for SQL NULL; other text goes
    // through toInt, which gives 0 for what is not a number. Returns false when the insert fails,
    // after logging the driver's text, so callers wrap it in QVERIFY.
    static bool addCard(int no, const QString& enabled, const QString& pin, const QString& id, const QString& staff,
                        const QString& holder, int dept = 1) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("INSERT INTO Card (CardNo, Enabled, PIN, CardID, Staff, Holder, DepartmentNo) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(no);
        // A QVariant built from a type alone is null and is bound as NULL, which export has to
        // treat differently from a stored number. QVariant(0) would store a real 0.
        q.addBindValue(enabled == "null" ? QVariant(QMetaType(QMetaType::Int)) : QVariant(enabled.toInt()));
        q.addBindValue(pin == "null" ? QVariant(QMetaType(QMetaType::Int)) : QVariant(pin.toInt()));
        q.addBindValue(id);
        q.addBindValue(staff);
        q.addBindValue(holder);
        q.addBindValue(dept);
        if (!q.exec())
            qWarning() << q.lastError().text();
        return q.lastError().type() == QSqlError::NoError;
    }
    // CardNo|Enabled|PIN|CardID|Staff|Holder|DepartmentNo of one card, or "<none>".
    static QString row(int no) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("SELECT Enabled, PIN, CardID, Staff, Holder, DepartmentNo FROM Card WHERE CardNo = ?");
        q.addBindValue(no);
        if (!q.exec() || !q.next())
            return "<none>";
        // The text begins with Enabled; the card number serves only as the search key. NULL reads
        // as "null" and empty text as nothing between the bars, so "1|11|null|null|Eleven|1"
        // differs from "1|11|||Eleven|1". Values are trimmed, so padding from the column type does
        // not show, nor do stray blanks around a stored text.
        QStringList parts;
        for (int i = 0; i < 6; ++i)
            parts << (q.value(i).isNull() ? QString("null") : q.value(i).toString().trimmed());
        return parts.join('|');
    }
    static QString ini(const QString& file, const QString& key) {
        // Cleared on each read, because the export may have changed the file since the last one. A
        // key that is not there gives "<absent>", which cannot be confused with an entry that is
        // present but empty.
        IniFile::clearCache();
        return IniFile(file).readString("Card", key, "<absent>");
    }

private slots:
    void initTestCase_data() {
        // Rows added here are global data: Qt Test runs each test function once per row, and init
        // fetches the column "mysql" from the current one.
        AddDriverRows();
    }
    void init() {
        QFETCH_GLOBAL(bool, mysql);
        OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    }
    void cleanup() { m_fx.close(); }

    // The expected fields are enabled, PIN, card ID, staff and holder joined by bars. The third
    // field of the value has no place among them, and the PIN is a number, so 0042 becomes 42.
    // Rows that do not parse leave the column empty, since entry does not look at it then.
    void entry_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("parse");
        QTest::addColumn<QString>("fields");
        // The enum values are carried as int, so the column needs no metatype registration for
        // CardFile::Parse.
        const int ok = int(CardFile::Parse::Ok), bad = int(CardFile::Parse::Malformed),
                  absent = int(CardFile::Parse::Absent);
        QTest::newRow("full") << "1,0042,1,3F2A1B7C,S-12,Ann Lee" << ok << "1|42|3F2A1B7C|S-12|Ann Lee";
        // Only the first five commas separate fields; what follows the fifth is the holder, commas
        // included.
        QTest::newRow("holder keeps its commas") << "0,0001,1,AB,S,Lee, Ann, Jr" << ok << "0|1|AB|S|Lee, Ann, Jr";
        QTest::newRow("third field is ignored") << "1,0001,zz,AB,S,H" << ok << "1|1|AB|S|H";
        QTest::newRow("card ID in lower case") << "1,0001,1,ab12,S,H" << ok << "1|1|AB12|S|H";
        QTest::newRow("empty fields 4 to 6") << "1,1234,1,,," << ok << "1|1234|||";
        // A missing comma leaves its field and the ones after it empty; the rest is the holder.
        QTest::newRow("four commas: the rest is the holder") << "1,0007,1,AB,Ann" << ok << "1|7|AB||Ann";
        QTest::newRow("three commas") << "1,0007,1,Ann Lee" << ok << "1|7|||Ann Lee";
        // With the second comma missing, 0007 is not taken as the PIN but as the rest of the
        // value, so the PIN is empty. An empty PIN is malformed, while empty card ID, staff and
        // holder are accepted.
        QTest::newRow("one comma: no PIN") << "1,0007" << bad << "";
        // Absent and malformed have to stay apart: import counts a malformed entry as skipped but
        // passes over an absent one without counting it, as card 10 shows in
        // importIntoExistingAndNewCards.
        QTest::newRow("two characters: absent") << "1," << absent << "";
        QTest::newRow("empty: absent") << "" << absent << "";
        QTest::newRow("EN letters") << "x,0001,1,AB,S,H" << bad << "";
        QTest::newRow("EN empty") << ",0001,1,AB,S,H" << bad << "";
        QTest::newRow("EN 2") << "2,0001,1,AB,S,H" << bad << "";
        QTest::newRow("PIN letters") << "1,12a4,1,AB,S,H" << bad << "";
        QTest::newRow("PIN 10000") << "1,10000,1,AB,S,H" << bad << "";
        QTest::newRow("PIN 9999") << "1,9999,1,AB,S,H" << ok << "1|9999|AB|S|H";
        QTest::newRow("card ID not hexadecimal") << "1,0001,1,12G4,S,H" << bad << "";
        // Card IDs may have up to 10 hexadecimal digits; this row and the next stand on either
        // side of that limit.
        QTest::newRow("card ID of 11 digits") << "1,0001,1,12345678901,S,H" << bad << "";
        QTest::newRow("card ID of 10 digits") << "1,0001,1,1234567890,S,H" << ok << "1|1|1234567890|S|H";
        // Texts are never cut to their columns: a wider one makes the entry malformed.
        const QString grins = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10); // 20 units
        QTest::newRow("staff of 16") << "1,0001,1,AB,S234567890123456,H" << ok << "1|1|AB|S234567890123456|H";
        QTest::newRow("staff of 17") << "1,0001,1,AB,S2345678901234567,H" << bad << "";
        QTest::newRow("holder of 20") << "1,0001,1,AB,S,H2345678901234567890" << ok << "1|1|AB|S|H2345678901234567890";
        QTest::newRow("holder of 21") << "1,0001,1,AB,S,H23456789012345678901" << bad << "";
        // Widths are counted in UTF-16 units. Ten emoji are 10 characters and 40 bytes of UTF-8
        // but 20 units, which just fills the holder's 20; the letter in the next row makes 21.
        QTest::newRow("holder of 10 emoji") << "1,0001,1,AB,S," + grins << ok << "1|1|AB|S|" + grins;
        QTest::newRow("holder of 10 emoji and a letter") << "1,0001,1,AB,S,a" + grins << bad << "";
        // A tab is a blank at the edge of a field and is trimmed there. Inside a field it is a
        // control character and makes the entry malformed, as a row below shows.
        QTest::newRow("blanks around the fields") << " 1 ,\t0001\t, 1 , AB , S , H " << ok << "1|1|AB|S|H";
        // The NUL is appended as a QChar, because a string literal converted to QString would end
        // at it and the row would test plain "Ann".
        QTest::newRow("NUL inside the holder") << QString("1,0001,1,AB,S,Ann") + QChar(0) + "Lee" << bad << "";
        QTest::newRow("tab inside the holder") << "1,0001,1,AB,S,Ann\tLee" << bad << "";
        QTest::newRow("escape inside the staff") << "1,0001,1,AB,S\x1B[2J,H" << bad << "";
        // The third field may hold any ordinary text, such as zz above, but a control character is
        // refused even there.
        QTest::newRow("delete inside the third field") << "1,0001,1\x7F,AB,S,H" << bad << "";
        // 0xD83D is the first half of a surrogate pair. Without its second half it is not a
        // character and has no valid UTF-8 form.
        QTest::newRow("half a character in the holder") << "1,0001,1,AB,S,Ann" + QString(QChar(0xD83D)) << bad << "";
        // The blanks inside are the third field's: trimmed, but counted in the value's length.
        QTest::newRow("value of 99") << "1,0001,1" + QString(84, u' ') + ",AB,S,H" << ok << "1|1|AB|S|H";
        QTest::newRow("value of 100") << "1,0001,1" + QString(85, u' ') + ",AB,S,H" << bad << "";
    }
    void entry() {
        QFETCH(QString, value);
        CardFile::Entry e;
        const CardFile::Parse p = CardFile::parseEntry(value, &e);
        QTEST(int(p), "parse");
        // The entry's content is compared only after a successful parse; for the other results
        // nothing is asked of it.
        if (p == CardFile::Parse::Ok)
            QTEST(QStringList({QString::number(e.enabled), QString::number(e.pin), e.cardId, e.staff, e.holder})
                      .join('|'),
                  "fields");
    }

    void exportRangeKeepsOtherEntries() {
        // The blanks around these values are deliberate: the file is expected to hold 3F2A1B7C, S3
        // and Holder 3 without them.
        QVERIFY(addCard(3, "1", "42", "3F2A1B7C ", " S3", "Holder 3 "));
        QVERIFY(addCard(7, "null", "null", "AB", "S7", "H7"));
        QVERIFY(addCard(25, "1", "1", "CC", "S25", "H25"));
        QVERIFY(addCard(8, "2", "5", "", "", ""));
        const QString file = path("Card.txt");
        // Card 25 exists in the table but lies outside the exported range. Its line is not even a
        // valid entry, so finding it unchanged shows that export neither rewrites nor drops what
        // it was not asked for.
        writeFile(file, "[Card]\r\n000025=keep me\r\n");
        int last = 0;
        const CardFile::Result r = CardFile::exportCards(file, 1, 20, [&](int p) { last = p; });
        QVERIFY(r.ok);
        // Cards 3, 7 and 8 are counted; numbers in the range without a card add nothing. The last
        // progress value is the end of the range, 20, not the last card found.
        QCOMPARE(r.count, 3);
        QCOMPARE(last, 20);
        QCOMPARE(ini(file, "FORMAT"), CardFile::formatText());
        QCOMPARE(ini(file, "000003"), QString("1,0042,1,3F2A1B7C,S3,Holder 3"));
        QCOMPARE(ini(file, "000007"), QString("0,0000,1,AB,S7,H7")); // empty EN and PIN
        QCOMPARE(ini(file, "000008"), QString("0,0005,1,,,"));       // EN 2 is written as 0
        QCOMPARE(ini(file, "000025"), QString("keep me"));
        // A second export replaces the entries where they stand.
        QVERIFY(ProgramFixture::exec("UPDATE Card SET Holder = 'Second' WHERE CardNo = 3"));
        QVERIFY(CardFile::exportCards(file, 1, 20).ok);
        QCOMPARE(ini(file, "000003"), QString("1,0042,1,3F2A1B7C,S3,Second"));
        // readString alone would not reveal a second line with the same key, so the raw bytes are
        // counted.
        QCOMPARE(read(file).count("000003="), 1);
        QCOMPARE(read(file).count("FORMAT="), 1);
    }

    void exportFromScratchAndReversedRange() {
        QVERIFY(addCard(2, "1", "1", "A", "S", "H"));
        QVERIFY(addCard(1, "1", "1", "B", "S", "H"));
        const QString file = path("new.txt");
        CardFile::Result r = CardFile::exportCards(file, 1, 2000);
        QVERIFY(r.ok);
        // Compared byte for byte: CR LF line ends, the padded column names in FORMAT, and entries
        // ordered by card number although card 2 was inserted first.
        QCOMPARE(read(file), QByteArray("[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n"
                                        "000001=1,0001,1,B,S,H\r\n000002=1,0001,1,A,S,H\r\n"));
        const QString empty = path("reversed.txt");
        // A reversed range is an empty one, not an error: the file is still created with its
        // section and FORMAT line.
        r = CardFile::exportCards(empty, 20, 1);
        QVERIFY(r.ok);
        QCOMPARE(r.count, 0);
        QCOMPARE(read(empty), QByteArray("[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n"));
    }

    void exportRefusesProgramFiles() {
        QVERIFY(addCard(1, "1", "1", "B", "S", "H"));
        const QByteArray settings = read(IniFileName);
        const QByteArray language = read(MainLanguageFile);
        // The last target does not exist beforehand. It must be refused for lying in the language
        // folder and must not come into being, which the final check confirms.
        for (const QString& target :
             {IniFileName, MainLanguageFile, CommonLanguageFile, LanguageFolder + QStringLiteral("Other.TXT")}) {
            const CardFile::Result r = CardFile::exportCards(target, 1, 20);
            QVERIFY2(!r.ok, qPrintable(target));
            QCOMPARE(r.messageKey, QString("CardFileProtected"));
        }
        // The refusal has to come before any write, so the settings and language files must match
        // the bytes read at the start.
        QCOMPARE(read(IniFileName), settings);
        QCOMPARE(read(MainLanguageFile), language);
        QVERIFY(!QFile::exists(LanguageFolder + QStringLiteral("Other.TXT")));
    }

    // The database's files are never written nor read as a card file, under any name; the
    // database stays whole and goes on taking rows.
    void databaseFilesAreRefused() {
        QFETCH_GLOBAL(bool, mysql);
        if (mysql)
            QSKIP("the database is a server here, not a file of the program");
        QVERIFY(addCard(1, "1", "1", "B", "S", "H"));
        const QString db = path("ORVALE.db");
        QVERIFY(QFile::exists(db));
        QVERIFY(QFile::link(db, path("link.txt")));
        // The file that keeps acknowledged events is the event journal's alone, the one that keeps
        // waiting log records the record store's.
        const QString journal = path("ORVALE.events");
        const QString logRecords = path("ORVALE.logrecords");
        // These registrations are static state of FileGuard and outlive the fixture. The test only
        // names the two files; it does not create them.
        FileGuard::setEventJournalFile(journal);
        FileGuard::setLogRecordFile(logRecords);
        // A failing QVERIFY returns from the function at once. The guard still clears the
        // registrations then, so later tests do not run with paths of a folder that is gone.
        const auto forgetJournal = qScopeGuard([] {
            FileGuard::setEventJournalFile({});
            FileGuard::setLogRecordFile({});
        });
        // The same database is reached under its own name, through a symbolic link and through a
        // path with "./", so comparing path texts would not be enough. The -wal and -shm files are
        // SQLite's companions to the database; overwriting them could damage it as well.
        const QStringList targets{
            db,      db + "-wal", db + "-shm", path("link.txt"), path("./ORVALE.db"), SecretSeal::keyFilePath(),
            journal, logRecords};
        const QByteArray before = read(db);
        for (const QString& target : targets) {
            CardFile::Result r = CardFile::exportCards(target, 1, 20);
            QVERIFY2(!r.ok, qPrintable(target));
            QCOMPARE(r.messageKey, QString("CardFileProtected"));
            QVERIFY2(!r.detail.isEmpty(), qPrintable(target)); // the message names the file
            r = CardFile::importCards(target, 1, 20);
            QVERIFY2(!r.ok, qPrintable(target));
            QCOMPARE(r.messageKey, QString("CardFileProtected"));
        }
        // The size alone would not show damage inside the file, so a new insert, SQLite's own
        // quick_check and both rows are tested after it.
        QCOMPARE(read(db).size(), before.size());
        QVERIFY(addCard(2, "1", "2", "C", "S", "H"));
        QSqlQuery check = frmSysLib->adoDB();
        QVERIFY(check.exec("PRAGMA quick_check") && check.next());
        QCOMPARE(check.value(0).toString(), QString("ok"));
        QCOMPARE(row(1), QString("1|1|B|S|H|1"));
        QCOMPARE(row(2), QString("1|2|C|S|H|1"));
    }

    // A card file bigger than any card file can be is neither read nor rewritten.
    void oversizedCardFileIsRefused_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // Taken from FileGuard rather than written as a number, so the two rows stay on the
        // boundary if the limit changes.
        const qint64 limit = FileGuard::sizeLimit(FileGuard::Kind::CardFile);
        QTest::newRow("at the limit") << limit << false;
        QTest::newRow("one byte over") << limit + 1 << true;
    }
    void oversizedCardFileIsRefused() {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        QVERIFY(addCard(1, "1", "1", "B", "S", "H"));
        const QString file = path("big.txt");
        QByteArray content = "[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n000001=1,0042,1,AB,S,H\r\n";
        // Blanks fill the file up to the wanted size, less the 2 bytes kept for the closing CR LF.
        // They form a line that is no entry, so the content stays valid and only the size decides.
        content += QByteArray(size - content.size() - 2, ' ');
        content += "\r\n";
        QCOMPARE(qint64(content.size()), size);
        writeFile(file, content);
        CardFile::Result r = CardFile::importCards(file, 1, 20);
        QCOMPARE(r.ok, !refused);
        if (refused) {
            QCOMPARE(r.messageKey, QString("CardFileTooLarge"));
            QCOMPARE(r.detail, file);
        }
        // At the limit, the import above has already given card 1 the values of the file, so this
        // export writes the same line, 1,0042,1,AB,S,H, and the file need not grow.
        r = CardFile::exportCards(file, 1, 20);
        QCOMPARE(r.ok, !refused);
        if (refused) {
            QCOMPARE(r.messageKey, QString("CardFileTooLarge"));
            // A refused export must leave the existing file as it was, not truncated.
            QCOMPARE(read(file), content);
        }
    }

    void exportReportsAFileItCannotWrite() {
        QVERIFY(addCard(1, "1", "1", "B", "S", "H"));
        // The parent folder is missing, so the file cannot be created. This has its own key, apart
        // from the ones for protected and oversized files.
        const CardFile::Result r = CardFile::exportCards(path("no/such/folder/Card.txt"), 1, 20);
        QVERIFY(!r.ok);
        QCOMPARE(r.messageKey, QString("CardFileWriteError"));
    }

    void importIntoExistingAndNewCards() {
        QVERIFY(addCard(5, "1", "1111", "OLDID", "OldStaff", "Old Holder", 3));
        QVERIFY(addCard(6, "1", "2222", "AAAA", "S6", "H6", 3));
        const QString file = path("in.txt");
        // Card 5 exists and gets empty fields 4 to 6, card 6 exists and gets full ones, cards 9
        // and 11 are new, card 10 holds too little to be an entry, and card 30 lies beyond the
        // range of 1 to 20.
        writeFile(file, "[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n"
                        "000005=0,0042,anything,,,\r\n"
                        "000006=1,0001,1,BEEF,Staff6,Lee, Ann\r\n"
                        "000009=1,0077,1,C0FFEE,S9,New Holder\r\n"
                        "000010=1,\r\n"
                        "000011=1,0011,1,Eleven\r\n"
                        "000030=1,0030,1,AB,S,Outside\r\n");
        const CardFile::Result r = CardFile::importCards(file, 1, 20);
        QVERIFY2(r.ok, qPrintable(r.detail));
        // Cards 5, 6, 9 and 11. The two-character entry of card 10 is neither stored nor counted
        // as skipped.
        QCOMPARE(r.count, 4);
        QCOMPARE(r.skipped, 0);
        QCOMPARE(row(5), QString("0|42|OLDID|OldStaff|Old Holder|3")); // only EN and PIN change
        // The file has no department, so an existing card keeps its own, here 3, while new cards
        // such as 9 get department 1.
        QCOMPARE(row(6), QString("1|1|BEEF|Staff6|Lee, Ann|3"));
        QCOMPARE(row(9), QString("1|77|C0FFEE|S9|New Holder|1"));
        QCOMPARE(row(10), QString("<none>")); // two characters: absent
        QCOMPARE(row(11), QString("1|11|null|null|Eleven|1")); // commas missing: the rest is the holder
        QCOMPARE(row(30), QString("<none>")); // outside the range
        QSqlQuery q = frmSysLib->adoDB();
        // Columns the file does not carry get fixed values in a new card: a validity from 2000 to
        // 2099, "0" for Photo and Description, and NULL for ShowText. Import also gives the card
        // no group.
        QVERIFY(q.exec("SELECT StartDate, ExpiredDate, Photo, Description, ShowText FROM Card WHERE CardNo = 9"));
        QVERIFY(q.next());
        QCOMPARE(SqlDialect::toDate(q.value(0)), QDate(2000, 1, 1));
        QCOMPARE(SqlDialect::toDate(q.value(1)), QDate(2099, 12, 31));
        QCOMPARE(q.value(2).toString().trimmed(), QString("0"));
        QCOMPARE(q.value(3).toString().trimmed(), QString("0"));
        QVERIFY(q.value(4).isNull());
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM CardGroup"), 0);
        // A reversed range reads nothing.
        const CardFile::Result none = CardFile::importCards(file, 20, 1);
        QVERIFY(none.ok);
        QCOMPARE(none.count, 0);
    }

    void importSkipsMalformedEntriesWhole() {
        QVERIFY(addCard(2, "1", "1111", "AAAA", "S2", "H2"));
        const QString file = path("bad.txt");
        // There is no FORMAT line here, and the import still succeeds: only a FORMAT line that
        // differs is a reason to refuse the file. Entry 2 fails on EN, 3 on the PIN and 4 on the
        // card ID; 1 and 5 show that reading goes on around them.
        writeFile(file, "[Card]\r\n"
                        "000001=1,0001,1,01,S1,H1\r\n"
                        "000002=x,0002,1,02,NEW,NEW\r\n"
                        "000003=1,12ab,1,03,S3,H3\r\n"
                        "000004=1,0004,1,ZZ,S4,H4\r\n"
                        "000005=1,0005,1,05,S5,H5\r\n");
        const CardFile::Result r = CardFile::importCards(file, 1, 5);
        QVERIFY(r.ok);
        QCOMPARE(r.count, 2);
        QCOMPARE(r.skipped, 3);
        QCOMPARE(row(1), QString("1|1|01|S1|H1|1"));
        QCOMPARE(row(2), QString("1|1111|AAAA|S2|H2|1")); // untouched, not half-written
        QCOMPARE(row(3), QString("<none>"));
        QCOMPARE(row(4), QString("<none>"));
        QCOMPARE(row(5), QString("1|5|05|S5|H5|1"));
    }

    // An over-long field, a NUL inside a name: the entry is skipped and counted, nothing of it is
    // stored; a line of megabytes is passed over without being held.
    void importSkipsOverLongAndControlEntries() {
        QVERIFY(addCard(2, "1", "1111", "AAAA", "S2", "H2"));
        const QByteArray grins = QByteArray("\xF0\x9F\x98\x80").repeated(10);
        QByteArray content = "[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n"
                             "000001=1,0001,1,01,S1,H1\r\n"
                             "000002=1,0002,1,02,S2,";
        // Large enough to show up a reader that keeps whole lines, yet the file must stay within
        // the card file's size limit, or it would be refused as a whole and no entry judged.
        content += QByteArray(3900000, 'x') + "\r\n";
        // The NUL is added as a single char, since a QByteArray made from a literal stops at the
        // first one.
        content += QByteArray("000003=1,0003,1,03,S3,Ann") + '\0' + "Lee\r\n";
        content += "000004=1,0004,1,04,S4,H23456789012345678901\r\n"
                   "000005=1,0005,1,05,S5," +
                   grins + "\r\n";
        // A header too long to hold still ends the section.
        content += "[" + QByteArray(5000, 'y') + "]\r\n000006=1,0006,1,06,S6,H6\r\n";
        const QString file = path("long.txt");
        writeFile(file, content);
        const CardFile::Result r = CardFile::importCards(file, 1, 20);
        QVERIFY2(r.ok, qPrintable(r.messageKey));
        QCOMPARE(r.count, 2);
        // Entries 2, 3 and 4. Entry 6 stands under another section, so it is not a skipped card
        // entry; if the long header were ignored, card 6 would be stored and the count would be 3.
        QCOMPARE(r.skipped, 3);
        QCOMPARE(row(1), QString("1|1|01|S1|H1|1"));
        QCOMPARE(row(2), QString("1|1111|AAAA|S2|H2|1"));
        QCOMPARE(row(3), QString("<none>"));
        QCOMPARE(row(4), QString("<none>"));
        QCOMPARE(row(5), "1|5|05|S5|" + QString::fromUtf8(grins) + "|1");
        QCOMPARE(row(6), QString("<none>"));
    }

    // UTF-16 files, marked or opening with their section, read as the profile functions read them.
    void importReadsUtf16Files_data() {
        QTest::addColumn<QByteArray>("content");
        // The last character of the holder is outside ASCII, so a wrong choice of encoding shows
        // in the stored name and not only in the section or keys.
        const QString text = QString::fromUtf8("[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER\r\n"
                                               "000001=1,0042,1,AB,S,Ann \xE9\x99\xB3\r\n");
        const auto encoded = [&](QStringConverter::Encoding e, bool mark) {
            QStringEncoder encoder(e, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
            return QByteArray(encoder.encode(text));
        };
        QTest::newRow("UTF-16 LE, marked") << encoded(QStringConverter::Utf16LE, true);
        QTest::newRow("UTF-16 BE, marked") << encoded(QStringConverter::Utf16BE, true);
        // Without a mark the file opens with the bytes 5B 00, the bracket of the section in
        // little-endian UTF-16, and has to be recognised by that.
        QTest::newRow("UTF-16 LE, unmarked") << encoded(QStringConverter::Utf16LE, false);
        // The mark must not be taken as part of the first line, or the section [Card] would not be
        // found and the count would be 0.
        QTest::newRow("UTF-8, marked") << encoded(QStringConverter::Utf8, true);
    }
    void importReadsUtf16Files() {
        QFETCH(QByteArray, content);
        const QString file = path("utf16.txt");
        writeFile(file, content);
        const CardFile::Result r = CardFile::importCards(file, 1, 20);
        QVERIFY2(r.ok, qPrintable(r.messageKey));
        QCOMPARE(r.count, 1);
        QCOMPARE(row(1), QString::fromUtf8("1|42|AB|S|Ann \xE9\x99\xB3|1"));
    }

    void importRefusesBadFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::newRow("another FORMAT line")
            << QByteArray("[Card]\r\nFORMAT=EN,PIN,CARD ID\r\n000001=1,0001,1,01,S,H\r\n") << "CardFileFormat";
        // The line begins with the right text and goes on for 5000 bytes. A reader that cut it to
        // the expected length would take it for a match.
        QTest::newRow("an over-long FORMAT line") << "[Card]\r\nFORMAT=EN,PIN,1,CARD ID   ,WORK NO ,HOLDER" +
                                                         QByteArray(5000, 'x') + "\r\n000001=1,0001,1,01,S,H\r\n"
                                                  << "CardFileFormat";
        // B1 cannot start a UTF-8 character. Unlike a malformed entry, which is skipped alone,
        // text in an undecodable encoding refuses the whole file.
        QTest::newRow("not UTF-8") << QByteArray("[Card]\r\n000001=1,0001,1,01,S,\xB1\xE4\xA4\xE5\r\n")
                                   << "CardFileEncoding";
    }
    void importRefusesBadFiles() {
        QFETCH(QByteArray, content);
        const QString file = path("refused.txt");
        writeFile(file, content);
        const CardFile::Result r = CardFile::importCards(file, 1, 20);
        QVERIFY(!r.ok);
        QTEST(r.messageKey, "key");
        // In the first two rows the entry of card 1 is valid by itself, so an empty table shows
        // that the refusal comes before anything is stored.
        QCOMPARE(ProgramFixture::count("SELECT COUNT(*) FROM Card"), 0);
    }

    void importReportsAMissingFile() {
        // A missing file is an error with its own key, not an import of zero cards.
        const CardFile::Result r = CardFile::importCards(path("missing.txt"), 1, 20);
        QVERIFY(!r.ok);
        QCOMPARE(r.messageKey, QString("CardFileOpenError"));
    }

    void roundTrip() {
        const QList<int> cards{1, 5, 17, 999, 2000};
        for (int n : cards)
            QVERIFY(addCard(n, n % 2 ? "1" : "0", QString::number(n % 10000), QString::number(n, 16).toUpper(),
                            QString("W%1").arg(n), QString("Holder, %1").arg(n)));
        // Texts at their columns' widths, in characters of one and of two units.
        QVERIFY(ProgramFixture::exec(
            "UPDATE Card SET Staff = ?, Holder = ? WHERE CardNo = 5",
            {QString::fromUtf8("\xE9\x99\xB3").repeated(16), QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10)}));
        const QString file = path("trip.txt");
        QCOMPARE(CardFile::exportCards(file, 1, 2000).count, 5);
        QStringList before;
        for (int n : cards)
            before << row(n);
        // With the table empty, the import has to insert each card instead of updating it, so
        // nothing can survive from the old rows. The department is not in the file; the rows match
        // again because addCard's default and the value given to new cards are both 1.
        QVERIFY(ProgramFixture::exec("DELETE FROM Card"));
        const CardFile::Result r = CardFile::importCards(file, 1, 2000);
        QVERIFY(r.ok);
        QCOMPARE(r.count, 5);
        QCOMPARE(r.skipped, 0);
        QStringList after;
        for (int n : cards)
            after << row(n);
        QCOMPARE(after, before);
    }

    void readerCardIdIsABoundWrite() {
        QVERIFY(addCard(4, "1", "1", "OLD", "S", "H"));
        QVERIFY(addCard(5, "1", "1", "FIVE", "S", "H"));
        QString error;
        QVERIFY2(StoreReaderCardId(4, "00A1B2C3", &error), qPrintable(error));
        QCOMPARE(row(4), QString("1|1|00A1B2C3|S|H|1"));
        // The write must be confined to the card number given; card 5 is there to notice if it is
        // not.
        QCOMPARE(row(5), QString("1|1|FIVE|S|H|1"));
        // Text that is not a card ID stays a value, never SQL.
        QVERIFY(StoreReaderCardId(5, "1' OR '1'='1", &error) || !error.isEmpty());
        QCOMPARE(row(4), QString("1|1|00A1B2C3|S|H|1"));
    }
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCardFile)
#include "tst_cardfile.moc"
