/*
 * Shows the departments in a grid and writes each edited cell to the database through Departments.
 * openList rebuilds the model from the table, and itemChanged carries edits the other way;
 * m_loading and EditFlag keep it from writing while the list is filled or only viewed. btnEdit
 * switches edit mode, and adding and deleting work only in that mode and reload the list
 * afterwards. commitEdit closes an open cell editor where its text would otherwise be lost.
 */
#include "ui_Department.h"
#include "holders/Department.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/Departments.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

TfrmDepartment* frmDepartment = nullptr;

namespace {

// The order must match the items openList appends and the three columns of the model.
enum Column { ColNo, ColName, ColDescription };

// Cell editors no longer than their column.
class WidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Caps typing at the widths that Departments::update enforces, 20 characters for a name and 40
    // for a description. The number cells are not editable, so a column other than ColName is the
    // description here.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setMaxLength(index.column() == ColName ? Departments::NameWidth : Departments::DescriptionWidth);
        return w;
    }
};

} // namespace

TfrmDepartment::TfrmDepartment(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmDepartment) {
    ui->setupUi(this);
    m_model = new QStandardItemModel(0, 3, this);
    ui->dgDB->setModel(m_model);
    ui->dgDB->setItemDelegate(new WidthDelegate(ui->dgDB));
    ui->dgDB->verticalHeader()->hide();
    ui->dgDB->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(ui->dgDB);
    connect(m_model, &QStandardItemModel::itemChanged, this, &TfrmDepartment::itemChanged);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmDepartment::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmDepartment::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmDepartment::btnDelClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    openList(0);
}

TfrmDepartment::~TfrmDepartment() { delete ui; }

// A window can be shown again after being hidden; FormShow must not run then, because it resets
// EditFlag while the grid might still be in edit mode.
void TfrmDepartment::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmDepartment::FormShow() {
    // Only the low byte of the right counts, and its bit of value 2 allows changes: a right of 3
    // enables the three buttons, a right of 1 leaves them disabled.
    CurrentUserRight = CheckUserRight(QStringLiteral("Department")) & 255;
    const bool mayChange = (CurrentUserRight & 2) != 0;
    for (QPushButton* b : {ui->btnEdit, ui->btnAdd, ui->btnDel})
        b->setEnabled(mayChange);
    PaintControl(ui->dgDB, ViewColor);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_model->setHeaderData(ColNo, Qt::Horizontal, GetLanguageText(QStringLiteral("No")));
    m_model->setHeaderData(ColName, Qt::Horizontal, GetLanguageText(QStringLiteral("Name")));
    m_model->setHeaderData(ColDescription, Qt::Horizontal, GetLanguageText(QStringLiteral("Description")));
    CloseLanguage();
    ui->dgDB->setColumnWidth(ColNo, 49);
    ui->dgDB->setColumnWidth(ColName, 140);
    ui->dgDB->setColumnWidth(ColDescription, 185);
    PlayOpenSound();
    EditFlag = 0;
    AddingFlag = 0;
    QApplication::restoreOverrideCursor();
}

// row is the line to select afterwards, clamped to the new list: asked for 4 when four rows
// remain, it selects 3. If the read fails the grid stays empty.
void TfrmDepartment::openList(int row) {
    m_loading = true;
    m_model->removeRows(0, m_model->rowCount());
    QList<DepartmentRow> rows;
    QString error;
    // The text is captured by value because error is gone when the timer fires; with this as
    // context, the call is dropped if the dialog is destroyed first.
    if (!Departments::list(&rows, &error))
        // Told once the window is up, instead of an empty list that looks like no departments.
        QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
    for (const DepartmentRow& d : rows) {
        auto* no = new QStandardItem(QString::number(d.DepartmentNo));
        no->setEditable(false);
        no->setTextAlignment(Qt::AlignCenter);
        m_model->appendRow({no, new QStandardItem(d.DepartmentName), new QStandardItem(d.Description)});
    }
    m_loading = false;
    if (m_model->rowCount() > 0)
        ui->dgDB->setCurrentIndex(m_model->index(qBound(0, row, m_model->rowCount() - 1), ColName));
}

