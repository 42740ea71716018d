/*
 * Runs the dialog that exports transaction records of a date range to a file. btnExportClick()
 * checks the dates and the connection, fills the options and runs a TransactionExport job whose
 * callbacks update the widgets. These callbacks process events, so the user can act while the job
 * is on the stack. m_running covers that time: it blocks a second export and keeps the window from
 * closing.
 */
#include "ui_ExportTransaction.h"

#include "records/ExportTransaction.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "records/RecordMessages.h"
#include "records/TransactionExport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>

TfrmExportTransaction* frmExportTransaction = nullptr;

TfrmExportTransaction::TfrmExportTransaction(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmExportTransaction) {
    ui->setupUi(this);
    for (QDateEdit* picker : {ui->dtStart, ui->dtEnd}) {
        picker->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
        picker->setDate(QDate::currentDate());
    }
    connect(ui->chkDefault, &QCheckBox::clicked, this, &TfrmExportTransaction::chkDefaultClick);
    connect(ui->chkFast, &QCheckBox::clicked, this, &TfrmExportTransaction::chkDefaultClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmExportTransaction::btnExportClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmExportTransaction::~TfrmExportTransaction() { delete ui; }

void TfrmExportTransaction::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmExportTransaction::FormShow() {
    LogUserRun(QStringLiteral("ExportTransaction"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
}

// The file name can be edited only while the default is off, matching btnExportClick(), which
// reads the field only in that case.
void TfrmExportTransaction::chkDefaultClick() { ui->edExportFile->setEnabled(!ui->chkDefault->isChecked()); }

void TfrmExportTransaction::btnExportClick() {
    if (m_running)
        return;
    const QDate from = ui->dtStart->date();
    const QDate to = ui->dtEnd->date();
    if (to < from) {
        ShowRecordError(this, QStringLiteral("DateRangeError"));
        return;
    }
    QString error;
    if (!ConnectionReady(&error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return;
    }
    TransactionExport::Options options;
    options.from = from;
    options.to = to;
    options.firstAndLast = ui->chkFast->isChecked();
    if (!ui->chkDefault->isChecked())
        options.fileName = ui->edExportFile->text().trimmed();

    m_running = true;
    ui->btnExport->setEnabled(false);
    ui->btnClose->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A range of 0 to 1 shows an empty bar; with 0 to 0 Qt would show a busy indicator instead.
    ui->pbProcess->setRange(0, 1);
    ui->pbProcess->setValue(0);

    TransactionExport job(frmSysLib->adoConn, ExportSettings, options);
    job.onDay = [this](const QDate& day) {
        ui->lblDate->setText(QLocale().toString(day, QLocale::ShortFormat));
        QCoreApplication::processEvents();
    };
    job.onProgress = [this](qint64 done, qint64 total) {
        // The bar counts in steps of a thousandth, whatever the number of records.
        const int max = int(std::min<qint64>(total, 1000));
        if (ui->pbProcess->maximum() != std::max(max, 1))
            ui->pbProcess->setRange(0, std::max(max, 1));
        ui->pbProcess->setValue(total > 0 ? int(done * max / total) : 0);
        QCoreApplication::processEvents();
    };
    const TransactionExport::Result result = job.run();

    // A full bar says everything was written; after a failure it stays where the export stopped.
    if (result.ok)
        ui->pbProcess->setValue(ui->pbProcess->maximum());
    // Cursor, buttons and m_running are reset before a message appears, so the dialog can be used
    // and closed again after success and failure alike.
    QApplication::restoreOverrideCursor();
    ui->btnExport->setEnabled(true);
    ui->btnClose->setEnabled(true);
    m_running = false;

    const QString count = QString::number(result.lines);
    if (result.ok) {
        ShowRecordInformation(this, QStringLiteral("ExportDone"), count);
        return;
    }
    // A failed export may already have written lines, so their count is added below the error
    // text.
    const QString written = GetMessageText(QStringLiteral("ExportDone"), CommonLanguageFile).arg(count);
    if (result.failure == TransactionExport::Result::Failure::File)
        ShowRecordError(this, QStringLiteral("ExportFileError"), result.error + u'\n' + written);
    else
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), result.error + u'\n' + written);
}

void TfrmExportTransaction::closeEvent(QCloseEvent* event) {
    // The export runs with the message loop turning: the window stays until it ends.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and the Close button come here without a close event, so the check in closeEvent() alone
// would not hold the window during an export.
void TfrmExportTransaction::reject() {
    if (!m_running)
        QDialog::reject();
}

void TfrmExportTransaction::FormClose() { PlayCloseSound(); }

void TfrmExportTransaction::done(int r) {
    FormClose();
    QDialog::done(r);
}
