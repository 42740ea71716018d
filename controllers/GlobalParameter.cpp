/*
 * Lets the operator view, edit, save and transfer the settings that the controllers share.
 * FormShow fills the controls from the settings file, screenValues turns them into a
 * GlobalParameterSet, and showValues does the reverse. OK checks that set and writes it to the
 * file, while both transfer buttons go through transfer, which sends the set or reads one back
 * without touching the file. CurrentRight and m_transferring together decide what is enabled, and
 * the handlers test them again before acting.
 */
#include "ui_GlobalParameter.h"
#include "controllers/GlobalParameter.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "controllers/ProgrammingForm.h"

#include <QApplication>

TfrmGlobalParameter* frmGlobalParameter = nullptr;

namespace {

const QString Section = QStringLiteral("Controller");

// Surrounding blanks are accepted, while an empty text, letters or a number too large for int give
// the fallback. A negative number is returned as it is: "-5" gives -5, which the range check then
// rejects.
int numberOr(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

} // namespace

TfrmGlobalParameter::TfrmGlobalParameter(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmGlobalParameter) {
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmGlobalParameter::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmGlobalParameter::btnDownloadClick);
    connect(ui->btnUpload, &QPushButton::clicked, this, &TfrmGlobalParameter::btnUploadClick);
}

TfrmGlobalParameter::~TfrmGlobalParameter() { delete ui; }

void TfrmGlobalParameter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; loading only once keeps the operator's edits
    // from being overwritten by the stored values.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmGlobalParameter::FormShow() {
    // The right has to be read before setControlsEnabled, which tests its bit 2.
    CurrentRight = CheckUserRight(QStringLiteral("GlobalParameter"));
    setControlsEnabled(true);
    for (QWidget* w : {ui->edUserPin, ui->edErrorTime, ui->edLockTime, ui->edAlarmDelay})
        PaintControl(w, EditColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();

    // The edits show the stored texts as they stand; the boxes read them as flags.
    ui->edUserPin->setText(Settings::readText(Section, QStringLiteral("UserPIN"), QStringLiteral("6394"), 9));
    ui->edErrorTime->setText(Settings::readText(Section, QStringLiteral("ErrorTime"), QStringLiteral("6"), 4));
    ui->edLockTime->setText(Settings::readText(Section, QStringLiteral("LockTime"), QStringLiteral("3"), 4));
    ui->edAlarmDelay->setText(Settings::readText(Section, QStringLiteral("AlarmDelay"), QStringLiteral("5"), 4));
    const GlobalParameterSet stored = GlobalParameters::Read();
    ui->chkLockAlarm->setChecked(stored.lockAlarm);
    ui->chkAlarm->setChecked(stored.alarmBeeper);
    ui->chkCall->setChecked(stored.callBeeper);
    ui->rbNo->setChecked(stored.cardAndPin);
    ui->rbPin->setChecked(!stored.cardAndPin);
    ui->chkAlarmSource->setChecked(stored.alarmSource);
    PlayOpenSound();
}

// Passing true is only a request: the right and m_transferring can still keep the controls
// disabled, so callers must update those two first.
void TfrmGlobalParameter::setControlsEnabled(bool on) {
    // Without the right to change the values are shown and only Cancel is usable.
    const bool change = on && (CurrentRight & 2) != 0 && !m_transferring;
    ui->pnMain->setEnabled(change);
    ui->btnOk->setEnabled(change);
    ui->btnDownload->setEnabled(change);
    ui->btnUpload->setEnabled(change);
    ui->btnCancel->setEnabled(!m_transferring);
}

// Does no range check: 12345 typed as the PIN is returned as 12345, and callers that save or send
// run FindRangeFault on the result.
GlobalParameterSet TfrmGlobalParameter::screenValues(bool forSaving) const {
    GlobalParameterSet s;
    s.cardAndPin = ui->rbNo->isChecked();
    s.userPin = numberOr(ui->edUserPin->text(), forSaving ? 7926 : 6394);
    s.alarmBeeper = ui->chkAlarm->isChecked();
    s.callBeeper = ui->chkCall->isChecked();
    s.errorTime = numberOr(ui->edErrorTime->text(), 6);
    s.lockTime = numberOr(ui->edLockTime->text(), 3);
    s.lockAlarm = ui->chkLockAlarm->isChecked();
    s.alarmSource = ui->chkAlarmSource->isChecked();
    s.alarmDelay = numberOr(ui->edAlarmDelay->text(), 5);
    return s;
}

