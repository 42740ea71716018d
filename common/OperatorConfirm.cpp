/*
 * Asks for an operator's ID and password before an action and leaves the verdict in program-wide
 * values. The constructor zeroes DialogValue and DialogResult, btnOkClick sets them from
 * ConfirmOperator's answer, and a cancel leaves them as they were. A refusal closes the dialog
 * too, so asking again is up to the caller.
 */
#include "ui_OperatorConfirm.h"

#include "common/OperatorConfirm.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/Operators.h"
#include "common/SysLib.h"

TOperatorConfirm::TOperatorConfirm(const QString& formName, const QString& caption, const QString& logTag,
                                   QWidget* owner, const QString& rightColumn)
    : QDialog(owner), ui(new Ui::TOperatorConfirm), m_logTag(logTag), m_rightColumn(rightColumn) {
    ui->setupUi(this);
    setObjectName(formName); // its language section
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogResult = 0;
    DialogValue = 0;
    connect(ui->edId, &QLineEdit::returnPressed, ui->edPass, qOverload<>(&QWidget::setFocus));
    connect(ui->edPass, &QLineEdit::returnPressed, this, &TOperatorConfirm::btnOkClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TOperatorConfirm::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TOperatorConfirm::~TOperatorConfirm() { delete ui; }

void TOperatorConfirm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TOperatorConfirm::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    // The current operator is only a suggestion: the ID can be overtyped, and ConfirmOperator
    // checks whichever one stands there.
    ui->edId->setText(CurrentUserId);
    PlayOpenSound();
    ui->edPass->setFocus();
}

// Static, so it can be read after the dialog is deleted; a cancel leaves the outcome of an earlier
// confirmation in it.
LoginOutcome TOperatorConfirm::LastOutcome = LoginOutcome::Refused;

void TOperatorConfirm::btnOkClick() {
    LastOutcome = ConfirmOperator(ui->edId->text(), ui->edPass->text(), m_logTag, m_rightColumn);
    if (LastOutcome == LoginOutcome::Accepted)
        DialogResult = 1;
    DialogValue = 1;
    accept();
}

void TOperatorConfirm::done(int r) {
    PlayCloseSound();
    QDialog::done(r);
}
