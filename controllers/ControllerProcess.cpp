#include "ui_ControllerProcess.h"

#include "controllers/ControllerProcess.h"

#include "common/ControllerRange.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "controllers/ControllersLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

TfrmControllerProcess* frmControllerProcess = nullptr;

TfrmControllerProcess::TfrmControllerProcess(QWidget* owner)
    : JobDialog(owner), ui(new Ui::TfrmControllerProcess), m_range(m_controllers) {
    ui->setupUi(this);
    connect(ui->btnStart, &QPushButton::clicked, this, &TfrmControllerProcess::btnStartClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmControllerProcess::btnCloseClick);
    m_range.attachForm(ui, this,
                       [this](bool end, int move) { end ? navControllerEndClick(move) : navControllerClick(move); });
    FormCreate();
}

TfrmControllerProcess::~TfrmControllerProcess() { delete ui; }

void TfrmControllerProcess::FormCreate() {
    // No Close in the title bar: the window closes through btnClose only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QString error;
    if (!LoadControllerList(&m_controllers, &error)) {
        qCWarning(lcControllers) << "controller list not read:" << error;
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    m_range.reset(); // both navigators start on the first row
}

void TfrmControllerProcess::showEvent(QShowEvent* event) {
    JobDialog::showEvent(event);
    FormShow();
}

void TfrmControllerProcess::FormShow() {
    LogUserRun(QStringLiteral("ControllerProcess"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    // Pops one override cursor; Qt does nothing here when none is set.
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
}

void TfrmControllerProcess::btnCloseClick() {
    closeThroughButton();
}

void TfrmControllerProcess::navControllerClick(int move) {
    if (!m_busy)
        m_range.move(false, move);
}

void TfrmControllerProcess::navControllerEndClick(int move) {
    if (!m_busy)
        m_range.move(true, move);
}

void TfrmControllerProcess::showDetails(const QStringList& lines) {
    // What went wrong with each controller, on the form itself: the result line holds only the
    // count and the IDs.
    ui->lstResult->clear();
    ui->lstResult->addItems(lines);
    ui->lstResult->setVisible(!lines.isEmpty());
}

// Qt stacks override cursors, so each setBusy(true) needs exactly one setBusy(false), or the wait
// cursor stays.
void TfrmControllerProcess::setBusy(bool busy) {
    m_busy = busy;
    for (QWidget* w : {static_cast<QWidget*>(ui->btnClose), static_cast<QWidget*>(ui->btnStart),
                       static_cast<QWidget*>(ui->gbProcess), static_cast<QWidget*>(ui->pnMain)})
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Clears the tooltip and the details first, so nothing from an earlier run stands beside the
// refusal.
void TfrmControllerProcess::refuse(const QString& text) {
    ui->edMsg->setText(text);
    ui->edMsg->setToolTip(QString());
    showDetails({});
    PlayErrorSound();
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void TfrmControllerProcess::btnStartClick() {
    if (m_busy)
        return;
    BulkStages stages;
    stages.global = ui->chkGolbalParameter->isChecked();
    stages.parameters = ui->chkControllerParameter->isChecked();
    stages.timeZones = ui->chkTimeZoneGroup->isChecked();

    BulkDownload run(m_engine);
    run.setPacing(pacing.settleRounds, pacing.settleMs, pacing.gapMs, pacing.retryDelayMs);
    run.progress = [this](int position, int maximum) {
        ui->pbProcess->setMaximum(qMax(1, maximum));
        ui->pbProcess->setValue(qBound(0, position, qMax(1, maximum)));
    };
    run.status = [this](const QString& text) {
        ui->edMsg->setText(text);
        ui->edMsg->repaint();
    };
    run.settled = [] { PlayStartSound(); };

    setBusy(true);
    ui->edMsg->clear();
    ui->edMsg->setToolTip(QString());
    showDetails({});
    m_result = run.run(m_controllers, m_range.start(), m_range.end(), stages);
    setBusy(false);
    if (m_result.refusal != BulkResult::Refusal::None) {
        refuse(BulkRefusalText(m_result.refusal, CommonLanguageFile));
        return;
    }
    // The start navigator follows the run and rests on the last row it handled.
    if (m_result.lastIndex >= 0)
        m_range.setStart(m_result.lastIndex);
    ui->pbProcess->setValue(ui->pbProcess->maximum());
    ui->edMsg->setText(BulkResultLine(m_result, CommonLanguageFile));
    ui->edMsg->setCursorPosition(0);
    const QStringList details = BulkResultDetails(m_result, CommonLanguageFile);
    ui->edMsg->setToolTip(details.join(QLatin1Char('\n')));
    showDetails(details);
    // A run with any failed controller never sounds like a success.
    if (m_result.ok())
        PlayOkSound();
    else
        PlayErrorSound();
}
