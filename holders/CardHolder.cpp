/*
 * Runs the card holder window: a grid of cards, an edit page for the current card, and the fields
 * for adding one. openView fills the grid, loadCurrentCard then reads the current card into
 * m_card, and noteShown records what the fields display. An edit only sets RecordChanged; leaving
 * the field calls writeBack, which compares the fields with that record, stores the differences
 * and reloads the grid. m_loading marks values set by code, m_writable opens the edit page for
 * changes, and FormMode is 1 for viewing and 2 for editing. Pending edits must be written before a
 * reload, because loading a card drops them.
 */
#include "ui_CardHolder.h"
#include "holders/CardHolder.h"
// Before the program-wide values: a band kind shares a name with one of them.
#include "reports/FastReport.h"

#include "common/FileDialogs.h"
#include "common/FormMessage.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "holders/CardCodec.h"
#include "holders/CardGroup.h"
#include "holders/Department.h"
#include "holders/Departments.h"
#include "holders/HolderPhoto.h"
#include "holders/HoldersLog.h"

#include <QSqlError>
#include <QTimer>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>

TfrmCardHolder* frmCardHolder = nullptr;
// Shared by all instances. Each hook may be unset, so it is tested before the call; an unset
// pickPhoto falls back to the file dialog.
TfrmCardHolder::Hooks TfrmCardHolder::hooks;

namespace {

// Column positions in the grid. The header keys in FormShow stand in this same order, so a column
// added or moved here must move there too, and in the grid's SQL.
enum GridColumn { ColCardNo, ColStaff, ColHolder, ColPosition, ColPIN, ColStart, ColEnd, ColDef1, ColDef2, ColCardID,
                  ColDescription };

QString msg(const QString& key) { return GetMessageText(key, CommonLanguageFile); }

} // namespace

