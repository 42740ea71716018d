/*
 * Drives the card change record dialog, from the operator's choice to a printed report or a
 * deletion. Each showing reloads the texts and the card list. Print turns the ticked filters into
 * a Choice, opens it as a RecordModel and then hands that model's statement and binds to the
 * shared report query before the template is printed. Delete takes the same Choice but counts and
 * asks first, then reopens an earlier report so that it matches the table. m_report and
 * m_reportChoice belong together: the choice is the one the open model was built from.
 */
#include "ui_CardGroupScheduleLogRep.h"

#include "records/CardGroupScheduleLogRep.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "records/RecordMessages.h"
#include "records/RecordModel.h"
#include "reports/FastReport.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>

TfrmCardGroupScheduleLogRep* frmCardGroupScheduleLogRep = nullptr;

namespace {

const QStringList ReportFields{QStringLiteral("ReportField01"), QStringLiteral("ReportField02"),
                               QStringLiteral("ReportField03"), QStringLiteral("ReportField04"),
                               QStringLiteral("ReportField05"), QStringLiteral("ReportField06"),
                               QStringLiteral("ReportField07")};

// Shows the error itself, so callers only decide whether to go on: FormShow continues without the
// title, BuildScheduleLogQuery stops.
bool writeTitle(QWidget* form, const QString& nameKey) {
    QString error;
    if (WriteReportTitleRow(QStringLiteral("frmCardGroupScheduleLogRep"), nameKey, ReportFields, &error))
        return true;
    ShowRecordError(form, QStringLiteral("DatabaseReadError"), error);
    return false;
}

} // namespace

TfrmCardGroupScheduleLogRep::TfrmCardGroupScheduleLogRep(QWidget* owner)
    : QDialog(owner), ui(new Ui::TfrmCardGroupScheduleLogRep) {
    ui->setupUi(this);
    // Both dates start at today, so an untouched range covers a single day.
    for (QDateEdit* picker : {ui->dtStart, ui->dtEnd}) {
        picker->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
        picker->setDate(QDate::currentDate());
    }
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmCardGroupScheduleLogRep::btnPrintClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmCardGroupScheduleLogRep::btnDelClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCardGroupScheduleLogRep::~TfrmCardGroupScheduleLogRep() { delete ui; }

void TfrmCardGroupScheduleLogRep::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmCardGroupScheduleLogRep::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    writeTitle(this, QStringLiteral("ReportTitle"));
    // The two card boxes are filled in step and must keep the same order: edCardNo holds the
    // readable line, edCardNo1 the bare number at the same index.
    ui->edCardNo->clear();
    ui->edCardNo1->clear();
    QString error;
    if (ConnectionReady(&error)) {
        QSqlQuery q = frmSysLib->adoDB();
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT CardNo, Holder FROM Card ORDER BY CardNo"))) {
            while (q.next()) {
                ui->edCardNo1->addItem(q.value(0).toString().trimmed());
                // The number is padded to four digits for display only: card 12 reads 0012, while
                // 12345 keeps its five digits.
                ui->edCardNo->addItem(QStringLiteral("[卡片編號]：") +
                                      QStringLiteral("%1").arg(q.value(0).toInt(), 4, 10, QLatin1Char('0')) +
                                      QStringLiteral("　[人員名稱]：") + q.value(1).toString().trimmed());
            }
        } else {
            error = q.lastError().text();
        }
    }
    // Reached by a missing connection and by a failed query alike; the dialog stays open with
    // whatever was loaded.
    if (!error.isEmpty())
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    // With no cards the index is -1, which choice() turns into an empty card number.
    ui->edCardNo->setCurrentIndex(ui->edCardNo->count() > 0 ? 0 : -1);
    PlayOpenSound();
}

CardChangeLog::Choice TfrmCardGroupScheduleLogRep::choice() const {
    CardChangeLog::Choice c;
    c.byDate = ui->rbDate->isChecked();
    c.byCard = ui->rbCardNo->isChecked();
    c.from = ui->dtStart->date();
    c.to = ui->dtEnd->date();
    // Although the method is const, it moves edCardNo1 to the line picked in edCardNo; without
    // this the number read next could belong to another card.
    ui->edCardNo1->setCurrentIndex(ui->edCardNo->currentIndex());
    c.cardNo = ui->edCardNo1->currentIndex() >= 0 ? ui->edCardNo1->currentText() : QString();
    return c;
}

