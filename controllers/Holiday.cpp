/*
 * Runs the holiday form: a grid of the stored holidays, fields that edit the selected one, and
 * buttons that add, delete, renumber, print and transfer. The grid is not a source of its own: a
 * change goes through the Holidays functions to the database, then openList reads the list again
 * into m_rows and the model, and showSelected fills the fields from the current row. EditMode
 * gates the changes, m_loading silences the selection signal while the grid is rebuilt, and
 * m_transferring locks the buttons and closing during a transfer. Typed text is stored by
 * edNameExit, which therefore has to run before edit mode ends, a transfer starts or the form
 * closes.
 */
#include "ui_Holiday.h"
#include "controllers/Holiday.h"

#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "controllers/HolidayReport.h"
#include "controllers/ProgrammingForm.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTimer>

TfrmHoliday* frmHoliday = nullptr;

namespace {

// The order is shared by the model's columns, the items built in openList and the titles in
// FormShow; ColDescription must stay last because it ends the title loop.
enum Column { ColNo, ColName, ColMonth, ColDay, ColDescription };

QString msg(const char* key) {
    return GetMessageText(QLatin1String(key), CommonLanguageFile);
}

} // namespace

TfrmHoliday::TfrmHoliday(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmHoliday) {
    ui->setupUi(this);
    m_model = new QStandardItemModel(0, 5, this);
    ui->dgHoliday->setModel(m_model);
    ui->dgHoliday->verticalHeader()->hide();
    ui->dgHoliday->horizontalHeader()->setStretchLastSection(true);
    InstallGridWheel(ui->dgHoliday);
    for (QLineEdit* e : {ui->edMonth, ui->edDay, ui->edNo})
        e->installEventFilter(new DigitKeyFilter(this, false));

    // The selection model belongs to the model set above; a later setModel would create a new one
    // and this connection would be lost.
    connect(ui->dgHoliday->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmHoliday::showSelected);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmHoliday::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmHoliday::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmHoliday::btnDelClick);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TfrmHoliday::btnDeleteClick);
    connect(ui->btnSort, &QPushButton::clicked, this, &TfrmHoliday::btnSortClick);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmHoliday::btnPrintClick);
    connect(ui->btnUpload, &QPushButton::clicked, this, &TfrmHoliday::btnUploadClick);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmHoliday::btnDownloadClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->dtSet, &QCalendarWidget::activated, this, &TfrmHoliday::dtSetClick); // double-click or Enter
    // textEdited fires for typing but not for setText, so filling the fields from a row does not
    // count as an edit.
    for (QLineEdit* e : {ui->edName, ui->edMonth, ui->edDay, ui->edDescription}) {
        connect(e, &QLineEdit::textEdited, this, &TfrmHoliday::edYearChange);
        connect(e, &QLineEdit::editingFinished, this, &TfrmHoliday::edNameExit);
    }
    FormCreate();
}

// The report is a child of the form, so the base class destructor deletes it after this body; the
// global pointer has to be dropped before that.
TfrmHoliday::~TfrmHoliday() {
    if (frmHolidayReport && frmHolidayReport->parent() == this)
        frmHolidayReport = nullptr; // freed with the form
    delete ui;
}

void TfrmHoliday::FormCreate() {
    // Masked to the eight bits CurrentRight can hold; bit 2 is the right to change, tested by
    // refreshButtons, btnEditClick and transfer.
    CurrentRight = CheckUserRight(QStringLiteral("Holiday")) & 255;
    EditMode = false;
    refreshButtons();
    openList(0);
    frmHolidayReport = new TfrmHolidayReport(this);
    ui->pcAdd->setEnabled(false);
}

// A window can be shown more than once, for instance after being minimised, so m_shown lets
// FormShow run for the first showing alone. The flag also makes openList report a read error at
// once instead of deferring it.
void TfrmHoliday::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmHoliday::FormShow() {
    paintControls();
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    // Looked up between OpenLanguage and CloseLanguage, and indexed by Column, so the entries must
    // keep the order of the enum.
    const char* titles[] = {"No", "Name", "Month", "Day", "Description"};
    for (int c = ColNo; c <= ColDescription; ++c)
        m_model->setHeaderData(c, Qt::Horizontal, GetLanguageText(QLatin1String(titles[c])));
    CloseLanguage();
    ui->dgHoliday->setColumnWidth(ColNo, 40);
    ui->dgHoliday->setColumnWidth(ColName, 150);
    ui->dgHoliday->setColumnWidth(ColMonth, 50);
    ui->dgHoliday->setColumnWidth(ColDay, 50);
    ui->dgHoliday->setFocus();
    ui->dtDate->setDate(QDate::currentDate());
    ui->dtSet->setSelectedDate(QDate::currentDate());
    PlayOpenSound();
    Changed = false;
}

