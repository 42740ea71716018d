/*
 * Checks how an access event becomes a line of an export file: which events are selected, how the
 * line is put together, how a time stamp is parsed and where the line is appended. The settings
 * object drives selection, layout and file name, while the event's values come in separately. Line
 * building and selection are tested on values in memory; only the append tests touch the disk,
 * inside a temporary folder that is removed with the test object. The tests do not depend on one
 * another's order.
 */
#include "common/ExportLine.h"
#include "common/Globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The _data slots supply rows to the slot of the same name without the suffix. The temporary
// folder is shared by the append tests, which keep apart by using different subfolders.
class TestExportLine : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Sets only what shapes the fields of a line. Everything else, such as FirstChar, LastChar and
    // the selection settings, keeps the defaults of TExportSettings.
    static TExportSettings settings(const QString& order, int cardWidth, bool separators, bool seconds,
                                    const QString& space, const QString& fieldFirst, const QString& fieldLast) {
        TExportSettings s;
        s.Order = order;
        s.CardNumber = cardWidth;
        s.DateTimeSpace = separators;
        s.Second = seconds;
        s.SpaceChar = space;
        s.FieldFirstChar = fieldFirst;
        s.FieldLastChar = fieldLast;
        return s;
    }

private slots:
    // Each character of the order picks one field: 1 controller, 2 card, 3 date, 4 time, 5 code, 6
    // staff, 7 holder, 8 user text.
    void line_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<bool>("separators");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("around");
        QTest::addColumn<int>("cardNo");
        QTest::addColumn<QString>("expected");
        // Every field is wrapped in the surrounding character and the fields are then joined by
        // the space character. With a comma for both, three commas stand between two values: end
        // of field, separator, start of field.
        QTest::newRow("defaults") << "2345" << 4 << true << true << "," << "," << 12
                                  << ",0012,,,2020/09/29,,,08:05:09,,,01,";
        QTest::newRow("plain digits") << "12345" << 5 << false << false << ";" << "" << 12 << "001;00012;20200929;0805;01";
        QTest::newRow("separators without seconds") << "4" << 4 << true << false << "," << "" << 0 << "08:05";
        QTest::newRow("digits with seconds") << "4" << 4 << false << true << "," << "" << 0 << "080509";
        // Fields without a value still take their place, so 6, 7 and 8 leave three separators
        // behind the card number and the columns stay aligned.
        QTest::newRow("card 0 six digits") << "2678" << 6 << true << true << "|" << "" << 0 << "000000|||";
        QTest::newRow("holder fields") << "678" << 4 << true << true << "|" << "" << 5 << "S-5|Ann Lee|night";
        QTest::newRow("unknown digit keeps its separator") << "2x3" << 4 << true << true << ";" << "" << 7
                                                           << "0007;;2020/09/29";
        // The field for 0 has no value but still gets its surrounding commas. After 0012 this
        // makes four: its own end, the separator, and the two around nothing.
        QTest::newRow("unknown digit is an empty field") << "20" << 4 << true << true << "," << "," << 12
                                                         << ",0012,,,,";
        QTest::newRow("unknown digit between fields") << "2x3" << 4 << true << true << ";" << "'" << 7
                                                      << "'0007';'';'2020/09/29'";
        // Without fields nothing is wrapped either, so the surrounding commas do not appear.
        QTest::newRow("empty order") << "" << 4 << true << true << "," << "," << 1 << "";
        QTest::newRow("card width 2") << "2" << 2 << true << true << "," << "" << 7 << "07";
        // A width of 9 is not accepted and falls back to four digits.
        QTest::newRow("card width out of range") << "2" << 9 << true << true << "," << "" << 7 << "0007";
    }
    void line() {
        QFETCH(QString, order);
        QFETCH(int, cardWidth);
        QFETCH(bool, separators);
        QFETCH(bool, seconds);
        QFETCH(QString, space);
        QFETCH(QString, around);
        QFETCH(int, cardNo);
        QFETCH(QString, expected);
        // The same character goes before and after each field, so one column serves both settings.
        const TExportSettings s = settings(order, cardWidth, separators, seconds, space, around, around);
        ExportLine::Fields f;
        f.controllerID = 1;
        f.cardNo = cardNo;
        f.stamp = QDateTime(QDate(2020, 9, 29), QTime(8, 5, 9));
        f.code = QStringLiteral("01");
        // Card 5 is the marker for rows with a holder; for other card numbers these three fields
        // stay empty.
        if (cardNo == 5) {
            f.staff = QStringLiteral("S-5");
            f.holder = QStringLiteral("Ann Lee");
            f.userText = QStringLiteral("night");
        }
        QCOMPARE(ExportLine::Build(s, f), expected);
    }

    void firstAndLastChar() {
        TExportSettings s = settings(QStringLiteral("1"), 4, true, true, QStringLiteral(","), QString(), QString());
        s.FirstChar = QStringLiteral("<");
        s.LastChar = QStringLiteral(">");
        ExportLine::Fields f;
        f.controllerID = 15;
        QCOMPARE(ExportLine::Build(s, f), QStringLiteral("<015>"));
        s.Order.clear();
        // The first and last characters frame the whole line, not a field, so they remain when the
        // order is empty.
        QCOMPARE(ExportLine::Build(s, f), QStringLiteral("<>"));
    }

    void selection_data() {
        QTest::addColumn<bool>("validOnly");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("controller");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("selected");
        QTest::newRow("valid card") << true << "" << 1 << 19 << true;
        // Codes 19 and 20 mark the two sides of the limit: with ValidExport set, 19 is still
        // exported and 20 is not.
        QTest::newRow("code 20 left out") << true << "" << 1 << 20 << false;
        QTest::newRow("door event left out") << true << "" << 1 << 31 << false;
        QTest::newRow("door event with all") << false << "" << 1 << 31 << true;
        QTest::newRow("filter hit") << true << "001,002" << 2 << 1 << true;
        QTest::newRow("filter miss") << true << "001,002" << 10 << 1 << false;
        // A run of digits is read in groups of three, so 001002 means controllers 1 and 2. A plain
        // substring search would also find 010 and 100 across the boundary, which the rows for 10
        // and 100 rule out.
        QTest::newRow("run of IDs: 1") << true << "001002" << 1 << 1 << true;
        QTest::newRow("run of IDs: 2") << true << "001002" << 2 << 1 << true;
        QTest::newRow("run of IDs: not 10") << true << "001002" << 10 << 1 << false;
        QTest::newRow("run of IDs: not 100") << true << "001002" << 100 << 1 << false;
        QTest::newRow("ID 999") << true << " 999 " << 999 << 1 << true;
        // Digits in runs shorter than three name no controller. The filter still counts as set, so
        // nothing matches, rather than everything.
        QTest::newRow("short run is no ID") << true << "1,3" << 1 << 1 << false;
    }
    void selection() {
        QFETCH(bool, validOnly);
        QFETCH(QString, filter);
        QFETCH(int, controller);
        QFETCH(int, code);
        QFETCH(bool, selected);
        TExportSettings s;
        s.ValidExport = validOnly;
        s.Filter = filter;
        QCOMPARE(ExportLine::Selected(s, controller, code), selected);
        // With AutoExport at 0 nothing is selected, whatever the other settings say, so this is
        // checked again for every row.
        s.AutoExport = 0;
        QVERIFY(!ExportLine::Selected(s, controller, code));
    }

    void stamps_data() {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << "20200929080509" << true;
        QTest::newRow("month 13") << "20201329080509" << false;
        QTest::newRow("hour 24") << "20200929240509" << false;
        // The tenth character is the letter O in place of a zero, so the length is right and only
        // the digit check can refuse it.
        QTest::newRow("letters") << "2020092908O509" << false;
        QTest::newRow("short") << "2020092908050" << false;
        QTest::newRow("february 30") << "20200230080509" << false;
    }
    void stamps() {
        QFETCH(QString, stamp);
        QFETCH(bool, valid);
        QCOMPARE(ExportLine::ParseStamp(stamp).isValid(), valid);
    }

    void filesPerDayAndMonth() {
        TExportSettings s;
        // The folder does not exist yet, so the first append has to create it. The path ends in a
        // slash because file names are attached to it directly.
        s.Path = m_dir.path() + QStringLiteral("/IOData/");
        s.SubDir = 1;
        QString error;
        QVERIFY2(ExportLine::Append(s, QDate(2020, 9, 29), QStringLiteral("a"), &error), qPrintable(error));
        QVERIFY(ExportLine::Append(s, QDate(2020, 9, 29), QStringLiteral("b"), &error));
        QVERIFY(ExportLine::Append(s, QDate(2020, 9, 30), QStringLiteral("c"), &error));
        // With SubDir 1 the month becomes a folder and the day the file name. The file is opened
        // without text mode so that the CR LF after each line shows in the comparison.
        QFile day(s.Path + QStringLiteral("202009/29.txt"));
        QVERIFY(day.open(QIODevice::ReadOnly));
        QCOMPARE(day.readAll(), QByteArray("a\r\nb\r\n"));
        QVERIFY(QFile::exists(s.Path + QStringLiteral("202009/30.txt")));
        // With SubDir 0 the whole date is the file name, directly under Path.
        s.SubDir = 0;
        QVERIFY(ExportLine::Append(s, QDate(2020, 10, 1), QStringLiteral("d"), &error));
        QVERIFY(QFile::exists(s.Path + QStringLiteral("20201001.txt")));
    }

    void unwritablePathIsReported() {
        TExportSettings s;
        // Here the parent of the target folder is absent too, and the append must fail with a
        // message naming the path instead of creating the whole chain.
        s.Path = m_dir.path() + QStringLiteral("/missing/parent/");
        QString error;
        QVERIFY(!ExportLine::Append(s, QDate(2020, 9, 29), QStringLiteral("x"), &error));
        QVERIFY(error.contains(QStringLiteral("missing/parent")));
    }
};

// Supplies a main() with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestExportLine)
#include "tst_exportline.moc"
