/*
 * Tests the language editor at two levels: LanguageEditFile, which opens a file and rewrites the
 * value of one key, and the TfrmLanguageEdit window that edits through it. The data-driven tests
 * put exact bytes on disk with write(), open and save them through LanguageEditFile, and compare
 * what read() returns with the expected bytes. The window test instead places its file in the
 * program's LanguageFolder, drives the widgets and checks the stored values through IniFile.
 * IniFile keeps a cache, so it is cleared after a file is written here and before IniFile reads a
 * saved value back.
 */
#include "ui_LanguageEdit.h"

#include "common/Globals.h"
#include "common/LanguageEdit.h"
#include "common/LanguageEditFile.h"
#include "platform/FileGuard.h"
#include "common/Language.h"
#include "support/ModalDriver.h"
#include "support/ProgramFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The language editor: values split into caption and hint, one line written in the file's own
// encoding, every other line kept byte for byte.
class TestLanguageEdit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Without a name, the static counter gives each call a new file (L1.TXT, L2.TXT and so on), so
    // data rows do not share one. The bytes go out without the Text flag, which would change line
    // ends on Windows.
    QString write(const QByteArray& content, const QString& name = QString()) {
        static int n = 0;
        const QString path = m_dir.filePath(name.isEmpty() ? QStringLiteral("L%1.TXT").arg(++n) : name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        IniFile::clearCache();
        return path;
    }
    // Also opened without the Text flag, so that CRLF and LF stay distinct in the comparisons.
    static QByteArray read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    // The value is cut at its first comma. hasHint records whether there was a comma: "&File," and
    // "Process OK." both give an empty hint, but only the first must get its comma back when the
    // parts are joined.
    void split_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("hasHint");
        QTest::newRow("caption and hint") << "Close,Close the window" << "Close" << "Close the window" << true;
        QTest::newRow("message without comma") << "Process OK." << "Process OK." << "" << false;
        QTest::newRow("two commas: hint keeps the second") << "A,b,c" << "A" << "b,c" << true;
        QTest::newRow("empty hint") << "&File," << "&File" << "" << true;
        QTest::newRow("empty value") << "" << "" << "" << false;
    }
    void split() {
        QFETCH(QString, value);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, hasHint);
        const auto s = LanguageEditFile::splitValue(value);
        QCOMPARE(s.caption, caption);
        QCOMPARE(s.hint, hint);
        QCOMPARE(s.hasHint, hasHint);
        // Joining the parts must give the original value again, or saving an entry nobody changed
        // would alter the file.
        QCOMPARE(LanguageEditFile::joinValue(s.caption, s.hint, s.hasHint), value);
    }

    // One key changed; every other byte of the file (odd lines, mixed line ends, a last line
    // without an end, another encoding) stays as it was.
    void roundTripKeepsOtherLines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("hasHint");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("foreign");
        // CRLF and LF are mixed, one line has no equals sign, one has spaces around its key and
        // value, and the last has no line end. A save that rebuilt the file from parsed keys would
        // lose these details.
        const QByteArray odd = "; a comment\r\n[frmX]\r\nTitle=X Form\r\nbroken line without equals\n"
                               "btnClose=Close,Close the window\r\n  spaced = kept  \n[Message]\r\nOk=Fine";
        QTest::newRow("utf-8, odd lines and line ends")
            << odd << "frmX" << "btnClose" << "Shut" << "Shut the window" << true
            << QByteArray("; a comment\r\n[frmX]\r\nTitle=X Form\r\nbroken line without equals\n"
                          "btnClose=Shut,Shut the window\r\n  spaced = kept  \n[Message]\r\nOk=Fine")
            << false;
        QTest::newRow("last line without an end")
            << odd << "Message" << "Ok" << "Good" << "" << false
            << QByteArray("; a comment\r\n[frmX]\r\nTitle=X Form\r\nbroken line without equals\n"
                          "btnClose=Close,Close the window\r\n  spaced = kept  \n[Message]\r\nOk=Good")
            << false;
        // The literal is broken after \x9F because a hex escape takes in every hex digit that
        // follows, and the "e" would become part of it. The value changes from "Grüße,h" to
        // "Grüß,h", while the three mark bytes stay in front.
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF[S]\nK=Gr\xC3\xBC\xC3\x9F""e,h\n") << "S" << "K" << QString::fromUtf8("Grüß") << "h"
            << true << QByteArray("\xEF\xBB\xBF[S]\nK=Gr\xC3\xBC\xC3\x9F,h\n") << false;
        // B6 cannot start a UTF-8 character, so the file counts as foreign and is handled byte by
        // byte. The é must be stored as the single byte E9, not as the UTF-8 pair C3 A9, and the
        // hint bytes A4 A4 must come back unchanged.
        QTest::newRow("8-bit file written in its own encoding")
            << QByteArray("[S]\r\nA=\xB6}\xAA\xF9,x\r\nK=old,\xA4\xA4\r\n") << "S" << "K" << QString::fromLatin1("n\xE9w")
            << QString::fromLatin1("\xA4\xA4") << true << QByteArray("[S]\r\nA=\xB6}\xAA\xF9,x\r\nK=n\xE9w,\xA4\xA4\r\n")
            << true;
        // Stored as typed, "x,y" and "b" would make "x,y,b", which reads back as caption "x" and
        // hint "y,b". Changing the caption's comma to a full stop keeps the cut in the right
        // place.
        QTest::newRow("comma in the caption becomes a full stop")
            << QByteArray("[S]\nK=a,b\n") << "S" << "K" << "x,y" << "b" << true << QByteArray("[S]\nK=x.y,b\n") << false;
        // Only the first comma separates the parts, so "b,c" can be stored with its comma and
        // still read back whole.
        QTest::newRow("hint with a second comma goes back unchanged")
            << QByteArray("[S]\nK=A,b,c\n") << "S" << "K" << "A" << "b,c" << true << QByteArray("[S]\nK=A,b,c\n") << false;
    }
    void roundTripKeepsOtherLines() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, hasHint);
        QFETCH(QByteArray, after);
        QFETCH(bool, foreign);
        const QString path = write(before);
        LanguageEditFile file;
        QVERIFY(file.open(path));
        QCOMPARE(file.foreignEncoding(), foreign);
        QString error;
        QCOMPARE(file.save(section, key, caption, hint, hasHint, &error), LanguageEditFile::Saved::Ok);
        QCOMPARE(read(path), after);
        LanguageEditFile again;
        QVERIFY(again.open(path));
        // A second object reads the file from disk, so the check does not rest on what the first
        // one holds in memory. fieldText() is applied to the expected caption because "x,y" is
        // stored as "x.y".
        const auto split = LanguageEditFile::splitValue(again.value(section, key));
        QCOMPARE(split.caption, LanguageEditFile::fieldText(caption));
    }

    // A language file far beyond any language file is refused unread, and named; one at the
    // limit opens and saves as usual.
    void oversizedFileIsRefused_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the limit") << 0 << false;
        QTest::newRow("one byte over") << 1 << true;
    }
    void oversizedFileIsRefused() {
        QFETCH(int, extra);
        QFETCH(bool, refused);
        // The closing semicolon starts a comment line that takes up the filler, so the only key
        // stays K.
        QByteArray content = "[S]\r\nK=Cap,Hint\r\n;";
        const qint64 size = FileGuard::sizeLimit(FileGuard::Kind::Language) + extra;
        // The 2 leaves room for the final CRLF: 18 bytes of start, size - 20 of filler and 2 of
        // line end add up to exactly size.
        content += QByteArray(size - content.size() - 2, 'x');
        content += "\r\n";
        const QString path = write(content);
        LanguageEditFile file;
        QString error;
        QCOMPARE(file.open(path, &error), !refused);
        QCOMPARE(file.tooLarge(), refused);
        if (refused) {
            // On refusal the error text is the path itself, which lets the caller name the file.
            QCOMPARE(error, path);
            QVERIFY(file.sections().isEmpty());
        } else {
            // "New" is as long as "Cap", so the saved file is still exactly at the limit.
            QCOMPARE(file.save("S", "K", "New", "Hint", true, &error), LanguageEditFile::Saved::Ok);
            QCOMPARE(LanguageEditFile::splitValue(file.value("S", "K")).caption, QString("New"));
        }
    }

    // Only what an edit puts into a field is checked for commas; what the field held stays.
    void editedText_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("kept");
        QTest::newRow("typed at the end of a hint with a comma") << "Open it, then close" << "Open it, then close!"
                                                                 << "Open it, then close!";
        // The comma after "it" was there before and stays; the one typed after "then" is new and
        // becomes a full stop.
        QTest::newRow("typed comma") << "Open it, then close" << "Open it, then, close" << "Open it, then. close";
        QTest::newRow("character deleted") << "a, b, c" << "a, b c" << "a, b c";
        // The old text had a comma in the same place, but the paste replaced everything from "a"
        // to "b", so the comma counts as new.
        QTest::newRow("pasted over all") << "a, b" << "x, y" << "x. y";
        QTest::newRow("pasted in the middle") << "a, b" << "a, b, c, b" << "a, b. c. b";
        // It cannot be told which of three equal characters was typed. The expected result takes
        // the last one as new and leaves the first two.
        QTest::newRow("same character repeated") << ",," << ",,," << ",,.";
        QTest::newRow("empty before") << "" << "x,y" << "x.y";
        // A value occupies one line of the file, so a pasted line break turns into a space; the
        // comma before it is old and stays.
        QTest::newRow("line break pasted") << "a, b" << "a, \nb" << "a,  b";
    }
    void editedText() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, kept);
        QCOMPARE(LanguageEditFile::editedText(before, after), kept);
    }

    // Each row must be refused with its own result code. The row with key "New" shows that a save
    // changes existing keys only and does not add one.
    void refusedSavesLeaveTheFile_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("result");
        QTest::newRow("no key selected") << "S" << "" << "x" << int(LanguageEditFile::Saved::NoKey);
        QTest::newRow("no section") << "" << "K" << "x" << int(LanguageEditFile::Saved::NoKey);
        QTest::newRow("a key the section lacks") << "S" << "New" << "x" << int(LanguageEditFile::Saved::NoKey);
        QTest::newRow("not in the 8-bit encoding")
            << "S" << "K" << QString::fromUtf8("日本") << int(LanguageEditFile::Saved::NotEncodable);
    }
    void refusedSavesLeaveTheFile() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, caption);
        QFETCH(int, result);
        // E9 followed by "t" is not valid UTF-8, so the file opens as 8-bit, which the row with
        // the Japanese caption depends on.
        const QByteArray before("[S]\r\nK=\xE9t\xE9,h\r\n");
        const QString path = write(before);
        LanguageEditFile file;
        QVERIFY(file.open(path));
        QCOMPARE(int(file.save(section, key, caption, QStringLiteral("h"), true)), result);
        QCOMPARE(read(path), before);
    }

    // Opening needs read access only and succeeds; the save is what must fail, with an error text
    // and the old bytes still in place.
    void readOnlyFileIsReportedAndKept() {
        const QByteArray before("[S]\nK=a,b\n");
        const QString path = write(before);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
        LanguageEditFile file;
        QVERIFY(file.open(path));
        QString error;
        QCOMPARE(file.save(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x"), QStringLiteral("y"), true,
                           &error),
                 LanguageEditFile::Saved::WriteFailed);
        QVERIFY(!error.isEmpty());
        QCOMPARE(read(path), before);
        // Windows does not delete a read-only file, so write access is given back before the
        // temporary directory is removed.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    void utf16FileIsRefused() {
        LanguageEditFile file;
        QString error;
        // The length 8 is given because the text contains zero bytes; without it QByteArray would
        // stop at the first one, after "[". FF FE is the UTF-16 little-endian byte-order mark.
        QVERIFY(!file.open(write(QByteArray("\xFF\xFE[\0S\0]\0", 8)), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(file.sections().isEmpty());
    }

    // The form: titles ("No Title" for a section without one), keys, a typed or pasted comma,
    // Save without a key, and the edit log written once per opening.
    void form() {
        ProgramFixture fixture;
        const QString why = fixture.open();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        CurrentUserNo = 1; // may change
        const QString path = LanguageFolder + QStringLiteral("ZZTEST.TXT");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // In frmA, Title is row 0 of the detail list, btnX row 1, msg row 2 and btnY row 3; the
        // row numbers below depend on this order. The other two sections have no Title.
        f.write("[frmA]\r\nTitle=Form A\r\nbtnX=Close,Close the window\r\nmsg=Plain text\r\n"
                "btnY=Open,Open it, then close\r\n[Empty]\r\n[Message]\r\nM=m\r\n");
        f.close();
        IniFile::clearCache();
        QStringList boxes;
        // Accepts each message box and keeps its text, so that a box does not stop the test and
        // its wording can be checked afterwards.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                box->accept();
            }
        });
        TfrmLanguageEdit form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* ui = form.ui;
        // Counted after the window is shown, so that only entries written from here on make a
        // difference.
        const int before = fixture.count(QStringLiteral("SELECT COUNT(*) FROM UserRun"));
        const int fileIndex = ui->cmbFiles->findText(path);
        QVERIFY(fileIndex >= 0);
        ui->cmbFiles->setCurrentIndex(fileIndex);
        // Setting the index from code closes no drop-down list, so the handler for that is called
        // directly to load the file.
        form.cmbFilesCloseUp();
        QCOMPARE(form.languageFile().path(), path);
        QStringList titles;
        for (int i = 0; i < ui->lstSection->count(); ++i)
            titles << ui->lstSection->item(i)->text();
        QCOMPARE(titles, (QStringList{"Form A", "No Title", "No Title"}));
        QCOMPARE(form.shownSection(), QStringLiteral("frmA"));
        ui->lstDetail->setCurrentRow(1);
        QCOMPARE(ui->edCaption->text(), QStringLiteral("Close"));
        QCOMPARE(ui->edHint->text(), QStringLiteral("Close the window"));
        QVERIFY(!ui->edHint->isHidden());
        ui->lstDetail->setCurrentRow(2);
        QCOMPARE(ui->edCaption->text(), QStringLiteral("Plain text"));
        QVERIFY(ui->edHint->isHidden());

        QVERIFY(ui->btnEdit->isEnabled());
        // Three clicks on Edit must add one UserRun entry, not three. The fields can be typed into
        // only after this.
        ui->btnEdit->click();
        ui->btnEdit->click();
        ui->btnEdit->click();
        QVERIFY(!ui->edCaption->isReadOnly());
        QCOMPARE(fixture.count(QStringLiteral("SELECT COUNT(*) FROM UserRun")), before + 1);

        ui->lstDetail->setCurrentRow(1);
        ui->edCaption->selectAll();
        QTest::keyClicks(ui->edCaption, QStringLiteral("Shut,now"));
        QCOMPARE(ui->edCaption->text(), QStringLiteral("Shut.now"));
        ui->edHint->selectAll();
        // The selection covers the old hint, so the whole pasted text is new and its comma is
        // replaced. The signal then hands the field's full text to the form's check.
        ui->edHint->insert(QStringLiteral("pasted, text")); // a paste is checked like typing
        emit ui->edHint->textEdited(ui->edHint->text());
        QCOMPARE(ui->edHint->text(), QStringLiteral("pasted. text"));
        ui->btnSave->click();
        IniFile::clearCache();
        QCOMPARE(IniFile(path).readString(QStringLiteral("frmA"), QStringLiteral("btnX")),
                 QStringLiteral("Shut.now,pasted. text"));

        // A hint that holds a comma keeps it when something else is typed; a typed one is changed.
        ui->lstDetail->setCurrentRow(3);
        QCOMPARE(ui->edHint->text(), QStringLiteral("Open it, then close"));
        ui->edHint->setFocus();
        // Moves the cursor to the end without selecting, so the keys add to the hint instead of
        // replacing it.
        ui->edHint->end(false);
        QTest::keyClicks(ui->edHint, QStringLiteral(" now,"));
        QCOMPARE(ui->edHint->text(), QStringLiteral("Open it, then close now."));
        ui->btnSave->click();
        IniFile::clearCache();
        QCOMPARE(IniFile(path).readString(QStringLiteral("frmA"), QStringLiteral("btnY")),
                 QStringLiteral("Open,Open it, then close now."));

        // A section without keys: Save writes nothing and says why.
        const QByteArray kept = [&] {
            // Read after the two saves above, so the comparison further down shows only what the
            // refused save did.
            QFile r(path);
            r.open(QIODevice::ReadOnly);
            return r.readAll();
        }();
        ui->lstSection->setCurrentRow(1);
        QCOMPARE(form.shownSection(), QStringLiteral("Empty"));
        QCOMPARE(form.shownKey(), QString());
        ui->btnSave->click();
        // The list is not emptied during the test, so a size of 1 also shows that the earlier
        // edits and saves raised no message.
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first(), GetMessageText(QStringLiteral("LanguageEditNoKey"), CommonLanguageFile));
        QFile r(path);
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(r.readAll(), kept);

        // Sorted titles stay paired with their sections.
        ui->btnSortSection->click();
        // Sorting can move rows, so the section is found by its title instead of by a fixed row
        // number.
        for (int i = 0; i < ui->lstSection->count(); ++i)
            if (ui->lstSection->item(i)->text() == QLatin1String("Form A"))
                ui->lstSection->setCurrentRow(i);
        QCOMPARE(form.shownSection(), QStringLiteral("frmA"));
        form.close();
        // This file lies in the program's language folder, not in m_dir, so no temporary directory
        // removes it.
        QFile::remove(path);
    }
};

QTEST_MAIN(TestLanguageEdit)
#include "tst_languageedit.moc"
