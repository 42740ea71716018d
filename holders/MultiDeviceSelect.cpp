#include "ui_MultiDeviceSelect.h"

#include "holders/MultiDeviceSelect.h"

#include "common/ControllerList.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/BatchCardGroupSet.h"
#include "holders/BatchJobs.h"
#include "holders/HoldersLog.h"

#include <QSqlError>
#include <QTimer>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QSqlQuery>

TfrmMultiDeviceSelect* frmMultiDeviceSelect = nullptr;

TfrmMultiDeviceSelect::TfrmMultiDeviceSelect(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmMultiDeviceSelect) {
    ui->setupUi(this);
    // These hints ask for a title bar without a system menu or close button, at a fixed size.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Closing destroys the dialog, so it must be created with new and not be used after it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->dbgOverTimeData->verticalHeader()->hide();
    ui->dbgOverTimeData->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(ui->dbgOverTimeData);
    connect(ui->dbgOverTimeData, &QTableWidget::cellDoubleClicked, this,
            &TfrmMultiDeviceSelect::dbgOverTimeDataDblClick);
    connect(ui->dbgOverTimeData->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmMultiDeviceSelect::dbgOverTimeDataTitleClick);
    connect(ui->trvSelect, &QTreeWidget::itemDoubleClicked, this, &TfrmMultiDeviceSelect::trvSelectDblClick);
    // The button shares the tree's double-click handler, which acts on the tree's current item.
    connect(ui->btnRemove, &QToolButton::clicked, this, &TfrmMultiDeviceSelect::trvSelectDblClick);
    connect(ui->btnAdd, &QToolButton::clicked, this, &TfrmMultiDeviceSelect::btnAddClick);
    connect(ui->btnAddAll, &QToolButton::clicked, this, &TfrmMultiDeviceSelect::btnAddAllClick);
    connect(ui->btnRemoveAll, &QToolButton::clicked, this, &TfrmMultiDeviceSelect::btnRemoveAllClick);
    connect(ui->btnMultiSelect, &QPushButton::clicked, this, &TfrmMultiDeviceSelect::btnMultiSelectClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmMultiDeviceSelect::btnCancelClick);
    // The filters record which of the two lists had the focus last, which trvSelectDblClick needs
    // to know even after a button has taken it.
    ui->trvSelect->installEventFilter(this);
    ui->dbgOverTimeData->installEventFilter(this);
    FormCreate();
}

TfrmMultiDeviceSelect::~TfrmMultiDeviceSelect() {
    delete ui;
    MultiDeviceSelectOpen = 0;
    // The test keeps the late deletion of one dialog from clearing the pointer to a newer one.
    if (frmMultiDeviceSelect == this)
        frmMultiDeviceSelect = nullptr;
}

bool TfrmMultiDeviceSelect::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        m_lastFocus = qobject_cast<QWidget*>(watched);
    return QDialog::eventFilter(watched, event);
}

void TfrmMultiDeviceSelect::FormCreate() {
    // Confirming needs bit 2 of the right: a value of 3 enables the button, a value of 1 does not.
    ui->btnMultiSelect->setEnabled((CheckUserRight(QStringLiteral("CardHolder")) & 2) != 0);
}

void TfrmMultiDeviceSelect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fill runs once only. A second run would empty the tree but not m_picked, and the two
    // would no longer match.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmMultiDeviceSelect::FormShow() {
    QTableWidget* grid = ui->dbgOverTimeData;
    grid->setRowCount(0);
    QList<ControllerListEntry> list;
    QString error;
    if (LoadControllerList(&list, &error, ControllerOrder::ByNumber)) {
        for (const ControllerListEntry& c : list) {
            const int row = grid->rowCount();
            grid->insertRow(row);
            for (const auto& [column, value] : {std::pair{0, c.ControllerNo}, std::pair{2, c.ControllerID}}) {
                auto* item = new QTableWidgetItem;
                item->setData(Qt::DisplayRole, value);
                grid->setItem(row, column, item);
            }
            grid->setItem(row, 1, new QTableWidgetItem(c.ControllerName));
        }
    } else {
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    }
    if (grid->rowCount() > 0)
        grid->setCurrentCell(0, 0);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    ui->trvSelect->clear();
    m_device = new QTreeWidgetItem(ui->trvSelect, {GetLanguageText(QStringLiteral("Device"))});
    grid->setHorizontalHeaderLabels({GetLanguageText(QStringLiteral("ControllerNo")),
                                     GetLanguageText(QStringLiteral("ControllerName")),
                                     GetLanguageText(QStringLiteral("ControllerID"))});
    CloseLanguage();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
    MultiDeviceSelectOpen = 1;
}

