/*
 * Fills a list with the language names found in the Common files and, on OK, stores the code cut
 * from the chosen file's name. FormShow rebuilds the list at each show. The row number is the only
 * link between a list entry and its file, so FormShow and btnOkClick both take their files from
 * CommonFiles. DialogResult carries the outcome: FormShow sets it to 0, and it becomes 1 only once
 * the setting is written.
 */
#include "ui_LanguageSelect.h"

#include "common/LanguageSelect.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSysLib)

TfrmLanguageSelect* frmLanguageSelect = nullptr;

TfrmLanguageSelect::TfrmLanguageSelect(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmLanguageSelect) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLanguageSelect::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmLanguageSelect::~TfrmLanguageSelect() { delete ui; }

void TfrmLanguageSelect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

QStringList TfrmLanguageSelect::CommonFiles() {
    // Sorted by name, so that the list and the choice always agree.
    return QDir(LanguageFolder).entryList({QStringLiteral("Common*.TXT")}, QDir::Files | QDir::Hidden | QDir::System,
                                          QDir::Name);
}

// chopped(4) needs a name of at least four characters; the pattern in CommonFiles ensures that.
QString TfrmLanguageSelect::CodeOf(const QString& fileName) { return fileName.chopped(4).right(3); }

void TfrmLanguageSelect::FormShow() {
    if (DatabaseFailed == 0) {
        CurrentUserRight = CheckUserRight(QStringLiteral("LanguageSelect"));
        // The bit of value 2 decides: rights of 3 enable OK, rights of 1 leave it disabled.
        ui->btnOk->setEnabled((CurrentUserRight & 2) != 0);
    } else {
        ui->btnOk->setEnabled(true); // before the database: no rights to ask
    }
    QPalette p = ui->lstLanguage->palette();
    p.setColor(QPalette::Base, Settings::toQColor(ViewColor));
    ui->lstLanguage->setPalette(p);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    // Read with the same arguments as each listed file below, so that the name of the current
    // language can be found again by plain comparison.
    const QString current = IniFile(CommonLanguageFile).readString(QStringLiteral("System"), QStringLiteral("Language"),
                                                                   QString(), 49);
    ui->lblCurrent->setText(current);
    ui->lstLanguage->clear();
    // Stays 0 when no name matches: the first row is then selected.
    int selected = 0;
    const QStringList files = CommonFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString name = IniFile(LanguageFolder + files[i])
                                 .readString(QStringLiteral("System"), QStringLiteral("Language"), QString(), 49);
        ui->lstLanguage->addItem(name);
        if (name == current)
            selected = i; // a later equal entry wins
    }
    if (ui->lstLanguage->count() > 0)
        ui->lstLanguage->setCurrentRow(selected);
    QApplication::restoreOverrideCursor();
    DialogResult = 0;
}

void TfrmLanguageSelect::btnOkClick() {
    const int row = ui->lstLanguage->currentRow();
    const QStringList files = CommonFiles();
    // currentRow() is -1 when no row is selected, as with an empty list; nothing is stored then.
    if (row >= 0 && row < files.size()) {
        const QString code = CodeOf(files[row]);
        // Checked before anything is switched: a file the engine cannot read would empty every
        // caption, the menu that leads back here among them.
        if (const QString file = Settings::UnreadableLanguageFile(code); !file.isEmpty()) {
            qCWarning(lcSysLib) << "language not switched, file not readable:" << file;
            WarnMessageNaming(this, QStringLiteral("LanguageFileNotText"), QDir::toNativeSeparators(file));
            // DialogResult is still 0 here, so the caller does not switch.
            accept();
            return;
        }
        QString error;
        if (Settings::write(QStringLiteral("System"), QStringLiteral("Language"), code, &error)) {
            DialogResult = 1;
            if (DatabaseFailed == 0)
                LogUserEdit(QStringLiteral("LanguageSelect"));
        } else {
            // Nothing was written: the language stays, and the operator is told.
            qCWarning(lcSysLib) << "language not saved:" << error;
            PlayErrorSound();
        }
    }
    // The dialog closes after a failed write too; only DialogResult tells the two cases apart.
    accept();
}
