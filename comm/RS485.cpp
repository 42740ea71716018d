/*
 * Wraps the communication engine in a window that owns it and shows its state. Commands pass
 * through to the engine, and the reply is copied into the window's own fields. In the other
 * direction the engine's signals recolour the status panel and refill the lists, the latter only
 * while the window is visible; showing it refills them anyway.
 */
#include "ui_RS485.h"
#include "comm/RS485.h"

#include "common/Globals.h"
#include "common/Language.h"

#include <QCloseEvent>

TfrmRS485* frmRS485 = nullptr;

TfrmRS485::TfrmRS485(QWidget* owner) : QWidget(owner), ui(new Ui::TfrmRS485) {
    Engine = new CommEngine(this);
    init();
}

TfrmRS485::TfrmRS485(const CommSettings& settings, QWidget* owner) : QWidget(owner), ui(new Ui::TfrmRS485) {
    Engine = new CommEngine(settings, this);
    init();
}

// Both constructors create Engine first, because its signals are connected here.
void TfrmRS485::init() {
    ui->setupUi(this);
    // Keeps it a top-level window even when it has an owner.
    setWindowFlag(Qt::Window);
    int column = 0;
    for (int width : {35, 81, 83, 115})
        ui->grdUnit1->setColumnWidth(column++, width);
    connect(ui->pnCtrl, &QPushButton::clicked, this, &TfrmRS485::pnCtrlClick);
    connect(Engine, &CommEngine::panelStatus, this, &TfrmRS485::showPanel);
    connect(Engine, &CommEngine::listsChanged, this, [this] {
        if (isVisible())
            refreshLists();
    });
}

TfrmRS485::~TfrmRS485() {
    // The engine and its worker go while the window they report to is still whole.
    Engine->CloseComm();
    delete Engine;
    // A link may still point here during destruction; the null makes its queued queries and
    // broadcast copies see no engine.
    Engine = nullptr;
    delete ui;
}

bool TfrmRS485::SendCommand(const QString& commandText, bool networkCopies) {
    const bool ok = networkCopies ? Engine->SendCommand(commandText) : Engine->SendBroadcastFrame(commandText);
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

QTableWidget* TfrmRS485::OwnStatusGrid() const {
    return ui->grdUnit1;
}

void TfrmRS485::showPanel(CommEngine::PanelColour colour, const QString& caption) {
    // Indexed by the PanelColour value, so the entries must follow the enum's order and cover it:
    // value 2 gives #008000.
    static const char* const Colours[] = {"#000000", "#0A246A", "#008000", "#0000FF", "#FF0000"};
    const int i = static_cast<int>(colour);
    ui->pnStatus->setStyleSheet(QStringLiteral("background-color: %1; color: white;").arg(QLatin1String(Colours[i])));
    ui->pnStatus->setText(caption);
}

void TfrmRS485::refreshLists() {
    // With an unchanged row count only differing texts are set, which leaves the selection and
    // scroll position alone: 3 rows against 3 lines with one change means one setText. 3 rows
    // against 4 lines rebuild the list.
    const auto fill = [](QListWidget* list, const QStringList& lines) {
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
