/*
 * Puts a page view and a toolbar into one frameless window and routes the buttons to the view, the
 * printer or a file. Pages arrive through SetReport or a loaded file and are handed to the view;
 * printing, setup and export fetch them from it again. The counters are rewritten after new pages
 * are set, after paging and when the view signals a page change, using prefixes read from the
 * language file when the window is shown. Setup and print share one QPrinter, so what is chosen in
 * setup applies to later prints.
 */
#include "ui_Preview.h"

#include "reports/Preview.h"

#include "common/FileDialogs.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "reports/FastReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QPrintDialog>
#include <QScreen>

TfrmPreview* frmPreview = nullptr;

namespace {
const QString QdrFilter = QStringLiteral("QReport (*.qdr)");
const QString ProposedName = QStringLiteral("Export.qdr");
constexpr int MinZoom = 10, MaxZoom = 1000;
} // namespace

TfrmPreview::TfrmPreview(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), ui(new Ui::TfrmPreview) {
    ui->setupUi(this);
    // Closing deletes the window, so it must be created with new, and pointers to it are invalid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    qrPreview = ui->qrPreview;
    qrPreview->SetZoom(100);
    connect(qrPreview, &TReportPreview::pageChanged, this, &TfrmPreview::qrPreviewPageAvailable);
    connect(ui->btnZoomIn, &QPushButton::clicked, this, &TfrmPreview::btnZoomInClick);
    connect(ui->btnZoomOut, &QPushButton::clicked, this, &TfrmPreview::btnZoomOutClick);
    connect(ui->btnPrev, &QPushButton::clicked, this, &TfrmPreview::btnPrevClick);
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmPreview::btnNextClick);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmPreview::btnPrintClick);
    connect(ui->btnSetup, &QPushButton::clicked, this, &TfrmPreview::btnSetupClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmPreview::btnExportClick);
    connect(ui->btnImport, &QPushButton::clicked, this, &TfrmPreview::btnImportClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
}

TfrmPreview::~TfrmPreview() {
    // Cleared only if it still points here: a newer window may have taken the global over, and
    // closing the older one must not lose it.
    if (frmPreview == this)
        frmPreview = nullptr;
    delete ui;
}

void TfrmPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when the window system restores the window, so FormShow has to bear
    // running more than once.
    FormShow();
}

void TfrmPreview::closeEvent(QCloseEvent* event) {
    PlayCloseSound();
    event->accept();
}

void TfrmPreview::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    // The prefixes must be read before CloseLanguage, and before showCounters puts them to use.
    CountPrefix = GetLanguageTextBefore(QStringLiteral("pnCount"));
    NumberPrefix = GetLanguageTextBefore(QStringLiteral("pnNumber"));
    CloseLanguage();
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    // Must follow setGeometry, since the buttons are placed by the new width.
    LayoutToolbar(width());
    showCounters();
    QApplication::restoreOverrideCursor();
    PlayOpenSound();
}

void TfrmPreview::LayoutToolbar(int width) {
    const int extra = width - 800;
    // Each button gets a fifth of the extra width and moves right by the fifths before it. At 1300
    // the extra is 500: buttons are 197 wide and start at 272, 476, 680, 884 and 1088, which keeps
    // the gaps of 7 and the right margin of 15 found at 800.
    const int w = 97 + int(extra * 0.2);
    const int lefts[] = {272, 376 + int(extra * 0.2), 480 + int(extra * 0.2 * 2), 584 + int(extra * 0.2 * 3),
                         688 + int(extra * 0.2 * 4)};
    QPushButton* buttons[] = {ui->btnExport, ui->btnImport, ui->btnSetup, ui->btnPrint, ui->btnClose};
    for (int i = 0; i < 5; ++i)
        buttons[i]->setGeometry(lefts[i], buttons[i]->y(), w, buttons[i]->height());
}

QString TfrmPreview::CounterText(const QString& prefix, int value) {
    // Three places are a minimum: 7 gets two leading spaces, 1000 is written in full.
    return prefix + QString::asprintf("%3d", value);
}

void TfrmPreview::showCounters() {
    ui->pnCount->setText(CounterText(CountPrefix, qrPreview->PageCount()));
    ui->pnNumber->setText(CounterText(NumberPrefix, qrPreview->CurrentPage()));
}

