/*
 * Shows the event types with their export codes in a two-column grid and stores a code when its
 * cell changes. The constructor loads the rows, and each show event translates the window, applies
 * the operator's right and reports a failed load. The Edit button switches the grid between
 * viewing and editing. Cell changes arrive in codeChanged, which saves them or reloads the grid;
 * m_filling keeps it from reacting to changes the form makes itself.
 */
#include "ui_IOStatus.h"

#include "common/IOStatus.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/InOutTypeCodes.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "common/UserLog.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>

TfrmIOStatus* frmIOStatus = nullptr;

Q_DECLARE_LOGGING_CATEGORY(lcSysLib)

namespace {
enum Column { NameColumn = 0, CodeColumn = 1 };
}

TfrmIOStatus::TfrmIOStatus(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmIOStatus) {
    ui->setupUi(this);
    ui->dgDB->setColumnCount(2);
    SetupRecordGrid(ui->dgDB);
    ui->dgDB->verticalHeader()->setDefaultSectionSize(22);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmIOStatus::btnEditClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->dgDB, &QTableWidget::itemChanged, this, &TfrmIOStatus::codeChanged);
    // Runs before the window is visible, so a failure is only kept in m_loadFailed here and
    // FormShow reports it.
    LoadRows();
}

TfrmIOStatus::~TfrmIOStatus() { delete ui; }

void TfrmIOStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

bool TfrmIOStatus::LoadRows() {
    QList<InOutTypeCodes::Row> rows;
    QString error;
    const bool ok = InOutTypeCodes::load(&rows, &error);
    // The itemChanged connection is already live: without this flag, filling the grid would be
    // taken for typing and reach codeChanged.
    m_filling = true;
    ui->dgDB->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled); // never editable
        // The record number travels with the name cell; codeChanged reads it back to know which
        // record to save.
        name->setData(Qt::UserRole, rows[r].no);
        ui->dgDB->setItem(r, NameColumn, name);
        auto* code = new QTableWidgetItem(rows[r].code);
        code->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        ui->dgDB->setItem(r, CodeColumn, code);
    }
    m_filling = false;
    m_loadFailed = !ok;
    if (!ok)
        qCWarning(lcSysLib) << "in/out status:" << error;
    return ok;
}

void TfrmIOStatus::FormShow() {
    CurrentUserRight = CheckUserRight(QStringLiteral("IOStatus"));
    // Edit needs the bit of value 2: a right of 3 has it, a right of 1 does not.
    ui->btnEdit->setEnabled((CurrentUserRight & 2) != 0);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    ui->dgDB->setHorizontalHeaderLabels({GetLanguageText(QStringLiteral("Name")), GetLanguageText(QStringLiteral("Code"))});
    CloseLanguage();
    PaintControl(ui->dgDB, ViewColor);
    // The names are read in the translated font: the column is as wide as the longest of them.
    ui->dgDB->resizeColumnToContents(NameColumn);
    // The triggers setEditMode goes back to when editing ends, and adds to when it starts.
    ViewOptions = ui->dgDB->editTriggers();
    ui->dgDB->setFocus();
    PlayOpenSound();
    QApplication::restoreOverrideCursor();
    if (m_loadFailed) {
        // Told once the window is up; the operator can still close it.
        QTimer::singleShot(0, this, [this] {
            PlayErrorSound();
            QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                                 GetMessageText(QStringLiteral("DatabaseReadError"), CommonLanguageFile));
        });
    }
}

void TfrmIOStatus::setEditMode(bool on) {
    // Read before the selection behaviour changes, so the same record stays current. It is -1 when
    // no cell is current, and then no cell is selected below.
    const int row = ui->dgDB->currentRow();
    EditMode = on;
    PaintControl(ui->dgDB, on ? EditColor : ViewColor);
    if (on) {
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectItems);
        ui->dgDB->setEditTriggers(ViewOptions | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    } else {
        ui->dgDB->setEditTriggers(ViewOptions);
        ui->dgDB->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    if (row >= 0)
        ui->dgDB->setCurrentCell(row, on ? int(CodeColumn) : int(NameColumn));
}

void TfrmIOStatus::btnEditClick() {
    // Only entering edit mode is logged, not leaving it.
    if (!EditMode)
        LogUserEdit(QStringLiteral("IOStatus"));
    setEditMode(!EditMode);
    PlayClickSound();
}

void TfrmIOStatus::codeChanged(QTableWidgetItem* item) {
    if (m_filling || item->column() != CodeColumn)
        return;
    const QTableWidgetItem* name = ui->dgDB->item(item->row(), NameColumn);
    if (!name)
        return;
    QString error;
    // Outside edit mode saveCode is not called and error stays empty, so the stored code comes
    // back without a message. A failed save that gives a reason also warns the operator.
    if (!EditMode || !InOutTypeCodes::saveCode(name->data(Qt::UserRole).toInt(), item->text(), &error)) {
        // The grid goes back to what is stored, so it never shows a code that is not.
        const int row = item->row();
        // Replaces every cell and so destroys item; only the row number saved above may be used
        // afterwards.
        LoadRows();
        ui->dgDB->setCurrentCell(row, CodeColumn);
        if (!error.isEmpty()) {
            qCWarning(lcSysLib) << "in/out status:" << error;
            PlayErrorSound();
            QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                                 GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile));
        }
        return;
    }
    // The grid shows the code as it was stored.
    if (const QString kept = TextWidth::cut(item->text(), InOutTypeCodes::CodeLength); kept != item->text()) {
        // setText raises itemChanged again; the flag stops the shortened code from being saved a
        // second time.
        m_filling = true;
        item->setText(kept);
        m_filling = false;
    }
}

// Close, Escape and the window's own close button all pass through here. Moving the current cell
// closes an open editor and runs codeChanged, which must happen while the dialog is still up.
void TfrmIOStatus::done(int r) {
    // A code still being typed is stored before the window goes.
    if (ui->dgDB->rowCount() > 0)
        ui->dgDB->setCurrentCell(ui->dgDB->rowCount() - 1, NameColumn);
    PlayCloseSound();
    QDialog::done(r);
}
