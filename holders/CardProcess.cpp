#include "ui_CardProcess.h"

#include "holders/CardProcess.h"

#include "common/ControllerRange.h"
#include "common/FileDialogs.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/CardFile.h"
#include "holders/HoldersLog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

TfrmCardProcess* frmCardProcess = nullptr;

TfrmCardProcess::TfrmCardProcess(QWidget* owner)
    : JobDialog(owner), ui(new Ui::TfrmCardProcess), m_range(m_controllers) {
    ui->setupUi(this);
    // The status line keeps one height whatever it says (a fallback font can be taller): three
    // lines, so that a job's end (with the controllers that did not confirm the delete of all
    // cards) wraps at the form's edge instead of being cut there.
    ui->lblProcess->setWordWrap(true);
    ui->lblProcess->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->lblProcess->setFixedHeight(3 * ui->lblProcess->fontMetrics().lineSpacing() + 6);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    ui->edFile->setText(CardFile::defaultPath());
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmCardProcess::btnCloseClick);
    connect(ui->btnFile, &QToolButton::clicked, this, &TfrmCardProcess::btnFileClick);
    connect(ui->edForm, &QLineEdit::textChanged, this, &TfrmCardProcess::edFormChange);
    connect(ui->edTo, &QLineEdit::textChanged, this, &TfrmCardProcess::edToChange);
    connect(ui->btnRead, &QPushButton::clicked, this, &TfrmCardProcess::btnReadClick);
    connect(ui->btnStart, &QPushButton::clicked, this, &TfrmCardProcess::btnStartClick);
    connect(ui->btnImport, &QPushButton::clicked, this, &TfrmCardProcess::btnImportClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmCardProcess::btnExportClick);
    m_range.attachForm(ui, this,
                       [this](bool end, int move) { end ? navControllerEndClick(move) : navControllerClick(move); });
    FormCreate();
}

TfrmCardProcess::~TfrmCardProcess() {
    delete ui;
}

void TfrmCardProcess::FormCreate() {
    QString error;
    if (!LoadControllerList(&m_controllers, &error)) {
        qCWarning(lcHolders) << "controller list not read:" << error;
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    m_range.reset(); // both on the lowest ControllerID
}

void TfrmCardProcess::showEvent(QShowEvent* event) {
    JobDialog::showEvent(event);
    FormShow();
}

void TfrmCardProcess::FormShow() {
    LogUserRun(QStringLiteral("CardProcess"));
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    // Removes a wait cursor that is in force when the dialog appears; with none set, Qt ignores
    // the call.
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
}

void TfrmCardProcess::btnCloseClick() {
    closeThroughButton();
}

void TfrmCardProcess::btnFileClick() {
    QFileDialog dlgFile(this);
    FileDialogs::Prepare(dlgFile);
    dlgFile.setFileMode(QFileDialog::AnyFile);
    dlgFile.setNameFilter(QStringLiteral("Card files(*.txt)"));
    if (dlgFile.exec() == QDialog::Accepted && !dlgFile.selectedFiles().isEmpty())
        ui->edFile->setText(dlgFile.selectedFiles().constFirst());
}

void TfrmCardProcess::edFormChange() {
    // setText fires textChanged again and re-enters this handler. The comparison ends that loop,
    // provided rangeFieldText leaves its own result unchanged.
    const QString kept = CardProcessJob::rangeFieldText(ui->edForm->text());
    if (kept != ui->edForm->text())
        ui->edForm->setText(kept);
}

void TfrmCardProcess::edToChange() {
    const QString kept = CardProcessJob::rangeFieldText(ui->edTo->text());
    if (kept != ui->edTo->text())
        ui->edTo->setText(kept);
}

void TfrmCardProcess::navControllerClick(int move) {
    m_range.move(false, move);
    PlayClickSound();
}

void TfrmCardProcess::navControllerEndClick(int move) {
    m_range.move(true, move);
    PlayClickSound();
}

QString TfrmCardProcess::message(const QString& key) const {
    return GetMessageText(key, CommonLanguageFile);
}

void TfrmCardProcess::setStatus(const QString& text) {
    // Wrapped in the line's fixed height: it never grows the form or moves the controls below
    // it; a detail longer than the line (a path, a list of controllers) reads in full in its tooltip.
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral("  "));
    ui->lblProcess->setText(line);
    ui->lblProcess->setToolTip(text);
    // Paints at once instead of waiting for the event loop, since a job runs inside its button's
    // click.
    ui->lblProcess->repaint();
}