// Works out the button states from the right, the mode and a running transfer. Handlers that
// disable their own button call this at the end instead of enabling it again, so the button comes
// back only if it is still allowed.
void TfrmHoliday::refreshButtons() {
    const bool change = (CurrentRight & 2) != 0 && !m_transferring;
    for (QPushButton* b : {ui->btnEdit, ui->btnAdd, ui->btnDel, ui->btnSort})
        b->setEnabled(change);
    for (QPushButton* b : {ui->btnDelete, ui->btnDownload, ui->btnUpload})
        b->setEnabled(change && EditMode);
    ui->btnClose->setEnabled(!m_transferring);
}

// The edit panel is disabled in one case, edit mode with an empty list, as there is no row to
// edit. Depends on m_rows, so openList calls it after a successful read.
void TfrmHoliday::paintControls() {
    // In edit mode the grid and the edit fields take the edit colour while there is a holiday to edit.
    const bool editing = EditMode && !m_rows.isEmpty();
    ui->pnlEdit->setEnabled(!EditMode || editing);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->dgHoliday), static_cast<QWidget*>(ui->edName), static_cast<QWidget*>(ui->edMonth),
          static_cast<QWidget*>(ui->edDay), static_cast<QWidget*>(ui->edDescription)})
        PaintControl(w, editing ? EditColor : ViewColor);
    PaintControl(ui->dtDate, EditMode ? EditColor : ViewColor);
    PaintControl(ui->edAddName, EditMode ? EditColor : ViewColor);
}

// Rebuilds the grid so that model row i is m_rows[i], which CurrentRow and the delete and edit
// handlers rely on. The wanted row is clamped: with 12 rows, 30 selects index 11 and -1 selects
// index 0.
void TfrmHoliday::openList(int row) {
    // Removing rows moves the current index and emits currentRowChanged; without the flag
    // showSelected would run against an m_rows that no longer matches the grid.
    m_loading = true;
    m_model->removeRows(0, m_model->rowCount());
    QString error;
    if (!Holidays::List(&m_rows, &error)) {
        m_loading = false;
        if (m_shown)
            refuse(msg("DatabaseReadError") + QLatin1Char('\n') + error);
        else // opening: told once the window is up, instead of an empty list
            QTimer::singleShot(0, this, [this, error] { WarnRowsNotRead(this, error); });
        // List has emptied m_rows, so this blanks the edit fields to match the empty grid.
        showSelected();
        return;
    }
    for (const HolidayRow& h : m_rows) {
        QList<QStandardItem*> items{new QStandardItem(QString::number(h.HolidayNo)), new QStandardItem(h.HolidayName),
                                    new QStandardItem(QString::number(h.HolidayMonth)),
                                    new QStandardItem(QString::number(h.HolidayDay)), new QStandardItem(h.Description)};
        items[ColNo]->setTextAlignment(Qt::AlignCenter);
        for (QStandardItem* i : items)
            i->setEditable(false);
        m_model->appendRow(items);
    }
    m_loading = false;
    if (!m_rows.isEmpty())
        ui->dgHoliday->setCurrentIndex(m_model->index(qBound(0, row, int(m_rows.size()) - 1), ColNo));
    // With an empty list no index is set and no signal comes, so the fields are cleared by this
    // direct call.
    showSelected();
    paintControls();
}

// Checked against m_rows as well as the index, so that a row number returned here can be used as
// an index into m_rows.
int TfrmHoliday::CurrentRow() const {
    const QModelIndex i = ui->dgHoliday->currentIndex();
    return i.isValid() && i.row() < m_rows.size() ? i.row() : -1;
}

// Fills the fields from the current row, or blanks them when there is none: month and day are left
// empty rather than shown as 0. Clearing Changed marks the fields as equal to the stored row, so
// leaving them writes nothing.
void TfrmHoliday::showSelected() {
    if (m_loading)
        return;
    const int row = CurrentRow();
    const HolidayRow h = row >= 0 ? m_rows[row] : HolidayRow();
    ui->edName->setText(h.HolidayName);
    ui->edMonth->setText(row >= 0 ? QString::number(h.HolidayMonth) : QString());
    ui->edDay->setText(row >= 0 ? QString::number(h.HolidayDay) : QString());
    ui->edDescription->setText(h.Description);
    Changed = false;
}

