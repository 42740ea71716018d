#include "ui_CommunicationParameter.h"
#include "ui_ExportParameter.h"
#include "ui_IOStatus.h"
#include "ui_SystemParameter.h"

#include "support/ModalDriver.h"
#include "support/PastedText.h"
#include "support/ProgramFixture.h"

#include "common/CommunicationParameter.h"
#include "common/ExportOrder.h"
#include "common/ExportParameter.h"
#include "common/Globals.h"
#include "common/IOStatus.h"
#include "common/InOutTypeCodes.h"
#include "common/Settings.h"
#include "common/SystemParameter.h"
#include "platform/SecretSeal.h"

#include <QColorDialog>
#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Factory = std::function<QDialog*()>;

// Maps the dialog name of a data row to a function that makes the dialog; the same names serve as
// right columns and log tags. The caller owns the new dialog. A name that matches none of the
// first three gives the in/out status dialog, so a new dialog needs its own branch here.
Factory factoryOf(const QString& name) {
    if (name == QLatin1String("SystemParameter"))
        return [] { return new TfrmSystemParameter; };
    if (name == QLatin1String("ExportParameter"))
        return [] { return new TfrmExportParameter; };
    if (name == QLatin1String("CommunicationParameter"))
        return [] { return new TfrmCommunicationParameter; };
    return [] { return new TfrmIOStatus; };
}

// The button the change right governs.
QPushButton* changeButton(QDialog* d) {
    // The system, export and communication dialogs save with btnOk; the in/out status dialog has
    // btnEdit, which switches its edit mode. Null comes back if neither button exists.
    auto* ok = d->findChild<QPushButton*>(QStringLiteral("btnOk"));
    return ok ? ok : d->findChild<QPushButton*>(QStringLiteral("btnEdit"));
}