TfrmCardHolder::TfrmCardHolder(QWidget* owner) : QDialog(owner), ui(new Ui::TfrmCardHolder) {
    ui->setupUi(this);
    m_view = new QSqlQueryModel(this);
    ui->dgCard->setModel(m_view);
    ui->dgCard->verticalHeader()->hide();
    ui->dgCard->horizontalHeader()->setSectionsClickable(true);
    InstallGridWheel(ui->dgCard);
    ui->btnMT650_1->setProperty("ReaderTag", 0);
    ui->btnMT650_2->setProperty("ReaderTag", 0);
    ui->pcCard->setTabVisible(ui->pcCard->indexOf(ui->tsBatch), false);
    ui->pcCard->setCurrentWidget(ui->tsEdit);
    QPalette yellow = ui->pnProcess->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    // The panel shows while the register is disabled for a transfer: its text stays black, the
    // style's grey for disabled text would hardly read on yellow.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        yellow.setColor(group, QPalette::WindowText, Qt::black);
    ui->pnProcess->setPalette(yellow);

    // FormCreate: rights, flags, lists.
    CurrentUserRight = CheckUserRight(QStringLiteral("CardHolder")) & 255;
    const bool mayChange = (CurrentUserRight & 2) != 0;
    for (QPushButton* b : {ui->btnEdit, ui->btnAdd, ui->btnDel, ui->btnBatch, ui->btnGroup})
        b->setEnabled(mayChange);

    auto typedAdd = [this] { AddTyped = 1; };
    ui->edAddCardNo->installEventFilter(new DigitKeyFilter(this, false, typedAdd));
    ui->edAddPIN->installEventFilter(new DigitKeyFilter(this, false));
    ui->edPIN->installEventFilter(new DigitKeyFilter(this, false));
    ui->edAddCardID->installEventFilter(new DigitKeyFilter(this, true));
    ui->edCardID->installEventFilter(new DigitKeyFilter(this, true));
    // textEdited comes only from the user's typing, not from setText, so filling in the defaults
    // for a new card does not set AddTyped.
    connect(ui->edAddStaff, &QLineEdit::textEdited, this, typedAdd);
    connect(ui->edAddHolder, &QLineEdit::textEdited, this, [this] {
        AddTyped = 1;
        edAddHolderKeyUp();
    });
    connect(ui->edShowText2, &QLineEdit::textEdited, this, [this] { ShowTextTyped = 1; });

    // Typing marks the record as changed, and editingFinished, sent on Enter or when the focus
    // leaves, writes it. A field added to the edit page must also join the lists in noteShown and
    // setWritable and the comparisons in writeBack.
    for (QLineEdit* e : {ui->edCardID, ui->edStaff, ui->edPosition, ui->edHolder, ui->edPIN, ui->edDescription,
                         ui->edDefinable1, ui->edDefinable2, ui->edShowText}) {
        connect(e, &QLineEdit::textEdited, this, &TfrmCardHolder::edCardNoChange);
        connect(e, &QLineEdit::editingFinished, this, &TfrmCardHolder::edCardNoExit);
    }
    // activated comes only from a choice by the user, so refilling the list in fillDepartments
    // writes nothing. A choice is complete at once, so it is marked and written in one go.
    connect(ui->edDepartment, &QComboBox::activated, this, [this] {
        edCardNoChange();
        edCardNoExit();
    });
    // Unlike textEdited, dateChanged also fires when code sets a date. The m_loading test in
    // edCardNoChange keeps loading a card from counting as an edit.
    connect(ui->dtStartDate, &QDateEdit::dateChanged, this, &TfrmCardHolder::edCardNoChange);
    connect(ui->dtEndDate, &QDateEdit::dateChanged, this, &TfrmCardHolder::edCardNoChange);
    connect(ui->dtStartDate, &QDateEdit::editingFinished, this, &TfrmCardHolder::dtStartDateExit);
    connect(ui->dtEndDate, &QDateEdit::editingFinished, this, &TfrmCardHolder::dtEndDateExit);
    connect(ui->chkEnabled, &QCheckBox::clicked, this, &TfrmCardHolder::chkEnabledClick);
    connect(ui->edAddCardNo, &QLineEdit::editingFinished, this, &TfrmCardHolder::edAddCardNoExit);
    connect(ui->edAddDepartment, &QComboBox::currentIndexChanged, this, &TfrmCardHolder::edAddDepartmentChange);

    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmCardHolder::btnEditClick);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmCardHolder::btnAddClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmCardHolder::btnDelClick);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmCardHolder::btnPrintClick);
    connect(ui->btnBatch, &QPushButton::clicked, this, &TfrmCardHolder::btnBatchClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnGroup, &QPushButton::clicked, this, &TfrmCardHolder::btnGroupClick);
    connect(ui->btnDepartment, &QPushButton::clicked, this, &TfrmCardHolder::btnDepartmentClick);
    connect(ui->btnAddDepartment, &QPushButton::clicked, this, &TfrmCardHolder::btnDepartmentClick);
    connect(ui->btnPhoto, &QPushButton::clicked, this, &TfrmCardHolder::btnPhotoClick);
    connect(ui->btnClearPhoto, &QPushButton::clicked, this, &TfrmCardHolder::btnClearPhotoClick);
    connect(ui->btnAddPhoto, &QPushButton::clicked, this, &TfrmCardHolder::btnAddPhotoClick);
    connect(ui->btnClearAddPhoto, &QPushButton::clicked, this, &TfrmCardHolder::btnClearAddPhotoClick);
    connect(ui->btnSearch, &QPushButton::clicked, this, &TfrmCardHolder::btnSearchClick);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TfrmCardHolder::btnDownloadClick);
    connect(ui->btnUpload, &QPushButton::clicked, this, &TfrmCardHolder::btnUploadClick);
    connect(ui->btnMT650_1, &QPushButton::clicked, this, [this] { btnMT650Click(ui->btnMT650_1); });
    connect(ui->btnMT650_2, &QPushButton::clicked, this, [this] { btnMT650Click(ui->btnMT650_2); });
    connect(ui->cmbDept, &QComboBox::activated, this, &TfrmCardHolder::cmbDeptCloseUp);
    connect(ui->dgCard->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmCardHolder::dgCardTitleClick);
    connect(ui->dgCard, &QTableView::clicked, this, &TfrmCardHolder::ShowCurrentHolder);

    // The card is loaded while the department lists are still empty; fillDepartments then selects
    // its department from m_card.
    openView(0);
    fillDepartments();
    FormMode = 1;
    setWritable(false);
    ui->sbMain->showMessage(msg(QStringLiteral("View_Mode")));
}