// Calls must come in pairs, true then false, because the wait cursor is pushed on and popped off
// Qt's stack. The range fields and chkAll are not in the list and stay usable during a job.
void TfrmCardProcess::setBusy(bool busy) {
    m_busy = busy;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->navController, ui->navControllerEnd, ui->btnImport, ui->btnExport,
                                         ui->btnClose, ui->btnRead, ui->btnStart, ui->btnFile})
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Shows the reason in the status line, where it remains after the box is closed. Callers clear the
// busy state first, so the box does not open under the wait cursor. A key without a translation is
// shown as it is.
void TfrmCardProcess::refuse(const QString& key, const QString& detail) {
    QString text = message(key);
    if (text.isEmpty())
        text = key;
    if (!detail.isEmpty())
        text += QStringLiteral("\n") + detail;
    setStatus(text);
    PlayErrorSound();
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

// The callbacks use this, so the job must not outlive the dialog; its callers keep it as a local
// variable.
CardProcessJob TfrmCardProcess::makeJob() {
    CardProcessJob job(m_engine);
    job.setDeleteAllWaitMs(DeleteAllWaitMs);
    // Handed over as a question, not a value: the job sees the box as it is ticked at the moment
    // of asking.
    job.setDeleteAll([this] { return ui->chkAll->isChecked(); });
    job.setProgress([this](int position, int maximum) {
        // The maximum is at least 1 because a bar with both ends at 0 shows only a busy animation.
        // The position is held to the same limit: 12 of 10 is shown as 10.
        ui->pbProcess->setMaximum(std::max(1, maximum));
        ui->pbProcess->setValue(std::clamp(position, 0, std::max(1, maximum)));
    });
    job.setStatus([this](int id, const QString& key) { setStatus(QStringLiteral("ID=%1  ").arg(id) + message(key)); });
    return job;
}

// Builds one line that begins with the card count and adds a part for each kind of trouble that
// occurred. The detail text itself is not shown, only the message that the database could not be
// read.
void TfrmCardProcess::endStatus(const CardProcessResult& r) {
    QString text = message(QStringLiteral("CardNumber")) + QStringLiteral(" : ") + QString::number(r.cardCount);
    if (r.failureCount > 0)
        text += QStringLiteral("    ") + message(QStringLiteral("CommError")) + QStringLiteral(" : ") +
                QString::number(r.failureCount) + QStringLiteral(" (") + r.failuresText() + u')';
    if (!r.clearFailedText().isEmpty())
        text += QStringLiteral("    ") + message(QStringLiteral("DeleteAllNotConfirmed")).arg(r.clearFailedText());
    for (const CardProcessTally& t : r.controllers)
        if (t.givenUp)
            text += QStringLiteral("    ") + message(QStringLiteral("ControllerGivenUp")).arg(t.controllerID);
    if (r.unsendable > 0)
        text += QStringLiteral("    ") + message(QStringLiteral("CardNotSendable")).arg(r.unsendable);
    if (!r.detail.isEmpty())
        text += QStringLiteral("    ") + message(QStringLiteral("DatabaseReadError"));
    setStatus(text);
    // A job with any failure never sounds like a success.
    if (r.failureCount > 0 || r.unsendable > 0 || !r.detail.isEmpty())
        PlayErrorSound();
    else
        PlayOkSound();
}

void TfrmCardProcess::btnReadClick() {
    if (m_busy || ui->edForm->text().trimmed().isEmpty() || ui->edTo->text().trimmed().isEmpty())
        return;
    if (!m_engine || m_range.start() < 0 || m_range.start() >= m_controllers.size()) {
        refuse(QStringLiteral("NoEnabledController"));
        return;
    }
    bool ok1 = false, ok2 = false;
    int start = ui->edForm->text().toInt(&ok1);
    int end = ui->edTo->text().toInt(&ok2);
    if (!ok1 || !ok2) {
        start = 1;
        end = 20;
        ui->edForm->setText(QStringLiteral("1"));
        ui->edTo->setText(QStringLiteral("20"));
    }
    if (start > end) {
        end = start;
        ui->edTo->setText(QString::number(end));
    }
    setStatus(message(QStringLiteral("CardProcess")));
    setBusy(true);
    PlayStartSound();
    CardProcessJob job = makeJob();
    const CardProcessResult r = job.readCards(m_controllers.at(m_range.start()).ControllerID, start, end);
    setBusy(false);
    if (r.refused) {
        refuse(r.messageKey, r.detail);
        return;
    }
    endStatus(r);
    // Cards read while new access rows start disabled go straight out again with their rows.
    if (r.cardCount > 0 && r.newRowEnabled == 0)
        btnStartClick();
}

void TfrmCardProcess::btnStartClick() {
    if (m_busy)
        return;
    if (!m_engine) {
        refuse(QStringLiteral("NoEnabledController"));
        return;
    }
    bool ok = false;
    int start = ui->edForm->text().toInt(&ok);
    if (!ok)
        start = 1;
    int end = ui->edTo->text().toInt(&ok);
    if (!ok)
        end = 2000;
    QList<CardProcessController> range;
    for (int i = m_range.start(); i <= m_range.end() && i < m_controllers.size(); ++i)
        range << m_controllers.at(i);
    setBusy(true);
    CardProcessJob job = makeJob();
    PlayStartSound();
    const CardProcessResult r = job.download(range, start, end);
    setBusy(false);
    if (r.refused) {
        refuse(r.messageKey, r.detail);
        return;
    }
    // The start navigator stays on the last controller the job visited.
    if (!r.controllers.isEmpty())
        for (int i = m_range.start(); i < m_controllers.size(); ++i)
            if (m_controllers.at(i).ControllerID == r.controllers.last().controllerID) {
                m_range.setStart(i);
                break;
            }
    ui->pbProcess->setValue(ui->pbProcess->maximum());
    endStatus(r);
}

namespace {
int rangeValue(const QLineEdit* e, int fallback) {
    bool ok = false;
    const int n = e->text().toInt(&ok);
    return ok ? n : fallback;
}
} // namespace

void TfrmCardProcess::btnImportClick() {
    runFileJob(true);
}

void TfrmCardProcess::btnExportClick() {
    runFileJob(false);
}

// Serves both directions and needs no engine, as only the file and the stored cards are involved.
// Fields that are not numbers count as 1 and 20 without being rewritten.
void TfrmCardProcess::runFileJob(bool import) {
    if (m_busy)
        return;
    const int start = rangeValue(ui->edForm, 1), end = rangeValue(ui->edTo, 20);
    setStatus(message(QStringLiteral("CardProcess")));
    setBusy(true);
    PlayStartSound();
    // The bar runs over card numbers, not a count from zero. Taking the smaller and larger value
    // keeps its range valid for fields in reverse order: 20 and 5 give 5 to 20. The job itself
    // gets them as typed.
    ui->pbProcess->setRange(std::min(start, end), std::max(start, end));
    const auto progress = [this](int n) { ui->pbProcess->setValue(n); };
    const CardFile::Result r = import ? CardFile::importCards(ui->edFile->text(), start, end, progress)
                                      : CardFile::exportCards(ui->edFile->text(), start, end, progress);
    // Cleared ahead of the result check so that the failure path below leaves the buttons and
    // cursor restored too.
    setBusy(false);
    if (!r.ok) {
        refuse(r.messageKey, r.detail);
        return;
    }
    QString text = message(QStringLiteral("CardNumber")) + QStringLiteral(" : ") + QString::number(r.count);
    if (r.skipped > 0)
        text += QStringLiteral("    ") + message(QStringLiteral("CardFileSkipped")).arg(r.skipped);
    setStatus(text);
    // Entries left out of an import are not a success.
    if (r.skipped > 0)
        PlayErrorSound();
    else
        PlayOkSound();
}
