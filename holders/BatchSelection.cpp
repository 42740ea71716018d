/*
 * Lets the operator collect holders and whole departments from a department tree and a holder grid
 * into a selection tree. Picks are held twice, in m_selection for the jobs and as tree nodes for
 * display, and each add or remove changes both so that their positions match. The current
 * department decides what the grid lists. The buttons act according to which of the three lists
 * last had the focus, which the event filter records, and load must run before the trees can be
 * used because it creates their root nodes.
 */
#include "ui_BatchSelection.h"

#include "holders/BatchSelection.h"

#include "common/GridWheel.h"
#include "holders/HoldersLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>

BatchSelection::BatchSelection(QWidget* parent) : QWidget(parent), ui(new Ui::BatchSelection) {
    ui->setupUi(this);
    ui->dbgOverTimeData->verticalHeader()->hide();
    ui->dbgOverTimeData->horizontalHeader()->setStretchLastSection(true);
    connect(ui->trvDepartment, &QTreeWidget::currentItemChanged, this, &BatchSelection::trvDepartmentChange);
    connect(ui->trvDepartment, &QTreeWidget::itemDoubleClicked, this, &BatchSelection::trvDepartmentDblClick);
    // The department tree stays expanded: every collapse is refused.
    connect(ui->trvDepartment, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { item->setExpanded(true); });
    connect(ui->dbgOverTimeData, &QTableWidget::cellDoubleClicked, this, &BatchSelection::dbgOverTimeDataDblClick);
    connect(ui->dbgOverTimeData->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &BatchSelection::dbgOverTimeDataTitleClick);
    connect(ui->trvSelect, &QTreeWidget::itemDoubleClicked, this, &BatchSelection::trvSelectDblClick);
    connect(ui->btnRemove, &QToolButton::clicked, this, &BatchSelection::trvSelectDblClick);
    connect(ui->btnAdd, &QToolButton::clicked, this, &BatchSelection::btnAddClick);
    connect(ui->btnAddAll, &QToolButton::clicked, this, &BatchSelection::btnAddAllClick);
    connect(ui->btnRemoveAll, &QToolButton::clicked, this, &BatchSelection::btnRemoveAllClick);
    InstallGridWheel(ui->dbgOverTimeData);
    for (QWidget* w : {static_cast<QWidget*>(ui->trvDepartment), static_cast<QWidget*>(ui->dbgOverTimeData),
                       static_cast<QWidget*>(ui->trvSelect)})
        w->installEventFilter(this);
}

BatchSelection::~BatchSelection() {
    delete ui;
}

bool BatchSelection::eventFilter(QObject* watched, QEvent* event) {
    // By the time a button click is handled the focus may have moved to the button, so the last
    // focused list is remembered here. The event itself is passed on untouched.
    if (event->type() == QEvent::FocusIn)
        m_lastFocus = qobject_cast<QWidget*>(watched);
    return QWidget::eventFilter(watched, event);
}

bool BatchSelection::load(const Texts& texts, QString* error) {
    if (!m_selection.loadDepartments(error))
        return false;
    ui->trvDepartment->clear();
    m_root = new QTreeWidgetItem(ui->trvDepartment, {texts.allDepartments});
    // Children are added in list order, so a child's index under m_root is also its index in
    // departments(); the other methods rely on this.
    for (const HolderSelection::Department& d : m_selection.departments())
        new QTreeWidgetItem(m_root, {d.name});
    ui->trvDepartment->expandAll();
    ui->trvSelect->clear();
    m_holderBranch = new QTreeWidgetItem(ui->trvSelect, {texts.holderBranch});
    m_departmentBranch = new QTreeWidgetItem(ui->trvSelect, {texts.departmentBranch});
    ui->dbgOverTimeData->setHorizontalHeaderLabels({texts.cardNoTitle, texts.holderTitle});
    ui->trvDepartment->setCurrentItem(m_root);
    // Called directly as well, so the grid is filled even if setting the current item raised no
    // change signal.
    fillGrid(-1);
    return true;
}

// An index of -1 lists the holders of all departments. A failed read is only logged, and the grid
// then shows whatever rows were received.
void BatchSelection::fillGrid(int departmentIndex) {
    QList<HolderSelection::Row> rows;
    QString error;
    if (!m_selection.holderRows(departmentIndex, &rows, &error))
        qCWarning(lcHolders) << "holder list not read:" << error;
    QTableWidget* grid = ui->dbgOverTimeData;
    // With sorting on, a row could move as soon as its first cell is set, and the holder name
    // would land in another row.
    grid->setSortingEnabled(false);
    grid->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        auto* no = new QTableWidgetItem;
        // Stored as data instead of ready text, so the column sorts by the value's own type: as
        // numbers 9 comes before 10, as text it would come after.
        no->setData(Qt::DisplayRole, rows.at(i).cardNo);
        grid->setItem(i, 0, no);
        grid->setItem(i, 1, new QTableWidgetItem(rows.at(i).holder));
    }
    // New rows arrive in query order, so the next title click starts with descending again.
    m_sort.clear();
    if (!rows.isEmpty())
        grid->setCurrentCell(0, 0);
}