// The ui object is no QObject and has no parent, so it is deleted by hand. The model belongs to
// the dialog.
TfrmCardHolder::~TfrmCardHolder() { delete ui; }

void TfrmCardHolder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can get several show events, for instance after being hidden, but the setup must
    // run once: a repeat would overwrite the add fields with defaults.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmCardHolder::FormShow() {
    for (QWidget* w : ui->pnlAdd->findChildren<QLineEdit*>())
        PaintControl(w, EditColor);
    PaintControl(ui->dgCard, ViewColor);
    ShowTextTyped = 0;
    // The language file stays open from here to the end of the header row step, so the
    // GetLanguageText calls and TranslateForm have to stand before that step.
    OpenLanguage(this, MainLanguageFile);
    static const char* keys[] = {"CardNo",      "Staff",          "Holder",         "Position",
                                 "PIN",         "StartDate",      "ExpiredDate",    "UserDefinable1",
                                 "UserDefinable2", "CardID",      "Description"};
    for (int c = 0; c < int(std::size(keys)); ++c)
        m_view->setHeaderData(c, Qt::Horizontal, GetLanguageText(QLatin1String(keys[c])));
    TranslateForm();
    // The header row of the printed holder list (this closes the language file).
    QString titleError;
    if (!WriteReportTitleRow(QStringLiteral("ReportTitle"),
                             {QStringLiteral("CardNo"), QStringLiteral("Staff"), QStringLiteral("Holder"),
                              QStringLiteral("CardID"), QStringLiteral("Position"), QStringLiteral("PIN"),
                              QStringLiteral("Department")},
                             &titleError))
        qCWarning(lcHolders) << "report header row:" << titleError;
    CloseLanguage();
    ui->dgCard->setColumnWidth(ColCardNo, 80);
    ui->dgCard->setColumnWidth(ColStaff, 80);
    for (int c : {ColHolder, ColPosition, ColDef1, ColDef2})
        ui->dgCard->setColumnWidth(c, 120);
    ui->dgCard->setColumnWidth(ColPIN, 80);
    ui->dgCard->setColumnWidth(ColCardID, 150);
    ui->dgCard->setColumnWidth(ColDescription, 180);
    // The two date columns stay in the model and are only hidden; the dates are shown by the
    // pickers of the edit page.
    ui->dgCard->hideColumn(ColStart);
    ui->dgCard->hideColumn(ColEnd);
    ShowCurrentHolder();
    // Starts at 1, so the add page gets a usable number even if the lookup leaves it unset.
    int free = 1;
    QString error;
    CardStore::firstFreeCardNo(&free, &error);
    setAddDefaults(free);
    ui->edAddPIN->setText(QStringLiteral("6394"));
    ui->chkAddEnabled->setChecked(true);
    btnClearAddPhotoClick();
    PlayOpenSound();
    // Takes one cursor off Qt's override stack, so a wait cursor set before the window opened ends
    // here; with an empty stack it does nothing.
    QApplication::restoreOverrideCursor();
}

// ---- the grid ----

void TfrmCardHolder::openView(int keepRow) {
    // Keeps adoViewAfterScroll quiet while the model is replaced, when the current row means
    // nothing yet.
    m_loading = true;
    QSqlQuery q = frmSysLib ? frmSysLib->adoDB() : QSqlQuery();
    QString error;
    if (!m_query.exec(q, m_query.gridSql(), &error)) {
        qCWarning(lcHolders) << "holder list:" << error;
        // Told once the window is up, instead of an empty list that looks like no holders.
        QTimer::singleShot(0, this, [this, e = error] { WarnRowsNotRead(this, e); });
    }
    m_view->setQuery(std::move(q));
    // The SQL model may fetch rows in blocks, and rowCount counts only those fetched. Without this
    // loop a list of 300 cards could report 256, which would give a wrong total in pnlCount and
    // pull a kept row of 280 back to 255.
    while (m_view->canFetchMore())
        m_view->fetchMore();
    // openView runs after every save, so a plain connect would add one more call per reload.
    // UniqueConnection keeps it at one.
    connect(ui->dgCard->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmCardHolder::adoViewAfterScroll, Qt::UniqueConnection);
    m_loading = false;
    // The position is kept, not the card: if the last of 10 rows is gone, keepRow 9 becomes 8, and
    // after a change in the order another card may be current.
    if (m_view->rowCount() > 0)
        ui->dgCard->setCurrentIndex(m_view->index(qBound(0, keepRow, m_view->rowCount() - 1), ColCardNo));
    // Called directly as well as through the signal, because no signal comes when the list is
    // empty or the current row does not change. With no row it blanks the fields.
    loadCurrentCard();
    ShowCurrentHolder();
}

