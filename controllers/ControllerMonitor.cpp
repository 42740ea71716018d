#include "ui_ControllerMonitor.h"

#include "controllers/ControllerMonitor.h"

#include "comm/Commands.h"
#include "comm/RS485.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>

TfrmControllerMonitor* frmControllerMonitor = nullptr;

std::function<QList<MonitorController>()> TfrmControllerMonitor::PolledControllers;
std::function<QDateTime()> TfrmControllerMonitor::Now = [] { return QDateTime::currentDateTime(); };

namespace {

constexpr int Columns = 4;

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

// Row 0 is the title row, rows 1.. the controllers; the grid starts with one empty controller row.
void resetRows(QTableWidget* grid) {
    grid->setColumnCount(qMax(grid->columnCount(), Columns));
    grid->setRowCount(2);
    for (int c = 0; c < Columns; ++c)
        setCell(grid, 1, c, QString());
}

} // namespace

TfrmControllerMonitor::TfrmControllerMonitor(EngineLink* engine, QWidget* owner)
    : QWidget(owner), ui(new Ui::TfrmControllerMonitor), m_engine(engine) {
    ui->setupUi(this);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    QTableWidget* grid = ui->grdUnit1;
    int column = 0;
    for (int width : {55, 176, 233, 138})
        grid->setColumnWidth(column++, width);
    // The title row stays in place while the rows scroll: it is shown as the header, and row 0,
    // which holds the same titles, is not drawn twice.
    grid->setRowHidden(0, true);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(ui->btnAdjust, &QPushButton::clicked, this, &TfrmControllerMonitor::btnAdjustClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmControllerMonitor::btnCloseClick);
    FormCreate();
}

TfrmControllerMonitor::~TfrmControllerMonitor() {
    FormDestroy();
    delete ui;
}

QList<QTableWidget*> TfrmControllerMonitor::grids() const {
    QList<QTableWidget*> all{ui->grdUnit1};
    if (m_engineGrid)
        all << m_engineGrid.data();
    return all;
}

void TfrmControllerMonitor::FormCreate() {
    const QFont font = LanguageViewFont();
    ui->grdUnit1->setFont(font);
    ui->grdUnit1->horizontalHeader()->setFont(font);
    m_engineGrid = frmRS485 ? frmRS485->OwnStatusGrid() : nullptr;
    const QList<MonitorController> polled = PolledControllers ? PolledControllers() : QList<MonitorController>();
    UnitCount = 0;
    for (QTableWidget* grid : grids())
        resetRows(grid);
    for (const MonitorController& c : polled) {
        ++UnitCount;
        for (QTableWidget* grid : grids()) {
            grid->setRowCount(UnitCount + 1);
            setCell(grid, UnitCount, 0, QString::number(c.ControllerID));
            setCell(grid, UnitCount, 1, c.ControllerName.trimmed());
            setCell(grid, UnitCount, 2, QString());
            setCell(grid, UnitCount, 3, QString());
        }
    }
}

void TfrmControllerMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window stays open for a long time and is shown again after being minimised or
    // brought forward: the opening (texts, door texts, open sound) runs once per opening.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TfrmControllerMonitor::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    QStringList titles;
    for (const char* key : {"ID", "Name", "Time", "Status"})
        titles << GetLanguageText(QLatin1String(key));
    DoorOpenText = GetLanguageText(QStringLiteral("DoorOpen"));
    DoorCloseText = GetLanguageText(QStringLiteral("DoorClose"));
    DoorDINeedActivatedText = GetLanguageText(QStringLiteral("DoorDINeedActivated"));
    DoorNeedConnectedText = GetLanguageText(QStringLiteral("DoorNeedConnected"));
    CloseLanguage();
    ui->grdUnit1->setHorizontalHeaderLabels(titles);
    for (QTableWidget* grid : grids())
        for (int c = 0; c < Columns; ++c)
            setCell(grid, 0, c, titles[c]);
    PlayOpenSound();
}

void TfrmControllerMonitor::ShowStatus(int pollIndex, const QString& status) {
    // A report that arrives while the window closes, or for a controller without a row (the
    // poll list changed since the rows were built), is dropped.
    QTableWidget* grid = ui->grdUnit1;
    const int row = pollIndex + 1;
    if (m_closed || pollIndex < 0 || row >= grid->rowCount())
        return;
    if (status.size() >= 14) {
        // yyyymmddhhnnss as "yyyy/mm/dd  hh:nn:ss", then the door state character.
        setCell(grid, row, 2,
                status.left(4) + u'/' + status.mid(4, 2) + u'/' + status.mid(6, 2) + QLatin1String("  ") +
                    status.mid(8, 2) + u':' + status.mid(10, 2) + u':' + status.mid(12, 2));
        const QChar door = status.size() > 14 ? status.at(14) : QChar();
        setCell(grid, row, 3, door == u'1' ? DoorOpenText : door == u'0' ? DoorCloseText : DoorDINeedActivatedText);
    } else {
        setCell(grid, row, 2, QString());
        setCell(grid, row, 3, DoorNeedConnectedText);
    }
}

void TfrmControllerMonitor::btnAdjustClick() {
    if (!m_engine) {
        PlayErrorSound();
        return;
    }
    ui->pnCtrl->setEnabled(false);
    QCoreApplication::processEvents();
    // Two lines to all controllers, each with the PC's time one second ahead (the time the line
    // takes to go out); at second 59 that is the next minute, hour, day, month or year.
    for (int i = 0; i < 2; ++i)
        m_engine->QueueCommand(Cmd::setClockAllAfter(Now(), 1));
    ui->pnCtrl->setEnabled(true);
    QCoreApplication::processEvents();
    PlayOkSound();
}

void TfrmControllerMonitor::btnCloseClick() {
    close();
}

void TfrmControllerMonitor::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept(); // freed: the window is made to be deleted on close
}

void TfrmControllerMonitor::FormClose() {
    if (m_closed)
        return;
    m_closed = true;
    // The button opens a new monitor from now on, also during the pause below; a status report
    // that arrives meanwhile is dropped (m_closed).
    FormDestroy();
    PlayCloseSound();
    Delay(100);
}

void TfrmControllerMonitor::FormDestroy() {
    if (frmControllerMonitor == this)
        frmControllerMonitor = nullptr;
}

TfrmControllerMonitor* ShowControllerMonitor(EngineLink* engine, bool* created) {
    if (created)
        *created = false;
    if (!frmControllerMonitor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        frmControllerMonitor = new TfrmControllerMonitor(engine, nullptr);
        QApplication::restoreOverrideCursor();
        if (created)
            *created = true;
        frmControllerMonitor->show();
    } else {
        frmControllerMonitor->showNormal();
    }
    frmControllerMonitor->raise();
    frmControllerMonitor->activateWindow();
    return frmControllerMonitor;
}
