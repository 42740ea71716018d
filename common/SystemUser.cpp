/*
 * Shows the operators in a grid and edits the selected one in the boxes beside it. A change of row
 * runs showOperator, which loads that operator into m_shown and the boxes; typing sets Changed,
 * and leaving the box runs WriteBack, which saves and then reads the list again through openView.
 * Nothing is saved outside EditMode. While m_loading is set, the handlers ignore changes made by
 * the code itself. Adding, deleting and defining levels all end in openView too, so grid and boxes
 * follow the database.
 */
#include "ui_SystemUser.h"
#include "common/FormMessage.h"
#include "common/SystemUser.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/SystemUserLevel.h"
#include "common/UserLog.h"

#include <QTimer>
#include <QApplication>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

TfrmSystemUser* frmSystemUser = nullptr;
std::function<void()> TfrmSystemUser::PrintList;

namespace {

// Must match the column order of the SELECT in openView. ColNo is hidden but holds the key by
// which rows are found.
enum ViewColumn { ColNo, ColId, ColName, ColLevel };

} // namespace

TfrmSystemUser::TfrmSystemUser(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmSystemUser) {
    ui->setupUi(this);
    m_view = new QSqlQueryModel(this);
    ui->dgUser->setModel(m_view);
    ui->dgUser->verticalHeader()->hide();
    ui->dgUser->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(ui->dgUser);
    for (QWidget* w : {static_cast<QWidget*>(ui->dgUser), static_cast<QWidget*>(ui->edId),
                       static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->edPass),
                       static_cast<QWidget*>(ui->edLevel)})
        PaintControl(w, ViewColor);

    CurrentUserRight = CheckUserRight(QStringLiteral("SystemUser"));
    // Bit 2 of the SystemUser right allows changes; bit 1 of the SystemUserLevel right decides
    // whether the level button is visible at all.
    const bool mayChange = (CurrentUserRight & 2) != 0;
    ui->btnAdd->setEnabled(mayChange);
    ui->btnDel->setEnabled(mayChange);
    ui->btnEdit->setEnabled(mayChange);
    ui->btnDefine->setVisible((GetUserRight(QStringLiteral("SystemUserLevel")) & 1) != 0);

    auto changed = [this] {
        if (!m_loading && EditMode)
            Changed = 1;
    };
    for (QLineEdit* e : {ui->edId, ui->edName, ui->edPass}) {
        connect(e, &QLineEdit::textEdited, this, changed);
        connect(e, &QLineEdit::editingFinished, this, &TfrmSystemUser::WriteBack);
    }
    // A combo box has no editingFinished signal, so a chosen level is saved at once.
    connect(ui->edLevel, &QComboBox::activated, this, [this, changed] {
        changed();
        WriteBack();
    });
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmSystemUser::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmSystemUser::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmSystemUser::btnDelClick);
    connect(ui->btnDefine, &QPushButton::clicked, this, &TfrmSystemUser::btnDefineClick);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmSystemUser::btnPrintClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The levels come first: openView ends in showOperator, which looks up the operator's level in
    // the filled box.
    openLevels();
    openView(0);
}

TfrmSystemUser::~TfrmSystemUser() { delete ui; }

void TfrmSystemUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmSystemUser::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    m_view->setHeaderData(ColId, Qt::Horizontal, GetLanguageText(QStringLiteral("Id")));
    m_view->setHeaderData(ColName, Qt::Horizontal, GetLanguageText(QStringLiteral("Name")));
    m_view->setHeaderData(ColLevel, Qt::Horizontal, GetLanguageText(QStringLiteral("Level")));
    CloseLanguage();
    ui->dgUser->setFocus();
    PlayOpenSound();
}

// Each item shows the level's name and carries its number as data. showOperator and WriteBack work
// with that number, so the position in the list does not matter.
void TfrmSystemUser::openLevels() {
    m_loading = true;
    ui->edLevel->clear();
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    if (q.exec(QStringLiteral("SELECT UserLevelNo, UserLevelName FROM SystemUserLevel ORDER BY UserLevelNo")))
        while (q.next())
            ui->edLevel->addItem(q.value(1).toString().trimmed(), q.value(0).toInt());
    else
        tellRowsNotRead(q.lastError().text()); // an empty level box would look like no levels defined
    m_loading = false;
}

