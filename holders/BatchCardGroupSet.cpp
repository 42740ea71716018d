#include "ui_BatchCardGroupSet.h"

#include "holders/BatchCardGroupSet.h"

#include "common/ControllerList.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/BatchJobs.h"
#include "holders/BatchSelection.h"
#include "holders/CardProcessJob.h"
#include "holders/MultiDeviceSelect.h"

#include <QSqlQuery>

TfrmBatchCardGroupSet* frmBatchCardGroupSet = nullptr;

TfrmBatchCardGroupSet::TfrmBatchCardGroupSet(QWidget* owner)
    : TBatchForm(owner, &BatchCardGroupSetOpen), ui(new Ui::TfrmBatchCardGroupSet) {
    ui->setupUi(this);
    bind(ui->pnSelection, ui->btnSetCardGroup, ui->btnCancel, ui->prbProcess);
    // Choosing from the list also switches to single mode, just as btnMultiSet switches to multi
    // mode.
    connect(ui->cmbController, &QComboBox::activated, this, [this] {
        cmbControllerClick();
        cmbControllerCloseUp();
    });
    connect(ui->btnMultiSet, &QPushButton::clicked, this, &TfrmBatchCardGroupSet::btnMultiSetClick);
    connect(ui->btnSetCardGroup, &QPushButton::clicked, this, &TfrmBatchCardGroupSet::btnSetCardGroupClick);
    checkRight();
}

// The global is cleared only while it still points here, so a newer form is not lost.
TfrmBatchCardGroupSet::~TfrmBatchCardGroupSet() {
    delete ui;
    if (frmBatchCardGroupSet == this)
        frmBatchCardGroupSet = nullptr;
}

void TfrmBatchCardGroupSet::beforeShow() {
    ui->cmbController->clear();
    QList<ControllerListEntry> list;
    LoadControllerList(&list, nullptr, ControllerOrder::ByNumber);
    for (const ControllerListEntry& c : list)
        ui->cmbController->addItem(QString::number(c.ControllerID) + u':' + c.ControllerName);
    if (ui->cmbController->count() > 0)
        ui->cmbController->setCurrentIndex(0);
    cmbControllerCloseUp();
    PickMade = 0;
    PickedControllers.clear();
}

void TfrmBatchCardGroupSet::cmbControllerClick() {
    ui->rabSingle->setChecked(true);
}

void TfrmBatchCardGroupSet::cmbControllerCloseUp() {
    // The ID is the text before the colon that beforeShow put in: "12:Gate" gives 12.
    m_target = StrToIntOrZero(StringBefore(ui->cmbController->currentText(), QStringLiteral(":")));
}

void TfrmBatchCardGroupSet::btnMultiSetClick() {
    ui->rabMulti->setChecked(true);
    // m_pick is a QPointer and turns null when the dialog is destroyed; a new one is then made.
    // Otherwise the open dialog is brought to the front.
    if (MultiDeviceSelectOpen == 0 || !m_pick) {
        // A child of this form, so that it closes with it.
        m_pick = new TfrmMultiDeviceSelect(this);
        frmMultiDeviceSelect = m_pick;
    }
    m_pick->show();
    m_pick->raise();
    m_pick->activateWindow();
}

int TfrmBatchCardGroupSet::chosenGroup() const {
    if (ui->TZ2->isChecked())
        return 2;
    if (ui->TZ3->isChecked())
        return 3;
    if (ui->TZ4->isChecked())
        return 4;
    // Also the answer when none of the buttons is checked.
    return 1;
}

void TfrmBatchCardGroupSet::btnSetCardGroupClick() {
    if (ui->rabMulti->isChecked()) {
        MultiControllerSet();
        return;
    }
    cmbControllerCloseUp();
    if (m_target < 1 || m_target > 999) {
        // No controller in the list: no rows for a controller 0.
        showMessage(QStringLiteral("NoControllerPicked"));
        return;
    }
    run({m_target});
}

void TfrmBatchCardGroupSet::MultiControllerSet() {
    // Without a confirmed pick, leftover IDs must not be used.
    if (PickMade == 0)
        PickedControllers.clear();
    if (PickedControllers.isEmpty()) {
        showMessage(QStringLiteral("NoControllerPicked"));
        return;
    }
    // A multi run uses up its pick.
    const QList<int> controllers = PickedControllers;
    // The local copy is unaffected by the clear. The pick is gone even if run stops early, so a
    // retry needs a new one.
    PickedControllers.clear();
    run(controllers);
}

void TfrmBatchCardGroupSet::run(const QList<int>& controllerIDs) {
    QList<int> cards;
    QString error;
    // Expanded before beginAction, so a failed read needs no endAction.
    if (!m_selection->selection().expand(&cards, &error)) {
        showMessage(QStringLiteral("DatabaseReadError"), error);
        return;
    }
    if (!beginAction())
        return;
    // This button was not handed to bind, so it is switched off and on here; otherwise a new pick
    // could be started during the run.
    ui->btnMultiSet->setEnabled(false);
    BatchJobs jobs(m_engine);
    jobs.setProgress([this](int p, int m) { setProgress(p, m); });
    const BatchJobs::CardGroupResult r =
        jobs.setCardGroups(cards, controllerIDs, ui->rabEnabled->isChecked(), chosenGroup());
    ui->btnMultiSet->setEnabled(true);
    endAction();
    setProgress(0, 100);
    // The account: what reached which controller.
    QStringList lines;
    for (const BatchJobs::ControllerAccount& c : r.controllers) {
        // "ID=5: 18/20" means that 18 of the 20 selected cards were sent to controller 5. Card
        // numbers that failed and those without a sendable card follow as separate lists.
        QString line = QStringLiteral("ID=%1: %2/%3").arg(c.controllerID).arg(c.sent).arg(cards.size());
        if (!c.sendable)
            line += QStringLiteral(" - ") + GetMessageText(QStringLiteral("ControllerNotSent"), CommonLanguageFile);
        QStringList failed;
        for (int n : c.failed)
            failed << QString::number(n);
        if (!failed.isEmpty())
            line += QStringLiteral(" - ") + GetMessageText(QStringLiteral("CommunicationError"), CommonLanguageFile) +
                    QStringLiteral(" ") + failed.join(QStringLiteral(", "));
        QStringList noCard;
        for (int n : c.noCard)
            noCard << QString::number(n);
        if (!noCard.isEmpty())
            line += QStringLiteral(" - ") +
                    GetMessageText(QStringLiteral("CardNotSendable"), CommonLanguageFile).arg(noCard.size()) +
                    QStringLiteral(" ") + noCard.join(QStringLiteral(", "));
        lines << line;
    }
    // Stored before the result is examined, so lastAccount also covers a run that failed.
    m_account = lines.join(u'\n');
    if (!r.result.ok) {
        showMessage(r.result.messageKey, r.result.detail + u'\n' + m_account);
        actionDone();
        return;
    }
    // Cards in noCard are checked in addition to failures(), so a run with such cards alone still
    // shows the account.
    bool anyTrouble = r.failures() > 0;
    for (const BatchJobs::ControllerAccount& c : r.controllers)
        anyTrouble = anyTrouble || !c.noCard.isEmpty();
    actionDone();
    if (anyTrouble)
        showMessage(QStringLiteral("CommunicationError"), m_account);
}
