/*
 * Deletes log records between two dates from the tables the user ticks. The constructor fills in
 * default dates, and the Delete button takes the dates and ticks through validation, a question,
 * the deletion and a report of rows per table. RecordDelete does the checking and deleting; the
 * dialog gathers the input and words the outcome. A refusal, a No or a failure leaves the dialog
 * open with its entries, while success closes it.
 */
#include "ui_DatabaseDelete.h"

#include "common/DatabaseDelete.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/RecordDelete.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

TfrmDatabaseDelete* frmDatabaseDelete = nullptr;
// Replaceable so that another date can be supplied. It is read during construction, so a
// replacement must be set before the dialog is created.
QDate (*TfrmDatabaseDelete::Today)() = [] { return QDate::currentDate(); };

TfrmDatabaseDelete::TfrmDatabaseDelete(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDatabaseDelete) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const QString shortDate = QLocale().dateFormat(QLocale::ShortFormat);
    ui->dtStart->setDisplayFormat(shortDate);
    ui->dtEnd->setDisplayFormat(shortDate);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TfrmDatabaseDelete::btnDeleteClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmDatabaseDelete::btnCloseClick);
    FormCreate();
}

TfrmDatabaseDelete::~TfrmDatabaseDelete() { delete ui; }

void TfrmDatabaseDelete::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmDatabaseDelete::FormCreate() {
    const QDate today = Today();
    ui->dtStart->setDate(RecordDelete::DefaultStart(today));
    ui->dtEnd->setDate(RecordDelete::DefaultEnd(today));
}

void TfrmDatabaseDelete::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QApplication::restoreOverrideCursor();
}

// Joins the ticks into one bit mask, the form in which Validate() and DeleteRecords() take the
// tables; no tick gives 0.
unsigned TfrmDatabaseDelete::tickedTables() const {
    unsigned tables = 0;
    if (ui->chkInOut->isChecked())
        tables |= RecordDelete::InOut;
    if (ui->chkUserRun->isChecked())
        tables |= RecordDelete::UserRun;
    if (ui->chkRemote->isChecked())
        tables |= RecordDelete::RemoteControl;
    if (ui->chkCommErr->isChecked())
        tables |= RecordDelete::CommunicationError;
    return tables;
}

void TfrmDatabaseDelete::btnDeleteClick() {
    const QString caption = GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile);
    auto message = [&](const QString& key) { return GetMessageText(key, CommonLanguageFile); };
    const QDate from = ui->dtStart->date();
    const QDate to = ui->dtEnd->date();
    const unsigned tables = tickedTables();
    switch (RecordDelete::Validate(from, to, tables)) {
    case RecordDelete::Check::NothingChosen:
        PlayErrorSound();
        QMessageBox::warning(this, caption, message(QStringLiteral("DatabaseDeleteNothing")));
        return;
    case RecordDelete::Check::Reversed:
        PlayErrorSound();
        QMessageBox::warning(this, caption, message(QStringLiteral("DatabaseDeleteReversed")));
        return;
    case RecordDelete::Check::Ok:
        break;
    }
    PlayQuestionSound();
    const QLocale locale;
    // Both dates go in with a single arg() call, so text in the first is not searched for place
    // markers when the second is inserted.
    const QString ask = message(QStringLiteral("DatabaseDeleteAsk"))
                            .arg(locale.toString(from, QLocale::ShortFormat), locale.toString(to, QLocale::ShortFormat));
    // No is the default button, so a stray Return deletes nothing. The run is logged only after a
    // Yes, but before the deletion, so a failed one is recorded too.
    if (QMessageBox::question(this, caption, ask, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    LogUserRun(QStringLiteral("DatabaseDelete"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QList<RecordDelete::Deleted> deleted;
    QString failedTable, error;
    const bool ok = RecordDelete::DeleteRecords(from, to, tables, &deleted, &failedTable, &error);
    // Restored before either message box opens; otherwise the wait cursor would lie over a dialog
    // that expects a click.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        PlayErrorSound();
        QMessageBox::warning(this, caption,
                             message(QStringLiteral("DatabaseDeleteFailed")).arg(failedTable) + u'\n' + error);
        return;
    }
    // The first line states success and one line follows for each entry in deleted, so two entries
    // make three lines.
    QStringList lines{message(QStringLiteral("DatabaseDeleteOk"))};
    for (const RecordDelete::Deleted& d : deleted)
        lines << message(QStringLiteral("DatabaseDeleteRows")).arg(d.table).arg(d.rows);
    PlayOkSound();
    QMessageBox::information(this, caption, lines.join(u'\n'));
    accept();
}

void TfrmDatabaseDelete::btnCloseClick() { reject(); }
