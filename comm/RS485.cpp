/*
 * Hosts the communication engine in a diagnostic window and carries its signals to the widgets.
 * Status blocks go into whichever grid is currently lent, panel changes colour a label, and list
 * changes refill the list boxes while the window is visible. Commands pass straight to the engine,
 * with the last reply copied here for callers. Both constructors must create the engine before
 * init(), which connects to it.
 */
#include "ui_RS485.h"
#include "comm/RS485.h"

#include "common/Globals.h"
#include "common/Language.h"

#include <QCloseEvent>
#include <QTableWidget>

// Null until other code assigns it; the constructors do not register themselves here.
TfrmRS485* frmRS485 = nullptr;

TfrmRS485::TfrmRS485(QWidget* owner) : QWidget(owner), ui(new Ui::TfrmRS485) {
    Engine = new CommEngine(this);
    init();
}

TfrmRS485::TfrmRS485(const CommSettings& settings, QWidget* owner) : QWidget(owner), ui(new Ui::TfrmRS485) {
    Engine = new CommEngine(settings, this);
    init();
}

void TfrmRS485::init() {
    ui->setupUi(this);
    // Keeps this a top-level window even when an owner is given; a child widget would otherwise be
    // embedded in it.
    setWindowFlag(Qt::Window);
    StatusGrid = ui->grdUnit1;
    connect(ui->pnCtrl, &QPushButton::clicked, this, &TfrmRS485::pnCtrlClick);
    connect(Engine, &CommEngine::statusReceived, this, &TfrmRS485::WriteStatusGrid);
    connect(Engine, &CommEngine::panelStatus, this, &TfrmRS485::showPanel);
    // A hidden window skips the work; FormShow() refills the lists on the next show, so nothing
    // stays stale.
    connect(Engine, &CommEngine::listsChanged, this, [this] {
        if (isVisible())
            refreshLists();
    });
}

TfrmRS485::~TfrmRS485() {
    // The engine and its worker go while the window they report to is still whole.
    Engine->CloseComm();
    // Deleting the engine here, not leaving it to the parent, ends its signals before ui goes,
    // since the slots write into ui's widgets.
    delete Engine;
    Engine = nullptr;
    delete ui;
}

QTableWidget* TfrmRS485::grdUnit1() const { return ui->grdUnit1; }

bool TfrmRS485::SendCommand(const QString& commandText) {
    const bool ok = Engine->SendCommand(commandText);
    // A failed send keeps the old text; only the length tells the failure.
    LastReplyLength = Engine->LastReplyLength();
    if (ok)
        LastReply = Engine->LastReply();
    return ok;
}

void TfrmRS485::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmRS485::closeEvent(QCloseEvent* event) {
    // Closing the diagnostic window only hides it; the engine lives until exit.
    event->ignore();
    hide();
}

void TfrmRS485::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    refreshLists();
}

void TfrmRS485::pnCtrlClick() { hide(); }

void TfrmRS485::WriteStatusGrid(int pollIndex, const QString& status) {
    // The count returns to 0 only after a pass over a lent grid. With the own grid it climbs to
    // 11, and from then on calls end here until LendStatusGrid() resets it.
    if (StatusGridRefresh < 0 || StatusGridRefresh > 10)
        return;
    ++StatusGridRefresh;
    QTableWidget* grid = StatusGrid;
    if (!grid || grid == ui->grdUnit1)
        return;
    // Row 0 is left alone: poll index 0 writes row 1 and so needs at least two rows.
    const int row = pollIndex + 1;
    if (grid->rowCount() >= pollIndex + 2 && grid->columnCount() >= 4) {
        const auto cell = [grid, row](int column, const QString& text) {
            QTableWidgetItem* item = grid->item(row, column);
            if (!item)
                grid->setItem(row, column, new QTableWidgetItem(text));
            else
                item->setText(text);
        };
        // The first 14 characters are cut 4-2-2 and 2-2-2, so ABCDEFGHIJKLMN shows as ABCD/EF/GH
        // IJ:KL:MN. Character 15 is the door state; if it is absent or neither 1 nor 0, the input
        // text is shown. A shorter status clears the clock and shows the no-link text.
        if (status.size() >= 14) {
            cell(2, status.left(4) + QLatin1Char('/') + status.mid(4, 2) + QLatin1Char('/') + status.mid(6, 2) +
                        QLatin1String("  ") + status.mid(8, 2) + QLatin1Char(':') + status.mid(10, 2) +
                        QLatin1Char(':') + status.mid(12, 2));
            const QChar door = status.size() > 14 ? status.at(14) : QChar();
            cell(3, door == QLatin1Char('1') ? DoorTextOpen : door == QLatin1Char('0') ? DoorTextClosed : DoorTextInput);
        } else {
            cell(2, QString());
            cell(3, DoorTextNoLink);
        }
    }
    StatusGridRefresh = 0;
}

void TfrmRS485::showPanel(CommEngine::PanelColour colour, const QString& caption) {
    // Indexed by the enum value without a range check, so the entries must keep the order and
    // number of PanelColour.
    static const char* const Colours[] = {"#000000", "#0A246A", "#008000", "#0000FF", "#FF0000"};
    const int i = static_cast<int>(colour);
    ui->pnStatus->setStyleSheet(QStringLiteral("background-color: %1; color: white;").arg(QLatin1String(Colours[i])));
    ui->pnStatus->setText(caption);
}

void TfrmRS485::refreshLists() {
    const auto fill = [](QListWidget* list, const QStringList& lines) {
        // With an unchanged line count only differing rows are rewritten, which keeps the user's
        // selection and scroll position; a clear would lose both.
        if (list->count() == lines.size()) {
            for (int i = 0; i < lines.size(); ++i)
                if (list->item(i)->text() != lines[i])
                    list->item(i)->setText(lines[i]);
            return;
        }
        list->clear();
        list->addItems(lines);
    };
    fill(ui->lstController1, Engine->pollList());
    fill(ui->lstTime1, Engine->statusList());
    fill(ui->lstController3, Engine->exchangeList());
    fill(ui->lstCmd, Engine->commandQueue());
    fill(ui->lstData, Engine->replyList());
    QStringList events = Engine->eventList();
    std::reverse(events.begin(), events.end()); // newest first, as the window always showed them
    fill(ui->lstBuf, events);
}