QByteArray iniBytes() {
    QFile f(IniFileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Reads one key as it is after the dialog has written. The cache is cleared first so that an
// earlier read cannot answer, and the fallback "<absent>" tells a missing key from one stored with
// an empty value.
QString stored(const char* section, const char* name) {
    IniFile::clearCache();
    return Settings::readText(QLatin1String(section), QLatin1String(name), QStringLiteral("<absent>"), 0);
}

// Accepts every message box and keeps what it said.
ModalDriver* acceptBoxes() {
    // The caller owns the driver and keeps it alive over the click, then looks at its seen list.
    // Windows other than message boxes are left open, so a test that expects another kind of
    // dialog needs its own handler.
    return new ModalDriver([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->accept();
    });
}

} // namespace

class TestSettingsDialogs : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    // Keys in the settings text that stand before the first section header belong to [System], so
    // "ReportTitle=ACME" needs no header. The default right 3 is one with which the change button
    // is enabled. A failing check in here returns from the helper only; the calling test is marked
    // failed but runs on.
    void open(const QByteArray& ini = QByteArray(), int right = 3) {
        // The fixture returns an empty text on success and otherwise the reason, which becomes the
        // failure message.
        const QString why = m_program.open(false, ini);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The update has no WHERE, so every user level gets the same right and it does not matter
        // which level the user has.
        for (const char* column : {"SystemParameter", "ExportParameter", "CommunicationParameter", "IOStatus"})
            QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE SystemUserLevel SET %1 = %2").arg(QLatin1String(column)).arg(right)));
        // Must stay 1: the log query in rightGate counts entries of UserNo 1.
        CurrentUserNo = 1;
        // Values cached from the previous test's file would otherwise be shown by the next dialog.
        IniFile::clearCache();
    }

private slots:
    // Runs after failed tests too, so the write permission that readOnlySettingsAreReported takes
    // away is given back even if that test stops half way. It has to come before close(). The dir
    // test covers exportOrderRules, which never opens the fixture.
    void cleanup() {
        if (m_program.dir)
            QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_program.close();
    }

    // ---- common to the four dialogs ----

    void rightGate_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("enabled");
        // Three rights for each dialog: 1 may open it, 3 may also change. 0x201 has 1 in its low
        // byte and 2 in the next, so the change bit is not in the low byte and the button must
        // stay disabled; a plain "right >= 3" would enable it, since 0x201 is 513.
        for (const char* d : {"SystemParameter", "ExportParameter", "CommunicationParameter", "IOStatus"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 open only").arg(QLatin1String(d)))) << d << 1 << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 change").arg(QLatin1String(d)))) << d << 3 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 high byte only").arg(QLatin1String(d)))) << d << 0x201 << false;
        }
    }
    void rightGate() {
        QFETCH(QString, dialog);
        QFETCH(int, right);
        QFETCH(bool, enabled);
        open(QByteArray(), right);
        std::unique_ptr<QDialog> d(factoryOf(dialog)());
        d->show();
        // Checked on the real button after show(), so the row covers the whole way from the
        // level's column in the database to the widget.
        QCOMPARE(changeButton(d.get())->isEnabled(), enabled);
        // Opening is logged as the right's "Run" entry.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM UserRun u JOIN RunType t ON t.RunTypeNo = "
                                                      "u.RunTypeNo WHERE t.RunTypeTag = 'Run%1' AND u.UserNo = 1")
                                           .arg(dialog)),
                 1);
        QVERIFY(!d->windowTitle().isEmpty());
        QVERIFY(d->windowTitle() != QLatin1String("***"));
    }

    void cancelWritesNothing_data() {
        QTest::addColumn<QString>("dialog");
        // The in/out status dialog is left out because it stores its codes in a database table as
        // they are edited, not in the settings file. readOnlySettingsAreReported uses the same
        // three rows.
        for (const char* d : {"SystemParameter", "ExportParameter", "CommunicationParameter"})
            QTest::newRow(d) << d;
    }
    void cancelWritesNothing() {
        QFETCH(QString, dialog);
        // One known value for each of the three dialogs, so that an unwanted write by any of them
        // has something to spoil.
        open("ReportTitle=ACME\n[Export]\nOrder=12\n[RS485]\nPort=3\n");
        const QByteArray before = iniBytes();
        std::unique_ptr<QDialog> d(factoryOf(dialog)());
        d->show();
        // Change something first: Cancel must still leave the file as it was.
        for (QLineEdit* e : d->findChildren<QLineEdit*>())
            if (!e->isReadOnly())
                e->setText(QStringLiteral("7"));
        d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        // Rejected is 0, which is also the result of a dialog that has not been closed yet, so
        // this line shows only that nothing accepted it. The file, the running values and the log
        // below carry the proof.
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(iniBytes(), before);
        QCOMPARE(ReportTitle, QStringLiteral("ACME"));
        QCOMPARE(ExportSettings.Order, QStringLiteral("12"));
        // An "Edit" entry stands for a saved change; after Cancel there must be none, although the
        // "Run" entry for opening is there.
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM UserRun u JOIN RunType t ON t.RunTypeNo = "
                                                      "u.RunTypeNo WHERE t.RunTypeTag = 'Edit%1'")
                                           .arg(dialog)),
                 0);
    }

    void readOnlySettingsAreReported_data() { cancelWritesNothing_data(); }
    void readOnlySettingsAreReported() {
        QFETCH(QString, dialog);
        open("ReportTitle=ACME\nSystemSound=0\n[Export]\nAutoExport=1\n");
        // Taken away after open(), which has to write the file, and before the dialog exists.
        // cleanup() gives it back.
        QVERIFY(QFile::setPermissions(IniFileName, QFileDevice::ReadOwner));
        const QByteArray before = iniBytes();
        std::unique_ptr<QDialog> d(factoryOf(dialog)());
        d->show();
        // The system and export dialogs get new values that differ from the file, so that a
        // running value changed too early would show up below. The communication dialog gets no
        // edit: its OK tries to write all the same and must report the failure.
        if (auto* s = qobject_cast<TfrmSystemParameter*>(d.get())) {
            s->ui->edReport->setText(QStringLiteral("Other"));
            s->ui->chkSound->setChecked(true);
        }
        if (auto* e = qobject_cast<TfrmExportParameter*>(d.get()))
            e->ui->chkAutoExport->setChecked(false);
        std::unique_ptr<ModalDriver> driver(acceptBoxes());
        changeButton(d.get())->click();
        // One failed save gives one box, not one for each key that could not be written.
        QCOMPARE(driver->seen.size(), 1);
        QVERIFY2(driver->seen[0].contains(QStringLiteral("could not be saved")), qPrintable(driver->seen[0]));
        QVERIFY(d->isVisible()); // stays open: nothing claims it was saved
        // 0 together with a visible dialog means it was neither accepted nor closed, so the
        // operator's input is still there for another try.
        QCOMPARE(d->result(), 0);
        QCOMPARE(iniBytes(), before);
        // The running values still match the file.
        QCOMPARE(ReportTitle, QStringLiteral("ACME"));
        // The edits above asked for sound on and automatic export off, the opposite of these
        // values: the globals may change only once the file has been written.
        QCOMPARE(int(SystemSound), 0);
        QCOMPARE(int(ExportSettings.AutoExport), 1);
    }

    // ---- system settings ----

    void systemShown_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("factory");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("deleteMonth");
        QTest::addColumn<QString>("displayNumber");
        QTest::addColumn<bool>("cardGroupDisable");
        QTest::addColumn<uint>("editColour");
        // An absent AutoLogin counts as on, while the last row's "AutoLogin=yes" counts as off:
        // the default applies to a missing key, not to a text that is not 1. CardGroupDisable=2
        // reads as off for the same reason.
        QTest::newRow("absent keys: the dialog's defaults")
            << QByteArray() << "KELMA" << "X X X CO.,LTD" << true << false << "12" << "30" << false << 0x00FFFFFFu;
        QTest::newRow("stored values")
            << QByteArray("ReportTitle=ACME Ltd\nFactoryName=Door Co\nAutoLogin=0\nDeleteMonth=6\nDisplayNumber=250\n"
                          "CardGroupDisable=1\nEditColor=0x0000FF00\n")
            << "ACME Ltd" << "Door Co" << false << false << "6" << "250" << true << 0x0000FF00u;
        QTest::newRow("flags that are not 1 read as off")
            << QByteArray("AutoLogin=yes\nCardGroupDisable=2\n") << "KELMA" << "X X X CO.,LTD" << false << false << "12"
            << "30" << false << 0x00FFFFFFu;
    }
    void systemShown() {
        QFETCH(QByteArray, ini);
        open(ini);
        Settings::ReadViewSettings();
        TfrmSystemParameter d;
        d.show();
        // QTEST takes the expected value from the named column of the current row. The type of the
        // expression must be the column's own type, which is why the colour is cast to uint
        // further down.
        QTEST(d.ui->edReport->text(), "report");
        QTEST(d.ui->edFactoryName->text(), "factory");
        QTEST(d.ui->chkAutoLogin->isChecked(), "autoLogin");
        QTEST(d.ui->chkSound->isChecked(), "sound");
        QTEST(d.ui->edDeleteMonth->text(), "deleteMonth");
        QTEST(d.ui->edDisplayNumber->text(), "displayNumber");
        QTEST(d.ui->chkCardGroupDisable->isChecked(), "cardGroupDisable");
        QTEST(uint(d.EditBoxColour()), "editColour");
        // The colour box shows the colour as its background, so the palette must agree with the
        // value the dialog holds and not just with the file.
        QCOMPARE(d.ui->edEditColor->palette().color(QPalette::Base), Settings::toQColor(d.EditBoxColour()));
    }

    void systemOk_data() {
        QTest::addColumn<QString>("edit");  // what the operator changes
        QTest::addColumn<QString>("key");   // [System] key looked at
        QTest::addColumn<QString>("value"); // its value afterwards
        QTest::newRow("report title") << "report=Site A" << "ReportTitle" << "Site A";
        QTest::newRow("title kept as typed") << "title=  Gate  " << "SystemTitle" << "Gate";
        QTest::newRow("report title pasted at its limit") << "reportpaste"
                                                          << "ReportTitle" << PastedText::wholeWithin(80);
        QTest::newRow("sound ticked") << "sound=1" << "SystemSound" << "1";
        QTest::newRow("card group disable") << "cardgroup=1" << "CardGroupDisable" << "1";
        QTest::newRow("display number") << "display=120" << "DisplayNumber" << "120";
        QTest::newRow("delete month") << "month=3" << "DeleteMonth" << "3";
        QTest::newRow("auto login cleared") << "autologin=0" << "AutoLogin" << "0";
        QTest::newRow("edit colour picked") << "editcolour" << "EditColor" << "0x000000FF";
    }
    void systemOk() {
        QFETCH(QString, edit);
        QFETCH(QString, key);
        QFETCH(QString, value);
        open();
        TfrmSystemParameter d;
        d.show();
        const QString v = edit.section(u'=', 1);
        std::unique_ptr<ModalDriver> driver;
        if (edit == QLatin1String("reportpaste"))
            PastedText::paste(d.ui->edReport, PastedText::acrossLimit(80));
        else if (edit.startsWith(QLatin1String("report")))
            d.ui->edReport->setText(v);
        else if (edit.startsWith(QLatin1String("title")))
            d.ui->edTitle->setText(v);
        else if (edit.startsWith(QLatin1String("sound")))
            d.ui->chkSound->setChecked(true);
        else if (edit.startsWith(QLatin1String("cardgroup")))
            d.ui->chkCardGroupDisable->setChecked(true);
        else if (edit.startsWith(QLatin1String("display")))
            d.ui->edDisplayNumber->setText(v);
        else if (edit.startsWith(QLatin1String("month")))
            d.ui->edDeleteMonth->setText(v);
        else if (edit.startsWith(QLatin1String("autologin")))
            d.ui->chkAutoLogin->setChecked(false);
        else if (edit == QLatin1String("editcolour")) {
            driver = std::make_unique<ModalDriver>([](QWidget* w) {
                if (auto* c = qobject_cast<QColorDialog*>(w)) {
                    c->setCurrentColor(QColor(255, 0, 0)); // red: 0x000000FF in the settings form
                    c->accept();
                }
            });
            d.ui->btnEditColor->click();
            QCOMPARE(driver->seen, QStringList{QStringLiteral("cdlgTitle")});
            QCOMPARE(stored("System", "EditColor"), QStringLiteral("<absent>")); // nothing stored until OK
        }
        d.ui->btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(stored("System", qPrintable(key)).trimmed(), value);
        // The running values follow at once.
        QCOMPARE(ReportTitle, stored("System", "ReportTitle"));
        QCOMPARE(SystemTitle, d.ui->edTitle->text());
        QCOMPARE(int(SystemSound), d.ui->chkSound->isChecked() ? 1 : 0);
        QCOMPARE(DisplayNumber, d.ui->edDisplayNumber->text().toInt());
        QCOMPARE(DeleteMonth, d.ui->edDeleteMonth->text().toInt());
        QCOMPARE(Settings::colourText(EditColor), stored("System", "EditColor"));
        QCOMPARE(Settings::colourText(ViewColor), stored("System", "ViewColor"));
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM UserRun u JOIN RunType t ON t.RunTypeNo = "
                                                      "u.RunTypeNo WHERE t.RunTypeTag = 'EditSystemParameter'")),
                 1);
    }

    void systemPassword_data() {
        QTest::addColumn<QByteArray>("storedLine"); // AutoLoginPass line
        QTest::addColumn<QString>("typed");     // empty: the edit is left alone
        QTest::addColumn<QString>("expected");  // what the login reads back
        // The four cases of the stored password against the edit. "sealed" in the first column is
        // a marker and not settings text: systemPassword() then stores "keep-me" through Settings
        // itself, since a sealed value cannot be written down as a fixed line.
        QTest::newRow("typed is sealed") << QByteArray() << "s3cret" << "s3cret";
        QTest::newRow("plain from before is sealed, unchanged") << QByteArray("AutoLoginPass=oldpw\n") << "" << "oldpw";
        QTest::newRow("sealed is kept") << QByteArray("sealed") << "" << "keep-me";
        QTest::newRow("replaced") << QByteArray("sealed") << "newpw" << "newpw";
    }
    void systemPassword() {
        QFETCH(QByteArray, storedLine);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // The marker must not reach the file as text, so the program opens with empty settings,
        // and the sealed password is written afterwards, when there is a file to hold it.
        open(storedLine == "sealed" ? QByteArray() : storedLine);
        if (storedLine == "sealed")
            QVERIFY(Settings::WriteAutoLoginPass(QStringLiteral("keep-me")));
        const QString before = stored("System", "AutoLoginPass");
        TfrmSystemParameter d;
        d.show();
        // Never in the edit in clear, and masked.
        QVERIFY(!d.ui->edPass->text().contains(QStringLiteral("oldpw")));
        QVERIFY(!d.ui->edPass->text().contains(QStringLiteral("keep-me")));
        QCOMPARE(d.ui->edPass->echoMode(), QLineEdit::Password);
        // The keys replace whatever the edit shows because all of it is selected first. Real key
        // presses are used because QLineEdit emits textEdited() for them and not for setText(), so
        // the edit behaves as under an operator's hands.
        if (!typed.isEmpty()) {
            d.ui->edPass->selectAll();
            QTest::keyClicks(d.ui->edPass, typed);
        }
        d.ui->btnOk->click();
        const QString after = stored("System", "AutoLoginPass");
        // Holds for all rows: a plain password from before is sealed by OK even when the edit was
        // left alone.
        QVERIFY(SecretSeal::isSealed(after));
        QVERIFY(!after.contains(expected));
        // An untouched sealed value must stay the same text; being opened and sealed again would
        // not do.
        if (storedLine == "sealed" && typed.isEmpty())
            QCOMPARE(after, before);
        QString plain;
        // The way the login reads it. Being sealed is not enough: the row "plain from before" must
        // still give "oldpw" after the conversion.
        QVERIFY(Settings::ReadAutoLoginPass(&plain));
        QCOMPARE(plain, expected);
    }

    void systemNotWholeNumberWritesNothing_data() {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("display");
        // One wrong field per row with the other valid, so each check is proved alone. "1e3" is a
        // number but not written as a whole number, and an empty field is refused too instead of
        // becoming 0 or the default.
        QTest::newRow("month") << "x" << "30";
        QTest::newRow("display") << "12" << "1e3";
        QTest::newRow("empty display") << "12" << "";
    }
    void systemNotWholeNumberWritesNothing() {
        QFETCH(QString, month);
        QFETCH(QString, display);
        open();
        const QByteArray before = iniBytes();
        TfrmSystemParameter d;
        d.show();
        // A valid change next to the wrong one. It must not be stored either, so the dialog has to
        // check its numbers before it writes the first key.
        d.ui->edReport->setText(QStringLiteral("Changed"));
        d.ui->edDeleteMonth->setText(month);
        d.ui->edDisplayNumber->setText(display);
        std::unique_ptr<ModalDriver> driver(acceptBoxes());
        d.ui->btnOk->click();
        QCOMPARE(driver->seen.size(), 1);
        QVERIFY2(driver->seen[0].contains(QStringLiteral("whole number")), qPrintable(driver->seen[0]));
        QVERIFY(d.isVisible());
        QCOMPARE(iniBytes(), before);
        QCOMPARE(ReportTitle, QStringLiteral("KELMA"));
    }

    // ---- export settings ----

    void exportOrderRules_data() {
        QTest::addColumn<QString>("ticks");     // one '1'/'0' per field 1..8
        QTest::addColumn<QString>("positions"); // one position per field, '|' between
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("order");
        // Ticks and positions are indexed by field, the order text by position. Here fields 2, 3,
        // 4 and 5 are ticked with positions 1, 2, 3 and 4, which reads "2345".
        QTest::newRow("stored 2345 again") << "01111000" << "9|1|2|3|4|9|9|9" << true << "2345";
        QTest::newRow("later field wins a shared position") << "11000000" << "1|1|9|9|9|9|9|9" << true << "2";
        // Fields 1, 2 and 3 ask for positions 1, 2 and 4. Nothing stands at 3, so the order ends
        // there and field 3 is dropped: "12".
        QTest::newRow("gap cuts the order") << "11100000" << "1|2|4|9|9|9|9|9" << true << "12";
        QTest::newRow("position outside 1..9 places nothing") << "11000000" << "0|1|9|9|9|9|9|9" << true << "2";
        QTest::newRow("unticked field is ignored") << "01000000" << "1|1|9|9|9|9|9|9" << true << "2";
        // A refused position leaves the caller's order as it was, hence "unchanged". The last row
        // is the other case: nothing ticked is a success with an empty order.
        QTest::newRow("position not a number") << "11000000" << "x|1|9|9|9|9|9|9" << false << "unchanged";
        QTest::newRow("nothing ticked") << "00000000" << "1|2|3|4|5|6|7|8" << true << "";
    }
    void exportOrderRules() {
        QFETCH(QString, ticks);
        QFETCH(QString, positions);
        QFETCH(bool, ok);
        QFETCH(QString, order);
        QList<ExportOrder::Field> fields(8);
        const QStringList p = positions.split(u'|');
        // Index i is field i + 1, so the first tick and the first position belong to the field
        // written as "1" in the order.
        for (int i = 0; i < 8; ++i)
            fields[i] = {ticks[i] == u'1', p[i]};
        // Filled beforehand, so that a failing build() that touches its output is noticed.
        QString result = QStringLiteral("unchanged");
        QString bad;
        QCOMPARE(ExportOrder::build(fields, &result, &bad), ok);
        QCOMPARE(result, order);
        // The text naming the bad entry is filled exactly when build() refuses.
        QCOMPARE(bad.isEmpty(), ok);
    }

    void exportShown_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("cardNumber");
        QTest::addColumn<QString>("positions"); // shown position per field
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("path");
        // The default order is 2345, and a field outside the order shows position 9. In the sample
        // each field has a comma before and after it and another comma separates the fields, so
        // three stand between two values: ",111111," then "," then ",2001/05/01,".
        QTest::newRow("defaults, card number proposed 6")
            << QByteArray() << "6" << "9|1|2|3|4|9|9|9" << "01111000" << ",111111,,,2001/05/01,,,12:00:00,,,01,"
            << "~/IOData/";
        // The card number setting is the count of digits: 4 gives "1111" where 6 gives "111111".
        QTest::newRow("card number 4")
            << QByteArray("[Export]\nCardNumber=4\n") << "4" << "9|1|2|3|4|9|9|9" << "01111000"
            << ",1111,,,2001/05/01,,,12:00:00,,,01," << "~/IOData/";
        // Order 71 puts field 7 first and field 1 second, so the holder shows position 1 and the
        // controller ID position 2. With no field characters the sample is "[", "Holder", ";",
        // "001" and "]".
        QTest::newRow("own layout and folder")
            << QByteArray("[Export]\nOrder=71\nDateTimeSpace=0\nSecond=0\nFirstChar=[\nLastChar=]\nSpaceChar=;\n"
                          "FieldFirstChar=\nFieldLastChar=\nPath=/srv/export/\n")
            << "6" << "2|9|9|9|9|9|1|9" << "10000010" << "[Holder;001]" << "/srv/export/";
        // DateTimeSpace=0 takes the separators out of both values: 2001/05/01 becomes 20010501 and
        // 12:00:00 becomes 120000. The comma left is the one between the fields.
        QTest::newRow("date and time without separators")
            << QByteArray("[Export]\nOrder=34\nDateTimeSpace=0\nFieldFirstChar=\nFieldLastChar=\n") << "6"
            << "9|9|1|2|9|9|9|9" << "00110000" << "20010501,120000" << "~/IOData/";
    }
    void exportShown() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, positions);
        QFETCH(QString, ticks);
        open(ini);
        TfrmExportParameter d;
        d.show();
        QTEST(d.ui->edExportCardNumber->currentText(), "cardNumber");
        // Both lists must stay in field order 1 to 8, controller ID to define, because the digits
        // of the order and the columns of the data rows count that way.
        const QList<QComboBox*> boxes = {d.ui->edControllerID, d.ui->edCardNo, d.ui->edDate,   d.ui->edTime,
                                         d.ui->edStatus,       d.ui->edStaff,  d.ui->edHolder, d.ui->edDefine};
        const QList<QCheckBox*> checks = {d.ui->chkControllerID, d.ui->chkCardNo, d.ui->chkDate,   d.ui->chkTime,
                                          d.ui->chkStatus,       d.ui->chkStaff,  d.ui->chkHolder, d.ui->chkDefine};
        QStringList shown;
        QString ticked;
        for (int i = 0; i < 8; ++i) {
            shown << boxes[i]->currentText();
            ticked += checks[i]->isChecked() ? u'1' : u'0';
        }
        QCOMPARE(shown.join(u'|'), positions);
        QCOMPARE(ticked, ticks);
        QTEST(d.ui->edSample->text(), "sample");
        QTEST(d.ui->edExportPath->text(), "path");
    }

    void exportOk() {
        open("[Export]\nPath=/srv/export/\nCardNumber=4\n");
        TfrmExportParameter d;
        d.show();
        // Controller ID after the four default fields; the sample follows every change.
        d.ui->chkControllerID->click();
        // Field 1 at position 5 follows the default 2345, which gives "23451". OrderText must hold
        // it before OK is clicked, as the sample is built while the operator edits.
        d.ui->edControllerID->setCurrentText(QStringLiteral("5"));
        QCOMPARE(d.OrderText, QStringLiteral("23451"));
        QVERIFY(d.ui->edSample->text().endsWith(QStringLiteral(",001,")));
        // Seconds are shown by default, so this click turns them off and 12:00:00 becomes 12:00.
        // click() emits clicked() as a mouse would, which setChecked() does not.
        d.ui->chkExportSecond->click();
        QVERIFY(d.ui->edSample->text().contains(QStringLiteral(",12:00,")));
        d.ui->edSpaceChar->setCurrentText(QStringLiteral(";"));
        d.ui->edExportCardNumber->setCurrentText(QStringLiteral("5"));
        d.ui->edFilter->setText(QStringLiteral("001002"));
        d.ui->btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // First the file, then the same values in ExportSettings: an export that follows in the
        // same run must not need a restart to see them.
        QCOMPARE(stored("Export", "Order"), QStringLiteral("23451"));
        QCOMPARE(stored("Export", "Second"), QStringLiteral("0"));
        QCOMPARE(stored("Export", "SpaceChar"), QStringLiteral(";"));
        QCOMPARE(stored("Export", "CardNumber"), QStringLiteral("5"));
        QCOMPARE(stored("Export", "Path"), QStringLiteral("/srv/export/")); // kept as it was
        QCOMPARE(stored("Export", "Filter"), QStringLiteral("001002"));
        // The export line uses them for the next event.
        QCOMPARE(ExportSettings.Order, QStringLiteral("23451"));
        QCOMPARE(int(ExportSettings.Second), 0);
        QCOMPARE(ExportSettings.SpaceChar, QStringLiteral(";"));
        QCOMPARE(ExportSettings.CardNumber, 5);
        QCOMPARE(ExportSettings.Path, QStringLiteral("/srv/export/"));
        QCOMPARE(ExportSettings.Filter, QStringLiteral("001002"));
    }

    void exportNotWholeNumberWritesNothing_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("cardNumber");
        QTest::newRow("position") << "a" << "6";
        QTest::newRow("card number") << "1" << "six";
    }
    void exportNotWholeNumberWritesNothing() {
        QFETCH(QString, position);
        QFETCH(QString, cardNumber);
        open("[Export]\nOrder=2345\n");
        const QByteArray before = iniBytes();
        TfrmExportParameter d;
        d.show();
        d.ui->chkAutoExport->click();
        // The field has to be ticked, because the position of an unticked field is ignored and "a"
        // would then pass without a message.
        d.ui->chkCardNo->setChecked(true);
        d.ui->edCardNo->setCurrentText(position);
        d.ui->edExportCardNumber->setCurrentText(cardNumber);
        std::unique_ptr<ModalDriver> driver(acceptBoxes());
        d.ui->btnOk->click();
        QCOMPARE(driver->seen.size(), 1);
        QVERIFY(driver->seen[0].contains(QStringLiteral("whole number")));
        QVERIFY(d.isVisible());
        QCOMPARE(iniBytes(), before);
        // The box was clicked above and the refused OK must not have carried that over: the
        // running value is still the one from before.
        QCOMPARE(int(ExportSettings.AutoExport), 1);
    }

    void exportOpensIOStatusByItsRight_data() {
        QTest::addColumn<int>("ioRight");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("may open") << 1 << true;
        QTest::newRow("no right") << 0 << false;
    }
    void exportOpensIOStatusByItsRight() {
        QFETCH(int, ioRight);
        QFETCH(bool, enabled);
        open();
        // open() has given every dialog the right 3, so this one is set again afterwards, and
        // before the export dialog is made.
        QVERIFY(ProgramFixture::exec(QStringLiteral("UPDATE SystemUserLevel SET IOStatus = %1").arg(ioRight)));
        TfrmExportParameter d;
        d.show();
        QCOMPARE(d.ui->btnEditStatus->isEnabled(), enabled);
        // A disabled button ignores click(), so there is nothing further to see in that row.
        if (!enabled)
            return;
        ModalDriver driver([](QWidget* w) {
            if (w->objectName() == QLatin1String("frmIOStatus"))
                static_cast<QDialog*>(w)->accept();
        });
        d.ui->btnEditStatus->click();
        QCOMPARE(driver.seen, QStringList{QStringLiteral("frmIOStatus")});
        // The global pointer is set back to null once the dialog is closed, so later code cannot
        // reach a dialog that is gone.
        QCOMPARE(frmIOStatus, nullptr);
    }

    // ---- communication settings ----

    void communication_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("typed"); // tx, rx, time-out, polling; "-" leaves a box alone
        QTest::addColumn<QString>("written");   // Port, Baud, TxDelay, RxDelay, RxTimeOut, PoolingDelay
        // The written values are joined with "|" because the line settings contain commas
        // themselves.
        QTest::newRow("defaults back as they were")
            << QByteArray() << QStringList{"-", "-", "-", "-"} << "1|19200,e,8,1|2|2|200|30";
        QTest::newRow("in range is stored")
            << QByteArray("[RS485]\nPort=4\nBaud=9600,n,8,1\n") << QStringList{"10", "20", "800", "100"}
            << "4|9600,n,8,1|10|20|800|100";
        // Each box falls back on its own: 0, 5000, "abc" and an empty text leave 5, 6, 900 and 40.
        // Unlike the system and export dialogs, this one still accepts and closes without a
        // message.
        QTest::newRow("out of range or not a number keeps the old value")
            << QByteArray("[RS485]\nTxDelay=5\nRxDelay=6\nRxTimeOut=900\nPoolingDelay=40\n")
            << QStringList{"0", "5000", "abc", ""} << "1|19200,e,8,1|5|6|900|40";
        // The limits themselves count as valid: 1000 for the sending delay, 1 for the receiving
        // delay, 50 for the time-out and 30000 for polling.
        QTest::newRow("edges of the ranges")
            << QByteArray() << QStringList{"1000", "1", "50", "30000"} << "1|19200,e,8,1|1000|1|50|30000";
        // The port is the list index plus one. Port 20 has no entry, so the index is -1 and the
        // sum would be 0; the stored 20 has to be written back instead.
        QTest::newRow("port outside the list is kept, not written as 0")
            << QByteArray("[RS485]\nPort=20\n") << QStringList{"-", "-", "-", "-"} << "20|19200,e,8,1|2|2|200|30";
    }
    void communication() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, typed);
        QFETCH(QString, written);
        open(ini);
        TfrmCommunicationParameter d;
        d.show();
        // In the order of the typed column; the key list further down must likewise keep the order
        // of the written column.
        const QList<QLineEdit*> boxes = {d.ui->edRS485TxDelay, d.ui->edRS485RxDelay, d.ui->edRS485TimeOut,
                                         d.ui->edRS485Delay};
        for (int i = 0; i < 4; ++i)
            if (typed[i] != QLatin1String("-"))
                boxes[i]->setText(typed[i]);
        d.ui->btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QStringList now;
        for (const char* k : {"Port", "Baud", "TxDelay", "RxDelay", "RxTimeOut", "PoolingDelay"})
            now << stored("RS485", k);
        QCOMPARE(now.join(u'|'), written);
    }

    void communicationShown() {
        open("[RS485]\nPort=3\nBaud=38400,n,8,1\nRxTimeOut=1500\n");
        TfrmCommunicationParameter d;
        d.show();
        QCOMPARE(d.ui->cbRS485Port->currentText(), QStringLiteral("COM3"));
        QCOMPARE(d.ui->cbRS485Port->isEditable(), false);
        QCOMPARE(d.ui->cbRS485Baud->currentText(), QStringLiteral("38400,n,8,1"));
        QCOMPARE(d.ui->edRS485TimeOut->text(), QStringLiteral("1500"));
        // TxDelay is not in the settings text above, so the box shows the default.
        QCOMPARE(d.ui->edRS485TxDelay->text(), QStringLiteral("2"));
        // Another port chosen is written as its number.
        d.ui->cbRS485Port->setCurrentIndex(15);
        d.ui->btnOk->click();
        // Index 15 counts from zero, so it is the sixteenth port.
        QCOMPARE(stored("RS485", "Port"), QStringLiteral("16"));
    }

    // ---- in/out status codes ----

    void ioStatusEditsOnlyCodes() {
        open();
        QList<InOutTypeCodes::Row> rows;
        QString error;
        QVERIFY2(InOutTypeCodes::load(&rows, &error), qPrintable(error));
        QVERIFY(!rows.isEmpty());
        TfrmIOStatus d;
        d.show();
        QCOMPARE(d.ui->dgDB->rowCount(), int(rows.size()));
        QCOMPARE(d.ui->dgDB->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
        QCOMPARE(d.ui->dgDB->horizontalHeaderItem(1)->text(), QStringLiteral("Code"));
        // Every name fits its column.
        for (int r = 0; r < d.ui->dgDB->rowCount(); ++r)
            QVERIFY2(d.ui->dgDB->columnWidth(0) >=
                         d.ui->dgDB->fontMetrics().horizontalAdvance(d.ui->dgDB->item(r, 0)->text()),
                     qPrintable(d.ui->dgDB->item(r, 0)->text()));
        const Qt::ItemFlags nameFlags = d.ui->dgDB->item(0, 0)->flags();
        QVERIFY(!(nameFlags & Qt::ItemIsEditable));
        // View mode: typing changes nothing.
        d.ui->dgDB->setCurrentCell(0, 1);
        QCOMPARE(d.ui->dgDB->editTriggers(), QAbstractItemView::NoEditTriggers);

        d.ui->btnEdit->click();
        QVERIFY(d.EditMode);
        QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM UserRun u JOIN RunType t ON t.RunTypeNo = "
                                                      "u.RunTypeNo WHERE t.RunTypeTag = 'EditIOStatus'")),
                 1);
        d.ui->dgDB->item(1, 1)->setText(QStringLiteral("X7"));
        QVERIFY(InOutTypeCodes::load(&rows, &error));
        QCOMPARE(rows[1].code, QStringLiteral("X7"));
        QCOMPARE(rows[1].name, d.ui->dgDB->item(1, 0)->text());
        // A code wider than its column is cut between whole characters, stored and shown alike.
        const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
        d.ui->dgDB->item(2, 1)->setText(u'C' + grin.repeated(10));
        QVERIFY(InOutTypeCodes::load(&rows, &error));
        QCOMPARE(rows[2].code, u'C' + grin.repeated(9));
        QCOMPARE(d.ui->dgDB->item(2, 1)->text(), rows[2].code);
        // The last row plus Down adds no row.
        d.ui->dgDB->setCurrentCell(d.ui->dgDB->rowCount() - 1, 1);
        QTest::keyClick(d.ui->dgDB, Qt::Key_Down);
        QCOMPARE(d.ui->dgDB->rowCount(), int(rows.size()));
        d.ui->btnEdit->click();
        QVERIFY(!d.EditMode);
        QCOMPARE(d.ui->dgDB->currentRow(), d.ui->dgDB->rowCount() - 1); // the row is kept
    }

    void ioStatusCodeNotStoredIsShownAsStored() {
        open();
        TfrmIOStatus d;
        d.show();
        d.ui->btnEdit->click();
        // Dropped only after the grid is filled and edit mode is on, so that showing the dialog
        // succeeds and the storing of the code is the step that fails.
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE InOutType")));
        std::unique_ptr<ModalDriver> driver(acceptBoxes());
        d.ui->dgDB->item(0, 1)->setText(QStringLiteral("ZZ"));
        // Waits with the event loop running, so the message may also come after setText() has
        // returned.
        QTRY_COMPARE(driver->seen.size(), 1);
        QVERIFY(driver->seen[0].contains(QStringLiteral("could not be saved")));
        // With the table gone, reading it again may leave the grid empty; otherwise the cell shows
        // an earlier code. Only "ZZ" would be wrong, as it was never stored.
        QVERIFY(d.ui->dgDB->rowCount() == 0 || d.ui->dgDB->item(0, 1)->text() != QLatin1String("ZZ"));
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included below because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