// Puts the message off until the event loop runs and merges failures up to then. If both
// openLevels and openView fail in the constructor, one message appears, with the error of
// openLevels.
void TfrmSystemUser::tellRowsNotRead(const QString& error) {
    if (m_notReadPending)
        return;
    m_notReadPending = true;
    QTimer::singleShot(0, this, [this, error] {
        m_notReadPending = false;
        WarnRowsNotRead(this, error);
    });
}

// Reads the list again and selects the given operator. A number that is not in the list, such as
// that of a deleted operator, leaves the first row selected.
void TfrmSystemUser::openView(int selectUserNo) {
    m_loading = true;
    // The list has no password column: no stored password ever reaches the screen.
    m_view->setQuery(QStringLiteral("SELECT SystemUser.UserNo, SystemUser.UserId, SystemUser.UserName, "
                                    "SystemUserLevel.UserLevelName FROM SystemUser LEFT JOIN SystemUserLevel ON "
                                    "SystemUser.UserLevelNo = SystemUserLevel.UserLevelNo ORDER BY SystemUser.UserNo"),
                     frmSysLib ? frmSysLib->adoConn : QSqlDatabase());
    // The model may fetch its rows in blocks. Without this loop rowCount() could be too small and
    // the search below could miss the operator.
    while (m_view->canFetchMore())
        m_view->fetchMore();
    if (m_view->lastError().isValid())
        tellRowsNotRead(m_view->lastError().text());
    ui->dgUser->hideColumn(ColNo);
    // openView runs many times on the same selection model; the unique connection keeps
    // showOperator from being called once more per row change after each run.
    connect(ui->dgUser->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmSystemUser::showOperator, Qt::UniqueConnection);
    int row = 0;
    for (int r = 0; r < m_view->rowCount(); ++r)
        if (m_view->index(r, ColNo).data().toInt() == selectUserNo)
            row = r;
    // Must be cleared before showOperator runs, which returns at once while it is set.
    m_loading = false;
    if (m_view->rowCount() > 0)
        ui->dgUser->setCurrentIndex(m_view->index(row, ColId));
    // Needed for an empty list, where no row change is signalled and the boxes must still be
    // emptied.
    showOperator();
}

int TfrmSystemUser::CurrentUserNoOfGrid() const {
    const QModelIndex i = ui->dgUser->currentIndex();
    return i.isValid() ? m_view->index(i.row(), ColNo).data().toInt() : 0;
}

// Loads the selected operator afresh from the database, not from the grid. Typing not yet saved is
// dropped, as Changed is cleared. Unless the lookup reports Found, its result is discarded and a
// blank record is shown.
void TfrmSystemUser::showOperator() {
    if (m_loading)
        return;
    m_loading = true;
    Changed = 0;
    m_shown = OperatorRecord();
    if (FindOperatorByNo(CurrentUserNoOfGrid(), &m_shown) != Lookup::Found)
        m_shown = OperatorRecord();
    ui->edId->setText(m_shown.UserId);
    ui->edName->setText(m_shown.UserName);
    ui->edPass->clear(); // never filled from the stored value
    ui->edLevel->setCurrentIndex(ui->edLevel->findData(m_shown.UserLevelNo)); // -1: a level that is gone
    m_loading = false;
}

