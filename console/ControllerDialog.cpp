/*
 * Edits one controller icon of the plan: the constructor copies the icon's values into the fields,
 * and btnOkClick checks them and copies them back. Nothing is written to the icon until every
 * check has passed, so a refusal or a cancel leaves it unchanged. The outcome is told through
 * DialogResult, which FormShow sets to 0 and OK sets to 1; the site browser opened from here uses
 * the same variable. This code reads the site list from the database but stores the controller
 * only in the icon.
 */
#include "ui_ControllerDialog.h"
#include "console/ControllerDialog.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "console/MenuForms.h"
#include "console/PlanObjects.h"
#include "console/SiteBrowse.h"
#include "console/UnitChecks.h"

#include <QApplication>
#include <QMessageBox>
#include <QSqlQuery>

TfrmController* frmController = nullptr;

TfrmController::TfrmController(TControllerUnit* unit, QWidget* owner)
    : TPlanDialog(owner), ui(new Ui::TfrmController), m_unit(unit) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowStaysOnTopHint);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmController::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->sbID, &QScrollBar::valueChanged, this, &TfrmController::sbIDChange);
    connect(ui->btnSite, &QPushButton::clicked, this, &TfrmController::btnSiteClick);
    connect(ui->chkNET, &QCheckBox::toggled, this, &TfrmController::chkNETMouseUp);

    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    if (q.exec(QStringLiteral(" SELECT * FROM Site Order By SiteNo ")))
        while (q.next())
            ui->cmbSite->addItem(q.value(QStringLiteral("SiteName")).toString().trimmed(),
                                 q.value(QStringLiteral("SiteNo")).toInt());
    // A typed site name is held to the same 20 that btnOkClick cuts to.
    ui->cmbSite->lineEdit()->setMaxLength(20);
    // Without an icon the fields stay as the form defines them, and OK then only rejects.
    if (!unit)
        return;
    ui->imgType->setPixmap(unit->pixmap());
    ui->edName->setText(unit->ControllerName);
    ui->edDescription->setText(unit->Description);
    ui->edSerial->setText(unit->ControllerSERIAL);
    ui->chkActivate->setChecked(unit->Activate == 1);
    ui->chkEnabled->setChecked(unit->ControllerEnabled == 1);
    // An ID outside the bar's range is shown as the nearest end: 0 becomes 1, 1200 becomes 999. OK
    // would then store that shown value.
    ui->sbID->setValue(std::clamp(int(unit->ControllerID), 1, 999));
    // setValue emits valueChanged only when the value differs from the current one, so the text is
    // filled by hand for an ID the bar already had.
    sbIDChange();
    ui->chkNET->setChecked(unit->Conmode == 1);
    if (unit->Conmode == 1) {
        QString ip;
        int port = UnitChecks::DefaultPort;
        UnitChecks::SplitConvalue(unit->Convalue, &ip, &port);
        ui->edtIP->setText(ip);
        ui->edtPort->setText(QString::number(port));
    }
    // Called directly for the same reason: an unchanged check box emits no toggled, and the
    // address fields would keep their initial visibility.
    chkNETMouseUp();
    ui->cmbSite->setCurrentText(unit->Site);
}

TfrmController::~TfrmController() {
    delete ui;
}

void TfrmController::FormShow() {
    // Cleared at each showing, so that a result left by an earlier dialog is not taken for an OK
    // of this one.
    DialogResult = 0;
    for (QWidget* w :
         {static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->edID), static_cast<QWidget*>(ui->edSerial),
          static_cast<QWidget*>(ui->cmbSite), static_cast<QWidget*>(ui->edDescription)})
        PaintControl(w, EditColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmController::FormClose() {
    PlayCloseSound();
}

void TfrmController::sbIDChange() {
    ui->edID->setText(QString::number(ui->sbID->value()));
}

// The address fields are only hidden, not emptied: clearing the box and setting it again brings
// back what was typed.
void TfrmController::chkNETMouseUp() {
    const bool net = ui->chkNET->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ui->lblIP), static_cast<QWidget*>(ui->edtIP),
                       static_cast<QWidget*>(ui->lblPort), static_cast<QWidget*>(ui->edtPort)})
        w->setVisible(net);
}

void TfrmController::btnSiteClick() {
    // Sites are found by their number both ways: the numbers may have gaps.
    const int shown = ui->cmbSite->findText(ui->cmbSite->currentText());
    // With sites 1, 2 and 5, the third entry has index 2 but hands over 5. A typed name that is
    // not in the list hands over 0.
    DialogValue = shown >= 0 ? ui->cmbSite->itemData(shown).toInt() : 0;
    OpenForm(frmSiteBrowse);
    if (DialogResult == 1) {
        const int picked = ui->cmbSite->findData(DialogValue);
        // A picked number the list does not hold leaves the site text as it was.
        if (picked >= 0)
            ui->cmbSite->setCurrentIndex(picked);
    }
    // The browser's 1 must not remain, or cancelling this dialog afterwards would look like an OK.
    DialogResult = 0;
}

// Tells why OK was refused and leaves the dialog open. The focus is set after the message box has
// closed, on the field to correct.
void TfrmController::refuse(const QString& messageKey, QWidget* focus) {
    PlayErrorSound();
    QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                         GetMessageText(messageKey, CommonLanguageFile));
    if (focus)
        focus->setFocus();
}

void TfrmController::btnOkClick() {
    // m_unit is a QPointer, so it is also null when the icon was deleted while the dialog was
    // open.
    if (!m_unit) {
        reject();
        return;
    }
    const int id = ui->sbID->value();
    // The ID addresses the controller on the line: no other controller may have it.
    QList<int> others;
    if (PlanPicture)
        for (QWidget* w : std::as_const(PlanPicture->Units))
            if (auto* c = qobject_cast<TControllerUnit*>(w); c && c != m_unit)
                others << c->ControllerID;
    bool taken = false;
    QString error;
    // A check that could not be made refuses too: the ID is accepted only when it is known to be
    // free.
    if (!UnitChecks::ControllerIDTaken(id, m_unit->MapNo, others, &taken, &error)) {
        refuse(QStringLiteral("DatabaseReadError"), ui->sbID);
        return;
    }
    if (taken) {
        refuse(QStringLiteral("ControllerIDTaken"), ui->sbID);
        return;
    }
    // Stays empty for a controller that is not on the network, which clears an address the icon
    // had before.
    QString convalue;
    if (ui->chkNET->isChecked()) {
        switch (UnitChecks::BuildConvalue(ui->edtIP->text(), ui->edtPort->text(), &convalue)) {
        case UnitChecks::NetAddress::Ok:
            break;
        case UnitChecks::NetAddress::BadAddress:
            refuse(QStringLiteral("BadIPAddress"), ui->edtIP);
            return;
        case UnitChecks::NetAddress::BadPort:
            refuse(QStringLiteral("BadPort"), ui->edtPort);
            return;
        }
    }
    m_unit->ControllerName = ui->edName->text();
    m_unit->Description = ui->edDescription->text();
    m_unit->setToolTip(m_unit->Description);
    m_unit->Activate = ui->chkActivate->isChecked() ? 1 : 0;
    m_unit->ControllerEnabled = ui->chkEnabled->isChecked() ? 1 : 0;
    m_unit->ControllerID = id;
    m_unit->ControllerSERIAL = ui->edSerial->text();
    m_unit->Site = TextWidth::cut(ui->cmbSite->currentText(), 20);
    m_unit->Conmode = ui->chkNET->isChecked() ? 1 : 0;
    m_unit->Convalue = convalue;
    DialogResult = 1;
    accept();
}
