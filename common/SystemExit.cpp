#include "ui_SystemExit.h"
#include "common/SystemExit.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Operators.h"
#include "common/SysLib.h"

TfrmSystemExit* frmSystemExit = nullptr;

TfrmSystemExit::TfrmSystemExit(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmSystemExit) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogResult = 0;
    DialogValue = 0;
    connect(ui->edId, &QLineEdit::returnPressed, ui->edPass, qOverload<>(&QWidget::setFocus));
    connect(ui->edPass, &QLineEdit::returnPressed, this, &TfrmSystemExit::btnOkClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmSystemExit::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSystemExit::~TfrmSystemExit() { delete ui; }

void TfrmSystemExit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSystemExit::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    ui->edId->setText(CurrentUserId);
    PlayOpenSound();
    ui->edPass->setFocus();
}

void TfrmSystemExit::btnOkClick() {
    if (ConfirmOperator(ui->edId->text(), ui->edPass->text(), QStringLiteral("SystemExit")) == LoginOutcome::Accepted)
        DialogResult = 1;
    DialogValue = 1;
    accept();
}

void TfrmSystemExit::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
