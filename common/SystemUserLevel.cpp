/*
 * Lists the user levels in a one-column grid, shows the right values of one level in a row of
 * lists, and writes changes back to the database. loadLevels fills the grid and showLevel reads
 * one level into the lists; markChanged notes an edit, and SaveCurrentLevel writes it when the
 * user moves to another row, leaves edit mode, adds a level or closes. m_shownRow is the row the
 * lists belong to, and it decides which level is saved. m_loading is set while code fills the
 * controls, so that their signals are not taken for user edits.
 */
#include "ui_SystemUserLevel.h"
#include "common/FormMessage.h"
#include "common/SystemUserLevel.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"

#include <QSqlError>
#include <QTimer>
#include <QMessageBox>
#include <QSqlQuery>

TfrmSystemUserLevel* frmSystemUserLevel = nullptr;

TfrmSystemUserLevel::TfrmSystemUserLevel(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmSystemUserLevel) {
    ui->setupUi(this);
    ui->dgUser->setColumnCount(1);
    ui->dgUser->horizontalHeader()->setStretchLastSection(true);
    ui->dgUser->verticalHeader()->hide();
    InstallGridWheel(ui->dgUser);

    // The right values the lists offer, with their names from the code table.
    QList<QPair<int, QString>> values;
    // If this query fails, values stays empty and the lists start without entries; showLevel then
    // adds each value it meets as a plain number.
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    if (q.exec(QStringLiteral("SELECT LevelTypeNo, LevelTypeName FROM LevelType ORDER BY LevelTypeNo")))
        while (q.next())
            values.append({q.value(0).toInt(), q.value(1).toString().trimmed()});
    // The form must hold a combo box named "cmb" plus the column name for each right column.
    // Appending in this order matters, because showLevel and SaveCurrentLevel match lists to
    // level.rights by position alone.
    for (const RightColumn& c : RightColumns()) {
        auto* list = findChild<QComboBox*>(QStringLiteral("cmb") + QLatin1String(c.column));
        Q_ASSERT(list);
        for (const auto& [no, name] : values)
            list->addItem(name, no);
        // activated fires only for a choice by the user, not for setCurrentIndex, so filling the
        // lists does not mark the level as changed.
        connect(list, &QComboBox::activated, this, &TfrmSystemUserLevel::markChanged);
        m_rightLists.append(list);
    }
    // The level being left is saved before showLevel overwrites the lists with the new one; in the
    // other order its edits would be gone.
    connect(ui->dgUser, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (m_loading || Adding)
            return;
        if (previous >= 0 && previous != row)
            SaveCurrentLevel();
        showLevel(row);
    });
    connect(ui->dgUser, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) { markChanged(); });
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmSystemUserLevel::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmSystemUserLevel::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmSystemUserLevel::btnDelClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    loadLevels(0);
}

TfrmSystemUserLevel::~TfrmSystemUserLevel() { delete ui; }

// Qt calls this at each show, but the rights check, translation and opening sound run only the
// first time.
void TfrmSystemUserLevel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmSystemUserLevel::FormShow() {
    CurrentUserRight = CheckUserRight(QStringLiteral("SystemUserLevel"));
    // Only bit 2 counts here: a right value of 2 or 3 enables the three buttons, 0 or 1 leaves
    // them disabled.
    const bool mayChange = (CurrentUserRight & 2) != 0;
    ui->btnEdit->setEnabled(mayChange);
    ui->btnAdd->setEnabled(mayChange);
    ui->btnDel->setEnabled(mayChange);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    ui->dgUser->setHorizontalHeaderLabels({GetLanguageText(QStringLiteral("Name"))});
    CloseLanguage();
    ui->dgUser->setFocus();
    PlayOpenSound();
    setEditMode(false);
}

