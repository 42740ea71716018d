/*
 * Asks what to do when the database cannot be opened and leaves the answer in DialogResult: 1 for
 * the settings, 0 for leaving. The reason line stays hidden until SetReason gets a text that is
 * more than blanks.
 */
#include "ui_DatabaseError.h"
#include "common/DatabaseError.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

TfrmDatabaseError* frmDatabaseError = nullptr;

TfrmDatabaseError::TfrmDatabaseError(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDatabaseError) {
    ui->setupUi(this);
    ui->lblReason->hide();
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogResult = 0;
    connect(ui->btnConfig, &QPushButton::clicked, this, &TfrmDatabaseError::btnConfigClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &TfrmDatabaseError::btnExitClick);
}

TfrmDatabaseError::~TfrmDatabaseError() { delete ui; }

void TfrmDatabaseError::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmDatabaseError::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
}

void TfrmDatabaseError::btnConfigClick() {
    DialogResult = 1;
    accept();
}

void TfrmDatabaseError::btnExitClick() { reject(); }

void TfrmDatabaseError::SetReason(const QString& reason) {
    ui->lblReason->setText(reason.trimmed());
    ui->lblReason->setVisible(!reason.trimmed().isEmpty());
}

// accept, reject and Esc all end here, so the closing sound is played once for whichever way the
// dialog is left.
void TfrmDatabaseError::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
