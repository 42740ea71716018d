/*
 * Edits one link rectangle of a floor plan. The constructor fills the fields from the link, OK
 * writes them straight back to the same object and sets DialogResult to 1, and Cancel leaves the
 * link untouched. FormShow sets DialogResult back to 0, so it has to run before the operator can
 * press OK.
 */
#include "ui_LinkDialog.h"
#include "console/LinkDialog.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/PlanObjects.h"
#include "console/PlanStore.h"
#include "console/UnitChecks.h"

#include <QApplication>

TfrmLink* frmLink = nullptr;

TfrmLink::TfrmLink(LinkUnit* link, QWidget* owner) : TPlanDialog(owner), ui(new Ui::TfrmLink), m_link(link) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowStaysOnTopHint);
    ui->shLink->setStyleSheet(QStringLiteral("background-color: blue;"));
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmLink::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    QList<QPair<int, QString>> plans;
    PlanStore::ReadPlanList(&plans);
    for (const auto& [no, name] : std::as_const(plans))
        ui->cmbMap->addItem(PlanStore::PlanListItem(no, name), no);
    // Without a link only the plan list is filled, and OK later ends as a rejection.
    if (!link)
        return;
    ui->edWidth->setText(QString::number(link->width()));
    ui->edHeight->setText(QString::number(link->height()));
    ui->edName->setText(link->LinkName);
    ui->edDescription->setText(link->Description);
    // A link whose plan is gone shows no target.
    ui->cmbMap->setCurrentIndex(ui->cmbMap->findData(link->LinkMapNo));
}

TfrmLink::~TfrmLink() {
    delete ui;
}

void TfrmLink::FormShow() {
    DialogResult = 0;
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmLink::FormClose() {
    PlayCloseSound();
}

void TfrmLink::btnOkClick() {
    // m_link is a QPointer, so it also turns null when the link is destroyed while the dialog is
    // open; OK then behaves like Cancel.
    if (!m_link) {
        reject();
        return;
    }
    int width = m_link->width(), height = m_link->height();
    // A bad width leaves both sizes, a bad height only the height.
    if (UnitChecks::ParseSize(ui->edWidth->text(), &width))
        UnitChecks::ParseSize(ui->edHeight->text(), &height);
    else
        height = m_link->height();
    m_link->resize(width, height);
    // An empty selection, as for a link whose plan is no longer listed, stores 0 in place of the
    // old number.
    m_link->LinkMapNo = ui->cmbMap->currentIndex() >= 0 ? ui->cmbMap->currentData().toInt() : 0;
    m_link->LinkName = ui->edName->text();
    m_link->Description = ui->edDescription->text();
    m_link->setToolTip(m_link->Description);
    DialogResult = 1;
    accept();
}
