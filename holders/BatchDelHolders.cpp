#include "ui_BatchDelHolders.h"

#include "holders/BatchDelHolders.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/BatchJobs.h"
#include "holders/BatchSelection.h"
#include "holders/CardTransfer.h"

#include <QMessageBox>

TfrmBatchDelHolders* frmBatchDelHolders = nullptr;

TfrmBatchDelHolders::TfrmBatchDelHolders(QWidget* owner)
    : TBatchForm(owner, &BatchDelHoldersOpen), ui(new Ui::TfrmBatchDelHolders) {
    ui->setupUi(this);
    bind(ui->pnSelection, ui->btnBatchDel, ui->btnCancel, ui->prbProcess);
    connect(ui->btnBatchDel, &QPushButton::clicked, this, &TfrmBatchDelHolders::btnBatchDelClick);
}

TfrmBatchDelHolders::~TfrmBatchDelHolders() {
    delete ui;
    if (frmBatchDelHolders == this)
        frmBatchDelHolders = nullptr;
}

void TfrmBatchDelHolders::btnBatchDelClick() {
    QList<int> cards;
    QString error;
    if (!m_selection->selection().expand(&cards, &error)) {
        showMessage(QStringLiteral("DatabaseReadError"), error);
        return;
    }
    if (!cards.isEmpty()) {
        // Deleting cannot be taken back: the operator confirms the number first.
        const QString question =
            GetMessageText(QStringLiteral("BatchDeleteConfirm"), CommonLanguageFile).arg(cards.size());
        QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowModality(Qt::ApplicationModal);
        PlayQuestionSound();
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    if (!beginAction())
        return;
    BatchJobs jobs(m_engine);
    jobs.setProgress([this](int p, int m) { setProgress(p, m); });
    const BatchJobs::Result r = jobs.deleteHolders(cards);
    endAction();
    actionDone();
    if (!r.ok) {
        // What was deleted stays deleted; the form stays open.
        showMessage(r.messageKey, r.detail);
        return;
    }
    if (!r.kept.isEmpty()) {
        // What was deleted first, then what was kept and why. Never "done" for a card a
        // controller may still let through: each one is named with those controllers.
        QStringList lines;
        for (const auto& [cardNo, controllers] : r.kept)
            lines << QStringLiteral("%1: %2").arg(cardNo, 4, 10, QLatin1Char('0')).arg(CardTransfer::idList(controllers));
        if (r.done > 0) {
            lines.prepend(GetMessageText(QStringLiteral("BatchDeleteKept"), CommonLanguageFile));
            lines.prepend(QString::number(r.done));
            showMessage(QStringLiteral("BatchDeleteDone"), lines.join(QLatin1Char('\n')), true);
        } else {
            showMessage(QStringLiteral("BatchDeleteKept"), lines.join(QLatin1Char('\n')), true);
        }
    } else if (r.done > 0) {
        showMessage(QStringLiteral("BatchDeleteDone"), QString::number(r.done), false);
    }
    close();
}
