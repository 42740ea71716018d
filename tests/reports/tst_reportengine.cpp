/*
 * Tests of the report engine from template to output, run by Qt Test. Each test builds its own
 * engine with data in memory, prepares it into pages of placed items, then checks those pages
 * directly or sends them through saving, exporting or the preview. Exact positions, page counts
 * and error texts are compared, so a change to the shared list template or to a message shows up
 * here. The tests share no objects; only the paths given to FileGuard outlive a call, and the test
 * that sets them clears them again. Files go to temporary directories that vanish with their test.
 */
#include "PreparedFiles.h"
#include "ReportTestTemplates.h"

#include "platform/FileGuard.h"
#include "reports/PageStore.h"
#include "reports/ReportEngine.h"
#include "reports/ReportExport.h"
#include "reports/ReportPreview.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QImageWriter>
#include <QtTest>

using namespace ReportTest;

// Qt Test runs the private slots as tests, while the static helpers above them are not called by
// it. A slot whose name ends in _data fills the table for the slot of the same name, which then
// runs once per row; QFETCH finds a column by its exact name.
class TestReportEngine : public QObject {
    Q_OBJECT

    static TPreparedReport prepare(TReportEngine& engine) {
        // Takes the engine by reference, so a test can still read what the run left in it, such as
        // MissingNames(). QVERIFY ends its function with a plain return and so cannot be used in a
        // helper that returns a value; an error is therefore only logged.
        TPreparedReport r;
        QString error;
        // The clock is fixed before preparing, so texts made from [Date] and [Time] are the same
        // on every run: 2026/03/09 and 14:05:06.
        engine.SetPrintTime(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 6)));
        if (!engine.Prepare(&r, &error))
            qWarning() << error;
        return r;
    }

    // The common starting point: the list template with a table of numbered rows and a one-row
    // title table. A groupSize of 4 puts rows 1 to 4 in D1, 5 to 8 in D2 and so on. Tests change
    // the returned engine's template before they prepare it.
    static TReportEngine listEngine(int rows, int groupSize = 0) {
        TReportEngine e;
        e.Template = listTemplate();
        e.Template.author = QStringLiteral("KELMA Ltd");
        e.DataSources().RegisterTable(QStringLiteral("rows"), numberedRows(rows, groupSize));
        TReportTable title;
        title.fields = {QStringLiteral("ReportCorp")};
        title.rows.append({QStringLiteral("Corp line")});
        e.DataSources().RegisterTable(QStringLiteral("ReportTitle"), title);
        return e;
    }

    // The numbers printed in the No column of a page, in order.
    static QList<int> rowNumbers(const TReportPage& page) {
        QList<int> out;
        // A data row is known by having two cells with "Holder " at the start of the second. That
        // leaves out the column titles (No, Name) and the one-cell lines, whose first cell would
        // otherwise come in as the number 0.
        for (const QStringList& row : page.TextRows())
            if (row.size() == 2 && row[1].startsWith(QLatin1String("Holder ")))
                out << row[0].toInt();
        return out;
    }