void TfrmCardHolder::refreshView() { openView(gridRow()); }

int TfrmCardHolder::gridRow() const {
    const QModelIndex i = ui->dgCard->currentIndex();
    return i.isValid() ? i.row() : 0;
}

void TfrmCardHolder::adoViewAfterScroll() {
    if (m_loading)
        return;
    loadCurrentCard();
    ShowCurrentHolder();
}

// Reads the full record by card number, so m_card holds what the database has now and not what the
// grid fetched earlier. If the card is missing or cannot be read, m_card is reset again so that no
// half-filled record remains, and m_hasCard stays false.
void TfrmCardHolder::loadCurrentCard() {
    m_card = CardRecord();
    m_hasCard = false;
    const QModelIndex i = ui->dgCard->currentIndex();
    if (i.isValid()) {
        bool found = false;
        QString error;
        const int no = m_view->index(i.row(), ColCardNo).data().toInt();
        if (CardStore::load(no, &m_card, &found, &error) && found)
            m_hasCard = true;
        else
            m_card = CardRecord();
    }
    // Drops the mark of any edit not yet written, so whoever needs the edit calls edCardNoExit
    // before loading.
    RecordChanged = 0;
    showCard();
    m_loading = true;
    if (m_hasCard) {
        ui->dtStartDate->setDate(m_card.StartDate);
        ui->dtEndDate->setDate(m_card.ExpiredDate);
    }
    m_loading = false;
    // Must follow the filling of all fields, dates included. Taken earlier, it would hold the
    // previous card's values and writeBack would see loaded values as edits.
    noteShown();
    // Reloading in edit mode keeps the fields open, but an empty list closes them because there is
    // no card to write to.
    setWritable(FormMode == 2 && m_hasCard);
}

// Keeps the text, dates and department index as displayed. writeBack compares against these and
// not against m_card, so a value the widget shows differently from the stored one is not taken for
// an edit.
void TfrmCardHolder::noteShown() {
    m_shownText.clear();
    for (QLineEdit* e : {ui->edCardID, ui->edStaff, ui->edHolder, ui->edPosition, ui->edPIN, ui->edDescription,
                         ui->edDefinable1, ui->edDefinable2, ui->edShowText})
        m_shownText.insert(e, e->text());
    // An empty stored date leaves its picker as it was: unchanged, it is not written.
    m_shownStart = ui->dtStartDate->date();
    m_shownEnd = ui->dtEndDate->date();
    m_shownDepartment = ui->edDepartment->currentIndex();
}

// Puts the ID into m_card and the displayed text together, so writeBack finds edCardID unedited
// and does not treat the ID as a change. RecordChanged is still set, so the next writeBack runs
// and reloads the grid.
void TfrmCardHolder::cardIdStored(const QString& cardId) {
    RecordChanged = 1;
    CardIDUpdated = 1;
    m_card.CardID = cardId;
    m_loading = true;
    ui->edCardID->setText(cardId);
    m_loading = false;
    m_shownText.insert(ui->edCardID, cardId);
    ui->edtCardID->setText(cardId);
}

void TfrmCardHolder::showCard() {
    m_loading = true;
    const CardRecord& c = m_card;
    ui->edCardNo->setText(m_hasCard ? QString::number(c.CardNo) : QString());
    ui->edStaff->setText(c.Staff);
    ui->edHolder->setText(c.Holder);
    ui->edPosition->setText(c.PositionName);
    ui->edCardID->setText(m_hasCard ? c.CardID : QString());
    ui->edPIN->setText(m_hasCard ? QString::number(c.PIN) : QString());
    // A department number missing from the list gives index -1 and an empty box. writeBack ignores
    // a negative index, so the stored number survives.
    ui->edDepartment->setCurrentIndex(ui->edDepartment->findData(c.DepartmentNo));
    ui->edDescription->setText(c.Description);
    ui->edDefinable1->setText(c.UserDefinable1);
    ui->edDefinable2->setText(c.UserDefinable2);
    ui->edShowText->setText(c.ShowText);
    ui->edPhoto->setText(c.Photo);
    m_loading = false;
}