// Gives -1 when no cell is current.
int TfrmDepartment::currentDepartmentNo() const {
    const QModelIndex i = ui->dgDB->currentIndex();
    return i.isValid() ? m_model->index(i.row(), ColNo).data().toInt() : -1;
}

void TfrmDepartment::commitEdit() {
    // Moving the current cell commits an open editor.
    const QModelIndex current = ui->dgDB->currentIndex();
    // Setting the index it already has would change nothing, so it is cleared first. Changed text
    // reaches itemChanged during this call, before commitEdit returns.
    ui->dgDB->setCurrentIndex(QModelIndex());
    if (current.isValid())
        ui->dgDB->setCurrentIndex(current);
}

// Writes the whole row, found by its number, even though one cell changed. When the update fails,
// the reload puts the stored values back in the grid.
void TfrmDepartment::itemChanged(QStandardItem* item) {
    if (m_loading || !EditFlag)
        return;
    const int row = item->row();
    DepartmentRow d{m_model->item(row, ColNo)->text().toInt(), m_model->item(row, ColName)->text().trimmed(),
                    m_model->item(row, ColDescription)->text().trimmed()};
    QString error;
    if (!Departments::update(d, &error)) {
        PlayErrorSound();
        QMessageBox::warning(this, windowTitle(), GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile));
        openList(row);
    }
}

void TfrmDepartment::btnEditClick() {
    // Remembered before commitEdit, because a failed save there reloads the list. Without a
    // current cell the first row is used.
    const int row = ui->dgDB->currentIndex().isValid() ? ui->dgDB->currentIndex().row() : 0;
    if (!EditFlag) {
        LogUserEdit(QStringLiteral("Department"));
        PaintControl(ui->dgDB, EditColor);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectItems);
        ui->dgDB->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
        EditFlag = 1;
    } else {
        // Must run while EditFlag is still 1, otherwise itemChanged would ignore the text of the
        // open cell.
        commitEdit();
        PaintControl(ui->dgDB, ViewColor);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
        ui->dgDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
        EditFlag = 0;
    }
    if (m_model->rowCount() > 0)
        ui->dgDB->setCurrentIndex(m_model->index(row, ColName));
    PlayClickSound();
}

void TfrmDepartment::btnAddClick() {
    if (!EditFlag) {
        PlayErrorSound();
        return;
    }
    // The reload below would discard an open editor, so its text is saved first.
    commitEdit();
    AddingFlag = 1;
    int no = 0;
    QString error;
    const bool ok = Departments::add(GetMessageText(QStringLiteral("Department"), CommonLanguageFile), &no, &error);
    openList(0);
    // The new row is looked up by number because it need not be the last: with 1, 2 and 4 present
    // it becomes 3 and stands third.
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->index(r, ColNo).data().toInt() == no)
            ui->dgDB->setCurrentIndex(m_model->index(r, ColName));
    AddingFlag = 0;
    ok ? PlayClickSound() : PlayErrorSound();
}

void TfrmDepartment::btnDelClick() {
    if (!EditFlag) {
        PlayErrorSound();
        return;
    }
    if (m_model->rowCount() > 0 && ui->dgDB->currentIndex().isValid()) {
        const int row = ui->dgDB->currentIndex().row();
        QString error;
        if (!Departments::remove(currentDepartmentNo(), &error))
            PlayErrorSound();
        // Selects the row that moved up into the deleted one's place, or the new last row if the
        // last was deleted.
        openList(row);
    }
    PlayClickSound();
}

// Both accept and reject end here, so a cell still being edited is saved whichever way the dialog
// is closed.
void TfrmDepartment::done(int r) {
    commitEdit();
    PlayCloseSound();
    QDialog::done(r);
}
