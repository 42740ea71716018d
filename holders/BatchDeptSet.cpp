/*
 * Lets the operator pick one department and moves the selected holders into it. The list is filled
 * from the database just before the form is first shown, and each entry's text carries the
 * department number that is read back later. The button handler expands the selection into card
 * numbers and passes them to BatchJobs between beginAction and endAction. A refusal leaves the
 * form open; success reloads the holder list and closes it.
 */
#include "ui_BatchDeptSet.h"

#include "holders/BatchDeptSet.h"

#include "common/SysLib.h"
#include "holders/BatchJobs.h"
#include "holders/BatchSelection.h"

TfrmBatchDeptSet* frmBatchDeptSet = nullptr;

TfrmBatchDeptSet::TfrmBatchDeptSet(QWidget* owner)
    : TBatchForm(owner, &BatchDeptSetOpen), ui(new Ui::TfrmBatchDeptSet) {
    ui->setupUi(this);
    bind(ui->pnSelection, ui->btnSwitch, ui->btnCancel, ui->prbProcess);
    connect(ui->cmbDept, &QComboBox::activated, this, &TfrmBatchDeptSet::cmbDeptCloseUp);
    connect(ui->btnSwitch, &QPushButton::clicked, this, &TfrmBatchDeptSet::btnSwitchClick);
    checkRight();
}

TfrmBatchDeptSet::~TfrmBatchDeptSet() {
    delete ui;
    // Deletion on close is deferred, so a newer form may already be stored here; only this form's
    // own pointer is cleared.
    if (frmBatchDeptSet == this)
        frmBatchDeptSet = nullptr;
}

void TfrmBatchDeptSet::beforeShow() {
    HolderSelection departments;
    QString error;
    departments.loadDepartments(&error);
    ui->cmbDept->clear();
    ui->cmbDept->addItem(QString());
    for (const HolderSelection::Department& d : departments.departments())
        ui->cmbDept->addItem(QString::number(d.no) + u':' + d.name);
    ui->cmbDept->setCurrentIndex(0);
}

void TfrmBatchDeptSet::cmbDeptCloseUp() {
    // The entry "12:Sales" gives 12; the empty first entry gives 0, which btnSwitchClick refuses.
    TargetDepartment = StrToIntOrZero(StringBefore(ui->cmbDept->currentText(), QStringLiteral(":")));
}

void TfrmBatchDeptSet::btnSwitchClick() {
    cmbDeptCloseUp();
    if (TargetDepartment <= 0) {
        // The empty entry would move the holders out of every list.
        showMessage(QStringLiteral("NoDepartmentChosen"));
        return;
    }
    QList<int> cards;
    QString error;
    if (!m_selection->selection().expand(&cards, &error)) {
        showMessage(QStringLiteral("DatabaseReadError"), error);
        return;
    }
    if (!beginAction())
        return;
    BatchJobs jobs(nullptr);
    jobs.setProgress([this](int p, int m) { setProgress(p, m); });
    const BatchJobs::Result r = jobs.setDepartment(cards, TargetDepartment);
    endAction();
    if (!r.ok) {
        showMessage(r.messageKey, r.detail);
        return;
    }
    actionDone();
    close();
}
