/*
 * Lets the operator pick a target plan and hands the move to PlanRows::MoveUnit(). The constructor
 * fixes which unit is moved and from which plan; FormShow() fills the list and marks the present
 * plan. OK closes the dialog with DialogResult 1 only after a successful move, and a failed one
 * leaves it open for another pick.
 */
#include "ui_SelectMap.h"
#include "console/SelectMap.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/PlanObjects.h"
#include "console/PlanStore.h"
#include "console/PlanRows.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

TfrmSelectMap* frmSelectMap = nullptr;

TfrmSelectMap::TfrmSelectMap(int mapNo, int kind, int unitNo, QWidget* owner)
    : TPlanDialog(owner), ui(new Ui::TfrmSelectMap), m_mapNo(mapNo), m_kind(kind), m_unitNo(unitNo) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowStaysOnTopHint);
    connect(ui->lstMap, &QListWidget::itemClicked, this, &TfrmSelectMap::lstMapClick);
    // Both signals are needed: keyboard moves raise currentRowChanged without a click, and a click
    // on the row that is already current raises only itemClicked.
    connect(ui->lstMap, &QListWidget::currentRowChanged, this, &TfrmSelectMap::lstMapClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmSelectMap::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSelectMap::~TfrmSelectMap() {
    delete ui;
}

void TfrmSelectMap::FormShow() {
    DialogResult = 0;
    PaintControl(ui->lstMap, ViewColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QList<QPair<int, QString>> plans;
    PlanStore::ReadPlanList(&plans);
    const QSignalBlocker quiet(ui->lstMap); // preselecting is not a pick
    for (const auto& [no, name] : std::as_const(plans)) {
        auto* item = new QListWidgetItem(PlanStore::PlanListItem(no, name), ui->lstMap);
        // The plan number is stored with the item because rows need not match numbers: with plans
        // 1, 3 and 7, the third row yields 7.
        item->setData(Qt::UserRole, no);
        if (no == m_mapNo)
            ui->lstMap->setCurrentItem(item);
    }
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
}

void TfrmSelectMap::FormClose() {
    PlayCloseSound();
}

void TfrmSelectMap::lstMapClick() {
    ui->btnOk->setEnabled(ui->lstMap->currentItem() != nullptr);
}

void TfrmSelectMap::btnOkClick() {
    const QListWidgetItem* item = ui->lstMap->currentItem();
    if (!item)
        return;
    const int newMapNo = item->data(Qt::UserRole).toInt();
    int newUnitNo = 0;
    QString error;
    // Any kind other than 1 is treated as a link.
    const auto kind = m_kind == 1 ? PlanRows::Kind::Controller : PlanRows::Kind::Link;
    if (!PlanRows::MoveUnit(kind, m_mapNo, m_unitNo, newMapNo, &newUnitNo, &error)) {
        // The technical reason goes to the log alone; the operator gets a general message, and
        // DialogResult stays 0, so the caller sees no move.
        qCWarning(lcApp) << "move to plan" << newMapNo << "failed:" << error;
        PlayErrorSound();
        QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                             GetMessageText(QStringLiteral("UnitNotMoved"), CommonLanguageFile));
        return;
    }
    DialogResult = 1;
    accept();
}