void TfrmPreview::SetReport(TPreparedReport&& report) {
    qrPreview->SetReport(std::move(report));
    showCounters();
}

void TfrmPreview::SetReport(const TPreparedReport& report) {
    // Moving a named copy selects the other overload; passing report itself would call this one
    // again without end.
    TPreparedReport copy = report;
    SetReport(std::move(copy));
}

int TfrmPreview::Zoom() const {
    return qrPreview->Zoom();
}

void TfrmPreview::qrPreviewPageAvailable() {
    showCounters();
}

void TfrmPreview::btnZoomInClick() {
    // The limit is compared with the zoom before the step, not with the result. The division is in
    // whole numbers, so 25 becomes 12.
    if (qrPreview->Zoom() > MinZoom)
        qrPreview->SetZoom(qrPreview->Zoom() / 2);
    PlayClickSound();
}

void TfrmPreview::btnZoomOutClick() {
    if (qrPreview->Zoom() < MaxZoom)
        qrPreview->SetZoom(qrPreview->Zoom() * 2);
    PlayClickSound();
}

void TfrmPreview::btnPrevClick() {
    if (qrPreview->CurrentPage() > 1)
        qrPreview->PrevPage();
    showCounters();
    PlayClickSound();
}

void TfrmPreview::btnNextClick() {
    if (qrPreview->CurrentPage() < qrPreview->PageCount())
        qrPreview->NextPage();
    showCounters();
    PlayClickSound();
}

void TfrmPreview::btnPrintClick() {
    // Keeps further clicks out until printing has returned; every path leads to the call that
    // enables the window again.
    setEnabled(false);
    PlayClickSound();
    if (qrPreview->PageCount() > 0) {
        QString error;
        if (!PrintPreparedReport(qrPreview->Pages(), &Printer, &error))
            ShowReportError(this, error);
    }
    setEnabled(true);
}

void TfrmPreview::btnSetupClick() {
    PlayClickSound();
    // Done before the dialog is created, so that it opens with the page setup of the current
    // report.
    SetupPrinterPage(qrPreview->Pages(), &Printer);
    QPrintDialog dialog(&Printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.exec();
}

void TfrmPreview::btnExportClick() {
    setEnabled(false);
    PlayClickSound();
    // The dialog is a window of its own, so it stays usable while its parent is disabled.
    QFileDialog dlgSave(this);
    FileDialogs::Prepare(dlgSave);
    dlgSave.setObjectName(QStringLiteral("dlgSave"));
    dlgSave.setAcceptMode(QFileDialog::AcceptSave);
    dlgSave.setNameFilter(QdrFilter);
    dlgSave.setDefaultSuffix(QStringLiteral("qdr"));
    dlgSave.selectFile(ProposedName);
    if (dlgSave.exec() == QDialog::Accepted && !dlgSave.selectedFiles().isEmpty())
        ExportTo(dlgSave.selectedFiles().first());
    setEnabled(true);
}

void TfrmPreview::btnImportClick() {
    setEnabled(false);
    PlayClickSound();
    QFileDialog dlgOpen(this);
    FileDialogs::Prepare(dlgOpen);
    dlgOpen.setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen.setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen.setFileMode(QFileDialog::ExistingFile);
    dlgOpen.setNameFilter(QdrFilter);
    dlgOpen.selectFile(ProposedName);
    if (dlgOpen.exec() == QDialog::Accepted && !dlgOpen.selectedFiles().isEmpty())
        ImportFrom(dlgOpen.selectedFiles().first());
    setEnabled(true);
}

bool TfrmPreview::ExportTo(const QString& fileName) {
    QString error;
    if (!ExportPreparedReport(qrPreview->Pages(), fileName, TReportExportFormat::Prepared, &error)) {
        ShowReportError(this, error);
        return false;
    }
    return true;
}

bool TfrmPreview::ImportFrom(const QString& fileName) {
    QString error;
    std::shared_ptr<TPageStore> pages = LoadReportPages(fileName, &error);
    // The view is touched only after the whole file was read, so a refused file leaves the current
    // pages on show.
    if (!pages) {
        ShowReportError(this, error);
        return false;
    }
    qrPreview->SetPages(std::move(pages));
    showCounters();
    return true;
}