void TfrmMultiDeviceSelect::addRow(int row) {
    QTableWidget* grid = ui->dbgOverTimeData;
    if (row < 0 || row >= grid->rowCount())
        return;
    const QString no = grid->item(row, 0)->text().trimmed();
    // Rows that share a number give one entry, under the name of the row added first.
    if (m_picked.contains(no))
        return;
    m_picked << no;
    new QTreeWidgetItem(m_device, {no + QStringLiteral(" : ") + grid->item(row, 1)->text().trimmed()});
}

void TfrmMultiDeviceSelect::dbgOverTimeDataDblClick() {
    // Without a current row this passes -1, which addRow ignores.
    addRow(ui->dbgOverTimeData->currentRow());
    ui->trvSelect->expandAll();
}

void TfrmMultiDeviceSelect::btnAddAllClick() {
    for (int row = 0; row < ui->dbgOverTimeData->rowCount(); ++row)
        addRow(row);
    ui->trvSelect->expandAll();
}

void TfrmMultiDeviceSelect::dbgOverTimeDataTitleClick(int column) {
    static const char* const fields[] = {"ControllerNo", "ControllerName", "ControllerID"};
    // The direction alternates with each click, whatever the column: the first click sorts
    // descending, the next ascending, even on another title.
    const bool descending = !m_sort.contains(QLatin1String("DESC"));
    const QString field = QString::fromLatin1(fields[std::clamp(column, 0, 2)]);
    m_sort = descending ? field + QStringLiteral(" DESC") : field;
    ui->dbgOverTimeData->sortItems(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrmMultiDeviceSelect::trvSelectDblClick() {
    // When the grid had the focus last, Remove leaves the picks as they are.
    if (m_lastFocus != ui->trvSelect)
        return;
    QTreeWidgetItem* item = ui->trvSelect->currentItem();
    if (!item)
        return;
    if (item == m_device) {
        btnRemoveAllClick();
    } else if (item->parent() == m_device) {
        // The index must be taken before the item is deleted, since deletion removes it from its
        // parent; that index is also its place in m_picked.
        const int i = m_device->indexOfChild(item);
        if (i >= 0 && i < m_picked.size())
            m_picked.removeAt(i);
        delete item;
    }
}

void TfrmMultiDeviceSelect::btnRemoveAllClick() {
    // takeChildren detaches the items without freeing them, so they are deleted here. The root
    // item stays for later picks.
    if (m_device)
        qDeleteAll(m_device->takeChildren());
    m_picked.clear();
}

void TfrmMultiDeviceSelect::btnMultiSelectClick() {
    ui->btnMultiSelect->setEnabled(false);
    ui->prbProcess->setValue(1);
    // The cast gives null when the parent is no batch form; the ids are then dropped.
    auto* batch = qobject_cast<TfrmBatchCardGroupSet*>(parentWidget());
    if (!m_picked.isEmpty()) {
        QList<int> ids;
        QString error;
        // If the lookup fails, the batch form keeps its earlier PickedControllers and the error
        // goes to the log alone; the dialog closes all the same.
        if (BatchJobs::controllersByNumber(m_picked, &ids, &error)) {
            if (batch)
                batch->PickedControllers = ids;
        } else {
            qCWarning(lcHolders) << "picked controllers not read:" << error;
        }
    }
    PlayClickSound();
    ui->btnMultiSelect->setEnabled(true);
    // The ids must be stored before this call, because closeEvent sets PickMade. Cancel closes the
    // same way, so PickMade alone does not mean that new ids were handed over.
    close();
}

void TfrmMultiDeviceSelect::closeEvent(QCloseEvent* event) {
    QCoreApplication::processEvents();
    MultiDeviceSelectOpen = 0;
    // Confirmed or not, the batch form now knows a pick dialog was closed.
    if (auto* batch = qobject_cast<TfrmBatchCardGroupSet*>(parentWidget()))
        batch->PickMade = 1;
    QDialog::closeEvent(event);
}