// Refreshes the picture, dates, tick and row count from m_card without reading the database, so
// loadCurrentCard has to run first. Without a card only the picture and the count change.
void TfrmCardHolder::ShowCurrentHolder() {
    const QSize size = ui->imgPhoto->size();
    if (!m_hasCard) {
        ui->imgPhoto->setPixmap(HolderPhoto::noPhoto(size));
        ui->pnlCount->setText(QString::number(m_view->rowCount() > 0 ? m_view->rowCount() : 0));
        return;
    }
    ui->imgPhoto->setPixmap(HolderPhoto::picture(m_card.Photo, size));
    m_loading = true;
    ui->dtStartDate->setDate(m_card.StartDate);
    ui->dtEndDate->setDate(m_card.ExpiredDate);
    ui->chkEnabled->setChecked(m_card.Enabled == 1);
    m_loading = false;
    ui->pnlCount->setText(QString::number(m_view->rowCount()));
}

// The one switch for the edit page. Besides the widgets it sets m_writable, which edCardNoChange,
// writeBack and the photo and tick handlers test, so enabling a widget elsewhere does not by
// itself let a change through.
void TfrmCardHolder::setWritable(bool on) {
    m_writable = on;
    const uint32_t colour = FormMode == 2 && on ? EditColor : ViewColor;
    for (QLineEdit* e : {ui->edStaff, ui->edHolder, ui->edPosition, ui->edCardID, ui->edPIN, ui->edDescription,
                         ui->edDefinable1, ui->edDefinable2, ui->edShowText}) {
        e->setReadOnly(!on);
        PaintControl(e, colour);
    }
    // The card number only takes the colour; its read-only state is not switched here, and
    // writeBack does not read the field.
    PaintControl(ui->edCardNo, colour);
    PaintControl(ui->dgCard, colour);
    ui->edDepartment->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(ui->dtStartDate), static_cast<QWidget*>(ui->dtEndDate),
                       static_cast<QWidget*>(ui->btnDownload), static_cast<QWidget*>(ui->btnUpload),
                       static_cast<QWidget*>(ui->chkEnabled)})
        w->setEnabled(on);
    // Enabled for the edit right in both modes; in view mode its click is refused with the error sound.
    ui->btnGroup->setEnabled((CurrentUserRight & 2) != 0);
}

// ---- departments ----

void TfrmCardHolder::fillDepartments() {
    // Fills the filter, add and edit lists from one read. The filter list begins with an empty
    // entry when there are departments, so its positions run one ahead: the first department is
    // index 1 there and index 0 in the other two.
    QList<DepartmentRow> rows;
    QString error;
    Departments::list(&rows, &error);
    // Clearing and filling edAddDepartment sends currentIndexChanged. The flag stops
    // edAddDepartmentChange from following those passing states, so AddDepartmentNo is set by hand
    // below.
    m_loading = true;
    ui->cmbDept->clear();
    ui->edAddDepartment->clear();
    ui->edDepartment->clear();
    if (!rows.isEmpty())
        ui->cmbDept->addItem(QString());
    for (const DepartmentRow& d : rows) {
        ui->cmbDept->addItem(Departments::filterItem(d));
        ui->edAddDepartment->addItem(d.DepartmentName, d.DepartmentNo);
        ui->edDepartment->addItem(d.DepartmentName, d.DepartmentNo);
    }
    ui->cmbDept->setCurrentIndex(0);
    ui->edAddDepartment->setCurrentIndex(0);
    if (!rows.isEmpty())
        AddDepartmentNo = rows.first().DepartmentNo;
    // Clearing the list lost the selection, so the current card's department is looked up again by
    // number; its position may have moved.
    ui->edDepartment->setCurrentIndex(ui->edDepartment->findData(m_card.DepartmentNo));
    m_loading = false;
}

