/*
 * Runs the dialog that prints which cards may pass which doors, for one entry or for all entries
 * of a card, department or door list. FormShow() fills three pairs of combo boxes, and selection()
 * and selectedValue() read the active pair. BuildDoorAccessData() first completes missing
 * card-group rows if the operator has the right, then collects the report in m_rows.
 * btnPrintClick() writes the title, copies m_rows into the FastReport table and prints. Both steps
 * depend on the visible and the value list of a pair having the same order.
 */
#include "ui_DoorAccessRep.h"

#include "records/DoorAccessRep.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "records/RecordMessages.h"
#include "reports/FastReport.h"

#include <QApplication>

TfrmDoorAccessRep* frmDoorAccessRep = nullptr;

using DoorAccessReport::By;

namespace {

const QStringList ReportFields{QStringLiteral("ReportField01"), QStringLiteral("ReportField02"),
                               QStringLiteral("ReportField03"), QStringLiteral("ReportField04"),
                               QStringLiteral("ReportField05"), QStringLiteral("ReportField06"),
                               QStringLiteral("ReportField07")};

} // namespace

TfrmDoorAccessRep::TfrmDoorAccessRep(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDoorAccessRep) {
    ui->setupUi(this);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmDoorAccessRep::btnPrintClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // activated is emitted only when the user picks an entry, not when code sets the index.
    // Filling the lists in FormShow() therefore leaves the radio buttons alone.
    connect(ui->edCardNo, qOverload<int>(&QComboBox::activated), this, [this](int) { edCardNoClick(); });
    connect(ui->edDepartment, qOverload<int>(&QComboBox::activated), this, [this](int) { edDepartmentClick(); });
    connect(ui->edDoor, qOverload<int>(&QComboBox::activated), this, [this](int) { edDoorClick(); });
}

TfrmDoorAccessRep::~TfrmDoorAccessRep() { delete ui; }

void TfrmDoorAccessRep::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmDoorAccessRep::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QString error;
    if (!WriteReportTitleRow(QStringLiteral("frmDoorAccessRep"), QStringLiteral("ReportTitle"), ReportFields, &error))
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    // The section is opened a second time only to fetch the three All texts, and closed again
    // before the lists are read.
    OpenLanguageSection(QStringLiteral("frmDoorAccessRep"), MainLanguageFile);
    const QString allCard = GetLanguageText(QStringLiteral("AllCard"));
    const QString allDept = GetLanguageText(QStringLiteral("AllDept"));
    const QString allDoor = GetLanguageText(QStringLiteral("AllDoor"));
    CloseLanguage();
    using Lister = bool (*)(const QString&, QList<DoorAccessReport::Entry>*, QString*);
    // Each row ties a visible list to its value list, the function that reads it and its All text,
    // so the loop below treats the three alike.
    const struct {
        QComboBox* visible;
        QComboBox* values;
        Lister fill;
        QString all;
    } lists[] = {{ui->edDepartment, ui->edDepartment1, &DoorAccessReport::departmentList, allDept},
                 {ui->edDoor, ui->edDoor1, &DoorAccessReport::doorList, allDoor},
                 {ui->edCardNo, ui->edCardNo1, &DoorAccessReport::cardList, allCard}};
    for (const auto& l : lists) {
        // Both lists are emptied before reading, so a failed read leaves an empty pair rather than
        // old entries. The loop then carries on, and the other lists stay usable.
        l.visible->clear();
        l.values->clear();
        QList<DoorAccessReport::Entry> entries;
        if (!l.fill(l.all, &entries, &error)) {
            ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
            continue;
        }
        for (const DoorAccessReport::Entry& e : entries) {
            l.visible->addItem(e.text);
            l.values->addItem(e.value);
        }
        // Index 0 is the All entry, so a freshly shown dialog starts with everything selected in
        // each list that has entries.
        l.visible->setCurrentIndex(entries.isEmpty() ? -1 : 0);
    }
    PlayOpenSound();
}

// Picking an entry also makes its list the active one; otherwise the report would still follow the
// radio button ticked before.
void TfrmDoorAccessRep::edCardNoClick() { ui->rbCardNo->setChecked(true); }
void TfrmDoorAccessRep::edDepartmentClick() { ui->rbDepartment->setChecked(true); }
void TfrmDoorAccessRep::edDoorClick() { ui->rbDoor->setChecked(true); }

