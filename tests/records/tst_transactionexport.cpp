// The transaction export of stored records, file by file and byte by byte, on SQLite and on
// MariaDB: each card's first and last record of a day (a single record once), every record,
// the controller filter by whole IDs, ValidExport on the chosen records, month folders, the line
// format settings, a chosen file, and the failures that stop the export with their reason.
#include "RecordFixture.h"

#include "records/TransactionExport.h"

#include <QDirIterator>
#include <QtTest>

using namespace RecordFixture;

namespace {

// One stored passage, with its members in the order in which files() hands them to inOut(). The
// time is a string literal such as "08:07:09", so the plain pointer stays valid for the whole run.
struct Rec {
    int controllerID;
    int code;
    int cardNo;
    QDate day;
    const char* time;
};

using Files = QMap<QString, QByteArray>;

} // namespace

// QtTest carries the records column in a QVariant, which needs the type known to Qt's meta system.
// The macro specialises a template of Qt's own and has to stand outside any other namespace, hence
// the break in the anonymous one.
Q_DECLARE_METATYPE(Rec)

namespace {

// Every file under the folder, by its path relative to it.
Files filesUnder(const QString& folder) {
    Files out;
    // Subdirectories reaches the day files inside month folders. Only files are listed, so an
    // empty folder left by an export does not show in the result.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Opened without the Text flag, so that "\r\n" arrives as the two bytes on disk and not as
        // a single "\n" on Windows.
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return out;
}

// Month and day have one digit each, so the zero padding is tested in the file name (20200305) as
// well as in the line (2020/03/05).
const QDate Mar5(2020, 3, 5);

} // namespace

// Each test opens the program, stores records through inOut(), runs a TransactionExport job into a
// temporary folder and compares the folder's whole content with the bytes expected. The stored
// card, type and record rows are the only input; the settings are passed to the job, and just the
// live export reads the global ExportSettings.
class TestTransactionExport : public QObject {
    Q_OBJECT
    ProgramFixture m_program;
    QTemporaryDir m_out;

    // A failed QVERIFY in here leaves only this function, not the test that called it. A caller
    // that must not go on has to look at QTest::currentTestFailed() and frmSysLib itself, as
    // files() does.
    void open(bool mysql) {
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        // Codes of this test's own making.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DELETE FROM InOutType")));
        // The expected lines rest on these rows: codes 1 and 2 pass ValidExport, 21 has a code
        // text but is left out by it, and 25, used further down, has no row at all.
        for (const auto& [no, code] : {std::pair{1, "A1"}, std::pair{2, "B2"}, std::pair{21, "X1"}})
            QVERIFY(row(QStringLiteral("InOutType"), {{QStringLiteral("InOutTypeNo"), no},
                                                      {QStringLiteral("InOutTypeName"), QStringLiteral("t")},
                                                      {QStringLiteral("InOutTypeCode"), QLatin1String(code)}}));
        // Staff number S12, holder Ann and own text u12 come back as fields 6, 7 and 8 of the
        // line. Card 99 of the cases below has no row here.
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Ann"), 1, 1, QStringLiteral("u12")));
        QVERIFY(card(13, QStringLiteral("S13"), QStringLiteral("Bob"), 1));
    }

    // What is not set here keeps the default of TExportSettings, and most expected lines depend on
    // those defaults. The slash is needed because the file name is put straight after Path.
    TExportSettings settings(const QString& folder) const {
        TExportSettings s;
        s.Path = folder + u'/';
        s.SubDir = 0;
        return s;
    }

private slots:
    // QtTest calls this after every data row, also after a failed or skipped one, so the next row
    // can open its own database.
    void cleanup() { m_program.close(); }

