/*
 * Keeps the data, the engine and the window that reports pass through, and runs a print from
 * header row to preview. A form first writes the header row, which lands in TitleRow and in the
 * shared table, and fills its dataset. PrintReportTemplate then loads a template, lets the engine
 * read the registered data sources and hands the resulting pages to the preview. The three global
 * pointers tie these steps together, and the print functions check them before use. Language texts
 * are fetched while a language section is open, so the order of opening, reading and closing
 * matters throughout.
 */
#include "ui_FastReportView.h"

#include "reports/FastReport.h"

#include "common/FileDialogs.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "reports/ReportDesigner.h"
#include "reports/PageStore.h"
#include "reports/ReportExport.h"
#include "reports/ReportLog.h"
#include "reports/ReportPreview.h"
#include "reports/ReportText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHideEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSqlError>
#include <QStandardItemModel>
#include <QWindow>

// The data module and the preview window clear their own pointer when destroyed, so a null here
// means there is no such object to use.
TfrmFastReportData* frmFastReportData = nullptr;
TfrmFastReportTool* frmFastReportTool = nullptr;
TfrmFastReportView* frmFastReportView = nullptr;

namespace {

constexpr int ReportTableFields = 10;

// Builds an empty table with its columns already in place, because a header text can only be set
// for a column that exists. The owner frees the table.
QStandardItemModel* newReportTable(QObject* owner, const QString& name) {
    auto* t = new QStandardItemModel(0, ReportTableFields, owner);
    t->setObjectName(name);
    // The number is padded to two digits in base 10: i = 0 gives cds_ReportField01 and i = 9 gives
    // cds_ReportField10.
    for (int i = 0; i < ReportTableFields; ++i)
        t->setHeaderData(i, Qt::Horizontal, QStringLiteral("cds_ReportField%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    return t;
}

// The columns of the ReportTitle table, in its order, each empty until this station writes it.
TReportTable emptyTitleRow() {
    // The table has 26 columns: two names, twenty numbered fields and four captions. Unlike the
    // in-memory tables, the numbers here are not padded, so the first is ReportField1.
    TReportTable t;
    t.fields << QStringLiteral("ReportCorp") << QStringLiteral("ReportName");
    for (int i = 1; i <= 20; ++i)
        t.fields << QStringLiteral("ReportField%1").arg(i);
    t.fields << QStringLiteral("Description") << QStringLiteral("PrintDate") << QStringLiteral("Page")
             << QStringLiteral("Range");
    // The single row must exist from the start: WriteReportTitleRow writes into rows[0] without
    // adding one, and a report may read the table before any title was written.
    t.rows.append(QVector<QVariant>(t.fields.size(), QString()));
    return t;
}

} // namespace

// The inner join leaves out a card whose DepartmentNo has no row in Department.
const QString TfrmFastReportData::CardSql =
    QStringLiteral("SELECT Card.*,Department.DepartmentName FROM Card INNER JOIN Department ON "
                   "Department.DepartmentNo = Card.DepartmentNo ORDER BY CardNo");

TfrmFastReportData::TfrmFastReportData(QObject* owner)
    : QObject(owner), adoCard(CardSql), adoReportTitle(QStringLiteral("SELECT * FROM ReportTitle")),
      adqCardGroupRep01(QStringLiteral("SELECT T1.* FROM CardGroupScheduleLog T1")), TitleRow(emptyTitleRow()) {
    setObjectName(QStringLiteral("frmFastReportData"));
    cdsDoorAccessRep01 = newReportTable(this, QStringLiteral("cdsDoorAccessRep01"));
    cdsDoorAccessRep02 = newReportTable(this, QStringLiteral("cdsDoorAccessRep02"));
    cdsCardGroupRep01 = newReportTable(this, QStringLiteral("cdsCardGroupRep01"));
    // Datasets are registered by address, so the SQL and parameters a form sets later belong to
    // the same object the report reads. The names are those the templates use; changing one breaks
    // the templates that refer to it.
    Sources.RegisterDataset(QStringLiteral("frDSCard"), &adoCard);
    Sources.RegisterDataset(QStringLiteral("frDSHolderInOut"), &adoHolderInOut);
    Sources.RegisterDataset(QStringLiteral("frDSDoorInOut"), &adoDoorInOut);
    Sources.RegisterDataset(QStringLiteral("frDSAlarmData"), &adoAlarmData);
    Sources.RegisterDataset(QStringLiteral("frDSRemoteLog"), &adoRemoteLog);
    Sources.RegisterDataset(QStringLiteral("frDSUserLog"), &adoUserLog);
    Sources.RegisterDataset(QStringLiteral("frDSCommunicationError"), &adoCommunicationError);
    Sources.RegisterDataset(QStringLiteral("frDSCardGroupRep01"), &adqCardGroupRep01);
    Sources.RegisterModel(QStringLiteral("frDSDoorAccessRep01"), cdsDoorAccessRep01);
    Sources.RegisterModel(QStringLiteral("frDSDoorAccessRep02"), cdsDoorAccessRep02);
    // The header row is copied out when the reader is called, so a report gets the titles as they
    // stand at that moment. It cannot fail, hence the unused error argument.
    Sources.RegisterReader(QStringLiteral("ReportTitle"), [this](TReportTable* table, QString*) {
        *table = TitleRow;
        return true;
    });
}

TfrmFastReportData::~TfrmFastReportData() {
    // Only the registered instance clears the global; destroying another one leaves the pointer
    // alone.
    if (frmFastReportData == this)
        frmFastReportData = nullptr;
}

void TfrmFastReportData::ClearTable(QStandardItemModel* table) {
    // Removes rows only. The model's own clear() would drop the columns and their header names
    // too, and the reports find the fields by those names.
    table->removeRows(0, table->rowCount());
}

void TfrmFastReportData::AppendRow(QStandardItemModel* table, const QStringList& texts) {
    // The row always gets as many items as the table has columns. With three texts, fields 01 to
    // 03 are filled and the other seven are empty; texts beyond the last column are ignored. The
    // model takes ownership of the items.
    QList<QStandardItem*> row;
    for (int i = 0; i < table->columnCount(); ++i)
        row << new QStandardItem(texts.value(i));
    table->appendRow(row);
}

TfrmFastReportTool::TfrmFastReportTool(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmFastReportTool"));
    setWindowTitle(QStringLiteral("FastReport Tool"));
}

void TfrmFastReportTool::DesignReport(QWidget* parent) {
    TfrmReportDesigner designer(parent);
    // The designer lives on the stack, so the global may point to it only while exec() runs and is
    // reset right after.
    frmReportDesigner = &designer;
    designer.SetTemplate(frReport1.Template, frReport1.FileName,
                         frmFastReportData ? &frmFastReportData->Sources : nullptr);
    designer.exec();
    frmReportDesigner = nullptr;
    frReport1.Template = designer.Template; // the engine holds what the designer left
}

// ---------------------------------------------------------------------------------------------

TfrmFastReportView::TfrmFastReportView(QWidget* owner) : QWidget(owner, Qt::Window), ui(new Ui::TfrmFastReportView) {
    ui->setupUi(this);
    frPreview1 = ui->frPreview1;
    // The handlers hang on clicked, which setChecked does not emit, so checking a button from code
    // moves the mark without changing the zoom.
    auto* zoomGroup = new QButtonGroup(this);
    zoomGroup->setExclusive(true);
    zoomGroup->addButton(ui->btnZoomFit);
    zoomGroup->addButton(ui->btnZoom100);
    zoomGroup->addButton(ui->btnZoomPage);
    ui->btnZoom100->setChecked(true);
    connect(ui->btnZoomFit, &QToolButton::clicked, this, &TfrmFastReportView::btnZoomFitClick);
    connect(ui->btnZoom100, &QToolButton::clicked, this, &TfrmFastReportView::btnZoom100Click);
    connect(ui->btnZoomPage, &QToolButton::clicked, this, &TfrmFastReportView::btnZoomPageClick);
    connect(ui->btnFirst, &QToolButton::clicked, this, &TfrmFastReportView::btnFirstClick);
    connect(ui->btnPrev, &QToolButton::clicked, this, &TfrmFastReportView::btnPrevClick);
    connect(ui->btnNext, &QToolButton::clicked, this, &TfrmFastReportView::btnNextClick);
    connect(ui->btnLast, &QToolButton::clicked, this, &TfrmFastReportView::btnLastClick);
    connect(ui->btnLoad, &QToolButton::clicked, this, &TfrmFastReportView::btnLoadClick);
    connect(ui->btnSave, &QToolButton::clicked, this, &TfrmFastReportView::btnSaveClick);
    connect(ui->btnPrint, &QToolButton::clicked, this, &TfrmFastReportView::btnPrintClick);
    connect(ui->btnClose, &QToolButton::clicked, this, &TfrmFastReportView::btnCloseClick);
}

TfrmFastReportView::~TfrmFastReportView() {
    if (frmFastReportView == this)
        frmFastReportView = nullptr;
    // Frees only the structure of pointers; the widgets themselves are children of this window and
    // go with it.
    delete ui;
}

void TfrmFastReportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmFastReportView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes both when the window gains and when it loses activation; only the gain
    // counts. A zoom chosen earlier therefore gives way to page width each time the window becomes
    // active again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmFastReportView::closeEvent(QCloseEvent* event) {
    // Kept for the whole run: closing only hides it.
    event->accept();
}

void TfrmFastReportView::hideEvent(QHideEvent* event) {
    // Closed by any means: nothing shows the pages again (the next print replaces them), so a
    // report of thousands of pages gives its memory back now instead of at the next print.
    if (!event->spontaneous()) {
        // A spontaneous hide comes from the window system, such as minimising, and keeps the
        // pages. A hide from the program, as in btnCloseClick, replaces them with an empty report.
        frPreview1->SetReport(TPreparedReport());
#ifdef __GLIBC__
        // Freed blocks may stay in the C library's heap; this asks it to return them to the
        // system.
        malloc_trim(0);
#endif
    }
    QWidget::hideEvent(event);
}

void TfrmFastReportView::FormShow() {
    // The texts are translated at every show, so the window follows the language file set at that
    // time.
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
}

void TfrmFastReportView::FormActivate() {
    // Checking the button does not run its handler, so the zoom is set separately.
    ui->btnZoomPage->setChecked(true);
    frPreview1->ZoomPageWidth();
}

void TfrmFastReportView::btnZoomFitClick() {
    frPreview1->ZoomWholePage();
}
void TfrmFastReportView::btnZoom100Click() {
    frPreview1->SetZoom(100);
}
void TfrmFastReportView::btnZoomPageClick() {
    frPreview1->ZoomPageWidth();
}
void TfrmFastReportView::btnFirstClick() {
    frPreview1->FirstPage();
}
void TfrmFastReportView::btnPrevClick() {
    frPreview1->PrevPage();
}
void TfrmFastReportView::btnNextClick() {
    frPreview1->NextPage();
}
void TfrmFastReportView::btnLastClick() {
    frPreview1->LastPage();
}

void TfrmFastReportView::btnLoadClick() {
    const QString name =
        FileDialogs::OpenFileName(this, FileFolder, ReportExportFilters().first() + QStringLiteral(";;*"));
    if (name.isEmpty())
        return;
    // The folder is remembered before the file is read, so it stays even when loading fails.
    FileFolder = QFileInfo(name).absolutePath();
    LoadReportFrom(name);
}

void TfrmFastReportView::btnSaveClick() {
    QString filter;
    // The filter the user picked comes back in the last argument and takes part in choosing the
    // export format.
    const QString name =
        FileDialogs::SaveFileName(this, FileFolder, ReportExportFilters().join(QStringLiteral(";;")), &filter);
    if (name.isEmpty())
        return;
    FileFolder = QFileInfo(name).absolutePath();
    SaveReportAs(name, filter);
}

bool TfrmFastReportView::LoadReportFrom(const QString& fileName) {
    QString error;
    std::shared_ptr<TPageStore> pages = LoadReportPages(fileName, &error);
    if (!pages) {
        ShowReportError(this, error);
        return false;
    }
    // Reached only with a loaded store; after a failed load the preview still shows what it had.
    frPreview1->SetPages(std::move(pages));
    return true;
}

bool TfrmFastReportView::SaveReportAs(const QString& fileName, const QString& filter) {
    QString error;
    if (!ExportPreparedReport(frPreview1->Pages(), fileName, ReportExportFormatOf(filter, fileName), &error)) {
        ShowReportError(this, error);
        return false;
    }
    return true;
}

void TfrmFastReportView::btnPrintClick() {
    if (frPreview1->PageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    const TPageAccess pages = frPreview1->Pages();
    // The page setup and the range are set before the dialog opens, so that it starts with the
    // report's page and with 1 to the page count.
    SetupPrinterPage(pages, &printer);
    printer.setFromTo(1, frPreview1->PageCount());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    // The printer's page numbers count only when the user chose a range: pages 3 to 5 pass 3 and
    // 5, while any other choice passes 0 and 0.
    const bool range = printer.printRange() == QPrinter::PageRange;
    if (!PrintPreparedReport(pages, &printer, &error, range ? printer.fromPage() : 0,
                             range ? printer.toPage() : 0))
        ShowReportError(this, error);
}

void TfrmFastReportView::btnCloseClick() {
    ModalResult = 1;
    hide();
}

// ---------------------------------------------------------------------------------------------

void ShowReportWindow(QWidget* window, bool maximized) {
    QWidget* caller = QApplication::activeModalWidget();
    // The window can itself be the active modal one from an earlier call, and it must not become
    // its own transient parent.
    if (caller == window)
        caller = nullptr;
    // Over a modal caller the window would be blocked by it and left behind it: it is shown
    // modal itself, stacked over the caller, and the caller is usable again once it closes.
    const Qt::WindowModality modality = caller ? Qt::ApplicationModal : Qt::NonModal;
    if (window->windowModality() != modality) {
        window->hide(); // the modality of a shown window cannot change
        window->setWindowModality(modality);
    }
    if (caller) {
        // Asking for the id forces the native window into being; before the first show
        // windowHandle() would otherwise be null and the stacking would be skipped.
        window->winId();
        if (QWindow* handle = window->windowHandle())
            handle->setTransientParent(caller->window()->windowHandle());
    }
    if (!window->isVisible()) {
        if (maximized)
            window->showMaximized();
        else
            window->show();
    }
    // Needed also for a window that was already visible, which the branch above leaves as it is.
    window->raise();
    window->activateWindow();
}

void ShowReportError(QWidget* parent, const QString& text) {
    PlayErrorSound();
    // A wait cursor set by the caller would otherwise stay over the message box. The call does
    // nothing when no override is set, and takes off just one level when several are.
    QApplication::restoreOverrideCursor();
    QMessageBox::warning(parent, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile), text);
}

bool WriteReportTitleRow(const QString& section, const QString& reportNameKey, const QStringList& fieldKeys,
                         QString* error) {
    // The section opened here is closed by the overload it calls, on every path.
    OpenLanguageSection(section, MainLanguageFile);
    return WriteReportTitleRow(reportNameKey, fieldKeys, error);
}

bool WriteReportTitleRow(const QString& reportNameKey, const QStringList& fieldKeys, QString* error) {
    struct Value {
        QString column;
        QString text;
        int width;
    };
    // Each entry holds a column, its text and the width the text is cut to. The order of this list
    // is also the order in which the values are bound below.
    QList<Value> values{
        {QStringLiteral("ReportCorp"), ReportTitle, 40},
        {QStringLiteral("ReportName"), GetLanguageText(reportNameKey), 40},
        {QStringLiteral("PrintDate"), GetMessageText(QStringLiteral("PrintDate"), CommonLanguageFile), 20},
        {QStringLiteral("Page"), GetMessageText(QStringLiteral("Page"), CommonLanguageFile), 10},
        {QStringLiteral("Range"), QString(), 40},
    };
    // Keys past the twentieth are ignored. Three keys add ReportField1 to ReportField3, so eight
    // columns are written in all, and the remaining fields are not touched.
    for (int i = 0; i < fieldKeys.size() && i < 20; ++i)
        values.append({QStringLiteral("ReportField%1").arg(i + 1), GetLanguageText(fieldKeys[i]), 20});
    // The texts are all fetched by now, and closing before the database work means no later return
    // leaves the language open.
    CloseLanguage();
    if (frmFastReportData) {
        // Filled before the connection is checked, so the titles of this report are in place for
        // printing even when the shared table cannot be written. A column the row does not have is
        // skipped.
        TReportTable& row = frmFastReportData->TitleRow;
        for (const Value& v : values)
            if (const int i = row.fieldIndex(v.column); i >= 0)
                row.rows[0][i] = TextWidth::cut(v.text, v.width);
    }

    if (!ConnectionReady(error))
        return false;
    const SqlDialect dialect(frmSysLib->adoConn);
    QSqlQuery q(frmSysLib->adoConn);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ReportTitle")) || !q.next())
        return QueryFailed(q, error);
    // An empty table gets its row by INSERT, a filled one is changed by UPDATE. Both statements
    // name the columns in the same order, so one binding loop serves them.
    const bool empty = q.value(0).toInt() == 0;
    QStringList columns, marks;
    for (const Value& v : values) {
        columns << dialect.quote(v.column);
        marks << QStringLiteral("?");
    }
    QString sql;
    if (empty) {
        sql = QStringLiteral("INSERT INTO ReportTitle (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u','));
    } else {
        QStringList sets;
        for (const QString& c : columns)
            sets << c + QStringLiteral(" = ?");
        // There is no WHERE clause: the table is meant to hold a single row, and the statement
        // changes whatever rows it has.
        sql = QStringLiteral("UPDATE ReportTitle SET ") + sets.join(u',');
    }
    // Binding and running happen only after a successful prepare. The texts are cut to the same
    // widths as in TitleRow, so the table and the print agree.
    const bool ok = q.prepare(sql) && [&] {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, TextWidth::cut(values[i].text, values[i].width));
        return q.exec();
    }();
    if (!ok)
        QueryFailed(q, error);
    // The text is read back through the pointer, so callers must pass a string for it.
    if (!ok)
        qCWarning(lcReports) << "report header row not written:" << *error;
    return ok;
}

bool PrintReportTemplate(const QString& templateName, bool setAuthor) {
    if (!frmFastReportTool || !frmFastReportView)
        return false;
    TReportEngine& engine = frmFastReportTool->frReport1;
    if (frmFastReportData)
        engine.SetDataSources(&frmFastReportData->Sources);
    QString error;
    // The data is read now; the pages come on a thread of their own and the preview shows the first
    // as soon as it is in, holding them packed.
    std::shared_ptr<TPageStore> pages;
    // The name is appended directly, so ReportFolder must end with its separator. A failed load
    // skips the rest, and the author is set after loading, since it belongs to the template just
    // read, and before the pages are prepared.
    const bool ok = engine.LoadFromFile(ReportFolder + templateName, &error) && [&] {
        if (setAuthor)
            engine.Template.author = ReportTitle;
        pages = engine.PrepareStreamed(&error);
        return pages != nullptr;
    }();
    if (!ok) {
        // Nothing of an earlier report stays in the preview as if it were this one.
        frmFastReportView->frPreview1->SetReport(TPreparedReport());
        ShowReportError(QApplication::activeWindow(), error);
        return false;
    }
    frmFastReportView->frPreview1->SetPages(std::move(pages));
    // Clears the 1 that btnCloseClick left from an earlier report.
    frmFastReportView->ModalResult = 0;
    ShowReportWindow(frmFastReportView, true);
    // A window that is already active gets no activation event, so the page-width zoom is applied
    // to the new report here.
    frmFastReportView->FormActivate();
    return true;
}