void BatchSelection::trvDepartmentChange() {
    QTreeWidgetItem* item = ui->trvDepartment->currentItem();
    // There can be no current item while the tree is being cleared and rebuilt.
    if (!item)
        return;
    fillGrid(item == m_root ? -1 : m_root->indexOfChild(item));
}

void BatchSelection::addDepartmentNode(int index) {
    // A node is made only when m_selection accepts the entry; otherwise the tree would hold a node
    // with no counterpart, and later removals by index would hit the wrong one.
    if (m_selection.addDepartment(index))
        new QTreeWidgetItem(m_departmentBranch, {m_selection.departments().at(index).name});
}

void BatchSelection::trvDepartmentDblClick() {
    QTreeWidgetItem* item = ui->trvDepartment->currentItem();
    if (!item)
        return;
    if (item == m_root) {
        for (int i = 0; i < m_selection.departments().size(); ++i)
            addDepartmentNode(i);
    } else {
        addDepartmentNode(m_root->indexOfChild(item));
    }
    ui->trvSelect->expandAll();
}

void BatchSelection::addHolderRow(int row) {
    QTableWidget* grid = ui->dbgOverTimeData;
    // Without a current cell the grid reports row -1, which is ignored here.
    if (row < 0 || row >= grid->rowCount())
        return;
    // Read from the cells and not from the loaded list, because sorting changes which holder
    // stands in a row.
    const QString no = grid->item(row, 0)->text().trimmed();
    if (m_selection.addHolder(no))
        new QTreeWidgetItem(m_holderBranch, {no + QStringLiteral(" : ") + grid->item(row, 1)->text().trimmed()});
}

void BatchSelection::dbgOverTimeDataDblClick() {
    addHolderRow(ui->dbgOverTimeData->currentRow());
    ui->trvSelect->expandAll();
}

void BatchSelection::dbgOverTimeDataTitleClick(int column) {
    // Each click on a title turns the order: descending first, then ascending.
    const QString field = column == 0 ? QStringLiteral("CardNo") : QStringLiteral("Holder");
    // The direction turns whichever column is clicked: from an empty state CardNo gives "CardNo
    // DESC", and a click on Holder after that gives "Holder", ascending.
    const bool descending = !m_sort.contains(QLatin1String("DESC"));
    m_sort = descending ? field + QStringLiteral(" DESC") : field;
    ui->dbgOverTimeData->sortItems(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void BatchSelection::btnAddClick() {
    // If none of the lists has had the focus yet, the grid is used.
    if (m_lastFocus == ui->trvDepartment)
        trvDepartmentDblClick();
    else
        dbgOverTimeDataDblClick();
}

void BatchSelection::btnAddAllClick() {
    if (m_lastFocus == ui->trvDepartment) {
        // With the root as current item the double-click handler adds every department; as a side
        // effect the grid switches to all holders.
        ui->trvDepartment->setCurrentItem(m_root);
        trvDepartmentDblClick();
        return;
    }
    for (int row = 0; row < ui->dbgOverTimeData->rowCount(); ++row)
        addHolderRow(row);
    ui->trvSelect->expandAll();
}

void BatchSelection::trvSelectDblClick() {
    if (m_lastFocus != ui->trvSelect)
        return; // Remove works on the selection tree only
    QTreeWidgetItem* item = ui->trvSelect->currentItem();
    if (!item)
        return;
    // A branch heading removes everything beneath it but stays itself, since later additions need
    // it as parent.
    if (item == m_holderBranch) {
        qDeleteAll(m_holderBranch->takeChildren());
        m_selection.clearHolders();
    } else if (item == m_departmentBranch) {
        qDeleteAll(m_departmentBranch->takeChildren());
        m_selection.clearDepartments();
    } else if (item->parent() == m_holderBranch) {
        // The index has to be taken before the item is deleted, because afterwards its position is
        // lost.
        m_selection.removeHolderAt(m_holderBranch->indexOfChild(item));
        delete item;
    } else if (item->parent() == m_departmentBranch) {
        m_selection.removeDepartmentAt(m_departmentBranch->indexOfChild(item));
        delete item;
    }
}

// Empties both branches whatever list had the focus, unlike the single remove; the two headings
// stay.
void BatchSelection::btnRemoveAllClick() {
    qDeleteAll(m_holderBranch->takeChildren());
    qDeleteAll(m_departmentBranch->takeChildren());
    m_selection.clear();
}