    void files_data() {
        QTest::addColumn<bool>("mysql");
        // Changes to the default settings as "key=value" parts with semicolons between them;
        // files() takes them apart.
        QTest::addColumn<QString>("tweak");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<Files>("files");
        const QDate mar6 = Mar5.addDays(1), mar7 = Mar5.addDays(2);
        // Filled by position, so the order of the members matters to each case below. The name
        // becomes the row name, the rest the columns after "mysql".
        struct Case {
            const char* name;
            QString tweak;
            bool fast;
            QList<Rec> records;
            QDate to;
            Files files;
        };
        // The default line has card, date, time and code. A comma opens and closes each field and
        // one more separates two fields, which makes three in a row: ",0012," then "," then
        // ",2020/03/05,".
        const QByteArray a = ",0012,,,2020/03/05,,,08:07:09,,,A1,\r\n";
        QList<Case> cases;
        cases << Case{"one record of a card gives one line", {}, true, {{1, 1, 12, Mar5, "08:07:09"}}, Mar5,
                      {{"20200305.txt", a}}};
        // Stored out of order on purpose of the check: card 12 has 08:07:09, 12:00:00 and
        // 17:00:00, and the middle one is dropped. Lines go by card before time, so 17:00:00 of
        // card 12 stands ahead of 09:00:00 of card 13.
        cases << Case{"first and last of each card, card by card",
                      {},
                      true,
                      {{1, 1, 13, Mar5, "09:00:00"},
                       {1, 1, 12, Mar5, "12:00:00"},
                       {1, 2, 12, Mar5, "17:00:00"},
                       {1, 1, 12, Mar5, "08:07:09"}},
                      Mar5,
                      {{"20200305.txt", a + ",0012,,,2020/03/05,,,17:00:00,,,B2,\r\n"
                                            ",0013,,,2020/03/05,,,09:00:00,,,A1,\r\n"}}};
        // Without first and last the time alone decides, across cards: 08:07:09, 09:00:00,
        // 17:00:00.
        cases << Case{"every record in time order",
                      {},
                      false,
                      {{1, 1, 13, Mar5, "09:00:00"}, {1, 2, 12, Mar5, "17:00:00"}, {1, 1, 12, Mar5, "08:07:09"}},
                      Mar5,
                      {{"20200305.txt", a + ",0013,,,2020/03/05,,,09:00:00,,,A1,\r\n"
                                            ",0012,,,2020/03/05,,,17:00:00,,,B2,\r\n"}}};
        // 6 March lies inside the range but must not leave an empty 20200306.txt; the comparison
        // of the whole folder would show it.
        cases << Case{"a day without records is skipped",
                      {},
                      true,
                      {{1, 1, 12, Mar5, "08:07:09"}, {1, 1, 12, mar7, "10:00:00"}},
                      mar7,
                      {{"20200305.txt", a}, {"20200307.txt", ",0012,,,2020/03/07,,,10:00:00,,,A1,\r\n"}}};
        // The filter is read in groups of three digits, here 001 and 003. A plain text search in
        // "001003" would also find 010 and 100, which begin at its second and third digit.
        cases << Case{"filter 001003 takes 1 and 3, not 10 or 100",
                      QStringLiteral("filter=001003;order=12"),
                      false,
                      {{1, 1, 12, Mar5, "08:00:00"},
                       {10, 1, 12, Mar5, "08:01:00"},
                       {100, 1, 12, Mar5, "08:02:00"},
                       {3, 1, 12, Mar5, "08:03:00"}},
                      Mar5,
                      {{"20200305.txt", ",001,,,0012,\r\n,003,,,0012,\r\n"}}};
        // First and last are chosen among the records that are written.
        cases << Case{"a last record left out by ValidExport gives way to the last valid one",
                      QStringLiteral("order=4"),
                      true,
                      {{1, 1, 12, Mar5, "08:00:00"}, {1, 1, 12, Mar5, "12:00:00"}, {1, 21, 12, Mar5, "17:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",08:00:00,\r\n,12:00:00,\r\n"}}};
        // The same rule at the start of the day: 07:00:00 has code 21 and drops out before the
        // first record is chosen, so 08:00:00 becomes the first.
        cases << Case{"a first record of an invalid code gives way to the first valid passage",
                      QStringLiteral("order=4"),
                      true,
                      {{1, 21, 12, Mar5, "07:00:00"}, {1, 1, 12, Mar5, "08:00:00"}, {1, 2, 12, Mar5, "17:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",08:00:00,\r\n,17:00:00,\r\n"}}};
        // The controller filter also works before the choice. Controller 2 has the day's real
        // first and last record, 07:00:00 and 18:00:00, yet the lines are those of controller 1.
        cases << Case{"a first record at a filtered controller gives way to the next one",
                      QStringLiteral("order=14;filter=001"),
                      true,
                      {{2, 1, 12, Mar5, "07:00:00"}, {1, 1, 12, Mar5, "08:00:00"}, {1, 2, 12, Mar5, "17:00:00"},
                       {2, 1, 12, Mar5, "18:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",001,,,08:00:00,\r\n,001,,,17:00:00,\r\n"}}};
        // Both records of card 13 have code 21, so nothing is left to choose from, and the card
        // must not appear with an empty or invalid line.
        cases << Case{"a card whose records are all left out gives no line",
                      QStringLiteral("order=2"),
                      true,
                      {{1, 21, 13, Mar5, "07:00:00"}, {1, 21, 13, Mar5, "08:00:00"}, {1, 1, 12, Mar5, "09:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",0012,\r\n"}}};
        // Card 99 has no card row either, and its number is still written from the record.
        cases << Case{"a code without a type row is written 00, as the live export writes it",
                      QStringLiteral("order=25;valid=0"),
                      false,
                      {{7, 25, 99, Mar5, "08:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",0099,,,00,\r\n"}}};
        // Character 0 still gets its separator and its two field commas: ",0012," then "," then
        // ",," ends the line in four commas.
        cases << Case{"an order character that names no field is an empty field",
                      QStringLiteral("order=20"),
                      false,
                      {{1, 1, 12, Mar5, "08:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",0012,,,,\r\n"}}};
        cases << Case{"all codes without ValidExport",
                      QStringLiteral("order=45;valid=0"),
                      true,
                      {{1, 1, 12, Mar5, "08:00:00"}, {1, 21, 12, Mar5, "17:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",08:00:00,,,A1,\r\n,17:00:00,,,X1,\r\n"}}};
        // The folder takes year and month, the file only the day. files() moves the start of the
        // range back for these early dates.
        cases << Case{"month folders: 31 January and 1 February",
                      QStringLiteral("subdir=1;order=3"),
                      true,
                      {{1, 1, 12, QDate(2020, 1, 31), "08:00:00"}, {1, 1, 12, QDate(2020, 2, 1), "08:00:00"}},
                      QDate(2020, 2, 1),
                      {{"202001/31.txt", ",2020/01/31,\r\n"}, {"202002/01.txt", ",2020/02/01,\r\n"}}};
        // Shows how a line is put together: FirstChar, then the fields, each between
        // FieldFirstChar and FieldLastChar with SpaceChar between two of them, then LastChar.
        // Without seconds 08:07:09 shrinks to 0807.
        cases << Case{"six-digit card, date and time without separators, no seconds",
                      QStringLiteral("order=2345;card=6;space=0;second=0;first=<;last=>;sep=|;ff=[;fl=]"),
                      true,
                      {{1, 1, 12, Mar5, "08:07:09"}},
                      Mar5,
                      {{"20200305.txt", "<[000012]|[20200305]|[0807]|[A1]>\r\n"}}};
        // Three empty fields make eight commas: two for each field and two separators. The missing
        // card row empties the fields but does not drop the line.
        cases << Case{"staff, holder and own text; empty without a card row",
                      QStringLiteral("order=678;valid=0"),
                      false,
                      {{7, 25, 99, Mar5, "08:00:00"}, {7, 1, 12, Mar5, "09:00:00"}},
                      Mar5,
                      {{"20200305.txt", ",,,,,,,,\r\n,S12,,,Ann,,,u12,\r\n"}}};
        // The last second of a day still belongs to that day's file, although the range goes on to
        // 6 March.
        cases << Case{"seconds when set, without separators",
                      QStringLiteral("order=4;space=0"),
                      false,
                      {{1, 1, 12, Mar5, "23:59:59"}},
                      mar6,
                      {{"20200305.txt", ",235959,\r\n"}}};
        // The whole list runs once per database, and the prefix keeps the row names apart.
        for (bool mysql : {false, true})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QLatin1String(mysql ? "mariadb: " : "sqlite: ") + QLatin1String(c.name)))
                    << mysql << c.tweak << c.fast << c.records << c.to << c.files;
    }

    void files() {
        QFETCH(bool, mysql);
        QFETCH(QString, tweak);
        QFETCH(bool, fast);
        QFETCH(QList<Rec>, records);
        QFETCH(QDate, to);
        QFETCH(Files, files);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        for (const Rec& r : records)
            QVERIFY(inOut(r.controllerID, r.code, r.cardNo, r.day, QLatin1String(r.time)));
        QTemporaryDir out;
        TExportSettings s = settings(out.path());
        // The value is everything after the first equals sign, so it may contain another one but
        // no semicolon. A key that matches none of the branches changes nothing, without a
        // message.
        for (const QString& part : tweak.split(u';', Qt::SkipEmptyParts)) {
            const QString key = part.section(u'=', 0, 0), value = part.section(u'=', 1);
            if (key == QLatin1String("filter"))
                s.Filter = value;
            else if (key == QLatin1String("order"))
                s.Order = value;
            else if (key == QLatin1String("valid"))
                s.ValidExport = uint8_t(value.toInt());
            else if (key == QLatin1String("subdir"))
                s.SubDir = uint8_t(value.toInt());
            else if (key == QLatin1String("card"))
                s.CardNumber = value.toInt();
            else if (key == QLatin1String("space"))
                s.DateTimeSpace = uint8_t(value.toInt());
            else if (key == QLatin1String("second"))
                s.Second = uint8_t(value.toInt());
            else if (key == QLatin1String("first"))
                s.FirstChar = value;
            else if (key == QLatin1String("last"))
                s.LastChar = value;
            else if (key == QLatin1String("sep"))
                s.SpaceChar = value;
            else if (key == QLatin1String("ff"))
                s.FieldFirstChar = value;
            else if (key == QLatin1String("fl"))
                s.FieldLastChar = value;
        }
        s.AutoExport = 0; // the live export's switch does not concern an export of stored records
        TransactionExport::Options o;
        // Only the first record is looked at, so a case with days before 5 March must list such a
        // record first. Forty days back is 25 January, early enough for the month folder case.
        o.from = Mar5.addDays(records.first().day < Mar5 ? -40 : 0);
        o.to = to;
        o.firstAndLast = fast;
        TransactionExport job(frmSysLib->adoConn, s, o);
        const TransactionExport::Result r = job.run();
        QVERIFY2(r.ok, qPrintable(r.error));
        // Each line ends in "\r\n", so counting those in the expected files gives the number of
        // lines the job has to report.
        qint64 lines = 0;
        for (const QByteArray& content : files)
            lines += content.count("\r\n");
        QCOMPARE(r.lines, lines);
        // Compares names and contents together, so a missing, an additional and a differing file
        // all fail.
        QCOMPARE(filesUnder(out.path()), files);
    }

    void liveAndStoredLinesAgree_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<int>("code");
        for (bool mysql : {false, true})
            for (int code : {1, 25}) // with and without an InOutType row
                QTest::newRow(qPrintable(QStringLiteral("%1, code %2").arg(mysql ? "mariadb" : "sqlite").arg(code)))
                    << mysql << code;
    }

    // The same event, exported live as it comes in and later from the stored record, gives the same
    // line in the same file.
    void liveAndStoredLinesAgree() {
        QFETCH(bool, mysql);
        QFETCH(int, code);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return;
        QVERIFY(inOut(7, code, 12, Mar5, QStringLiteral("08:07:09")));
        QTemporaryDir stored, live;
        TExportSettings s = settings(stored.path());
        // All fields from 1 to 8, with an x in between that names none, so both exports also have
        // to agree on the empty field.
        s.Order = QStringLiteral("123x45678");
        // Keeps the passage with code 25 in the export, although that code has no type row.
        s.ValidExport = 0;
        TransactionExport::Options o;
        o.from = o.to = Mar5;
        o.firstAndLast = false;
        TransactionExport job(frmSysLib->adoConn, s, o);
        QVERIFY(job.run().ok);
        // WriteExportLine() takes its settings from this global. It is put back before the result
        // is checked, because a failing check returns at once and would leave the changed settings
        // to later tests.
        const TExportSettings saved = ExportSettings;
        ExportSettings = s;
        ExportSettings.Path = live.path() + u'/';
        ExportSettings.AutoExport = 1;
        QString error;
        const bool written = WriteExportLine(7, code, 12, QStringLiteral("20200305080709"), &error);
        ExportSettings = saved;
        QVERIFY2(written, qPrintable(error));
        const Files files = filesUnder(stored.path());
        // Without this check two exports that both wrote nothing would count as equal.
        QCOMPARE(files.size(), 1);
        QCOMPARE(filesUnder(live.path()), files);
    }

    // One chosen file takes every line; a second export appends.
    void chosenFileAppends() {
        open(false);
        QVERIFY(inOut(1, 1, 12, Mar5, QStringLiteral("08:07:09")));
        QVERIFY(inOut(1, 1, 12, Mar5.addDays(1), QStringLiteral("08:07:09")));
        QTemporaryDir out;
        TransactionExport::Options o;
        o.from = Mar5;
        o.to = Mar5.addDays(1);
        o.fileName = out.filePath(QStringLiteral("all.txt"));
        // Each round uses a new job, and the second must report 2 lines again and not 4: the count
        // belongs to one run, while the file keeps growing.
        for (int run = 0; run < 2; ++run) {
            TransactionExport job(frmSysLib->adoConn, settings(out.path()), o);
            QCOMPARE(job.run().lines, 2);
        }
        const QByteArray twoDays = ",0012,,,2020/03/05,,,08:07:09,,,A1,\r\n,0012,,,2020/03/06,,,08:07:09,,,A1,\r\n";
        QCOMPARE(filesUnder(out.path()), Files({{QStringLiteral("all.txt"), twoDays + twoDays}}));
    }

    void fileThatCannotBeWrittenStops_data() {
        QTest::addColumn<bool>("chosenFile");
        QTest::newRow("day files under a path that is a file") << false;
        QTest::newRow("chosen file in a missing folder") << true;
    }

    void fileThatCannotBeWrittenStops() {
        QFETCH(bool, chosenFile);
        open(false);
        QVERIFY(inOut(1, 1, 12, Mar5, QStringLiteral("08:00:00")));
        QVERIFY(inOut(1, 1, 13, Mar5, QStringLiteral("09:00:00")));
        QTemporaryDir out;
        // A regular file where a folder is needed makes the export fail for every user, which
        // removed write permissions would not do for an administrator.
        QFile blocker(out.filePath(QStringLiteral("notafolder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TransactionExport::Options o;
        o.from = o.to = Mar5;
        TExportSettings s = settings(out.path());
        QString expectedName;
        if (chosenFile) {
            // The folder is not there, and the export is expected to fail instead of creating it
            // for a chosen file.
            o.fileName = out.filePath(QStringLiteral("missing/all.txt"));
            expectedName = o.fileName;
        } else {
            s.Path = blocker.fileName() + u'/';
            expectedName = s.Path + QStringLiteral("20200305.txt");
        }
        TransactionExport job(frmSysLib->adoConn, s, o);
        int progress = 0;
        job.onProgress = [&](qint64, qint64) { ++progress; };
        const TransactionExport::Result r = job.run();
        QVERIFY(!r.ok);
        QCOMPARE(r.failure, TransactionExport::Result::Failure::File);
        QVERIFY2(r.error.contains(expectedName), qPrintable(r.error));
        QCOMPARE(r.lines, 0);
        QCOMPARE(progress, 0); // stopped at the first line, not carried on record after record
    }

    void databaseFailureStops() {
        open(false);
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE InOut")));
        QTemporaryDir out;
        // Both ways of choosing records have to report the failed query; an empty result with ok
        // set would look like days without records.
        for (bool fast : {true, false}) {
            TransactionExport::Options o;
            o.from = o.to = Mar5;
            o.firstAndLast = fast;
            TransactionExport job(frmSysLib->adoConn, settings(out.path()), o);
            const TransactionExport::Result r = job.run();
            QVERIFY(!r.ok);
            QCOMPARE(r.failure, TransactionExport::Result::Failure::Database);
            QVERIFY(!r.error.isEmpty());
        }
    }
};

QTEST_MAIN(TestTransactionExport)
#include "tst_transactionexport.moc"