void TfrmCardHolder::edAddDepartmentChange() {
    if (m_loading)
        return;
    // A combo box without a selection has index -1, which counts as the first entry. With an empty
    // list the test below fails and AddDepartmentNo keeps its value.
    const int i = qMax(0, ui->edAddDepartment->currentIndex());
    if (i < ui->edAddDepartment->count())
        AddDepartmentNo = ui->edAddDepartment->itemData(i).toInt();
}

void TfrmCardHolder::btnDepartmentClick() {
    // The edit page's button needs a writable card. The add page's button needs only edit mode, so
    // a first department can be entered while there are no cards. sender() is set only during a
    // signal, so a direct call counts as the edit page's.
    if (!m_writable && !(FormMode == 2 && sender() == ui->btnAddDepartment)) {
        PlayErrorSound();
        return;
    }
    PlayClickSound();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmDepartment = new TfrmDepartment(nullptr);
    frmDepartment->exec();
    delete frmDepartment;
    frmDepartment = nullptr;
    QApplication::restoreOverrideCursor();
    // Refilled however the dialog was closed, because its result does not tell whether departments
    // changed.
    fillDepartments();
}

// ---- messages ----

void TfrmCardHolder::showMessage(const QString& key, const QString& extra, bool transfer) {
    // The key is looked up in the common language file, and extra, such as a file path, goes on
    // its own line below. For a transfer the box carries this window's title and blocks the whole
    // program, otherwise only this window.
    const QString text = extra.isEmpty() ? msg(key) : msg(key) + QLatin1Char('\n') + extra;
    QMessageBox box(QMessageBox::Warning, transfer ? windowTitle() : QApplication::applicationName(), text,
                    QMessageBox::Ok, this);
    box.setWindowModality(transfer ? Qt::ApplicationModal : Qt::WindowModal);
    box.exec();
}