bool TfrmCardGroupScheduleLogRep::openReport(const CardChangeLog::Choice& c) {
    // The old report goes before anything can fail, so after a false return report() is null and
    // not a leftover of an earlier choice.
    delete m_report;
    m_report = nullptr;
    QString error;
    if (!ConnectionReady(&error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    const Records::Selection s = CardChangeLog::select(c, SqlDialect(frmSysLib->adoConn));
    if (!s.isValid()) {
        PlayErrorSound(); // the card filter without a card: nothing to select
        return false;
    }
    auto* model = new RecordModel(frmSysLib->adoConn, s, CardChangeLog::columns(), this);
    if (!model->open(&error)) {
        delete model;
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    // Set only once the model is open. When btnDelClick reopens the report, c is m_reportChoice
    // itself, so the next assignment changes nothing.
    m_report = model;
    m_reportChoice = c;
    return true;
}

bool TfrmCardGroupScheduleLogRep::BuildScheduleLogQuery() {
    // The report's name tells the choice; with neither box ticked it keeps the name it had.
    if (ui->rbCardNo->isChecked() || ui->rbDate->isChecked()) {
        // Card and date give ReportTitle1, the card alone ReportTitle2, the date alone
        // ReportTitle3.
        const QString key = !ui->rbCardNo->isChecked() ? QStringLiteral("ReportTitle3")
                            : ui->rbDate->isChecked()  ? QStringLiteral("ReportTitle1")
                                                       : QStringLiteral("ReportTitle2");
        if (!writeTitle(this, key))
            return false;
    }
    // Must come before choice(), which reads the tick.
    if (!ui->rbCardNo->isChecked() && !ui->rbDate->isChecked())
        ui->rbDate->setChecked(true);
    const CardChangeLog::Choice c = choice();
    // Equal dates pass as a one-day range; the dates are not compared when only the card filter is
    // on. A refused range also closes the previous report.
    if (c.byDate && c.to < c.from) {
        delete m_report;
        m_report = nullptr;
        ShowRecordError(this, QStringLiteral("DateRangeError"));
        return false;
    }
    return openReport(c);
}

void TfrmCardGroupScheduleLogRep::btnPrintClick() {
    ui->pnCtrl->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PlayClickSound();
    bool ok = BuildScheduleLogQuery();
    if (ok && frmFastReportData) {
        TReportQuery& q = frmFastReportData->adqCardGroupRep01;
        q.Close();
        // m_report is not null here, because BuildScheduleLogQuery returns true only after
        // openReport has set it.
        q.SQL = m_report->selection().sql;
        q.Parameters.clear();
        // The selection keeps its bind names without the colon, and it is added here for the
        // report query.
        for (const auto& [name, value] : m_report->selection().binds)
            q.SetParameter(u':' + name, value);
        QString error;
        if (!q.Open(&error)) {
            ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
            ok = false;
        }
    }
    // There is no early return above, so each override cursor is taken off again and the panel is
    // enabled at the end.
    QApplication::restoreOverrideCursor();
    if (ok)
        PrintReportTemplate(QStringLiteral("CardGroupScheduleRep.frf"), true);
    ui->pnCtrl->setEnabled(true);
}

void TfrmCardGroupScheduleLogRep::btnDelClick() {
    ui->pnCtrl->setEnabled(false);
    // Unlike Print, this doesn't tick the date when neither filter is on; such a choice covers
    // nothing, so no deletion is offered.
    const CardChangeLog::Choice c = choice();
    if (c.byDate && c.to < c.from) {
        ShowRecordError(this, QStringLiteral("DateRangeError"));
        ui->pnCtrl->setEnabled(true);
        return;
    }
    int rows = 0;
    QString error;
    if (!CardChangeLog::count(c, &rows, &error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    } else if (rows == 0) {
        ShowRecordInformation(this, QStringLiteral("ScheduleLogDeleted"), QStringLiteral("0"));
    } else if (AskRecordQuestion(this, QStringLiteral("DeleteScheduleLog"), QString::number(rows))) {
        // Counted anew by the deletion, since the table may have changed while the question was
        // open; this number is the one reported.
        int deleted = 0;
        if (!CardChangeLog::remove(c, &deleted, &error)) {
            ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        } else {
            // What was printed before is read again, so it never shows deleted rows.
            if (m_report)
                openReport(m_reportChoice);
            ShowRecordInformation(this, QStringLiteral("ScheduleLogDeleted"), QString::number(deleted));
        }
    }
    ui->pnCtrl->setEnabled(true);
}

void TfrmCardGroupScheduleLogRep::FormClose() { PlayCloseSound(); }

// Accepting, rejecting and closing a visible dialog all end here, so the closing sound needs no
// handler of its own.
void TfrmCardGroupScheduleLogRep::done(int r) {
    FormClose();
    QDialog::done(r);
}
