/*
 * Runs the dialogs that pick a date range in one of the logs and the grid windows that show the
 * result. View and Print both go through OpenRecordQuery, which checks the dates, reads the
 * filter, builds a selection and opens it as a RecordModel owned by the date dialog. The view
 * window only borrows that model and empties it on closing, so each View or Print has to select
 * again. Which log is meant travels as a Member value, and Records::info supplies its captions,
 * columns and keys. Concrete dialogs must call setupUi first and bindControls second, since the
 * shared base has no controls of its own.
 */
#include "ui_HolderInOutDay.h"
#include "ui_RecordDay.h"
#include "ui_RecordView.h"

#include "records/RecordForms.h"

#include "common/ControllerList.h"
#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/SettingsDialog.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "records/RecordGrid.h"
#include "records/RecordMessages.h"
#include "records/RecordModel.h"
#include "records/RecordPrint.h"
#include "reports/FastReport.h"

#include <QApplication>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

TfrmHolderInOutDay* frmHolderInOutDay = nullptr;
TfrmDoorDataDay* frmDoorDataDay = nullptr;
TfrmAlarmDataDay* frmAlarmDataDay = nullptr;
TfrmRemoteLogDay* frmRemoteLogDay = nullptr;
TfrmUserLogDay* frmUserLogDay = nullptr;
TfrmCommunicationErrorDay* frmCommunicationErrorDay = nullptr;
// The view pointers are set by runView for as long as the modal view is open and are null again
// afterwards.
TfrmHolderInOutView* frmHolderInOutView = nullptr;
TfrmDoorDataView* frmDoorDataView = nullptr;
TfrmAlarmDataView* frmAlarmDataView = nullptr;
TfrmRemoteLogView* frmRemoteLogView = nullptr;
TfrmUserLogView* frmUserLogView = nullptr;
TfrmCommunicationErrorView* frmCommunicationErrorView = nullptr;

using Records::Member;

// ---- record view ----

TRecordView::TRecordView(Member member, RecordModel* model, QWidget* owner)
    : QDialog(owner), ui(new Ui::TRecordView), m_member(member), m_model(model) {
    ui->setupUi(this);
    const Records::MemberInfo& m = Records::info(member);
    setObjectName(QStringLiteral("frm") + m.name + QStringLiteral("View"));
    setWindowTitle(m.viewCaption);
    // The grid does not take ownership of the model; it stays a child of the date dialog, which
    // outlives the view.
    ui->dgView->setModel(model);
    ui->dgView->verticalHeader()->hide();
    InstallGridWheel(ui->dgView);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TRecordView::btnPrintClick);
    connect(ui->btnClose, &QPushButton::clicked, this, [this] { done(1); });
    // The first page is read before the view exists, so this reports failures of later pages, read
    // while scrolling. The model emits it queued and once per opening, so the message box does not
    // appear in the middle of a paint.
    connect(model, &RecordModel::fetchFailed, this, [this](const QString& error) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    });
}

TRecordView::~TRecordView() { delete ui; }

void TRecordView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Order matters here: the texts are fetched while the language file is open, and the font and
// titles are set before the columns are sized, because both affect the widths.
void TRecordView::FormShow() {
    ApplyRecordGridFont(ui->dgView);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    QStringList titles;
    for (const Records::Column& c : Records::info(m_member).columns)
        titles << GetLanguageText(c.titleKey);
    CloseLanguage();
    m_model->setTitles(titles);
    ui->dgView->resizeColumnsToContents();
    PlayOpenSound();
}

void TRecordView::btnPrintClick() {
    PlayClickSound();
    // The report prints the selection the grid shows, held to the records it counted (it is not
    // selected again), and reads it itself, a slice at a time; the grid keeps its window of rows
    // and stays where it was.
    PrintRecordReport(this, m_member, m_model, Records::info(m_member).viewAuthor);
}

void TRecordView::FormClose() { PlayCloseSound(); }

// Close, Escape and the window's own close button all end up here, so the sound and the release of
// the rows happen whichever way the view is left.
void TRecordView::done(int r) {
    FormClose();
    // Nothing shows the rows read any more (a print from the dialog selects again).
    m_model->release();
    QDialog::done(r);
}

// ---- date-range dialog ----

TRecordDay::TRecordDay(Member member, QWidget* owner) : QDialog(owner), m_member(member) {
    const Records::MemberInfo& m = Records::info(member);
    setObjectName(QStringLiteral("frm") + m.name + QStringLiteral("Day"));
}

// The last model needs no delete here: it was created with this dialog as parent, and QObject
// frees it.
TRecordDay::~TRecordDay() = default;

