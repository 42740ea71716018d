/*
 * Exercises form translation, text lookups and message reading against small INI files written to
 * a temporary directory, and checks the shipped language files against the program's own sources.
 * A typical test names a dialog after a section, opens a language file for it, translates, closes,
 * and then compares widget properties. The open language is state shared by all tests, so a fresh
 * fixture and a closed language are set up before each run. Tests with a companion function ending
 * in _data run once per row it adds. The checks on shipped files find their input through the
 * environment variables ORVALE_PROGRAM_DIR and ORVALE_SOURCE_DIR.
 */
#include "common/Language.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test calls the private slots one by one; the helpers above them are ordinary members and are
// not run as tests. The temporary directory lives as long as the test object, so files written by
// one test stay on disk until the run ends or are overwritten under the same name.
class TestLanguage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the standard fixture that init() rewrites; most tests open it instead of building
    // their own.
    QString m_file;

    // Writes the content byte for byte, so tests can pass zero bytes and invalid UTF-8. Truncating
    // allows the same name to be reused with other content, as languageFileReadable() does for
    // each row.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        // Without this, a file rewritten under a known name could still be answered from what
        // IniFile read earlier. Buffered bytes reach the disk when f is destroyed on return,
        // before the caller can read the path.
        IniFile::clearCache();
        return path;
    }

    // Creates a widget that translation can find: the object name is the key looked up in the
    // form's section, and the "Tag" property says which parts to translate. The form is the parent
    // and owns the widget, so callers don't delete it.
    template <typename W>
    static W* add(QWidget* form, const char* name, int tag) {
        auto* w = new W(form);
        w->setObjectName(QLatin1String(name));
        w->setProperty("Tag", tag);
        return w;
    }

