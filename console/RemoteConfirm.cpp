/*
 * Asks the operator to confirm a door or group command and reports the answer through the global
 * DialogResult. The four forms pass their own object name, caption, question and log tag to a
 * shared base class that does the work; the emergency forms also rename the subject label. Showing
 * the form resets the answer to 0 and translates it, OK logs and sets 1, and refusals go through
 * reject().
 */
#include "ui_RemoteConfirm.h"

#include "console/RemoteConfirm.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

TfrmRemoteOpen* frmRemoteOpen = nullptr;
TfrmRemoteClose* frmRemoteClose = nullptr;
TfrmEmergencyOpen* frmEmergencyOpen = nullptr;
TfrmEmergencyClose* frmEmergencyClose = nullptr;

TRemoteConfirm::TRemoteConfirm(const QString& formName, const QString& caption, const QString& message,
                               const QString& logTag, QWidget* owner)
    : QDialog(owner), ui(new Ui::TRemoteConfirm), m_logTag(logTag) {
    ui->setupUi(this);
    setObjectName(formName); // its language section
    setWindowTitle(caption);
    ui->lblMsg->setText(message);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    connect(ui->btnOk, &QPushButton::clicked, this, &TRemoteConfirm::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TRemoteConfirm::btnCancelClick);
}

TRemoteConfirm::~TRemoteConfirm() { delete ui; }

void TRemoteConfirm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TRemoteConfirm::FormShow() {
    // Cleared at each show, so a 1 left by an earlier dialog cannot pass for a confirmation when
    // this one is cancelled.
    DialogResult = 0;
    PlayQuestionSound();
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ui->btnCancel->setFocus();
}

void TRemoteConfirm::btnOkClick() {
    // Records the operator's consent under a tag such as RemoteOpenDoor; the command itself is not
    // sent here.
    LogUserRun(m_logTag);
    DialogResult = 1;
    PlayOkSound();
    accept();
}

void TRemoteConfirm::btnCancelClick() { reject(); }

// Cancel calls this override too, so the close sound plays once per refusal and DialogResult keeps
// the 0 from FormShow().
void TRemoteConfirm::reject() {
    PlayCloseSound(); // Esc, the Cancel button and the title bar all end here
    QDialog::reject();
}

TfrmRemoteOpen::TfrmRemoteOpen(QWidget* owner)
    : TRemoteConfirm(QStringLiteral("frmRemoteOpen"), QStringLiteral("Remote Open"), QStringLiteral("Remote Open Door ?"),
                     QStringLiteral("RemoteOpenDoor"), owner) {}

TfrmRemoteClose::TfrmRemoteClose(QWidget* owner)
    : TRemoteConfirm(QStringLiteral("frmRemoteClose"), QStringLiteral("Remote Close"),
                     QStringLiteral("Remote Close Door ?"), QStringLiteral("RemoteCloseDoor"), owner) {}

// The subject label of the emergency confirmations is named for the group it shows.
TfrmEmergencyOpen::TfrmEmergencyOpen(QWidget* owner)
    : TRemoteConfirm(QStringLiteral("frmEmergencyOpen"), QStringLiteral("Emergency Open"),
                     QStringLiteral("Emergency Open Door ?"), QStringLiteral("EmergencyOpen"), owner) {
    // Renamed before the first show, so TranslateForm() meets the label as lblGroup; the ui member
    // keeps its name, hence lblGroup() returns ui->lblDoor.
    ui->lblDoor->setObjectName(QStringLiteral("lblGroup"));
}

QLabel* TRemoteConfirm::lblDoor() const { return ui->lblDoor; }

QLabel* TfrmEmergencyOpen::lblGroup() const { return ui->lblDoor; }

TfrmEmergencyClose::TfrmEmergencyClose(QWidget* owner)
    : TRemoteConfirm(QStringLiteral("frmEmergencyClose"), QStringLiteral("Emergency Close"),
                     QStringLiteral("Emergency Close Door ?"), QStringLiteral("EmergencyClose"), owner) {
    ui->lblDoor->setObjectName(QStringLiteral("lblGroup"));
}

QLabel* TfrmEmergencyClose::lblGroup() const { return ui->lblDoor; }