// Makes one line per number, padded to three digits: 7 with the name North gives "007 North". A
// number not among the targets has no name, and trimming removes the space left behind, giving
// "007".
QString TfrmCardHolder::controllerList(const QList<int>& ids) const {
    QList<CardTarget> targets;
    QString error;
    enabledControllers(&targets, &error);
    QStringList lines;
    for (int id : ids) {
        QString name;
        for (const CardTarget& t : targets)
            if (t.controllerID == id)
                name = t.name;
        lines << QStringLiteral("%1 %2").arg(id, 3, 10, QLatin1Char('0')).arg(name).trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- edit mode ----

void TfrmCardHolder::btnEditClick() {
    // Disabled until the end of the switch, since writing a pending change can open a message box
    // on the way.
    ui->pnCtrl->setEnabled(false);
    ui->pcCard->setCurrentWidget(ui->tsEdit);
    ShowTextTyped = 0;
    if (FormMode == 1) {
        FormMode = 2;
        ui->sbMain->showMessage(msg(QStringLiteral("Edit_Mode")));
        ui->pnlAdd->setEnabled(true);
        AddTyped = 0;
        ui->btnMT650_1->setVisible(true);
        ui->btnMT650_2->setVisible(true);
    } else {
        // Has to run while FormMode is still 2 and the fields are writable, because writeBack
        // returns at once when m_writable is false.
        edCardNoExit(); // a change not yet written goes back first
        ui->btnMT650_1->setVisible(false);
        ui->btnMT650_2->setVisible(false);
        if (hooks.readerStop)
            hooks.readerStop(this);
        Delay(100);
        FormMode = 1;
        ui->sbMain->showMessage(msg(QStringLiteral("View_Mode")));
        ui->pnlAdd->setEnabled(false);
    }
    // The edit is logged once per window, at the first press, however often the mode is switched
    // afterwards.
    if (!EditLogged) {
        LogUserEdit(QStringLiteral("CardHolder"));
        EditLogged = 1;
    }
    setWritable(FormMode == 2 && m_hasCard);
    // If the add button was disabled in the meantime, switching the mode brings it back with a
    // newly looked-up card number. A user without the change right never gets it back.
    if (!ui->btnAdd->isEnabled() && (CurrentUserRight & 2)) {
        int free = 1;
        QString error;
        CardStore::firstFreeCardNo(&free, &error);
        setAddDefaults(free);
        ui->btnAdd->setEnabled(true);
    }
    PlayClickSound();
    ui->pnCtrl->setEnabled(true);
}

void TfrmCardHolder::edCardNoChange() {
    if (!m_loading && m_writable)
        RecordChanged = 1;
}

void TfrmCardHolder::edCardNoExit() { writeBack(false); }

void TfrmCardHolder::dtStartDateExit() { writeBack(true); }

void TfrmCardHolder::dtEndDateExit() { writeBack(true); }

// Builds a new record from the edited fields, checks it and stores it. datesByRule is true when a
// date field was left. Once past the first test, each way out reloads the grid, so a refused entry
// disappears and the stored values show again.
void TfrmCardHolder::writeBack(bool datesByRule) {
    if (!m_writable || !RecordChanged || m_closing)
        return;
    // Cleared before anything else, because a message box takes the focus and the field then sends
    // editingFinished again. That nested call finds the flag at 0 and returns.
    RecordChanged = 0;
    // Starting from the loaded record keeps untouched fields equal to m_card. Only edited fields
    // are trimmed, so a stored text with outer spaces is not altered just because another field
    // was changed.
    CardRecord c = m_card;
    const auto edited = [this](QLineEdit* e) { return e->text() != m_shownText.value(e); };
    if (edited(ui->edStaff))
        c.Staff = ui->edStaff->text().trimmed();
    if (edited(ui->edHolder))
        c.Holder = ui->edHolder->text().trimmed();
    if (edited(ui->edPosition))
        c.PositionName = ui->edPosition->text().trimmed();
    if (edited(ui->edCardID))
        c.CardID = ui->edCardID->text().trimmed().toUpper();
    // A PIN that is no number makes toInt give 0. pinOk then selects the PIN fault below, so that
    // 0 is never stored.
    bool pinOk = true;
    if (edited(ui->edPIN))
        c.PIN = ui->edPIN->text().trimmed().toInt(&pinOk);
    if (ui->edDepartment->currentIndex() != m_shownDepartment && ui->edDepartment->currentIndex() >= 0)
        c.DepartmentNo = ui->edDepartment->currentData().toInt();
    if (edited(ui->edDescription))
        c.Description = ui->edDescription->text().trimmed();
    if (edited(ui->edDefinable1))
        c.UserDefinable1 = ui->edDefinable1->text().trimmed();
    if (edited(ui->edDefinable2))
        c.UserDefinable2 = ui->edDefinable2->text().trimmed();
    // Not trimmed, unlike the other texts, so leading and trailing spaces are kept.
    if (edited(ui->edShowText))
        c.ShowText = ui->edShowText->text();
    // The validity follows the dates only when one of them was set here; empty dates stay empty.
    const bool startSet = ui->dtStartDate->date() != m_shownStart, endSet = ui->dtEndDate->date() != m_shownEnd;
    if (startSet)
        c.StartDate = ui->dtStartDate->date();
    if (endSet)
        c.ExpiredDate = ui->dtEndDate->date();
    // Leaving a date field applies the rule even to unchanged dates if both are valid. Leaving
    // Staff with both dates unchanged skips it, and Enabled stays as loaded.
    if (startSet || endSet || (datesByRule && c.StartDate.isValid() && c.ExpiredDate.isValid()))
        c.Enabled = CardStore::enabledByRule(c.StartDate, c.ExpiredDate, QDate::currentDate());
    // A bad PIN is reported without calling checkChanged, so it wins over other faults in the same
    // record.
    CardStore::Fault fault = pinOk ? CardStore::checkChanged(m_card, c) : CardStore::Fault::Pin;
    QString error;
    // The fault test stands first so that a record with a fault never reaches the database.
    if (fault == CardStore::Fault::None && !CardStore::updateChanged(m_card, c, &error)) {
        qCWarning(lcHolders) << "card" << c.CardNo << "not saved:" << error;
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
        openView(gridRow());
        return;
    }
    if (fault != CardStore::Fault::None) {
        PlayErrorSound();
        // Message key for each fault. A fault not listed here falls back to RecordNotSaved, so a
        // new one still gives a message.
        static const QHash<int, QString> keys{{int(CardStore::Fault::CardID), QStringLiteral("CardIDError")},
                                              {int(CardStore::Fault::Pin), QStringLiteral("PINError")},
                                              {int(CardStore::Fault::Dates), QStringLiteral("DateError")},
                                              {int(CardStore::Fault::TextTooLong), QStringLiteral("RecordNotSaved")},
                                              {int(CardStore::Fault::PhotoPath), QStringLiteral("PhotoError")}};
        showMessage(keys.value(int(fault), QStringLiteral("RecordNotSaved")));
    }
    openView(gridRow()); // shows what the database holds
}

void TfrmCardHolder::chkEnabledClick() {
    // The box is written when it is clicked, whether or not another field was edited.
    if (!m_writable || m_loading)
        return;
    QString error;
    if (!CardStore::setEnabled(m_card.CardNo, ui->chkEnabled->isChecked() ? 1 : 0, &error)) {
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
    }
    // A pending edit is written now, since a plain reload would drop it. m_card still holds
    // Enabled from before the click, and the reload at the end of either way replaces it. If a
    // date was changed too, the date rule decides Enabled after the click.
    if (RecordChanged)
        writeBack(false);
    else
        openView(gridRow());
}

// ---- photos ----

void TfrmCardHolder::btnPhotoClick() {
    if (!m_writable) {
        PlayErrorSound();
        return;
    }
    const QString path = hooks.pickPhoto ? hooks.pickPhoto(this)
                                         : FileDialogs::OpenFileName(this, QString(),
                                                                        QStringLiteral("*.bmp *.jpg *.jpeg *.png"));
    if (path.isEmpty())
        return;
    // Checked before anything is written, so a refused file changes neither the card nor a pending
    // edit.
    if (HolderPhoto::check(path) != HolderPhoto::Fault::None) {
        PlayErrorSound();
        showMessage(QStringLiteral("PhotoError"), path);
        return; // the previous picture stays
    }
    // Pending text goes first, because the reload at the end would discard it.
    edCardNoExit();
    QString error;
    if (!CardStore::setPhoto(m_card.CardNo, path, &error)) {
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
    }
    openView(gridRow());
}

void TfrmCardHolder::btnClearPhotoClick() {
    if (!m_writable) {
        PlayErrorSound();
        return;
    }
    // As when choosing a photo, other edits are written before the reload; the empty path then
    // removes the photo from the card.
    edCardNoExit();
    QString error;
    if (!CardStore::setPhoto(m_card.CardNo, QString(), &error)) {
        PlayErrorSound();
        showMessage(QStringLiteral("RecordNotSaved"));
    }
    openView(gridRow());
}

// Sets path and picture together so that the add page cannot show one file and hold another. An
// empty path shows the placeholder picture.
void TfrmCardHolder::setPhotoField(QLineEdit* field, QLabel* image, const QString& path) {
    field->setText(path);
    image->setPixmap(path.isEmpty() ? HolderPhoto::noPhoto(image->size()) : HolderPhoto::picture(path, image->size()));
}

void TfrmCardHolder::btnAddPhotoClick() {
    const QString path = hooks.pickPhoto ? hooks.pickPhoto(this)
                                         : FileDialogs::OpenFileName(this, QString(),
                                                                        QStringLiteral("*.bmp *.jpg *.jpeg *.png"));
    // An empty path skips the check and goes on to setPhotoField, which empties the field. A
    // refused file also leaves it empty, whereas btnPhotoClick keeps the previous picture in both
    // cases.
    if (!path.isEmpty() && HolderPhoto::check(path) != HolderPhoto::Fault::None) {
        PlayErrorSound();
        showMessage(QStringLiteral("PhotoError"), path);
        btnClearAddPhotoClick();
        return;
    }
    setPhotoField(ui->edAddPhoto, ui->imgAddPhoto, path);
}

void TfrmCardHolder::btnClearAddPhotoClick() { setPhotoField(ui->edAddPhoto, ui->imgAddPhoto, QString()); }

// ---- closing ----

void TfrmCardHolder::done(int r) {
    // The close button, Escape and the window frame all end here. The flag lets the closing steps
    // run once, even if another close request comes while they run.
    if (m_closing)
        return;
    // Must stand before m_closing is set, because writeBack does nothing once it is. After that, a
    // field losing focus as the window hides can no longer start a write and a reload.
    edCardNoExit(); // a pending change of the edit page is written
    m_closing = true;
    if (hooks.readerStop)
        hooks.readerStop(this);
    PlayCloseSound();
    QDialog::done(r);
}