void TfrmSystemUser::WriteBack() {
    if (!EditMode || !Changed || m_loading || m_shown.UserNo == 0)
        return;
    // Cleared before saving, because a message box takes the focus and can make an edit report
    // editingFinished again; the second call then returns at once.
    Changed = 0;
    // Starting from a copy keeps the fields the form does not show, and also the old level number
    // when no level is selected.
    OperatorRecord op = m_shown;
    op.UserId = ui->edId->text().trimmed();
    op.UserName = ui->edName->text().trimmed();
    if (ui->edLevel->currentIndex() >= 0)
        op.UserLevelNo = ui->edLevel->currentData().toInt();
    // The box is emptied before the save, so the typed password does not stay in it whether or not
    // saving succeeds.
    const QString password = ui->edPass->text();
    ui->edPass->clear();
    QString error;
    if (!SaveOperator(op, password, &error)) {
        PlayErrorSound();
        QMessageBox::warning(this, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                             GetMessageText(QStringLiteral("RecordNotSaved"), CommonLanguageFile));
    }
    // Also runs after a failed save: the typed values then give way to the stored ones.
    openView(op.UserNo); // shows what the database holds
}

void TfrmSystemUser::setEditMode(bool on) {
    EditMode = on ? 1 : 0;
    const uint32_t colour = on ? EditColor : ViewColor;
    for (QWidget* w : {static_cast<QWidget*>(ui->dgUser), static_cast<QWidget*>(ui->edId),
                       static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->edPass),
                       static_cast<QWidget*>(ui->edLevel)})
        PaintControl(w, colour);
    for (QLineEdit* e : {ui->edId, ui->edName, ui->edPass})
        e->setReadOnly(!on);
    ui->edLevel->setEnabled(on);
    ui->btnDefine->setEnabled(on);
}

void TfrmSystemUser::btnEditClick() {
    // Only the first press is logged, however often the mode is switched afterwards.
    if (!EditLogged) {
        LogUserEdit(QStringLiteral("SystemUser"));
        EditLogged = 1;
    }
    // Must come before the switch, since WriteBack saves nothing once EditMode is 0.
    if (EditMode)
        WriteBack();
    setEditMode(!EditMode);
    PlayClickSound();
}

void TfrmSystemUser::btnAddClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    // Saves a pending edit first; openView would drop it when it refills the boxes.
    WriteBack();
    Adding = 1;
    const int no = AddOperator();
    openView(no);
    Adding = 0;
    // A number above 0 means that the operator was added.
    no > 0 ? PlayClickSound() : PlayErrorSound();
    ui->dgUser->setFocus();
}

void TfrmSystemUser::btnDelClick() {
    if (!EditMode) {
        PlayErrorSound();
        return;
    }
    // Remembered because openView(0) goes back to the first row. After the last of five rows (row
    // 4) is deleted, qMin(4, 3) selects row 3, the new last one.
    const int row = ui->dgUser->currentIndex().row();
    // A pending edit is given up, so that it is not written to the operator about to be deleted.
    Changed = 0;
    if (DeleteOperator(CurrentUserNoOfGrid())) {
        openView(0);
        if (m_view->rowCount() > 0)
            ui->dgUser->setCurrentIndex(m_view->index(qMin(row, m_view->rowCount() - 1), ColId));
        PlayClickSound();
    } else {
        PlayErrorSound(); // the last operator stays
    }
    ui->dgUser->setFocus();
}

void TfrmSystemUser::btnDefineClick() {
    PlayClickSound();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmSystemUserLevel = new TfrmSystemUserLevel(nullptr);
    QApplication::restoreOverrideCursor();
    frmSystemUserLevel->exec();
    delete frmSystemUserLevel;
    frmSystemUserLevel = nullptr;
    // Levels may have been renamed, added or removed in the dialog, so the box is filled again
    // before the list. The current operator's number is taken before the list is reread, which
    // keeps the selection.
    openLevels();
    openView(CurrentUserNoOfGrid());
}

void TfrmSystemUser::done(int r) {
    PlayCloseSound();
    QDialog::done(r); // a change whose control was not left is dropped
}

void TfrmSystemUser::btnPrintClick() {
    // PrintList is a hook set from outside; while it is empty, calling it would throw, so only the
    // error sound is played.
    if (!PrintList) {
        PlayErrorSound();
        return;
    }
    // Disabled during printing so that a second click cannot start another run if events are
    // processed meanwhile.
    ui->btnPrint->setEnabled(false);
    PlayClickSound();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PrintList();
    QApplication::restoreOverrideCursor();
    ui->btnPrint->setEnabled(true);
}
