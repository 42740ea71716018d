/*
 * Lets the user pick a report template from the entries of the language file and opens it in the
 * designer. Each time the dialog is shown, FormShow opens the language section, fills the grid
 * through ReadEntries and closes the section again. btnOkClick takes the file name from the second
 * column of the chosen row, loads it into the engine of frmFastReportTool, runs the designer and
 * then accepts the dialog.
 */
#include "ui_ReportList.h"

#include "reports/ReportList.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "reports/FastReport.h"
#include "reports/ReportText.h"

#include <QApplication>
#include <QFileInfo>

TfrmReportList* frmReportList = nullptr;

TfrmReportList::TfrmReportList(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmReportList) {
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmReportList::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmReportList::~TfrmReportList() {
    delete ui;
}

void TfrmReportList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// accept and reject both end here, so the closing sound is played for either way out.
void TfrmReportList::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}

// OpenLanguage must have been called first, as FormShow does. Numbering must have no gaps: if
// Report3 is missing, Report4 is not read.
QList<QPair<QString, QString>> TfrmReportList::ReadEntries() {
    QList<QPair<QString, QString>> entries;
    for (int i = 1; i <= 99; ++i) {
        const QString key = QStringLiteral("Report%1").arg(i);
        const QString name = GetLanguageTextBefore(key);
        if (name.size() < 3)
            break;
        entries.append({name, GetLanguageTextAfter(key)});
    }
    return entries;
}

void TfrmReportList::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    ui->sgList->setColumnWidth(0, 200);
    ui->sgList->setColumnWidth(1, 200);
    ui->sgList->setHorizontalHeaderLabels(
        {GetLanguageText(QStringLiteral("Name")), GetLanguageText(QStringLiteral("File"))});
    const QList<QPair<QString, QString>> entries = ReadEntries();
    // A grid keeps one (empty) data row when there is no entry.
    ui->sgList->setRowCount(std::max<int>(1, int(entries.size())));
    for (int i = 0; i < entries.size(); ++i) {
        ui->sgList->setItem(i, 0, new QTableWidgetItem(entries[i].first));
        ui->sgList->setItem(i, 1, new QTableWidgetItem(entries[i].second));
    }
    ui->sgList->selectRow(0);
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmReportList::btnOkClick() {
    PlayClickSound();
    const int row = ui->sgList->currentRow();
    // The empty row of a grid without entries has no item, which leaves file empty and leads to
    // the error sound.
    const QTableWidgetItem* item = row >= 0 ? ui->sgList->item(row, 1) : nullptr;
    const QString file = item ? item->text().trimmed() : QString();
    if (file.isEmpty() || !frmFastReportTool) {
        PlayErrorSound();
        return;
    }
    // A reference, so the template loaded or replaced below is the tool's own when DesignReport
    // runs.
    TReportEngine& engine = frmFastReportTool->frReport1;
    const QString path = ReportFolder + file;
    QString error;
    if (!engine.LoadFromFile(path, &error)) {
        if (QFileInfo::exists(path)) {
            // Not one of our templates: not opened, so that saving cannot overwrite it.
            ShowReportError(this, error);
            return;
        }
        // A missing template is started empty under its name rather than showing another one.
        ShowReportError(this, error);
        engine.Template = TReportTemplate();
        engine.Template.title = ui->sgList->item(row, 0) ? ui->sgList->item(row, 0)->text() : QString();
    }
    frmFastReportTool->DesignReport(this);
    accept();
}