private slots:
    void masterBandPaging_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastOnFirstPage");
        // Without rows there is still one page, with its header, title, footer and summary.
        QTest::newRow("none") << 0 << 1 << 0;
        QTest::newRow("one") << 1 << 1 << 1;
        // Page 1 has its rows between 48 mm (margin 10, header 20, title 10, column titles 8) and
        // the footer at 277 mm. Those 229 mm hold 45 rows of 5 mm; after 44 rows 9 mm are left,
        // enough for the summary.
        QTest::newRow("first page full") << 44 << 1 << 44;
        // 45 rows leave only 4 mm above the footer, so the summary alone moves to a second page
        // and row 45 stays on the first.
        QTest::newRow("summary overflows") << 45 << 2 << 45;
        QTest::newRow("one over") << 46 << 2 << 45;
        // Later pages have no title, so they hold 47 rows (239 mm / 5). 45 + 4 x 47 = 233 rows
        // fill five pages, and the last 17 go on the sixth.
        QTest::newRow("250") << 250 << 6 << 45;
    }
    void masterBandPaging() {
        QFETCH(int, rows);
        QFETCH(int, pages);
        QFETCH(int, lastOnFirstPage);
        TReportEngine e = listEngine(rows);
        const TPreparedReport r = prepare(e);
        QCOMPARE(r.pages.size(), pages);
        const QList<int> first = rowNumbers(r.pages.first());
        // first.last() must not be called on an empty list, so a page without rows counts as 0,
        // the value the "none" row expects.
        QCOMPARE(first.isEmpty() ? 0 : first.last(), lastOnFirstPage);
        // Every row once, in order, over all pages; headers and footers on every page.
        QList<int> all;
        for (int p = 0; p < r.pages.size(); ++p) {
            const TReportPage& page = r.pages[p];
            all += rowNumbers(page);
            QVERIFY(page.FindText(QStringLiteral("Corp line")));
            QVERIFY(page.FindText(QStringLiteral("Name")));
            // FindText is content with a part of the text, so the whole footer is compared below.
            // The total in it is known only once all pages are laid out, yet page 1 must show it
            // too.
            const TPageItem* footer = page.FindText(QStringLiteral("Page "));
            QVERIFY(footer);
            QCOMPARE(footer->text, QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
            // 297 less the 10 mm margin and the footer's own 10 mm gives 277. This holds for a
            // last page with few rows as well: the footer does not move up behind them.
            QCOMPARE(footer->rect.top(), 297.0 - 10 - 10); // at the bottom margin
            // The title band prints on the first page only, unlike the page header and the column
            // titles checked above.
            QCOMPARE(bool(page.FindText(QStringLiteral("Title of"))), p == 0);
        }
        QList<int> expected;
        for (int i = 1; i <= rows; ++i)
            expected << i;
        QCOMPARE(all, expected);
        QVERIFY(r.pages.last().FindText(QStringLiteral("End of list")));
        if (rows == 250) {
            // Page 1 ends with row 45, so page 2 starts with 46 and holds 47 rows, two more than
            // page 1, in the 10 mm the title took there.
            QCOMPARE(rowNumbers(r.pages[1]).first(), 46);
            QCOMPARE(rowNumbers(r.pages[1]).size(), 47);
            // The first row of page 2 sits right under its column header.
            const TPageItem* row46 = r.pages[1].FindText(QStringLiteral("Holder 46"));
            QCOMPARE(row46->rect.top(), 10.0 + 20 + 8);
            QCOMPARE(row46->rect.left(), 10.0 + 30);
        }
    }

    void expressionsAndPositions() {
        TReportEngine e = listEngine(2);
        const TPreparedReport r = prepare(e);
        const TReportPage& p = r.pages.first();
        QVERIFY(p.FindText(QStringLiteral("Title of KELMA Ltd")));
        const TPageItem* first = p.FindText(QStringLiteral("Holder 1"));
        QVERIFY(first);
        // Positions on a page are in millimetres from the paper's edge, not from the margin: 10
        // margin + 30 column offset across, and margin, page header, title and column titles down,
        // which makes (40, 48).
        QCOMPARE(first->rect, QRectF(10 + 30, 10 + 20 + 10 + 8, 60, 5));
        QCOMPARE(p.FindText(QStringLiteral("Holder 2"))->rect.top(), first->rect.top() + 5);
    }

    void builtInValuesAndFormats() {
        TReportEngine e;
        // The object's own formats apply to the value its field gives: 3.14159 with two decimals
        // prints as 3.14.
        TReportObject num = text(0, 0, 40, 5, QStringLiteral("[t.Amount]"));
        num.decimals = 2;
        // The day arrives as text, not as a date, and dateFormat must still apply to it:
        // "2026-03-09 00:00:00" becomes 09.03.2026. The field name in quotes means the same field
        // as the bare one below.
        TReportObject day = text(0, 5, 40, 5, QStringLiteral("[t.\"Day\"]"));
        day.dateFormat = QStringLiteral("dd.MM.yyyy");
        e.Template.bands << band(TReportBandKind::MasterData, 10,
                                 {num, day, text(40, 0, 60, 5, QStringLiteral("[Date] [Time] #[Line#]")),
                                  text(100, 0, 60, 5, QStringLiteral("[t.Stamp] [t.Day]"))},
                                 QStringLiteral("t"));
        TReportTable t;
        t.fields = {QStringLiteral("Amount"), QStringLiteral("Day"), QStringLiteral("Stamp")};
        t.rows.append({3.14159, QStringLiteral("2026-03-09 00:00:00"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))});
        e.DataSources().RegisterTable(QStringLiteral("t"), t);
        // The page is copied. The prepared report is a temporary that ends with this statement, so
        // a reference to its first page would be left dangling.
        const TReportPage p = prepare(e).pages.first();
        QVERIFY(p.FindText(QStringLiteral("3.14")));
        // Finding "3.14" would also succeed on an unformatted "3.14159"; only the comparison of
        // the whole text proves the rounding.
        QCOMPARE(p.FindText(QStringLiteral("3.14"))->text, QStringLiteral("3.14"));
        QVERIFY(p.FindText(QStringLiteral("09.03.2026")));
        QVERIFY(p.FindText(QStringLiteral("2026/03/09 14:05:06 #1")));
        // Without a dateFormat a real date-time prints in the engine's own form, with slashes,
        // while a date held as text stays exactly as the table gave it.
        QVERIFY(p.FindText(QStringLiteral("2026/01/02 03:04:05 2026-03-09 00:00:00")));
    }

    void groupBreaks() {
        TReportEngine e = listEngine(10, 4); // groups D1 (1-4), D2 (5-8), D3 (9-10)
        TReportBand header =
            band(TReportBandKind::GroupHeader, 6, {text(0, 0, 60, 6, QStringLiteral("Dept [rows.Dept]"))});
        header.condition = QStringLiteral("[rows.Dept]");
        TReportBand footer =
            band(TReportBandKind::GroupFooter, 6, {text(0, 0, 60, 6, QStringLiteral("End [rows.Dept] at [rows.No]"))});
        // The rows' band is at index 3. Inserting the header there moves it to 4, so index 5 puts
        // the footer right behind it; with the two inserts swapped, these indexes would be wrong.
        e.Template.bands.insert(3, header);
        e.Template.bands.insert(5, footer);
        const TReportPage p = prepare(e).pages.first();
        const QStringList texts = p.Texts();
        // A group's end is seen only when a row of the next group comes up, but its footer must
        // print the values of its own last row: "End D1 at 4", not D2 and 5. The last group has no
        // row after it and still needs its footer.
        const QStringList expectedOrder{
            QStringLiteral("Dept D1"),     QStringLiteral("4"),       QStringLiteral("End D1 at 4"),
            QStringLiteral("Dept D2"),     QStringLiteral("5"),       QStringLiteral("8"),
            QStringLiteral("End D2 at 8"), QStringLiteral("Dept D3"), QStringLiteral("End D3 at 10"),
            QStringLiteral("End of list")};
        // Each text is searched for behind the one before it, so the loop checks order as well as
        // presence. A missing text gives -1, which is never greater than at, not even on the first
        // pass.
        qsizetype at = -1;
        for (const QString& s : expectedOrder) {
            const qsizetype next = texts.indexOf(s, at + 1);
            QVERIFY2(next > at, qPrintable(s));
            at = next;
        }
        // The header prints once per group, not once per row, and three groups give exactly three
        // footers.
        QCOMPARE(texts.count(QStringLiteral("Dept D1")), 1);
        QCOMPARE(texts.filter(QStringLiteral("End D")).size(), 3);
    }

    void groupFooterNewPage() {
        TReportEngine e = listEngine(6, 2);
        TReportBand header =
            band(TReportBandKind::GroupHeader, 6, {text(0, 0, 60, 6, QStringLiteral("Dept [rows.Dept]"))});
        header.condition = QStringLiteral("[rows.Dept]");
        // The footer has no height and no objects, so it prints nothing; its page break must work
        // all the same.
        TReportBand footer = band(TReportBandKind::GroupFooter, 0);
        footer.newPageAfter = true;
        e.Template.bands.insert(3, header);
        e.Template.bands.insert(5, footer);
        const TPreparedReport r = prepare(e);
        // Six rows in groups of two make three groups and three pages. The break after the last
        // group must not open a fourth page for the summary.
        QCOMPARE(r.pages.size(), 3);
        QCOMPARE(rowNumbers(r.pages[2]), QList<int>({5, 6}));
        QVERIFY(r.pages[2].FindText(QStringLiteral("Dept D3")));
    }

    void missingSourceOrFieldPrintsEmpty() {
        TReportEngine e = listEngine(1);
        // An expression that cannot be resolved prints as nothing and the text around it stays, so
        // the report is still made. A bracket that is never closed is ordinary text.
        e.Template.bands[0].objects << text(100, 0, 60, 6, QStringLiteral("a[nosuch.\"Field\"]b"))
                                    << text(100, 6, 60, 6, QStringLiteral("c[rows.NoField]d"))
                                    << text(100, 12, 60, 6, QStringLiteral("e[Unknown]f [ not closed"))
                                    << text(100, 18, 60, 6, QStringLiteral("[[rows.No]] [[[rows.No]]"));
        const TPreparedReport r = prepare(e);
        const TReportPage& p = r.pages.first();
        QVERIFY(p.FindText(QStringLiteral("ab")));
        QVERIFY(p.FindText(QStringLiteral("cd")));
        QVERIFY(p.FindText(QStringLiteral("ef [ not closed")));
        // A doubled opening bracket prints one bracket. "[[rows.No]]" thus gives the plain text
        // "[rows.No]]", while in "[[[rows.No]]" the first two give "[", the rest is the field with
        // value 1, and the last "]" is left over: "[1]".
        QVERIFY(p.FindText(QStringLiteral("[rows.No]] [1]")));
        // Unknown sources are listed by the source name alone, unknown fields with their source.
        // Sorting makes the comparison independent of the order they were met in; capitals sort
        // before small letters, so "Unknown" comes first.
        QStringList missing = e.MissingNames();
        missing.sort();
        QCOMPARE(missing,
                 QStringList({QStringLiteral("Unknown"), QStringLiteral("nosuch"), QStringLiteral("rows.NoField")}));
    }

    void failingSourceStopsWithItsText() {
        TReportEngine e = listEngine(1);
        // The reader takes the place of the table registered under the same name, so this also
        // checks that a later registration wins.
        e.DataSources().RegisterReader(QStringLiteral("rows"), [](TReportTable*, QString* error) {
            *error = QStringLiteral("Table 'x' doesn't exist");
            return false;
        });
        TPreparedReport r;
        QString error;
        // Prepare is called directly, because the helper would only log the failure. Unlike a
        // missing source, a source that fails stops the report, and the source's own text must be
        // found in the error.
        QVERIFY(!e.Prepare(&r, &error));
        QVERIFY2(error.contains(QStringLiteral("Table 'x' doesn't exist")), qPrintable(error));
    }

    void hugeBandsStillEnd() {
        TReportEngine e = listEngine(3);
        // A row that fits on no page must still be placed on a fresh one; moving it on again and
        // again would never end. Page 1 keeps just the title, as the first row does not fit under
        // it.
        e.Template.bands[3].height = 5000; // a row taller than the page: one row per page, cut
        const TPreparedReport r = prepare(e);
        QCOMPARE(r.pages.size(), 5); // the title, three rows, then the summary
        QCOMPARE(rowNumbers(r.pages[3]), QList<int>({3}));
        TReportEngine zero = listEngine(100);
        // Rows without height use up no space, so all 100 stay on one page and the loop over them
        // must end with the data, not with the page.
        zero.Template.bands[3].height = 0;
        QCOMPARE(prepare(zero).pages.size(), 1);
    }

    void templateRoundTrip() {
        TReportTemplate t = listTemplate();
        // These characters have a meaning in XML, so they come back unchanged only if writing
        // escapes them.
        t.author = QStringLiteral("A & B <co>");
        t.page.landscape = true;
        // An attribute lost in saving is noticed only where its value differs from that of a new
        // object. A newly added attribute therefore needs an unusual value here too, or the round
        // trip does not test it.
        t.bands[3].objects[0].font = TReportFont{QStringLiteral("DejaVu Serif"), 12.5, true, true, true};
        t.bands[3].objects[0].align = Qt::AlignRight | Qt::AlignBottom;
        t.bands[3].objects[0].frame = FrameLeft | FrameBottom;
        t.bands[3].objects[0].wordWrap = true;
        t.bands[3].objects[0].decimals = 3;
        t.bands[3].objects[1].dateFormat = QStringLiteral("yyyy/MM/dd");
        t.bands[3].objects[1].fill = QColor(QStringLiteral("#ffeecc"));
        TReportObject line;
        line.kind = TReportObjectKind::Line;
        // A level line has a rectangle of no height, and it must come back that way and not with
        // some default height.
        line.rect = QRectF(0, 4, 190, 0);
        line.frameWidth = 0.5;
        TReportObject pic;
        pic.kind = TReportObjectKind::Picture;
        pic.rect = QRectF(150, 0, 30, 40);
        pic.text = QStringLiteral("[frDSCard.\"Photo\"]");
        pic.keepAspect = false;
        TReportObject rect;
        rect.kind = TReportObjectKind::Rect;
        rect.rect = QRectF(1, 1, 2, 2);
        t.bands[0].objects << line << pic << rect;
        TReportBand group = band(TReportBandKind::GroupHeader, 7);
        group.condition = QStringLiteral("[rows.Dept]");
        group.name = QStringLiteral("ghDept");
        TReportBand gf = band(TReportBandKind::GroupFooter, 3);
        gf.newPageAfter = true;
        t.bands << group << gf;

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("T.frf"));
        QString error;
        QVERIFY2(t.SaveToFile(file, &error), qPrintable(error));
        TReportTemplate back;
        QVERIFY2(back.LoadFromFile(file, &error), qPrintable(error));
        QCOMPARE(back.bands.size(), t.bands.size());
        // The bands are compared one by one first, so a failure gives the index of the band at
        // fault; the comparison of the whole template after it also covers the page and the
        // author.
        for (int i = 0; i < t.bands.size(); ++i)
            QVERIFY2(back.bands[i] == t.bands[i], qPrintable(QString::number(i)));
        QVERIFY(back == t);
    }

    void badTemplatesAreRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // The length is given because the data contains zero bytes: measured as a C string, it
        // would end after its first byte.
        QTest::newRow("other program's binary") << QByteArray("\x13\x00\x00\x01FRF binary\xff\xfe", 16)
                                                << QStringLiteral("T.frf is not a report template of this program.");
        QTest::newRow("cut xml") << QByteArray("<?xml version=\"1.0\"?><OrvaleReport><Band kind=\"MasterData\"")
                                 << QStringLiteral("T.frf is not a report template of this program.");
        QTest::newRow("foreign xml") << QByteArray("<html><body/></html>")
                                     << QStringLiteral("T.frf is not a report template of this program.");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("T.frf is not a report template of this program.");
    }
    void badTemplatesAreRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("T.frf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The engine starts with a working layout, so the empty bands at the end show that the
        // failed load removed it. A saved report behaves the other way round and keeps its pages
        // when a load fails.
        TReportEngine e = listEngine(3);
        QString error;
        QVERIFY(!e.LoadFromFile(file, &error));
        QCOMPARE(error, message);
        // Nothing of the earlier layout is left to print as if it were this one.
        QVERIFY(e.Template.bands.isEmpty());
    }

    // Templates are read whole: one far beyond any template is refused unread, by name.
    void oversizedTemplateIsRefused_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("tooLarge");
        const qint64 limit = FileGuard::sizeLimit(FileGuard::Kind::ReportTemplate);
        // The limit itself is still allowed. The limit is asked from FileGuard, so the test
        // follows it when it changes.
        QTest::newRow("at the limit: read") << limit << false;
        QTest::newRow("one byte over: not read") << limit + 1 << true;
    }
    void oversizedTemplateIsRefused() {
        QFETCH(qint64, size);
        QFETCH(bool, tooLarge);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("T.frf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Spaces are no template at any size, so loading fails in both cases and only the message
        // tells whether the file was read: one says too large, the other that the content is
        // wrong.
        f.write(QByteArray(size, ' '));
        f.close();
        TReportEngine e = listEngine(1);
        QString error;
        QVERIFY(!e.LoadFromFile(file, &error));
        if (tooLarge)
            QCOMPARE(error, file + QStringLiteral(" is too large for its kind of file; it was not read."));
        else
            QCOMPARE(error, QStringLiteral("T.frf is not a report template of this program."));
    }

    // No export, saved report or template is written onto the database's files or the settings.
    void writersRefuseTheProgramsOwnFiles_data() {
        // The export format as a number; -1 stands for saving the template itself, which is not an
        // export format but must obey the same rule.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        for (const char* target : {"ORVALE.db", "ORVALE.db-wal", "ORVALE.ini"}) {
            QTest::addRow("prepared onto %s", target) << int(TReportExportFormat::Prepared) << QString(target);
            QTest::addRow("pdf onto %s", target) << int(TReportExportFormat::Pdf) << QString(target);
            QTest::addRow("csv onto %s", target) << int(TReportExportFormat::Csv) << QString(target);
            QTest::addRow("template onto %s", target) << -1 << QString(target);
        }
    }
    void writersRefuseTheProgramsOwnFiles() {
        QFETCH(int, format);
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("ORVALE.db"));
        // The database and the settings get known content to compare afterwards; each file is
        // closed, and so written out, when f goes out of scope. The -wal file is left absent on
        // purpose of the check below: its name alone must be enough to refuse it.
        for (const QString& name : {db, dir.filePath(QStringLiteral("ORVALE.ini"))}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        FileGuard::setDatabaseFile(db);
        FileGuard::setSettingsFile(dir.filePath(QStringLiteral("ORVALE.ini")));
        const QString file = dir.filePath(target);
        TReportEngine e = listEngine(3);
        QString error;
        const bool written = format < 0 ? e.Template.SaveToFile(file, &error)
                                        : ExportPreparedReport(prepare(e), file, TReportExportFormat(format), &error);
        // The guarded paths belong to the whole process. They are cleared before the first check
        // that can fail, because a failed QVERIFY leaves the function at once and later tests
        // would then run with them still set.
        FileGuard::setDatabaseFile(QString());
        FileGuard::setSettingsFile(QString());
        QVERIFY(!written);
        QVERIFY2(error.contains(file), qPrintable(error));
        for (const QString& name : {db, dir.filePath(QStringLiteral("ORVALE.ini"))}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep"));
        }
        // Refusing must come before the target is opened, since opening it for writing would
        // already create the file.
        QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
    }

    void missingTemplateNamesTheFile() {
        TReportEngine e = listEngine(1);
        QString error;
        QVERIFY(!e.LoadFromFile(QStringLiteral("/nonexistent/dir/HolderInOut.frf"), &error));
        // A file that cannot be opened has its own message, apart from the one for wrong content.
        // It gives the file name without the directory.
        QCOMPARE(error, QStringLiteral("Report template HolderInOut.frf cannot be read."));
        QVERIFY(e.Template.bands.isEmpty());
    }

    void unknownElementsAndOddSizes() {
        // Unknown attributes, elements and band kinds are skipped rather than refused, and numbers
        // out of range are pulled to the nearest bound. The Overlay band, the Script and the Chart
        // therefore leave no trace.
        const QByteArray xml = R"(<?xml version="1.0"?>
<OrvaleReport version="1" colour="red">
  <Page width="0" height="100000" left="-5" top="500"/>
  <Script>alert()</Script>
  <Band kind="Overlay" height="10"/>
  <Band kind="MasterData" height="-3" dataSource="rows" shade="1">
    <Text x="-1" y="2" width="1e9" height="nan" size="0" glow="1">[rows.No]<b>bold</b></Text>
    <Chart x="1"/>
  </Band>
</OrvaleReport>)";
        TReportTemplate t;
        QString error;
        QVERIFY2(t.LoadFromXml(xml, &error), qPrintable(error));
        QCOMPARE(t.bands.size(), 1);
        // Page width 0 is raised to 20, height 100000 is cut to 5000 and the left margin -5
        // becomes 0, while the top margin 500 is within range and stays.
        QCOMPARE(t.page.width, 20.0);
        QCOMPARE(t.page.height, 5000.0);
        QCOMPARE(t.page.left, 0.0);
        QCOMPARE(t.page.top, 500.0);
        QCOMPARE(t.bands[0].height, 0.0);
        QCOMPARE(t.bands[0].objects.size(), 1);
        const TReportObject& o = t.bands[0].objects[0];
        // x -1 becomes 0 and width 1e9 becomes 5000. A height of "nan" has no nearest bound, as it
        // compares false with everything, and is replaced by 5.
        QCOMPARE(o.rect, QRectF(0, 2, 5000, 5));
        QCOMPARE(o.font.size, 1.0);
        // Only the element's own text counts; the text inside the unknown <b> element is dropped
        // with it.
        QCOMPARE(o.text, QStringLiteral("[rows.No]"));
        TReportEngine e;
        e.Template = t;
        e.DataSources().RegisterTable(QStringLiteral("rows"), numberedRows(500));
        // Such a template must not only load but also print: the rows have no height and the
        // margins are odd, and preparing must still come to an end.
        QVERIFY(prepare(e).pages.size() >= 1);
    }

    void pictureFromFieldAndBadPicture() {
        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        // QImage writes only to a device that is open; the encoded bytes land in png through the
        // buffer.
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        TReportTable t;
        t.fields = {QStringLiteral("Photo")};
        // Three kinds of value for one picture field: encoded picture bytes, bytes that are no
        // picture, and text naming a file that does not exist.
        t.rows.append({png});
        t.rows.append({QByteArray("not a picture")});
        t.rows.append({QStringLiteral("/no/such/photo.bmp")});
        TReportObject pic;
        pic.kind = TReportObjectKind::Picture;
        pic.rect = QRectF(0, 0, 20, 10);
        pic.text = QStringLiteral("[t.Photo]");
        TReportEngine e;
        e.Template.bands << band(TReportBandKind::MasterData, 12, {pic}, QStringLiteral("t"));
        e.DataSources().RegisterTable(QStringLiteral("t"), t);
        const TReportPage p = prepare(e).pages.first();
        QList<const TPageItem*> pics;
        for (const TPageItem& i : p.items)
            if (i.kind == TPageItemKind::Picture)
                pics << &i;
        // A picture that cannot be read keeps its place on the page as an item with a null image.
        // Both bad ones are also counted in MissingNames, the good one is not.
        QCOMPARE(pics.size(), 3);
        QCOMPARE(pics[0]->image.size(), QSize(20, 10));
        QCOMPARE(pics[0]->image.pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(pics[1]->image.isNull());
        QVERIFY(pics[2]->image.isNull());
        QCOMPARE(e.MissingNames().size(), 2);
        QVERIFY(!RenderPageImage(p, 2).isNull()); // drawing the empty pictures is harmless
    }

    void preparedReportSaveLoad() {
        TReportEngine e = listEngine(120);
        TPreparedReport r = prepare(e);
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::blue);
        TPageItem pic;
        pic.kind = TPageItemKind::Picture;
        pic.rect = QRectF(1, 2, 3, 4);
        pic.image = img;
        // 120 rows fill three pages, so page index 1 exists. The picture is added by hand because
        // the list has none, and the comparison after loading then covers image data too.
        r.pages[1].items << pic;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Export.qdr"));
        QString error;
        QVERIFY2(r.SaveToFile(file, &error), qPrintable(error));
        TPreparedReport back;
        QVERIFY2(back.LoadFromFile(file, &error), qPrintable(error));
        QCOMPARE(back.pages.size(), r.pages.size());
        QVERIFY(back == r);

        // Cut short, or not ours: refused, and the report keeps its pages.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        // The last case is a complete report with one byte added: data left over after the final
        // page makes a file as invalid as data missing from it.
        for (const QByteArray& bad :
             {whole.left(whole.size() / 2), whole.left(10), QByteArray("QRP prepared"), whole + QByteArray("x")}) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bad);
            f.close();
            QVERIFY(!back.LoadFromFile(file, &error));
            QCOMPARE(error, QStringLiteral("Export.qdr is not a saved report of this program."));
            QCOMPARE(back.pages.size(), r.pages.size());
        }
    }

    // A loaded file's pages are held packed, far smaller than the file, and within their bound:
    // at the bound they load, a byte under it they are refused as a bad file.
    void loadedPagesHeldWithinTheirBound() {
        TReportEngine e = listEngine(2000);
        const TPreparedReport r = prepare(e);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Export.qdr"));
        QString error;
        QVERIFY2(r.SaveToFile(file, &error), qPrintable(error));
        const std::shared_ptr<const TPageStore> loaded = LoadReportPages(file, &error);
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(loaded->Count(), int(r.pages.size()));
        const qint64 held = loaded->HeldBytes();
        // The 2000 rows are nearly alike and pack well, so less than a quarter of the file size is
        // a wide margin and does not depend on the exact result of the packing.
        QVERIFY2(held < QFileInfo(file).size() / 4, qPrintable(QString::number(held)));
        // Only the bound on held bytes is changed; the other limits keep their defaults, so they
        // cannot be the cause of the refusal.
        TPreparedLimits limits;
        limits.heldBytes = held;
        QVERIFY(LoadReportPages(file, &error, limits));
        limits.heldBytes = held - 1;
        QVERIFY(!LoadReportPages(file, &error, limits));
        QCOMPARE(error, QStringLiteral("Export.qdr is not a saved report of this program."));
    }

    // One page may take 16 MB as it is stored (its pictures aside): such a page loads, one of two
    // bytes more does not.
    void pageBound_data() {
        QTest::addColumn<int>("extraCharacters");
        QTest::addColumn<bool>("loads");
        QTest::newRow("16 MB") << 0 << true;
        QTest::newRow("and one character more") << 1 << false;
    }
    void pageBound() {
        QFETCH(int, extraCharacters);
        QFETCH(bool, loads);
        QByteArray empty;
        {
            // A page with an empty text is written to measure what a page takes besides its
            // characters. The stream version is fixed because the stored size of some types
            // depends on it.
            QDataStream s(&empty, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_6_4);
            WriteReportPage(s, PreparedFiles::longTextPage(0));
        }
        // A QString is stored with two bytes per character. With a bound of 1000 bytes and 200
        // taken by the empty page, 400 characters would fit exactly and the 401st would go over.
        const qsizetype characters = (TPreparedLimits().pageBytes - empty.size()) / 2 + extraCharacters;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Text.qdr"));
        QString error;
        QVERIFY(PreparedFiles::writeLongText(file, characters, &error));
        const std::shared_ptr<const TPageStore> loaded = LoadReportPages(file, &error);
        QCOMPARE(bool(loaded), loads);
        if (loaded)
            QCOMPARE(loaded->Page(0).items.at(0).text.size(), characters);
    }

    // A report saved before the pages knew their parts is still read; its items are unmarked and
    // its table export gives the rows found on every page once, as it always did.
    void preparedReportOfTheFirstVersionIsRead() {
        TReportEngine e = listEngine(50);
        TPreparedReport r = prepare(e);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Old.frp"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written as raw bytes, not through the stream, which would put a length in front.
            // Both write to the same file, so the order is kept.
            f.write("ORVALE-PREPARED-REPORT\n");
            QDataStream s(&f);
            s.setVersion(QDataStream::Qt_6_4);
            // The order and types here are the first version's layout and must stay as they are,
            // even when the current writer changes. The casts to qint32 matter: a plain size()
            // would be written with eight bytes on a 64-bit system.
            s << qint32(1) << r.title << r.author << qint32(r.pages.size());
            for (const TReportPage& p : std::as_const(r.pages)) {
                s << p.width << p.height << qint32(p.items.size());
                for (const TPageItem& i : p.items)
                    s << qint32(i.kind) << i.rect << i.text << i.font.family << i.font.size << i.font.bold
                      << i.font.italic << i.font.underline << qint32(i.align) << i.wordWrap << qint32(i.frame)
                      << i.frameWidth << i.color << i.fill << i.keepAspect << false;
            }
        }
        TPreparedReport back;
        QString error;
        QVERIFY2(back.LoadFromFile(file, &error), qPrintable(error));
        // The old layout has no place for an item's part, so the expected report has its marks
        // taken off before the comparison.
        for (TReportPage& p : r.pages)
            for (TPageItem& i : p.items)
                i.part = TPagePart::Unmarked;
        QVERIFY(back == r);
        const QString csv = dir.filePath(QStringLiteral("old.csv"));
        QVERIFY(ExportPreparedReport(back, csv, TReportExportFormat::Csv, &error));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // Without marks the page header cannot be told from the body, so "Corp line" stays in the
        // table, once; with marks it is left out, as otherExports checks.
        QCOMPARE(text.count("No;Name\r\n"), 1);
        QCOMPARE(text.count("Corp line\r\n"), 1);
        // The line ends on both sides make sure that this is a whole line of the table.
        QVERIFY(text.contains("\r\n50;Holder 50\r\n"));
    }

    void unwritableFilesSaySo() {
        TReportEngine e = listEngine(3);
        const TPreparedReport r = prepare(e);
        QString error;
        // The directory does not exist, so saving fails for any user and must not create the
        // directory on its own.
        QVERIFY(!r.SaveToFile(QStringLiteral("/nonexistent/dir/Export.qdr"), &error));
        QCOMPARE(error, QStringLiteral("Report Export.qdr could not be saved."));
        QVERIFY(!ExportPdf(r, QStringLiteral("/nonexistent/dir/r.pdf"), &error));
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/dir/r.pdf")));
        QVERIFY(!e.Template.SaveToFile(QStringLiteral("/nonexistent/dir/T.frf"), &error));
        QCOMPARE(error, QStringLiteral("Report template T.frf could not be saved."));
    }

    void pdfExportHasEveryPage() {
        TReportEngine e = listEngine(250);
        const TPreparedReport r = prepare(e);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        QString error;
        QVERIFY2(ExportPdf(r, file, &error), qPrintable(error));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        // The page tree of a PDF has the type /Pages; [^s] keeps it out of the count, which leaves
        // one match per page. Reading the bytes as Latin-1 gives one character per byte, so binary
        // parts do no harm.
        const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
        QCOMPARE(int(QString::fromLatin1(pdf).count(page)), 6);
    }

    // Pages still being prepared (no page count printed) are written as they come: each page is
    // taken and drawn before the next is waited for, and the PDF ends with the last.
    void pdfWrittenAsPagesCome() {
        TReportEngine e = listEngine(120);
        const TPreparedReport r = prepare(e);
        QCOMPARE(r.pages.size(), 3);
        QStringList steps;
        TPageAccess coming;
        // A negative count means that the number of pages is not known yet. The export then has to
        // ask arrives() for each index and stops at the first false. Both functions capture r and
        // steps by reference, so these must live until ExportPdf returns.
        coming.count = -1;
        coming.arrives = [&](int index) {
            steps << QStringLiteral("wait %1").arg(index);
            return index < r.pages.size();
        };
        coming.page = [&](int index) {
            steps << QStringLiteral("page %1").arg(index);
            return r.pages.at(index);
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        QString error;
        QVERIFY2(ExportPdf(coming, file, &error), qPrintable(error));
        // Waits and pages must alternate. All waits first would mean that nothing is written until
        // the report is complete. The final "wait 3" is the question answered with false, and no
        // page 3 is asked for.
        QCOMPARE(steps, QStringList({QStringLiteral("wait 0"), QStringLiteral("page 0"), QStringLiteral("wait 1"),
                                     QStringLiteral("page 1"), QStringLiteral("wait 2"), QStringLiteral("page 2"),
                                     QStringLiteral("wait 3")}));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
        QCOMPARE(int(QString::fromLatin1(f.readAll()).count(page)), 3);
    }

    void otherExports() {
        TReportEngine e = listEngine(50);
        const TPreparedReport r = prepare(e);
        QTemporaryDir dir;
        QString error;
        QVERIFY(ExportPreparedReport(r, dir.filePath(QStringLiteral("r.csv")), TReportExportFormat::Csv, &error));
        QFile csv(dir.filePath(QStringLiteral("r.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(csv.readAll());
        // A table, not pages: the body's rows with the column titles once, and neither the page
        // header nor the footer ("Page 1 of 2") of any page.
        QVERIFY(r.pages.size() > 1);
        QString rows;
        for (int i = 1; i <= 50; ++i)
            rows += QStringLiteral("%1;Holder %1\r\n").arg(i);
        // The 50 rows lie on two pages (45 and 5) but come out as one unbroken table, with the
        // title and the summary as lines of one cell.
        QCOMPARE(text, QStringLiteral("Title of KELMA Ltd\r\nNo;Name\r\n") + rows + QStringLiteral("End of list\r\n"));
        QVERIFY(ExportPreparedReport(r, dir.filePath(QStringLiteral("r.html")), TReportExportFormat::Html, &error));
        QVERIFY(ExportPreparedReport(r, dir.filePath(QStringLiteral("r.txt")), TReportExportFormat::Text, &error));
        QFile plain(dir.filePath(QStringLiteral("r.txt")));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        // The text export has the same lines as the CSV, with two spaces for the semicolon and a
        // bare line feed at the end, so the expected rows are made from the ones above.
        rows.replace(u';', QStringLiteral("  ")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(QString::fromUtf8(plain.readAll()),
                 QStringLiteral("Title of KELMA Ltd\nNo  Name\n") + rows + QStringLiteral("End of list\n"));
        QVERIFY(ExportPreparedReport(r, dir.filePath(QStringLiteral("p.png")), TReportExportFormat::Png, &error));
        // A picture file holds one page, so the page number is added to the name: two pages give
        // p-2.png as the last, and no p-3.png.
        QCOMPARE(QImage(dir.filePath(QStringLiteral("p-2.png"))).isNull(), false);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("p-3.png"))));
        // Without a chosen filter the file's suffix decides, in capitals or not. With a filter the
        // name needs no suffix, as the last check shows; it relies on PDF being second in the
        // list.
        QCOMPARE(ReportExportFormatOf(QString(), QStringLiteral("a.JPG")), TReportExportFormat::Jpeg);
        QCOMPARE(ReportExportFormatOf(QString(), QStringLiteral("Export.qdr")), TReportExportFormat::Prepared);
        QCOMPARE(ReportExportFormatOf(ReportExportFilters().at(1), QStringLiteral("x")), TReportExportFormat::Pdf);
    }

    // The save dialog offers only formats that can be written here; each of them writes.
    void everyOfferedFormatExports() {
        TReportEngine e = listEngine(50);
        const TPreparedReport r = prepare(e);
        QTemporaryDir dir;
        const QStringList filters = ReportExportFilters();
        QVERIFY(filters.size() >= 8);
        // TIFF comes from an image plugin that may not be installed, so the filter must be there
        // exactly when Qt can write the format.
        QCOMPARE(filters.contains(QStringLiteral("TIFF picture (*.tif *.tiff)")),
                 QImageWriter::supportedImageFormats().contains("tiff"));
        for (const QString& filter : filters) {
            // Takes the first suffix out of the filter: "TIFF picture (*.tif *.tiff)" is cut
            // behind the first "*." to "tif " and then at the space to "tif". With a single suffix
            // there is no space, and the closing bracket is removed instead.
            const QString suffix = filter.section(QStringLiteral("*."), 1, 1).section(QLatin1Char(' '), 0, 0).remove(u')');
            const QString file = dir.filePath(QStringLiteral("out.") + suffix);
            QString error;
            QVERIFY2(ExportPreparedReport(r, file, ReportExportFormatOf(filter, file), &error),
                     qPrintable(filter + QStringLiteral(": ") + error));
            // Formats that write one file per page add a number to the name, so either the plain
            // name or the one with -1 must exist.
            QVERIFY2(QFile::exists(file) || QFile::exists(dir.filePath(QStringLiteral("out-1.") + suffix)),
                     qPrintable(filter));
        }
    }

    void previewPagesAndZoom() {
        TReportEngine e = listEngine(250);
        TReportPreview v;
        v.resize(800, 600);
        v.SetReport(prepare(e));
        QCOMPARE(v.PageCount(), 6);
        QCOMPARE(v.CurrentPage(), 1);
        // Going back from the first page or on from the last changes nothing; the current page,
        // counted from 1, stays between 1 and 6.
        v.PrevPage();
        QCOMPARE(v.CurrentPage(), 1);
        v.LastPage();
        v.NextPage();
        QCOMPARE(v.CurrentPage(), 6);
        v.SetZoom(100);
        // widget() is the area that gets scrolled, and its width follows the zoom. The widths are
        // compared with each other, not with fixed numbers, which would depend on the screen's
        // resolution.
        const int at100 = v.widget()->width();
        v.SetZoom(50);
        QVERIFY(v.widget()->width() < at100);
        v.ZoomPageWidth();
        QCOMPARE(v.Mode(), TReportPreview::ZoomMode::PageWidth);
        // Fitted to the width, the page must not be wider than the visible part, or a horizontal
        // scroll bar would be needed.
        QVERIFY(v.widget()->width() <= v.viewport()->width());
    }
};

// Creates the application object before the tests run, which the preview widget cannot do without.
// The .moc file has to be included below because the class with Q_OBJECT is declared in a source
// file, not in a header.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
