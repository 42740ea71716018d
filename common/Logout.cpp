#include "ui_Logout.h"
#include "common/Logout.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Operators.h"
#include "common/SysLib.h"

TfrmLogout* frmLogout = nullptr;

TfrmLogout::TfrmLogout(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmLogout) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogResult = 0;
    DialogValue = 0;
    connect(ui->edId, &QLineEdit::returnPressed, ui->edPass, qOverload<>(&QWidget::setFocus));
    connect(ui->edPass, &QLineEdit::returnPressed, this, &TfrmLogout::btnOkClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLogout::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmLogout::~TfrmLogout() { delete ui; }

void TfrmLogout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmLogout::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ui->edId->setText(CurrentUserId);
    PlayOpenSound();
    ui->edPass->setFocus();
}

void TfrmLogout::btnOkClick() {
    if (ConfirmOperator(ui->edId->text(), ui->edPass->text(), QStringLiteral("Logout")) == LoginOutcome::Accepted)
        DialogResult = 1;
    DialogValue = 1;
    accept();
}

void TfrmLogout::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