// Card is the fallback when neither the door nor the department button is ticked.
By TfrmDoorAccessRep::selection() const {
    if (ui->rbDoor->isChecked())
        return By::Door;
    return ui->rbDepartment->isChecked() ? By::Department : By::Card;
}

// Finds the value by copying the visible index to the value list. An empty result has two
// meanings, the All entry (index 0) or nothing chosen (index -1), and BuildDoorAccessData() has to
// tell them apart by index.
QString TfrmDoorAccessRep::selectedValue() const {
    QComboBox* visible = ui->edCardNo;
    QComboBox* values = ui->edCardNo1;
    if (selection() == By::Department) {
        visible = ui->edDepartment;
        values = ui->edDepartment1;
    } else if (selection() == By::Door) {
        visible = ui->edDoor;
        values = ui->edDoor1;
    }
    values->setCurrentIndex(visible->currentIndex());
    return values->currentIndex() >= 0 ? values->currentText() : QString();
}

bool TfrmDoorAccessRep::BuildDoorAccessData() {
    m_rows.clear();
    QString error;
    // The completion adds rows to the card groups: only for an operator who may change them, and
    // with the values every new card-group row gets.
    if (!m_completed && (GetUserRight(QStringLiteral("CardHolder")) & 2) != 0) {
        const QString caption = windowTitle();
        ui->pbProcess->setRange(0, 100);
        ui->pbProcess->setValue(0);
        ui->pbProcess->show();
        int added = 0;
        // The callback runs after each card: with 120 cards, the third sets the bar to 3 of 120
        // and the caption to end in "3/120". Handling events here keeps the window painting during
        // the long loop.
        const bool ok = DoorAccessReport::complete(&added, &error, [this, &caption](int done, int cards) {
            ui->pbProcess->setRange(0, cards);
            ui->pbProcess->setValue(done);
            setWindowTitle(QStringLiteral("%1  %2/%3").arg(caption).arg(done).arg(cards));
            QCoreApplication::processEvents();
        });
        ui->pbProcess->hide();
        // The bar and the caption are restored before the result is looked at, so a failure leaves
        // no progress display behind.
        setWindowTitle(caption);
        if (!ok) {
            ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
            return false;
        }
        // Set only after success, so a failed completion is tried again at the next print, while a
        // finished one is not repeated.
        m_completed = true;
    }
    // No entry chosen (an empty list): an empty report.
    const QString value = selectedValue();
    // The list functions put All first whenever there are entries, so index 0 means all. The test
    // must use the index, because an empty value alone would also match an empty list.
    const bool all = (selection() == By::Card ? ui->edCardNo : selection() == By::Department ? ui->edDepartment
                                                                                              : ui->edDoor)
                         ->currentIndex() == 0;
    if (!all && value.isEmpty())
        return true;
    // build() takes an empty value as no filter. On failure it may already have added rows of
    // earlier groups, hence the clear below.
    if (!DoorAccessReport::build(selection(), all ? QString() : value, &m_rows, &error)) {
        m_rows.clear();
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    return true;
}

void TfrmDoorAccessRep::btnPrintClick() {
    ui->pnCtrl->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PlayClickSound();
    bool ok = BuildDoorAccessData();
    QString error;
    // The title follows the same selection() as the data: door 1, card 2, department 3.
    const QString name = selection() == By::Door   ? QStringLiteral("ReportTitle1")
                         : selection() == By::Card ? QStringLiteral("ReportTitle2")
                                                   : QStringLiteral("ReportTitle3");
    if (ok && !WriteReportTitleRow(QStringLiteral("frmDoorAccessRep"), name, ReportFields, &error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        ok = false;
    }
    if (ok && frmFastReportData) {
        // The FastReport table outlives a single print, so it is emptied first; otherwise the new
        // rows would be added to those of the previous report.
        TfrmFastReportData::ClearTable(frmFastReportData->cdsDoorAccessRep01);
        for (const QStringList& row : m_rows)
            TfrmFastReportData::AppendRow(frmFastReportData->cdsDoorAccessRep01, row);
    }
    QApplication::restoreOverrideCursor();
    if (ok)
        PrintReportTemplate(QStringLiteral("DoorAccessRep01.frf"), true);
    ui->pnCtrl->setEnabled(true);
}

void TfrmDoorAccessRep::FormClose() { PlayCloseSound(); }

void TfrmDoorAccessRep::done(int r) {
    FormClose();
    QDialog::done(r);
}
