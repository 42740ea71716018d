/*
 * Drives the controller list of a programming form and runs transfers while the form is locked. A
 * row change in the grid, by mouse or navigator button, goes through showCurrent, which fills the
 * ID and name boxes and emits currentChanged. RunFormTransfer sets the form's marks and calls
 * RunControllerTransfer, which checks the address and passes on to RunSiteTransfer; there a
 * TransferFrame disables the panels for the length of the run. The frame is gone before the
 * outcome is reported, so the message box opens over a usable form with the normal cursor.
 */
#include "controllers/ProgrammingForm.h"

#include "common/Globals.h"
#include "common/GridWheel.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolButton>

namespace {
// The order must match the SELECT list in open, since these values index the model's columns.
enum Column { ColMap, ColID, ColName, ColNo };
}

ControllerListView::ControllerListView(QTableView* grid, QLineEdit* edID, QLineEdit* edName, QWidget* navigator,
                                       QObject* parent)
    : QObject(parent), m_grid(grid), m_edID(edID), m_edName(edName), m_model(new QSqlQueryModel(this)) {
    m_grid->setModel(m_model);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setMinimumWidth(300);
    InstallGridWheel(m_grid);
    // Connected after setModel, because setModel gives the grid a new selection model and a
    // connection to the earlier one would not see these rows.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ControllerListView::showCurrent);
    // A button the navigator lacks is skipped. The target row is computed at the click, so it
    // follows the current row and the row count of that moment.
    auto nav = [this, navigator](const char* name, std::function<int()> row) {
        if (auto* b = navigator->findChild<QToolButton*>(QLatin1String(name)))
            connect(b, &QToolButton::clicked, this, [this, row] { selectRow(row()); });
    };
    nav("navFirst", [] { return 0; });
    nav("navPrior", [this] { return qMax(0, currentRow() - 1); });
    // On an empty list this yields -1, which selectRow ignores; with rows but no current one it
    // yields row 0.
    nav("navNext", [this] { return qMin(rowCount() - 1, currentRow() + 1); });
    nav("navLast", [this] { return rowCount() - 1; });
}

bool ControllerListView::open(QString* error) {
    if (!ConnectionReady(error))
        return false;
    m_model->setQuery(QStringLiteral("SELECT MapNo, ControllerID, ControllerName, ControllerNo FROM ControllerUnit "
                                     "ORDER BY MapNo, ControllerNo"),
                      frmSysLib->adoConn);
    if (m_model->lastError().isValid()) {
        if (error)
            *error = m_model->lastError().text();
        return false;
    }
    // The model loads large results in portions and rowCount counts just the loaded rows, so
    // without this loop navLast could stop short of the end.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    m_grid->resizeColumnsToContents();
    selectRow(0);
    // With no rows selectRow(0) does nothing and no signal comes, so this call empties the boxes.
    // With rows, currentChanged can be emitted twice, which handlers must tolerate.
    showCurrent();
    return true;
}

// Call after a successful open: the model refuses a title for a column it does not have yet.
void ControllerListView::translateTitles() {
    m_model->setHeaderData(ColMap, Qt::Horizontal, GetLanguageText(QStringLiteral("Map")));
    m_model->setHeaderData(ColID, Qt::Horizontal, GetLanguageText(QStringLiteral("ID")));
    m_model->setHeaderData(ColName, Qt::Horizontal, GetLanguageText(QStringLiteral("Name")));
    m_model->setHeaderData(ColNo, Qt::Horizontal, GetLanguageText(QStringLiteral("No")));
}

int ControllerListView::rowCount() const { return m_model->rowCount(); }