void TfrmHoliday::refuse(const QString& text) {
    PlayErrorSound();
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

// Guards the changing handlers. Add, Delete and Sort stay enabled outside edit mode, so a click
// there is answered with the error sound and nothing else.
bool TfrmHoliday::needsEditMode() {
    if (EditMode && !m_transferring)
        return true;
    PlayErrorSound();
    return false;
}

void TfrmHoliday::btnEditClick() {
    if ((CurrentRight & 2) == 0 || m_transferring)
        return;
    ui->pnlEdit->setEnabled(true);
    if (!EditMode) {
        LogUserEdit(QStringLiteral("Holiday"));
        EditMode = true;
    } else {
        // Must come before EditMode is cleared, since edNameExit returns at once outside edit mode
        // and the typed text would be dropped.
        edNameExit(); // an edit in progress is saved before the fields lock
        EditMode = false;
    }
    for (QLineEdit* e : {ui->edName, ui->edMonth, ui->edDay, ui->edDescription})
        e->setReadOnly(!EditMode);
    ui->pcAdd->setCurrentWidget(ui->tsAdd);
    ui->pcAdd->setEnabled(EditMode);
    paintControls();
    refreshButtons();
    PlayClickSound();
}

void TfrmHoliday::btnAddClick() {
    if (!needsEditMode())
        return;
    ui->btnAdd->setEnabled(false);
    const QDate date = ui->dtDate->date();
    int no = 0;
    QString error;
    const Holidays::Refusal r = Holidays::Add(date.month(), date.day(), ui->edAddName->text(), &no, &error);
    if (r == Holidays::Refusal::None) {
        // Turns a number into a row index: if 1, 2 and 3 were taken, the new holiday is number 4
        // and sits at index 3.
        openList(no - 1); // the lowest free number: every number below it is in the list
        PlayClickSound();
    } else {
        openList(Holidays::MaxHolidays); // the last row
        refuse(Holidays::DescribeRefusal(r, Holidays::DateText(date.month(), date.day()), error, CommonLanguageFile));
    }
    refreshButtons();
}

// Common end of the deletes and the sort. The list is read again before the message box opens, so
// the grid behind it already shows the stored state.
void TfrmHoliday::showChange(int row, bool stored, const QString& error) {
    openList(row);
    if (stored)
        PlayClickSound();
    else
        refuse(msg("RecordNotSaved") + QLatin1Char('\n') + error); // the list shows what is stored
    refreshButtons();
}

void TfrmHoliday::btnDelClick() {
    if (!needsEditMode())
        return;
    ui->btnDel->setEnabled(false);
    const int row = CurrentRow();
    QString error;
    // With no row selected nothing is deleted and the click counts as done. The error is passed by
    // reference, so showChange sees the text Remove writes whichever argument is evaluated first.
    // The row index is kept, which selects the holiday that moved up into the gap.
    showChange(row, row < 0 || Holidays::Remove(m_rows[row].HolidayNo, &error), error);
}

// Deletes the holidays whose number is below the one typed: 5 removes 1 to 4 and keeps 5. Text
// that is not a number is replaced by 1, below which no regular number lies.
void TfrmHoliday::btnDeleteClick() {
    if (!needsEditMode())
        return;
    bool number = false;
    const int n = ui->edNo->text().trimmed().toInt(&number);
    if (!number) {
        const QString typed = ui->edNo->text();
        ui->edNo->setText(QStringLiteral("1"));
        refuse(msg("NotWholeNumber").arg(typed)); // nothing is deleted
        return;
    }
    ui->btnDelete->setEnabled(false);
    QString error;
    showChange(qMax(0, CurrentRow()), m_rows.isEmpty() || Holidays::RemoveBelow(n, &error), error);
}

void TfrmHoliday::btnSortClick() {
    if (!needsEditMode())
        return;
    ui->btnSort->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool renumbered = Holidays::Renumber(&error); // a failure leaves the numbers as they were
    // Restored before showChange, which may open a message box that would otherwise appear under
    // the wait cursor.
    QApplication::restoreOverrideCursor();
    showChange(0, renumbered, error);
}

// Moves the selected holiday to the date picked in the calendar. Month and day are taken and the
// year is dropped, as a holiday has none; name and description keep their stored values.
void TfrmHoliday::dtSetClick() {
    if (!needsEditMode())
        return;
    ui->dtSet->setEnabled(false);
    const int row = CurrentRow();
    if (row >= 0) {
        HolidayRow h = m_rows[row];
        const QDate date = ui->dtSet->selectedDate();
        h.HolidayMonth = date.month();
        h.HolidayDay = date.day();
        QString error;
        const Holidays::Refusal r = Holidays::Update(h, &error);
        openList(row);
        if (r != Holidays::Refusal::None)
            refuse(Holidays::DescribeRefusal(r, Holidays::DateText(h.HolidayMonth, h.HolidayDay), error,
                                             CommonLanguageFile));
    }
    ui->dtSet->setEnabled(true);
}

void TfrmHoliday::edYearChange() {
    if (!m_loading)
        Changed = true;
}

// Stores the edited row when one of the four fields is left or Enter is pressed in it, so a row is
// written field by field: changing 12/31 to month 1 stores 1/31 before the day is touched.
void TfrmHoliday::edNameExit() {
    if (!EditMode || !Changed || m_rows.isEmpty() || CurrentRow() < 0)
        return;
    // Cleared first because a message box takes the focus, which can emit editingFinished again
    // and would start a second save of the same text.
    Changed = false;
    const int row = CurrentRow();
    HolidayRow h = m_rows[row];
    h.HolidayName = ui->edName->text().trimmed();
    h.Description = ui->edDescription->text().trimmed();
    bool monthOk = false, dayOk = false;
    h.HolidayMonth = ui->edMonth->text().trimmed().toInt(&monthOk);
    h.HolidayDay = ui->edDay->text().trimmed().toInt(&dayOk);
    QString error;
    // Text that is not a number is refused as no date without asking the database.
    const Holidays::Refusal r = monthOk && dayOk ? Holidays::Update(h, &error) : Holidays::Refusal::NotADate;
    // Taken before openList, which overwrites the fields; the refusal should quote what was typed,
    // not the stored date.
    const QString typed = ui->edMonth->text().trimmed() + QLatin1Char('/') + ui->edDay->text().trimmed();
    openList(row); // shows what is stored: the edit, or the row as it was
    if (r != Holidays::Refusal::None)
        refuse(Holidays::DescribeRefusal(r, typed, error, CommonLanguageFile));
}

void TfrmHoliday::btnPrintClick() {
    ui->btnPrint->setEnabled(false);
    PlayClickSound();
    // Override cursors are stacked, so this one needs exactly one matching restore on whichever
    // path is taken below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (frmHolidayReport && frmHolidayReport->Preview(this))
        QApplication::restoreOverrideCursor(); // a refusal's message has restored it
    else if (!frmHolidayReport)
        QApplication::restoreOverrideCursor();
    ui->btnPrint->setEnabled(true);
}

void TfrmHoliday::btnUploadClick() {
    transfer(true);
}
void TfrmHoliday::btnDownloadClick() {
    transfer(false);
}

void TfrmHoliday::transfer(bool upload) {
    if (!needsEditMode() || (CurrentRight & 2) == 0)
        return;
    // Saves an edit in progress first, so that a download includes it. If the edit is refused, the
    // stored row is what gets sent.
    edNameExit();
    QList<HolidayRow> stored;
    QList<ControllerListEntry> confirmAt; // every enabled controller reads its copy back
    QString error;
    // A download reads the list from the database rather than using m_rows. Both reads come before
    // the form is locked, so a failure leaves nothing to undo; an upload skips them.
    if (!upload && (!Holidays::List(&stored, &error) || !Programming::ControllersToConfirm(&confirmAt, &error))) {
        refuse(msg("DatabaseReadError") + QLatin1Char('\n') + error);
        return;
    }
    // Set before the transfer runs and cleared straight after it: meanwhile refreshButtons
    // disables the buttons, needsEditMode refuses changes and done ignores a close.
    m_transferring = true;
    refreshButtons();
    Programming::Outcome outcome;
    const bool started = RunSiteTransfer(
        this, m_engine, {ui->pnMain, ui->pnCtrl, ui->pnProcess, ui->pbProcess},
        [&](ControllerTransfer& t) { return upload ? Holidays::UploadFirst(t) : Holidays::DownloadAll(t, stored, confirmAt); },
        &outcome);
    m_transferring = false;
    refreshButtons();
    if (!started)
        return;
    // An upload may have replaced the whole list, so the grid is read again before the result is
    // reported.
    openList(0);
    ReportTransfer(this, outcome);
}

// Close, Escape and the window's close button all arrive here, which makes it the one place to
// hold the form open during a transfer and to save the last edit.
void TfrmHoliday::done(int r) {
    if (m_transferring)
        return; // a transfer runs to its end
    edNameExit();
    FormClose();
    QDialog::done(r);
}

// Deletes the report ahead of the form and clears the pointer, so that the destructor does not
// look at a freed object.
void TfrmHoliday::FormClose() {
    PlayCloseSound();
    delete frmHolidayReport;
    frmHolidayReport = nullptr;
}