void TfrmGlobalParameter::showValues(const GlobalParameterSet& s) {
    ui->rbNo->setChecked(s.cardAndPin);
    ui->rbPin->setChecked(!s.cardAndPin);
    // Pads to four digits, so a PIN of 42 is shown as 0042.
    ui->edUserPin->setText(QStringLiteral("%1").arg(s.userPin, 4, 10, QLatin1Char('0')));
    ui->chkAlarm->setChecked(s.alarmBeeper);
    ui->chkCall->setChecked(s.callBeeper);
    ui->edErrorTime->setText(QString::number(s.errorTime));
    ui->edLockTime->setText(QString::number(s.lockTime));
    ui->chkLockAlarm->setChecked(s.lockAlarm);
    ui->chkAlarmSource->setChecked(s.alarmSource);
    ui->edAlarmDelay->setText(QString::number(s.alarmDelay));
}

void TfrmGlobalParameter::btnOkClick() {
    if ((CurrentRight & 2) == 0 || m_transferring)
        return;
    const GlobalParameterSet s = screenValues(true);
    RangeFault fault;
    if (GlobalParameters::FindRangeFault(s, &fault)) {
        ReportInput(this, Programming::DescribeRange(fault, CommonLanguageFile)); // the dialog stays open
        return;
    }
    LogUserEdit(QStringLiteral("GlobalParameter"));
    QString error;
    if (!GlobalParameters::Write(s, &error)) {
        ReportInput(this, GetMessageText(QStringLiteral("SettingsNotSaved"), CommonLanguageFile) +
                              QLatin1Char('\n') + error);
        return;
    }
    // Shows what was really stored, with fallbacks in place of texts that were no numbers and the
    // PIN padded.
    showValues(s);
    // accept ends in done, which plays the closing sound, so it is not played here.
    accept();
}

void TfrmGlobalParameter::btnDownloadClick() { transfer(false); }
void TfrmGlobalParameter::btnUploadClick() { transfer(true); }

void TfrmGlobalParameter::transfer(bool upload) {
    if (m_transferring || (CurrentRight & 2) == 0)
        return;
    const GlobalParameterSet shown = screenValues(false);
    RangeFault fault;
    // Only a download is checked, because an upload replaces the screen values instead of sending
    // them.
    if (!upload && GlobalParameters::FindRangeFault(shown, &fault)) {
        ReportInput(this, Programming::DescribeRange(fault, CommonLanguageFile) + QLatin1Char('\n') +
                              GetMessageText(QStringLiteral("TransferNothingSent"), CommonLanguageFile));
        return;
    }
    QList<ControllerListEntry> confirmAt; // every enabled controller reads its copy back
    QString error;
    if (!upload && !Programming::ControllersToConfirm(&confirmAt, &error)) {
        ReportInput(this, GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile) +
                              QLatin1Char('\n') + error);
        return;
    }
    // Set before the controls are disabled because setControlsEnabled reads it to lock Cancel. It
    // also makes done ignore Escape and the window's close button while the transfer runs.
    m_transferring = true;
    setControlsEnabled(false);
    Programming::Outcome outcome;
    // Starts as a copy of the screen; UploadFirst overwrites it only after a complete upload.
    GlobalParameterSet read = shown;
    // The lambda refers to locals of this method, which is sound because the transfer has finished
    // when RunSiteTransfer returns and outcome is read below.
    const bool started = RunSiteTransfer(
        this, m_engine, {ui->pnMain, ui->pnCtrl, ui->pnProcess, ui->pbProcess},
        [&](ControllerTransfer& t) {
            return upload ? GlobalParameters::UploadFirst(t, &read) : GlobalParameters::DownloadAll(t, shown, confirmAt);
        },
        &outcome);
    // Cleared before the next call, which would otherwise leave every button disabled.
    m_transferring = false;
    setControlsEnabled(true);
    if (!started)
        return;
    // Only a complete answer reaches the dialog; the file takes it when the operator presses OK.
    if (upload && outcome.ok())
        showValues(read);
    ReportTransfer(this, outcome);
}

// accept, reject, Escape and the title bar's close button all arrive here, so this one test holds
// the dialog open during a transfer.
void TfrmGlobalParameter::done(int r) {
    if (m_transferring)
        return; // a transfer runs to its end
    FormClose();
    QDialog::done(r);
}

void TfrmGlobalParameter::FormClose() { PlayCloseSound(); }