private slots:
    // Qt Test runs this before each test function and before each data row.
    void init() {
        // A failing QVERIFY or QCOMPARE returns from its test at once and skips the
        // CloseLanguage() at the end, so an open language could otherwise leak into the next test.
        CloseLanguage();
        // Values under [frmTest] have the form "caption,hint". "Word" occurs in two sections with
        // different text so a test can tell which section is open, and "Long" has 130 characters
        // to go beyond the message limit.
        m_file = writeFile(QStringLiteral("MainTST.TXT"),
                           "[System]\nFontName=DejaVu Sans\nFontSize=14\nCharset=1\n"
                           "[frmTest]\nTitle=Translated Title\nlblA=Caption A,Hint A\nlblNoComma=only hint\n"
                           "btnB=Cap B,Hint, with comma\nchkC=Check,Check hint\ngbD=Group,Group hint\n"
                           "edE=Ignored caption,Edit hint\ncmbF=x,Combo hint\nmnuG=&Menu,Menu hint\n"
                           "grdH=x,Grid hint\nWord=Translated word\nPair=Name,File.frf\nNoComma=whole\n"
                           "[Message]\nShort=Hello\nLong=" + QByteArray(130, 'm') + "\n"
                           "[Other]\nWord=Other section\n");
    }

    // With no language open, all three lookups answer "***" and not the key. The test covers the
    // state before any opening, after a close, and after an opening that was refused.
    void lookupsWhileClosedReadStars() {
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("***"));
        QCOMPARE(GetLanguageTextBefore(QStringLiteral("Pair")), QStringLiteral("***"));
        QCOMPARE(GetLanguageTextAfter(QStringLiteral("Pair")), QStringLiteral("***"));
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        OpenLanguage(&form, m_file);
        CloseLanguage();
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("***"));
        OpenLanguage(&form, QStringLiteral("a.tx")); // a name under 5 characters opens nothing
        QVERIFY(!LanguageOpen());
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("***"));
    }

    // A value without a comma counts wholly as the part after it: "Translated word" gives an empty
    // before and the full text after. A missing key gives three different answers: the key itself
    // as text, an empty before and "0" after.
    void lookups_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain") << "Word" << "Translated word" << "" << "Translated word";
        QTest::newRow("pair") << "Pair" << "Name,File.frf" << "Name" << "File.frf";
        QTest::newRow("missing key") << "Absent" << "Absent" << "" << "0";
    }
    void lookups() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        OpenLanguage(&form, m_file);
        QCOMPARE(GetLanguageText(key), text);
        QCOMPARE(GetLanguageTextBefore(key), before);
        QCOMPARE(GetLanguageTextAfter(key), after);
        // Switches to another section of the same file without a form and without closing first.
        // The same key now gives a different text, which shows that the section really changed.
        OpenLanguageSection(QStringLiteral("Other"), m_file);
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("Other section"));
        CloseLanguage();
    }

    // Bit 1 of the tag selects the caption and bit 2 the hint, so 3 selects both. Each row lists
    // what remains of the design-time values: with tag 2, "lblA=Caption A,Hint A" changes the
    // tooltip and leaves the text at "design".
    void translateByTagBits_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::newRow("tag 0 untouched") << 0 << "design" << "design hint";
        QTest::newRow("tag 1 caption only") << 1 << "Caption A" << "design hint";
        QTest::newRow("tag 2 hint only") << 2 << "design" << "Hint A";
        QTest::newRow("tag 3 both") << 3 << "Caption A" << "Hint A";
    }
    void translateByTagBits() {
        QFETCH(int, tag);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        auto* lbl = add<QLabel>(&form, "lblA", tag);
        lbl->setText(QStringLiteral("design"));
        lbl->setToolTip(QStringLiteral("design hint"));
        OpenLanguage(&form, m_file);
        // Translation must run while the language is open; the widget keeps its new texts after
        // the close, which is why the comparisons can follow it.
        QVERIFY(TranslateForm());
        CloseLanguage();
        QCOMPARE(lbl->text(), caption);
        QCOMPARE(lbl->toolTip(), hint);
    }

    // One form with a widget of each supported kind. Labels, buttons, check boxes, group boxes and
    // menus take the caption, while line edits, combo boxes and tables keep their content and take
    // only the hint, even with tag 3.
    void translateComponentKinds() {
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        form.setProperty("Tag", 1);
        form.setWindowTitle(QStringLiteral("design"));
        auto* noComma = add<QLabel>(&form, "lblNoComma", 3);
        noComma->setText(QStringLiteral("design"));
        auto* btn = add<QPushButton>(&form, "btnB", 3);
        auto* chk = add<QCheckBox>(&form, "chkC", 3);
        auto* gb = add<QGroupBox>(&form, "gbD", 3);
        // Has neither an object name nor a tag, so it shows that translating a group box leaves
        // the widgets inside it alone.
        auto* radioInGroup = new QRadioButton(QStringLiteral("item"), gb);
        auto* ed = add<QLineEdit>(&form, "edE", 3);
        ed->setText(QStringLiteral("typed"));
        auto* cmb = add<QComboBox>(&form, "cmbF", 3);
        cmb->addItem(QStringLiteral("entry"));
        auto* grd = add<QTableWidget>(&form, "grdH", 3);
        grd->setColumnCount(1);
        grd->setHorizontalHeaderLabels({QStringLiteral("Column")});
        auto* menu = add<QMenu>(&form, "mnuG", 3);
        // Has no entry in [frmTest], unlike the other tagged widgets here.
        auto* missing = add<QPushButton>(&form, "btnMissing", 3);
        missing->setText(QStringLiteral("design"));
        OpenLanguage(&form, m_file);
        QVERIFY(TranslateForm());
        CloseLanguage();
        QCOMPARE(form.windowTitle(), QStringLiteral("Translated Title"));
        // QFont::family() returns the requested name, not the font finally matched, so this
        // comparison doesn't depend on DejaVu Sans being installed.
        QCOMPARE(form.font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(form.font().pointSize(), 14);
        QCOMPARE(noComma->text(), QString()); // no comma: empty caption, whole value as hint
        QCOMPARE(noComma->toolTip(), QStringLiteral("only hint"));
        QCOMPARE(btn->text(), QStringLiteral("Cap B"));
        // The value splits at its first comma only: "Cap B,Hint, with comma" gives "Cap B" and a
        // hint that keeps its own comma.
        QCOMPARE(btn->toolTip(), QStringLiteral("Hint, with comma"));
        QCOMPARE(chk->text(), QStringLiteral("Check"));
        QCOMPARE(gb->title(), QStringLiteral("Group"));
        QCOMPARE(radioInGroup->text(), QStringLiteral("item"));
        QCOMPARE(ed->text(), QStringLiteral("typed"));
        QCOMPARE(ed->toolTip(), QStringLiteral("Edit hint"));
        QCOMPARE(cmb->itemText(0), QStringLiteral("entry"));
        QCOMPARE(cmb->toolTip(), QStringLiteral("Combo hint"));
        QCOMPARE(grd->horizontalHeaderItem(0)->text(), QStringLiteral("Column"));
        QCOMPARE(grd->toolTip(), QStringLiteral("Grid hint"));
        QCOMPARE(menu->title(), QStringLiteral("&Menu"));
        QCOMPARE(missing->text(), QString()); // a missing key empties what it governs
    }

    // Two rules for the form's own title: with tag 1 and no Title to read, it becomes "0"; with
    // tag 3 the design title stays, although [frmTest] does have a Title.
    void formTitleRules() {
        QDialog noTitle;
        noTitle.setObjectName(QStringLiteral("frmNoSection"));
        noTitle.setProperty("Tag", 1);
        QDialog keeps;
        keeps.setObjectName(QStringLiteral("frmTest"));
        keeps.setProperty("Tag", 3);
        keeps.setWindowTitle(QStringLiteral("design"));
        OpenLanguage(&noTitle, m_file);
        TranslateForm();
        // Opening for a second form without closing first moves translation on to that form, and
        // the title already set on the first one stays.
        OpenLanguage(&keeps, m_file);
        TranslateForm();
        CloseLanguage();
        QCOMPARE(noTitle.windowTitle(), QStringLiteral("0"));
        QCOMPARE(keeps.windowTitle(), QStringLiteral("design"));
    }

    // A file that doesn't exist still counts as open and behaves like one without entries.
    // Translation succeeds, the lookup returns the key instead of "***", the title becomes "0" and
    // the tagged label is emptied.
    void missingFileReadsEmpty() {
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        form.setProperty("Tag", 1);
        auto* lbl = add<QLabel>(&form, "lblA", 3);
        lbl->setText(QStringLiteral("design"));
        OpenLanguage(&form, m_dir.filePath(QStringLiteral("MainXXX.TXT")));
        QVERIFY(TranslateForm());
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("Word"));
        CloseLanguage();
        QCOMPARE(form.windowTitle(), QStringLiteral("0"));
        QCOMPARE(lbl->text(), QString());
    }

    // Font values are applied in the order name, size, charset, and the first one that isn't a
    // number ends the translation. Each row breaks a different value to show how far it got.
    void brokenFontValueStopsTranslation_data() {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<int>("size"); // 0: the size the form had
        QTest::newRow("bad size: the name before it stays") << QByteArray("FontName=DejaVu Serif\nFontSize=big\n") << 0;
        QTest::newRow("bad charset: name and size stay") << QByteArray("FontName=DejaVu Serif\nFontSize=17\nCharset=x\n") << 17;
    }
    void brokenFontValueStopsTranslation() {
        QFETCH(QByteArray, system);
        QFETCH(int, size);
        // The expected size also makes the file name, so the rows use MainF0.TXT and MainF17.TXT.
        // The Title entry is valid, so an unchanged window title proves that translation stopped
        // before reaching it.
        const QString bad = writeFile(QStringLiteral("MainF%1.TXT").arg(size), "[System]\n" + system + "[frmTest]\nTitle=T\n");
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        form.setProperty("Tag", 1);
        form.setWindowTitle(QStringLiteral("design"));
        // Read before translating, because the default font size depends on the platform and can't
        // be written into the row.
        const int sizeBefore = form.font().pointSize();
        OpenLanguage(&form, bad);
        QVERIFY(!TranslateForm());
        CloseLanguage();
        // What came before the bad value is applied, nothing after it.
        QCOMPARE(form.windowTitle(), QStringLiteral("design"));
        QCOMPARE(form.font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(form.font().pointSize(), size ? size : sizeBefore);
    }

    // Every tag the program writes to the operator log has its RunType row: without one the
    // entry is silently not written.
    void loggedTagsHaveARunTypeRow() {
        const QString common = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language/CommonENG.TXT");
        const IniFile ini(common);
        QSet<QString> rows;
        // Looks at Type1 to Type199 and skips gaps, since a missing number reads as an empty
        // string. Only values with a comma count, and the part before the first comma is the tag.
        for (int i = 1; i < 200; ++i) {
            const QString v = ini.readString(QStringLiteral("RunType"), QStringLiteral("Type%1").arg(i), QString());
            if (v.contains(u','))
                rows.insert(v.section(u',', 0, 0).trimmed());
        }
        // Guards against a file that wasn't found or read: with hardly any rows, the list of
        // missing tags would say nothing useful.
        QVERIFY(rows.size() > 40);
        const QDir source(qEnvironmentVariable("ORVALE_SOURCE_DIR"));
        // An unset variable gives an empty path, which QDir takes as the current directory, so the
        // existence of a known folder is checked before scanning.
        QVERIFY(source.exists(QStringLiteral("common")));
        // Captures the function name and the tag, and sees only tags written directly as
        // QStringLiteral in the call. Since \s also matches line breaks and the whole file is
        // searched as one text, a call whose argument starts on the next line is found too.
        const QRegularExpression call(QStringLiteral("\\b(LogUserRun|LogUserEdit|CheckUserRight)\\(\\s*QStringLiteral\\(\"(\\w+)\"\\)"));
        QStringList missing;
        int seen = 0;
        for (const char* folder : {"common", "comm", "console", "holders", "controllers", "records", "reports"}) {
            QDirIterator it(source.filePath(QLatin1String(folder)), {QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(f.readAll());
                for (auto m = call.globalMatch(text); m.hasNext();) {
                    const auto hit = m.next();
                    // The row name is the tag with a prefix taken from the function: LogUserEdit
                    // with "Abc" needs the row "EditAbc", while LogUserRun and CheckUserRight with
                    // "Abc" need "RunAbc".
                    const QString tag = (hit.captured(1) == QLatin1String("LogUserEdit") ? QStringLiteral("Edit")
                                                                                           : QStringLiteral("Run")) +
                                        hit.captured(2);
                    ++seen;
                    if (!rows.contains(tag))
                        missing << tag + QStringLiteral(" (") + QFileInfo(f.fileName()).fileName() + u')';
                }
            }
        }
        // If the pattern stopped matching the way calls are written, nothing would be reported
        // missing and the test would pass without checking anything; the minimum count prevents
        // that.
        QVERIFY(seen > 10);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // The dialog is on the heap so that it can be deleted while the language is still open for it.
    // The file and section outlive the form, so lookups go on working.
    void goneFormIsNotTouched() {
        auto* form = new QDialog;
        form->setObjectName(QStringLiteral("frmTest"));
        OpenLanguage(form, m_file);
        delete form;
        QVERIFY(TranslateForm()); // nothing to translate, and no crash
        QCOMPARE(GetLanguageText(QStringLiteral("Word")), QStringLiteral("Translated word"));
        CloseLanguage();
    }

    void notUtf8FileDoesNotCrash() {
        // The explicit length of 24 is needed because the literal contains a zero byte, at which a
        // plain conversion from a C string would end. It must be adjusted whenever the literal
        // changes.
        const QString bad = writeFile(QStringLiteral("MainBIN.TXT"), QByteArray("\xFF\xFE\x00\x01[frmTest]\nlblA=\xC3(,\xFF\n", 24));
        QDialog form;
        form.setObjectName(QStringLiteral("frmTest"));
        add<QLabel>(&form, "lblA", 3);
        OpenLanguage(&form, bad);
        TranslateForm();
        // The file has no "Word" entry, yet a lookup must still answer with something. What the
        // translation itself makes of the bytes is left open.
        QVERIFY(!GetLanguageText(QStringLiteral("Word")).isEmpty());
        CloseLanguage();
    }

    // Every shipped message fits the 99 characters a message is read with: none is cut short.
    void shippedMessagesFitTheLimit() {
        const QDir folder(qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Language"));
        const QStringList files = folder.entryList({QStringLiteral("Common*.TXT")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            const IniFile file(folder.filePath(name));
            const QStringList keys = file.keys(QStringLiteral("Message"));
            // Keeps the length check from passing on a file whose [Message] section is empty or
            // can't be read.
            QVERIFY(keys.size() > 40);
            for (const QString& key : keys) {
                // Reads through IniFile directly, because GetMessageText() returns at most 99
                // characters and would hide the very texts this test looks for.
                const QString text = file.readString(QStringLiteral("Message"), key);
                QVERIFY2(text.size() <= 99, qPrintable(name + u':' + key + QStringLiteral(" has ") +
                                                       QString::number(text.size()) + QStringLiteral(" characters")));
            }
        }
    }

    // What the engine can read as a language file, and what it cannot: every file the program ships
    // or its editor writes (UTF-8, UTF-16, another 8-bit encoding) passes; random or binary bytes,
    // a file without any section and one beyond the size limit do not.
    void languageFileReadable_data() {
        QTest::addColumn<QByteArray>("content"); // "<shipped>" names the shipped Main file
        QTest::addColumn<bool>("readable");
        QByteArray random(4096, 0);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator generator(36);
        // fillRange() counts in 32-bit numbers, hence the division: 4096 bytes are 1024 numbers.
        // The array size must stay a multiple of 4 for the whole buffer to be filled.
        generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        QByteArray small = random.left(40).replace('\0', 'x'); // no zero byte: control characters still
        small.prepend("[System]\n");
        QByteArray utf16("\xFF\xFE");
        // Writes each UTF-16 unit low byte first, to match the FF FE mark at the start: U+00DC
        // becomes the bytes DC 00.
        for (const QChar c : QStringLiteral("[System]\r\nLanguage=\u00DCbersetzt\r\n"))
            utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
        QTest::newRow("shipped") << QByteArray("<shipped>") << true;
        QTest::newRow("UTF-8") << QByteArray("[frmMain]\nmnuFile=&Datei,\xC3\x9C\tber\n") << true;
        // The literal is split after \xDC because a hex escape takes in all hex digits that
        // follow, and the "be" of "bersicht" would be read as part of it.
        QTest::newRow("8-bit, as the editor keeps it") << QByteArray("[frmMain]\r\nmnuFile=&\xDC"
                                                                     "bersicht,\r\n")
                                                       << true;
        QTest::newRow("UTF-16 with its mark") << utf16 << true;
        QTest::newRow("random bytes") << random << false;
        QTest::newRow("random bytes without a zero, after a section") << small << false;
        // Here too the length is given by hand, so that the zero byte and the line break after it
        // are part of the content.
        QTest::newRow("a zero byte in text") << QByteArray("[frmMain]\nmnuFile=&File\0\n", 25) << false;
        QTest::newRow("no section") << QByteArray("mnuFile=&File,\nmnuExit=E&xit,\n") << false;
        // An existing file of zero length is refused, whereas a file that doesn't exist is
        // accepted, as the last check of languageFileReadable() shows.
        QTest::newRow("empty") << QByteArray() << false;
        // The comment line alone holds 4 MiB, so the file as a whole is larger than that, although
        // its structure is otherwise valid.
        QTest::newRow("too large") << QByteArray("[frmMain]\n;" + QByteArray(4 * 1024 * 1024, 'x') + "\n") << false;
    }
    void languageFileReadable() {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        // The marker row reads the real file in place; the other rows are written to one name in
        // turn, which relies on writeFile() clearing the cache.
        const QString file = content == "<shipped>"
                                 ? qEnvironmentVariable("ORVALE_SOURCE_DIR") + QStringLiteral("/Language/MainENG.TXT")
                                 : writeFile(QStringLiteral("MainXYZ.TXT"), content);
        QCOMPARE(LanguageFileReadable(file), readable);
        QVERIFY(LanguageFileReadable(m_dir.filePath(QStringLiteral("MainNONE.TXT")))); // missing: read as empty
    }

    // Messages are read straight from the file named in the call, with no language open. Long
    // texts are cut to 99 characters, and a missing key or file gives an empty string, not the key
    // as GetLanguageText() does.
    void messages() {
        QCOMPARE(GetMessageText(QStringLiteral("Short"), m_file), QStringLiteral("Hello"));
        QCOMPARE(GetMessageText(QStringLiteral("Long"), m_file).size(), 99);
        QCOMPARE(GetMessageText(QStringLiteral("Absent"), m_file), QString());
        QCOMPARE(GetMessageText(QStringLiteral("Short"), m_dir.filePath(QStringLiteral("none.TXT"))), QString());
    }

    void shippedFilesHaveEveryMessageKey() {
        const QString common = qEnvironmentVariable("ORVALE_PROGRAM_DIR") + QStringLiteral("/Language/CommonENG.TXT");
        const QStringList keys = {"Area", "CardNoOverFlow", "CardNumber", "CardProcess", "CheckDatabase", "CommClose",
                                  "CommError", "CommOk", "CommOpen", "CommTimeOut", "CommunicationError",
                                  "ConnectDatabase", "ConnectDatabaseError", "ConnectDatabaseOk", "Controller",
                                  "CreateDatabase", "DatabaseDeleteOk", "DeleteAllCardProcess", "DeleteMap",
                                  "DeleteUnit", "Department", "DesignSystem", "Edit_Mode", "EmergencyGroup",
                                  "EmptyResultFounud", "ExitSystem", "FillTheKeyValue", "FloorPlan", "InOutData",
                                  "Link", "LoginError", "LoginID", "LoginUser", "ModifyDatabase",
                                  "NoControllerPicked", "Page", "PasswordError", "PrintDate", "ProcessErrorNumber",
                                  "ProcessOk", "Site", "View_Mode"};
        // A missing key reads as an empty string, so the check catches both absent and blank
        // messages, and the failure names the key.
        for (const QString& k : keys)
            QVERIFY2(!GetMessageText(k, common).isEmpty(), qPrintable(k));
    }
};

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