// Needs controls that setupUi has already created, so the derived constructors call it rather than
// the base constructor. The window title is set here, after setupUi, so that the log's caption
// wins over the form's.
void TRecordDay::bindControls(QDateEdit* start, QDateEdit* end, QPushButton* print, QPushButton* view,
                              QPushButton* close) {
    setObjectName(QStringLiteral("frm") + Records::info(m_member).name + QStringLiteral("Day"));
    setWindowTitle(Records::info(m_member).dayCaption);
    m_start = start;
    m_end = end;
    // Dates outside these years cannot be stored by every database kind.
    for (QDateEdit* picker : {start, end}) {
        picker->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
        // Both ends start at today, so an untouched dialog asks for a single day.
        picker->setDate(QDate::currentDate());
    }
    connect(print, &QPushButton::clicked, this, &TRecordDay::btnPrintClick);
    connect(view, &QPushButton::clicked, this, &TRecordDay::btnViewClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TRecordDay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TRecordDay::FormShow() {
    const Records::MemberInfo& m = Records::info(m_member);
    LogUserRun(m.logTag);
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    QString error;
    // A failure here is shown but does not stop the dialog from opening; the lists are still
    // filled.
    if (!WriteReportTitleRow(m.section, QStringLiteral("ReportTitle"), m.reportKeys, &error))
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    fillLists();
    PlayOpenSound();
}

// Logs without filters accept everything: the filter keeps its default values and the selection
// depends on the dates alone.
bool TRecordDay::readFilter(Records::HolderFilter*, QString*, QString*) { return true; }

bool TRecordDay::OpenRecordQuery() {
    // A failed selection must never leave the previous one to be shown as if it were new.
    delete m_model;
    m_model = nullptr;
    const QDate from = m_start->date();
    const QDate to = m_end->date();
    // Equal dates pass and mean one day; only an end before the start is refused, before the
    // database is touched.
    if (to < from) {
        ShowRecordError(this, QStringLiteral("DateRangeError"));
        return false;
    }
    Records::HolderFilter filter;
    QString key, detail;
    if (!readFilter(&filter, &key, &detail)) {
        ShowRecordError(this, key, QString(), detail);
        return false;
    }
    QString error;
    if (!ConnectionReady(&error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    // Takes the filter by pointer and can complete it, so it has to run before select reads the
    // filter below.
    if (!Records::resolveCards(frmSysLib->adoConn, &filter, &error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    const Records::MemberInfo& m = Records::info(m_member);
    auto* model = new RecordModel(frmSysLib->adoConn,
                                  Records::select(m_member, SqlDialect(frmSysLib->adoConn), from, to, filter),
                                  m.columns, this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Counts the rows and reads the first page, which blocks, hence the wait cursor. A selection
    // with no rows still succeeds, so an empty range opens an empty grid rather than an error.
    const bool ok = model->open(&error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        delete model;
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return false;
    }
    // Stored only after a successful open, so m_model is either null or a selection that was
    // opened.
    m_model = model;
    return true;
}

namespace {

// Shows one view modally and returns when it is closed. The pointer is taken by reference so that
// the global is valid during exec and null after it. The view has no owner, so it is deleted here.
// The wait cursor covers construction only; kept over exec, it would stay for the whole time the
// view is open.
template <typename View>
void runView(View*& global, RecordModel* model) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    global = new View(model, nullptr);
    QApplication::restoreOverrideCursor();
    global->exec();
    delete global;
    global = nullptr;
}

} // namespace

void TRecordDay::btnViewClick() {
    PlayClickSound();
    if (!OpenRecordQuery())
        return;
    switch (m_member) {
    case Member::HolderInOut:
        runView(frmHolderInOutView, m_model);
        break;
    case Member::DoorData:
        runView(frmDoorDataView, m_model);
        break;
    case Member::AlarmData:
        runView(frmAlarmDataView, m_model);
        break;
    case Member::RemoteLog:
        runView(frmRemoteLogView, m_model);
        break;
    case Member::UserLog:
        runView(frmUserLogView, m_model);
        break;
    case Member::CommunicationError:
        runView(frmCommunicationErrorView, m_model);
        break;
    }
}

void TRecordDay::btnPrintClick() {
    PlayClickSound();
    // Selects anew even right after a view of the same range, because closing that view left the
    // model with no rows.
    if (!OpenRecordQuery())
        return;
    PrintRecordReport(this, m_member, m_model, Records::info(m_member).dayAuthor);
}

void TRecordDay::FormClose() { PlayCloseSound(); }

void TRecordDay::done(int r) {
    FormClose();
    QDialog::done(r);
}

TRecordPlainDay::TRecordPlainDay(Member member, QWidget* owner) : TRecordDay(member, owner), ui(new Ui::TRecordDay) {
    ui->setupUi(this);
    bindControls(ui->dtStart, ui->dtEnd, ui->btnPrint, ui->btnView, ui->btnClose);
}

TRecordPlainDay::~TRecordPlainDay() { delete ui; }

// ---- the holder-passage dialog ----

TfrmHolderInOutDay::TfrmHolderInOutDay(QWidget* owner)
    : TRecordDay(Member::HolderInOut, owner), ui(new Ui::TfrmHolderInOutDay) {
    ui->setupUi(this);
    bindControls(ui->dtStart, ui->dtEnd, ui->btnPrint, ui->btnView, ui->btnClose);
}

TfrmHolderInOutDay::~TfrmHolderInOutDay() { delete ui; }

// Copies the controls into the filter and stops at the first refused entry, handing back a message
// key and the text as typed. OpenRecordQuery shows the message.
bool TfrmHolderInOutDay::readFilter(Records::HolderFilter* f, QString* key, QString* detail) {
    using By = Records::HolderFilter::By;
    f->validOnly = ui->chkValid->isChecked();
    f->timeFilter = ui->chkTime->isChecked();
    // The time fields are checked only when the box is ticked, so bad text in them does no harm
    // while it is off.
    if (f->timeFilter) {
        // Each field is paired with the address of its target, so start and end share one check
        // and the refused one is named in the message.
        for (auto [edit, text] : {std::pair{ui->edTimeStart, &f->time1}, std::pair{ui->edTimeEnd, &f->time2}}) {
            if (!Records::timeText(edit->text(), text)) {
                *key = QStringLiteral("TimeRangeError");
                *detail = edit->text();
                return false;
            }
        }
    }
    if (ui->rbCardNo->isChecked()) {
        f->by = By::CardNo;
        int n = 0;
        if (!ReadWholeNumber(ui->edCardNo->text(), &n)) {
            *key = QStringLiteral("NotWholeNumber");
            *detail = ui->edCardNo->text().trimmed();
            return false;
        }
        // The parsed number is written back as text, so the filter holds plain digits: 7 becomes
        // "7", without surrounding spaces.
        f->cardNo = QString::number(n);
    } else if (ui->rbStaff->isChecked()) {
        f->by = By::Staff;
        f->staff = ui->edStaff->text();
    } else if (ui->rbHolder->isChecked()) {
        f->by = By::Holder;
        f->holder = ui->edHolder->text();
    } else if (ui->rbDepartment->isChecked()) {
        f->by = By::Department;
        // The list entries have the form number:name, as built in fillLists, for example
        // "3:Sales"; the department number is taken out of that text.
        f->departmentNo = Records::departmentOf(ui->edDepartment->currentText());
    } else if (ui->rbDoor->isChecked()) {
        f->by = By::Door;
        f->door = ui->edDoor->currentText();
    }
    // With none of the buttons checked, f->by keeps its default.
    return true;
}

// Runs at every showing, so entries typed earlier are replaced by fresh lists and defaults.
void TfrmHolderInOutDay::fillLists() {
    ui->edDepartment->clear();
    ui->edDoor->clear();
    // Stays as the card number when there is no card or a read fails.
    ui->edCardNo->setText(QStringLiteral("1"));
    ui->edStaff->clear();
    ui->edHolder->clear();
    QString error;
    if (!ConnectionReady(&error)) {
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
        return;
    }
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    // From here ok carries the first failure: later queries are skipped once it is false, and
    // QueryFailed fills in error for the single message at the end.
    bool ok = q.exec(QStringLiteral("SELECT DepartmentNo, DepartmentName FROM Department ORDER BY DepartmentNo")) ||
              QueryFailed(q, &error);
    while (ok && q.next())
        ui->edDepartment->addItem(q.value(0).toString() + u':' + q.value(1).toString().trimmed());
    QList<ControllerListEntry> doors;
    ok = ok && LoadControllerList(&doors, &error);
    for (const ControllerListEntry& door : doors)
        ui->edDoor->addItem(door.ControllerName);
    // Reuses q, which is possible because the department rows have been read to the end. The card
    // with the lowest number supplies the suggested card, staff and holder texts.
    ok = ok && (q.exec(SqlDialect(frmSysLib->adoConn)
                           .selectTop(1, QStringLiteral("CardNo, Staff, Holder"),
                                      QStringLiteral("FROM Card ORDER BY CardNo"))) ||
                QueryFailed(q, &error));
    if (ok && q.next()) {
        ui->edCardNo->setText(q.value(0).toString());
        ui->edStaff->setText(q.value(1).toString().trimmed());
        ui->edHolder->setText(q.value(2).toString().trimmed());
    }
    if (!ok)
        ShowRecordError(this, QStringLiteral("DatabaseReadError"), error);
    // Selects the first entry, or -1 for no selection when the list stayed empty.
    ui->edDepartment->setCurrentIndex(ui->edDepartment->count() > 0 ? 0 : -1);
    ui->edDoor->setCurrentIndex(ui->edDoor->count() > 0 ? 0 : -1);
}