// Gives 0 when the row has no item, which includes row -1 of an empty grid.
int TfrmSystemUserLevel::levelNoAt(int row) const {
    const QTableWidgetItem* item = ui->dgUser->item(row, 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TfrmSystemUserLevel::loadLevels(int selectLevelNo) {
    // Held while the rows are rebuilt, since clearing and inserting items raise the same grid
    // signals as a user's move or edit.
    m_loading = true;
    ui->dgUser->clearContents();
    ui->dgUser->setRowCount(0);
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    int select = 0;
    if (q.exec(QStringLiteral("SELECT UserLevelNo, UserLevelName FROM SystemUserLevel ORDER BY UserLevelNo"))) {
        while (q.next()) {
            const int row = ui->dgUser->rowCount();
            ui->dgUser->insertRow(row);
            auto* item = new QTableWidgetItem(q.value(1).toString().trimmed());
            item->setData(Qt::UserRole, q.value(0).toInt());
            ui->dgUser->setItem(row, 0, item);
            if (q.value(0).toInt() == selectLevelNo)
                select = row;
        }
    } else {
        // Delayed until the event loop runs, because the constructor also loads the levels. The
        // text is copied since q is gone by then, and the timer is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, this, [this, e = q.lastError().text()] { WarnRowsNotRead(this, e); });
    }
    m_loading = false;
    // The old row number means nothing in the rebuilt grid; -1 keeps SaveCurrentLevel from writing
    // the lists to whatever level now stands there.
    m_shownRow = -1;
    if (ui->dgUser->rowCount() > 0)
        ui->dgUser->setCurrentCell(select, 0);
    // Called directly as well, because an empty grid raises no cell change; row -1 then clears the
    // lists.
    showLevel(ui->dgUser->currentRow());
}

void TfrmSystemUserLevel::showLevel(int row) {
    m_loading = true;
    m_shownRow = row;
    m_changed = false;
    LevelRecord level;
    const bool found = row >= 0 && ReadLevel(levelNoAt(row), &level);
    for (int i = 0; i < m_rightLists.size(); ++i) {
        QComboBox* list = m_rightLists[i];
        if (!found) {
            list->setCurrentIndex(-1);
            continue;
        }
        // Without the added entry the list would show nothing, and a later save would turn the
        // value into 0, as an empty selection has no data. A stored 7 that is missing from the
        // list becomes an entry "7", which stays for the levels shown later.
        int index = list->findData(level.rights[i]);
        if (index < 0) { // a value the code table does not name is still shown, as its number
            list->addItem(QString::number(level.rights[i]), level.rights[i]);
            index = list->count() - 1;
        }
        list->setCurrentIndex(index);
    }
    m_loading = false;
}

void TfrmSystemUserLevel::markChanged() {
    if (!m_loading && EditMode)
        m_changed = true;
}

bool TfrmSystemUserLevel::SaveCurrentLevel() {
    // Having nothing to save counts as success, as does a shown row that is no longer in the grid.
    if (!m_changed || m_shownRow < 0 || m_shownRow >= ui->dgUser->rowCount())
        return true;
    m_changed = false;
    LevelRecord level;
    level.UserLevelNo = levelNoAt(m_shownRow);
    level.UserLevelName = ui->dgUser->item(m_shownRow, 0)->text();
    for (QComboBox* list : m_rightLists)
        level.rights.append(list->currentData().toInt());
    QString error;
    if (SaveLevel(level, &error))
        return true;
    PlayErrorSound();
    QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                         GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile));
    return false;
}

// Switches grid and lists together: in view mode names cannot be edited, whole rows are selected
// and the lists are disabled.
void TfrmSystemUserLevel::setEditMode(bool on) {
    EditMode = on ? 1 : 0;
    const uint32_t colour = on ? EditColor : ViewColor;
    PaintControl(ui->dgUser, colour);
    ui->dgUser->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
    ui->dgUser->setSelectionBehavior(on ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    for (QComboBox* list : m_rightLists) {
        PaintControl(list, colour);
        list->setEnabled(on);
    }
}

void TfrmSystemUserLevel::btnEditClick() {
    if (!EditMode) {
        // Only entering edit mode is logged, not leaving it.
        LogUserEdit(QStringLiteral("SystemUserLevel"));
        setEditMode(true);
    } else {
        SaveCurrentLevel();
        setEditMode(false);
    }
    PlayClickSound();
}

void TfrmSystemUserLevel::btnAddClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    ui->btnAdd->setEnabled(false);
    // Must come before loadLevels, which rereads the grid and resets the change mark.
    SaveCurrentLevel();
    // Keeps the cell-change handler from saving or showing a level while the new one is created.
    Adding = 1;
    const int no = AddLevel();
    Adding = 0;
    // Selects the new level. When AddLevel gives no usable number, no row matches and the first
    // one is selected.
    loadLevels(no);
    if (no > 0)
        PlayClickSound();
    else
        PlayErrorSound();
    ui->btnAdd->setEnabled(true);
}

void TfrmSystemUserLevel::btnDelClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    ui->btnDel->setEnabled(false);
    const int row = ui->dgUser->currentRow();
    m_changed = false;
    if (row >= 0 && DeleteLevel(levelNoAt(row))) {
        loadLevels(0);
        // Stays at the same position, or moves to the new last row: deleting row 3 of rows 0 to 3
        // leaves three rows, and qMin(3, 2) gives 2.
        if (ui->dgUser->rowCount() > 0)
            ui->dgUser->setCurrentCell(qMin(row, ui->dgUser->rowCount() - 1), 0);
        PlayClickSound();
    } else {
        PlayErrorSound(); // the last level stays
    }
    ui->btnDel->setEnabled(true);
}

// Both accept and reject end here, so the Close button and Escape save in the same way.
void TfrmSystemUserLevel::done(int r) {
    if (ui->dgUser->currentItem())
        ui->dgUser->setCurrentItem(nullptr); // ends an open name editor, which commits it
    SaveCurrentLevel();
    PlayCloseSound();
    QDialog::done(r);
}