int ControllerListView::currentRow() const {
    const QModelIndex i = m_grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void ControllerListView::selectRow(int row) {
    if (row >= 0 && row < rowCount())
        m_grid->setCurrentIndex(m_model->index(row, ColID));
}

// Without a current row the result keeps valid false and an empty name, which showCurrent uses to
// blank both boxes.
SelectedController ControllerListView::current() const {
    SelectedController c;
    const int row = currentRow();
    if (row < 0)
        return c;
    c.valid = true;
    c.MapNo = m_model->index(row, ColMap).data().toInt();
    c.ControllerID = m_model->index(row, ColID).data().toInt();
    c.ControllerName = m_model->index(row, ColName).data().toString().trimmed();
    c.ControllerNo = m_model->index(row, ColNo).data().toInt();
    return c;
}

void ControllerListView::showCurrent() {
    const SelectedController c = current();
    m_edID->setText(c.valid ? QStringLiteral("%1").arg(c.ControllerID, 3, 10, QLatin1Char('0')) : QString());
    m_edName->setText(c.ControllerName);
    emit currentChanged();
}

// Everything done here is undone in the destructor, including one restoreOverrideCursor for the
// one setOverrideCursor, as Qt keeps these cursors on a stack.
TransferFrame::TransferFrame(QWidget* pnMain, QWidget* pnCtrl, QWidget* pnProcess, QProgressBar* pbProcess)
    : m_main(pnMain), m_ctrl(pnCtrl), m_process(pnProcess), m_bar(pbProcess) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PlayStartSound();
    m_ctrl->setEnabled(false);
    m_main->setEnabled(false);
    // Half the width of the main panel, centred on it.
    const QRect r = m_main->geometry();
    // A main panel 800 wide gives w = 400 and an offset of 200; one 300 wide gives the minimum 200
    // and an offset of 50.
    const int w = qMax(200, r.width() / 2), h = 40;
    m_process->setGeometry(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h);
    m_bar->setGeometry(2, 8, w - 4, h - 16);
    // A range of 0 to 0 would make Qt show a busy indicator instead of an empty bar.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_process->show();
    m_process->raise();
    QCoreApplication::processEvents();
}

TransferFrame::~TransferFrame() {
    m_process->hide();
    m_process->lower();
    m_main->setEnabled(true);
    m_ctrl->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Pending events run here with the panels enabled again, while RunFormTransfer still has *busy
    // set.
    QCoreApplication::processEvents();
}

std::function<void(int, int)> TransferFrame::progress() const {
    // Captures the bar and not the frame, so the function depends on the bar's lifetime alone.
    QProgressBar* bar = m_bar;
    return [bar](int position, int maximum) {
        bar->setRange(0, maximum);
        bar->setValue(position);
    };
}

bool RunControllerTransfer(QWidget* form, EngineLink* engine, const SelectedController& c,
                           const TransferPanels& panels, const TransferRun& run, Programming::Outcome* outcome) {
    if (!c.valid || c.ControllerID < 1 || c.ControllerID > 999) {
        ReportInput(form, GetMessageText(QStringLiteral("NoControllerPicked"), CommonLanguageFile));
        return false;
    }
    return RunSiteTransfer(form, engine, panels, [&](ControllerTransfer& t) { return run(t, c); }, outcome);
}

bool RunSiteTransfer(QWidget* form, EngineLink* engine, const TransferPanels& panels, const SiteTransferRun& run,
                     Programming::Outcome* outcome) {
    if (!engine) {
        ReportInput(form, GetMessageText(QStringLiteral("CommunicationError"), CommonLanguageFile));
        return false;
    }
    // Declared before the transfer object, so that is destroyed first and the panels are enabled
    // last.
    TransferFrame frame(panels.main, panels.ctrl, panels.process, panels.bar);
    ControllerTransfer t(engine);
    t.progress = frame.progress();
    *outcome = run(t);
    return true;
}

void RunFormTransfer(QWidget* form, EngineLink* engine, const SelectedController& controller,
                     const TransferPanels& panels, bool upload, const FormTransferState& state, const TransferRun& run) {
    *state.busy = true;
    state.refreshButtons();
    *state.loading = upload ? 1 : 0;
    Programming::Outcome outcome;
    const bool started = RunControllerTransfer(form, engine, controller, panels, run, &outcome);
    *state.loading = 0;
    *state.busy = false;
    // Also done after an upload that failed, so the form shows again what is stored.
    if (started && upload)
        state.reread();
    // Comes before the report, whose message box blocks until it is closed.
    state.refreshButtons();
    if (started)
        ReportTransfer(form, outcome);
}

void ReportTransfer(QWidget* form, const Programming::Outcome& outcome) {
    if (outcome.ok()) {
        PlayOkSound();
        return;
    }
    PlayErrorSound();
    QMessageBox box(QMessageBox::NoIcon, form->windowTitle(), Programming::Describe(outcome, CommonLanguageFile),
                    QMessageBox::Ok, form);
    box.exec();
}

void ReportInput(QWidget* form, const QString& text) {
    PlayErrorSound();
    QMessageBox box(QMessageBox::NoIcon, form->windowTitle(), text, QMessageBox::Ok, form);
    box.exec();
}
