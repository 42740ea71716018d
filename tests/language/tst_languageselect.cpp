/*
 * Drives the language dialog in a temporary program folder and checks what it leaves in the
 * settings file. init() rebuilds the two language files and removes the settings file before each
 * test, and the tests then click the dialog's own widgets. The outcome is read from the global
 * DialogResult and from the settings. The folder is one member shared by the tests, so files that
 * init() does not rewrite stay for later ones.
 */
#include "ui_LanguageSelect.h"

#include "common/Globals.h"
#include "common/LanguageSelect.h"
#include "common/Settings.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestLanguageSelect : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The cache is cleared after the write, so that a later read sees the new content and not an
    // earlier test's.
    void writeFile(const QString& name, const QByteArray& content) {
        QFile f(LanguageFolder + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        IniFile::clearCache();
    }

private slots:
    void init() {
        // The paths come first, because LanguageFolder and IniFileName are used from the next line
        // on.
        Settings::SetPathValues(m_dir.path());
        QDir().mkpath(LanguageFolder);
        QFile::remove(IniFileName);
        Settings::SetLanguageFiles(QStringLiteral("ENG"));
        writeFile(QStringLiteral("CommonENG.TXT"), "[System]\nLanguage=English\n");
        writeFile(QStringLiteral("CommonDEU.TXT"), "[System]\nLanguage=Deutsch\n");
        DatabaseFailed = 1; // before the connection: no rights asked
    }

    void listsEveryLanguageAndWritesTheChosenCode() {
        TfrmLanguageSelect dialog;
        dialog.show();
        QCOMPARE(dialog.ui->lstLanguage->count(), 2);
        QCOMPARE(dialog.ui->lblCurrent->text(), QStringLiteral("English"));
        QCOMPARE(dialog.ui->lstLanguage->currentItem()->text(), QStringLiteral("English"));
        QVERIFY(dialog.ui->btnOk->isEnabled());
        QCOMPARE(int(DialogResult), 0);
        // The row is looked up by its text, so the test does not depend on the order of the list.
        dialog.ui->lstLanguage->setCurrentRow(dialog.ui->lstLanguage->row(
            dialog.ui->lstLanguage->findItems(QStringLiteral("Deutsch"), Qt::MatchExactly).value(0)));
        dialog.ui->btnOk->click();
        QCOMPARE(int(DialogResult), 1);
        QCOMPARE(Settings::readText(QStringLiteral("System"), QStringLiteral("Language"), QString(), 49),
                 QStringLiteral("DEU"));
    }

    void cancelWritesNothing() {
        TfrmLanguageSelect dialog;
        dialog.show();
        dialog.ui->btnCancel->click();
        QCOMPARE(int(DialogResult), 0);
        QVERIFY(!QFile::exists(IniFileName));
    }

    void sameNamesAndFilesWithoutName() {
        // Both files stay in the shared folder, so a test that expects two languages has to be
        // declared before this one.
        writeFile(QStringLiteral("CommonXEN.TXT"), "[System]\nLanguage=English\n");
        writeFile(QStringLiteral("CommonNON.TXT"), "[Message]\n");
        TfrmLanguageSelect dialog;
        dialog.show();
        QCOMPARE(dialog.ui->lstLanguage->count(), 4);
        // The later of two equal names is preselected; its own code is written.
        QCOMPARE(TfrmLanguageSelect::CommonFiles().value(dialog.ui->lstLanguage->currentRow()),
                 QStringLiteral("CommonXEN.TXT"));
        // A file without a Language entry is still listed, with an empty text.
        QVERIFY(dialog.ui->lstLanguage->findItems(QString(), Qt::MatchExactly).size() == 1);
        dialog.ui->btnOk->click();
        QCOMPARE(Settings::readText(QStringLiteral("System"), QStringLiteral("Language"), QString(), 49),
                 QStringLiteral("XEN"));
        // The code is the three letters before the extension, so a four-letter suffix loses its
        // first letter.
        QCOMPARE(TfrmLanguageSelect::CodeOf(QStringLiteral("CommonZHTW.TXT")), QStringLiteral("HTW"));
    }

    void unwritableSettingsAreNotReportedAsDone() {
        QFile f(IniFileName);
        f.open(QIODevice::WriteOnly);
        f.write("[System]\nLanguage=ENG\n");
        f.close();
        // With the file read-only the choice cannot be stored, and OK must then leave DialogResult
        // at 0.
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner);
        TfrmLanguageSelect dialog;
        dialog.show();
        dialog.ui->lstLanguage->setCurrentRow(0);
        dialog.ui->btnOk->click();
        QCOMPARE(int(DialogResult), 0);
        QFile::setPermissions(IniFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(TestLanguageSelect)
#include "tst_languageselect.moc"
