/*
 * Builds the console's main window and ties its menus, operator rights, status line, layout and
 * clock together. The constructor wires the controls and records the designed sizes that later
 * resizes scale from; the first show then starts tmrCreate, so further start-up work runs from the
 * event loop. Menu entries open their forms through a table of openers keyed by entry name, mostly
 * after a check that the database is usable. Handlers and dialogs talk through globals such as
 * DialogResult, Engine and frmSysLib, so a handler resets a result before opening a dialog and
 * tests a pointer before using it. Passing texts and lasting notices meet in RefreshStatusLine,
 * and a language change runs ApplyMainLanguage, which also restarts the clock.
 */
#include "ui_Main.h"
#include "console/Main.h"

#include "common/OperatorConfirm.h"
#include "common/FormMessage.h"
#include "common/DatabaseLink.h"
#include "common/ChangePassword.h"
#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/Login.h"
#include "common/Logout.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/ConsoleEngine.h"
#include "console/DoorPanel.h"
#include "console/EmergencyRun.h"
#include "console/EventRecorder.h"
#include "console/LedClock.h"
#include "console/LiveEvents.h"
#include "console/MenuForms.h"
#include "console/MenuRights.h"
#include "console/PlanObjects.h"
#include "console/StatusNotices.h"
#include "console/GridCell.h"
#include "platform/IniFile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

TfrmORVALE* frmORVALE = nullptr;
// These three texts are empty until ApplyMainLanguage fills them from the common language file,
// and they change with each language switch.
QString FloorPlanText;
QString ControllerText;
QString LinkText;

namespace {
// The timer belongs to its owner and is returned stopped: the caller connects it first and starts
// it when its turn comes.
QTimer* makeTimer(QObject* owner, int ms, bool singleShot) {
    auto* t = new QTimer(owner);
    t->setInterval(ms);
    t->setSingleShot(singleShot);
    return t;
}

// Centres on the primary screen's full area, taskbar included, and does nothing without a screen.
// On a 1920 x 1080 screen at the origin, a 1024 x 768 window goes to (448, 156).
void centreOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
    }
}

// Qt keeps override cursors on a stack, so each set needs its restore. Tying the pair to a scope
// keeps them matched on every return path.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The table is built at the first call, so a form may register from any place, even during static
// initialisation, without depending on the order in which source files are initialised.
QHash<QString, MenuFormOpener>& menuForms() {
    static QHash<QString, MenuFormOpener> forms;
    return forms;
}

// Held as a plain function pointer so that setProgramExit can swap what ending the program does.
// It is one setting for the whole process, not one for each window.
void (*programExit)(int) = [](int code) { QCoreApplication::exit(code); };

// The designer-panel and door-panel components whose left and width FormResize scales.
const char* const DesignGroup[] = {"gbFloorPlan", "cmbFloorPlan",  "btnAdd",     "btnDel",      "btnMap",
                                   "btnEditSave", "btnPrev",       "btnNext",    "grdUnit",     "btnDefineArea",
                                   "btnDefineSite", "btnViewUnit", "btnUnitDel", "btnUnitProperty", "btnUnitMove",
                                   "lblThisUnit"};
// btnOpen is the anchor of this group: FormResize keeps its left edge and places the other buttons
// relative to it. For pnGroup only the width is scaled.
const char* const DoorGroup[] = {"btnOpen", "btnAlwaysOpen", "btnAlwaysClose", "btnLocalCtrl", "pnGroup",
                                 "btnEm1",  "btnEm2",        "btnEm3",         "btnEm4",       "btnEm5",
                                 "btnEm6",  "btnEm7",        "btnEm8",         "btnEm9",       "btnEm10"};

// A grid whose row 0 is its header row, as the plan and event grids keep it.
void prepareHeaderRowGrid(QTableWidget* grid) {
    // Qt's own headers are hidden because row 0 holds the titles as ordinary cells. Data therefore
    // starts at row 1, and code that clears such a grid must leave row 0 in place.
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(20);
}

} // namespace

// Registering the same entry again replaces the earlier opener.
void RegisterMenuForm(const QString& entry, MenuFormOpener opener) { menuForms().insert(entry, std::move(opener)); }
bool HasMenuForm(const QString& entry) { return menuForms().contains(entry); }
// False means that nothing was opened, either because the entry is unknown or because its opener
// is empty; the caller decides how to tell the operator. True says that the opener ran, not what
// the operator chose in it.
bool OpenMenuForm(const QString& entry) {
    const auto it = menuForms().constFind(entry);
    if (it == menuForms().constEnd() || !*it)
        return false;
    const MenuFormOpener opener = *it; // the registry may change while the form runs
    opener();
    return true;
}

void TfrmORVALE::setProgramExit(void (*exitFn)(int)) { programExit = exitFn; }
void TfrmORVALE::callProgramExit(int code) { programExit(code); }

// The order matters here. The recorder comes before the event road that uses it, the label is
// taken out of the window before anything can lay it out, and the reference sizes are captured
// last but one, after the column widths are set. Nothing here needs the database: frmSysLib is
// still null when the constructor ends.
TfrmORVALE::TfrmORVALE(QWidget* owner) : QMainWindow(owner), ui(new Ui::TfrmORVALE) {
    ui->setupUi(this);
    setProperty("Tag", 0);
    EditCaption.clear();
    SaveCaption.clear();
    // The three 1 ms timers fire once, as soon as control is back in the event loop after their
    // start. tmrClock repeats, with a longer first wait; its first tick shortens it to 1000 ms.
    tmrCreate = makeTimer(this, 1, true);
    tmrStart = makeTimer(this, 1, true);
    tmrEnd = makeTimer(this, 1, true);
    tmrClock = makeTimer(this, 1500, false);
    tmrRemote = makeTimer(this, 300, false);
    tmrCreate->setProperty("Tag", 0);
    tmrClock->setProperty("Tag", 0);
    connect(tmrCreate, &QTimer::timeout, this, &TfrmORVALE::tmrCreateTimer);
    connect(tmrStart, &QTimer::timeout, this, &TfrmORVALE::tmrStartTimer);
    connect(tmrEnd, &QTimer::timeout, this, &TfrmORVALE::tmrEndTimer);
    connect(tmrClock, &QTimer::timeout, this, &TfrmORVALE::tmrClockTimer);
    m_clock = new LedClock;
    m_notices = new StatusNotices(this);
    connect(m_notices, &StatusNotices::changed, this, &TfrmORVALE::RefreshStatusLine);
    // A status text from the recorder is shown and also noted in m_live, so that the end of the
    // same poll reply does not wipe it. The null test covers the time before the live side exists.
    m_recorder = new EventRecorder([this](const QString& text) {
        ShowStatusText(text);
        if (m_live)
            m_live->NoteEventStatus();
    });

    // The status bar's three panels: label, operator, engine status. At 1024 wide the bar has
    // about 460 pixels, not the 750 that fixed widths of 100, 150 and 500 would ask: the label and
    // the operator take what their texts need (the operator at most 150), the status text the
    // rest, and the operator and the status text wrap onto the bar's second line.
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(ui->sbMain);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setWordWrap(i > 0);
        // Only the third panel has a stretch factor, so spare width goes to the status text.
        ui->sbMain->addWidget(panel, i == 2 ? 1 : 0);
        m_panels << panel;
    }
    m_panels[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_panels[0]->setText(QStringLiteral("Login User:"));
    m_panels[1]->setMaximumWidth(150);
    // With the Ignored policy the length of a status text does not count in the layout, so a long
    // text cannot push the bar or the window wider.
    m_panels[2]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Two conditions at once (a full disk takes the database and the event file alike) may need
    // a third line: what is cut is then the end of the line, never the first notice (the
    // tooltip holds the whole).
    m_panels[2]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FitStatusBar();

    prepareHeaderRowGrid(ui->grdUnit);
    ui->grdUnit->setColumnCount(4);
    ui->grdUnit->setRowCount(1);
    const int unitWidths[] = {89, 106, 40, 39};
    for (int c = 0; c < 4; ++c)
        ui->grdUnit->setColumnWidth(c, unitWidths[c]);
    prepareHeaderRowGrid(ui->gid_View1);
    prepareHeaderRowGrid(ui->gid_View2);
    ui->dgView->setColumnCount(6);
    ui->dgView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int viewWidths[] = {110, 90, 160, 110, 180, 130};
    for (int c = 0; c < 6; ++c)
        ui->dgView->setColumnWidth(c, viewWidths[c]);

    ui->imgAddController->setPixmap(PlanPictures::DesignController());
    ui->imgAddLink->setPixmap(PlanPictures::AddLink());
    ui->imgDoorOpen->setPixmap(PlanPictures::DoorOpen());
    ui->imgDoorClose->setPixmap(PlanPictures::DoorClosed());
    QPalette labelColours = ui->lblUnitText->palette();
    labelColours.setColor(QPalette::Window, QColor(0, 0, 128));
    labelColours.setColor(QPalette::WindowText, Qt::yellow);
    ui->lblUnitText->setPalette(labelColours);
    ui->lblUnitText->setAutoFillBackground(true);
    QFont labelFont(QStringLiteral("Courier New"));
    labelFont.setPixelSize(13);
    ui->lblUnitText->setFont(labelFont);
    // Without a parent the label is no longer deleted with the window's widgets; the destructor
    // deletes it if it still has none by then.
    ui->lblUnitText->setParent(nullptr); // placed on the plan picture when there is one
    ui->lblUnitText->hide();

    // Both widgets report to eventFilter: pnInOut for its size changes, imgLEDClock for mouse
    // presses.
    ui->pnInOut->installEventFilter(this);
    ui->imgLEDClock->installEventFilter(this);
    RegisterProgramForms();
    ConnectMenus();
    ConnectDesigner();
    ConnectEventRoad();
    ConnectDoorPanel();

    centreOnScreen(this);
    ui->pnPhoto->move(8, 26);
    ui->pnPhoto->raise();
    frmSysLib = nullptr;
    // 9999 matches no hour from 0 to 23, so the clock's first tick counts as a new hour.
    LastClockHour = 9999;
    ui->gid_View2->hide();
    // The designed layout is what every later resize scales from.
    CaptureReferenceGeometry();
    FormCreate();
}

// Shared pointers are cleared as their objects go, so tests such as "if (Engine)" elsewhere see
// null and not a dead object. The timers and the widgets are children of the window and go later,
// in the base class's destructor; deleting ui frees just the structure that points to the widgets.
TfrmORVALE::~TfrmORVALE() {
    // PlanPicture is a shared pointer; it is cleared only when the picture sits in this window and
    // is about to go with it.
    if (PlanPicture && PlanPicture->window() == this)
        PlanPicture = nullptr;
    // With a parent, the label is deleted along with that parent, and a delete here would be the
    // second one.
    if (!ui->lblUnitText->parent())
        delete ui->lblUnitText;
    delete Engine;
    Engine = nullptr;
    CloseEventJournal(false);
    delete m_recorder;
    delete m_clock;
    delete m_doorPanel;
    delete m_emergency;
    delete ui;
    if (frmORVALE == this)
        frmORVALE = nullptr;
}

void TfrmORVALE::FormCreate() {
    // No close box: the window closes only through File > Exit.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint) &
                   ~Qt::WindowCloseButtonHint & ~Qt::WindowMaximizeButtonHint);
}

// Qt sends a show event at each show, a return from the minimised state included, so FormShow must
// cope with repeated calls.
void TfrmORVALE::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmORVALE::FormShow() {
    if (m_shown)
        return;
    // Set before the resizing below, so anything that shows the window again from here on finds
    // the first show already done.
    m_shown = true;
    resize(1024, 768);
    centreOnScreen(this);
    setWindowState(Qt::WindowNoState);
    // Start-up goes on from the event loop, once this show event has been handled.
    tmrCreate->start();
}

void TfrmORVALE::ConnectMenus() {
    connect(ui->mnuExit, &QAction::triggered, this, &TfrmORVALE::mnuExitClick);
    connect(ui->mnuLogin, &QAction::triggered, this, &TfrmORVALE::mnuLoginClick);
    connect(ui->mnuLogout, &QAction::triggered, this, &TfrmORVALE::mnuLogoutClick);
    connect(ui->mnuLanguageSelect, &QAction::triggered, this, &TfrmORVALE::mnuLanguageSelectClick);
    connect(ui->mnuPrintSetup, &QAction::triggered, this, &TfrmORVALE::mnuPrintSetupClick);
    connect(ui->mnuDatabaseParameter, &QAction::triggered, this, &TfrmORVALE::mnuDatabaseParameterClick);
    connect(ui->mnuDesignMode, &QAction::triggered, this, &TfrmORVALE::mnuDesignModeClick);
    connect(ui->mnuRunMode, &QAction::triggered, this, &TfrmORVALE::mnuRunModeClick);
    connect(ui->mnuChangePassword, &QAction::triggered, this, [this] {
        if (NeedsDatabase())
            OpenForm(frmChangePassword);
    });
    // Entries whose forms come from the other parts of the program.
    const QList<QAction*> registered = {
        ui->mnuControllerGlobal, ui->mnuControllerParameter, ui->mnuTimeZoneGroup, ui->mnuHoliday,
        ui->mnuControllerCopy,   ui->mnuControllerProcess,   ui->mnuHolder,        ui->mnuCardProcess,
        ui->mnuEmergencyGroup,   ui->mnuAlarmType,           ui->mnuDepartment,    ui->mnuSite,
        ui->mnuArea,             ui->mnuHolderInOut,         ui->mnuDoorData,      ui->mnuAlarmData,
        ui->mnuRemoteLog,        ui->mnuCommunicationError,  ui->mnuUserLog,       ui->mnuDoorAccessRep,
        ui->mnuReportDesign,     ui->mnuSystemUser,          ui->mnuSystemParameter, ui->mnuExportParameter,
        ui->mnuCommunicationParameter, ui->mnuLanguageEdit,  ui->mnuDatabaseDelete, ui->mnuExportTransaction,
        ui->mnuSystemInformation, ui->mnuAbout,              ui->mnuCardGroupScheduleLogRep};
    // Each action's object name doubles as its key in the opener table, so renaming an action in
    // the designer without changing its registration cuts it off from its form.
    for (QAction* action : registered) {
        const QString name = action->objectName();
        // System information and About open even when the database cannot be reached; the other
        // entries in the list are refused with the error sound.
        const bool needsDatabase = action != ui->mnuSystemInformation && action != ui->mnuAbout;
        // The name and the flag are captured by value, because the loop's locals are gone by the
        // time the action is triggered.
        connect(action, &QAction::triggered, this, [this, name, needsDatabase] {
            if (needsDatabase && !NeedsDatabase())
                return;
            if (!OpenMenuForm(name)) {
                // Not in this version: said in the status line, as the error sound may not be heard.
                PlayErrorSound();
                ShowStatusText(GetMessageText(QStringLiteral("FormNotAvailable"), CommonLanguageFile));
            }
            if (name == QLatin1String("mnuDoorAccessRep"))
                QCoreApplication::processEvents();
        });
    }
    // These two buttons trigger the menu entries themselves, so the database check and the answer
    // for a form that is not available stay the same on both ways in.
    connect(ui->btnDefineArea, &QPushButton::clicked, ui->mnuArea, &QAction::trigger);
    connect(ui->btnDefineSite, &QPushButton::clicked, ui->mnuSite, &QAction::trigger);
    connect(ui->btnController, &QPushButton::clicked, this, &TfrmORVALE::btnControllerClick);
    connect(ui->btnInOut, &QPushButton::clicked, this, &TfrmORVALE::btnInOutClick);
    connect(ui->btnAlarm, &QPushButton::clicked, this, [this] {
        if (!NeedsDatabase())
            return;
        // A non-zero AlarmShowOpen refuses before the opener is tried. Both refusals, this one and
        // a form that is not registered, end in the same error sound.
        if (AlarmShowOpen != 0 || !OpenMenuForm(QStringLiteral("btnAlarm")))
            PlayErrorSound();
    });
    connect(ui->btnDoor, &QPushButton::clicked, this, [this] {
        if (!NeedsDatabase())
            return;
        if (DoorShowOpen != 0 || !OpenMenuForm(QStringLiteral("btnDoor")))
            PlayErrorSound();
    });
    // The activated signal comes from the operator's choice and not from setting the index in
    // code, so filling or moving the list in code does not run these handlers.
    connect(ui->cmbFloorPlan, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbFloorPlanCloseUp(); });
    connect(ui->cmbMap, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbMapCloseUp(); });
    connect(ui->btnPrev, &QPushButton::clicked, this, &TfrmORVALE::btnPrevClick);
    connect(ui->btnPrevMap, &QPushButton::clicked, this, &TfrmORVALE::btnPrevClick);
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmORVALE::btnNextClick);
    connect(ui->btnNextMap, &QPushButton::clicked, this, &TfrmORVALE::btnNextClick);
}

// Refuses with the error sound by itself, so a caller just returns. The pointer is tested before
// the connection, as frmSysLib is null until it has been created.
bool TfrmORVALE::NeedsDatabase() {
    if (DatabaseFailed == 0 && frmSysLib && frmSysLib->adoConn.isOpen())
        return true;
    PlayErrorSound();
    return false;
}

// An existing Engine is not enough: m_stageTwoDone must be set as well, so a click during start-up
// is refused with the error sound.
bool TfrmORVALE::NeedsEngine() {
    if (Engine && m_stageTwoDone)
        return true;
    PlayErrorSound();
    return false;
}

// ---- rights ----

void TfrmORVALE::SetControlEnabled(const QString& name, bool on) {
    // Actions are looked up before widgets, so an action wins if both carry the name. An unknown
    // name is logged and skipped, and the remaining rights are still applied.
    if (auto* action = findChild<QAction*>(name))
        action->setEnabled(on);
    else if (auto* widget = findChild<QWidget*>(name))
        widget->setEnabled(on);
    else
        qCWarning(lcApp) << "rights: no control named" << name;
}

void TfrmORVALE::SetPanelLowered(QWidget* panel, bool lowered) {
    if (auto* frame = qobject_cast<QFrame*>(panel))
        frame->setFrameShadow(lowered ? QFrame::Sunken : QFrame::Raised);
}

// Puts the current operator's rights on the controls. The outcome of the evaluation is applied
// first and the exceptions after it (plan buttons without a plan, the exit entry), because each
// later call overrides the earlier one. It has to run after every change of operator.
void TfrmORVALE::ApplyUserRights() {
    SetStatusPanel(1, CurrentUserName);
    QString error;
    const QHash<QString, int> rights = MenuRights::ReadOperatorRights(CurrentUserNo, &error);
    if (!error.isEmpty())
        qCWarning(lcApp) << "rights could not be read:" << error;
    // The evaluation asks for rights by column name. A column that was not read counts as 0, and
    // CurrentUserRight is left holding the last value asked for.
    const MenuRights::Outcome out = MenuRights::Evaluate([&rights](const QString& column) {
        CurrentUserRight = rights.value(column, 0);
        return CurrentUserRight;
    });
    for (auto it = out.enabled.constBegin(); it != out.enabled.constEnd(); ++it)
        SetControlEnabled(it.key(), it.value());
    // Kept apart from the action's enabled state; false when the outcome has no such entry.
    m_designRight = out.enabled.value(QStringLiteral("mnuDesignMode"));
    // The plan buttons also need a plan to work on.
    if (ui->cmbFloorPlan->count() == 0)
        for (QWidget* w : {static_cast<QWidget*>(ui->btnDel), static_cast<QWidget*>(ui->btnMap),
                           static_cast<QWidget*>(ui->btnEditSave)})
            w->setEnabled(false);
    // Leaving the program must stay possible whoever is logged in: the exit dialog asks for an
    // operator's ID and password whenever one was typed at the login.
    ui->mnuExit->setEnabled(true);

    for (int i = 1; i <= 10; ++i)
        SetControlEnabled(QStringLiteral("btnEm%1").arg(i), out.emergencyButtons);
    ui->pnOpen->setEnabled(out.pnOpenEnabled);
    ui->pnClose->setEnabled(out.pnCloseEnabled);
    // A negative mode means the rights have nothing to say about it: EmergencyMode and the look of
    // the two panels stay as they were.
    if (out.emergencyMode >= 0) {
        SetPanelLowered(ui->pnOpen, out.openLowered);
        SetPanelLowered(ui->pnClose, out.closeLowered);
        EmergencyMode = out.emergencyMode;
    }
    ui->btnLocalCtrl->setEnabled(out.localCtrl);
}

// ---- menu handlers ----

void TfrmORVALE::mnuLoginClick() {
    if (!NeedsDatabase())
        return;
    if (RunLoginSeries(LoginSeries::Menu))
        ApplyUserRights();
}

void TfrmORVALE::mnuLogoutClick() {
    if (!NeedsDatabase())
        return;
    // All three results are reset before the dialog opens. Otherwise a cancelled dialog could be
    // read with the values an earlier one left behind.
    DialogValue = 0;
    DialogResult = 0;
    TOperatorConfirm::LastOutcome = LoginOutcome::Refused;
    OpenForm(frmLogout);
    // DialogValue still 0 means the dialog was left without asking for a logout. From here on
    // DialogResult 0 means the check failed, and LastOutcome tells a database error from a refused
    // password.
    if (DialogValue == 0)
        return;
    if (DialogResult == 0 && TOperatorConfirm::LastOutcome == LoginOutcome::DatabaseError) {
        // The password could not be checked: say so, not that it was wrong.
        WarnMessage(this, QStringLiteral("ConnectDatabaseError"), frmSysLib ? frmSysLib->link()->reason() : QString());
        return;
    }
    if (DialogResult == 0) {
        QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile),
                        GetMessageText(QStringLiteral("LoginError"), CommonLanguageFile), QMessageBox::Ok, this);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return;
    }
    // Someone must take over: the dialog comes back until an operator is accepted.
    RunLoginSeries(LoginSeries::AfterLogout);
    ApplyUserRights();
}

// Switches the language in a fixed order: the chosen files are read first, then the code tables
// are renamed, then the engine's and the window's texts are reloaded. A failed renaming is
// reported at the end and does not undo the switch, so the window is already in the new language
// when the message appears.
void TfrmORVALE::mnuLanguageSelectClick() {
    if (!NeedsDatabase())
        return;
    // Cleared so that a 1 left by another dialog cannot pass for a choice made here.
    DialogResult = 0;
    if (!OpenMenuForm(QStringLiteral("mnuLanguageSelect"))) {
        PlayErrorSound();
        return;
    }
    if (DialogResult != 1)
        return;
    WaitCursor wait;
    Settings::ReadLanguageFiles();
    // The code tables take the names of the new language, behind the wait window.
    frmDatabaseInit = new TfrmDatabaseInit(nullptr);
    // Showing only queues the painting; the event pass below lets the wait window appear before
    // the renaming holds up the event loop.
    frmDatabaseInit->show();
    QCoreApplication::processEvents();
    QString error;
    const bool renamed = frmDatabaseInit->ModifyDatabase(&error);
    QCoreApplication::processEvents();
    delete frmDatabaseInit;
    frmDatabaseInit = nullptr;
    if (Engine)
        Engine->LoadStatusTexts();
    ApplyMainLanguage();
    ReportDatabaseError();
    if (!renamed) {
        // Told as what it is (a language file's section, or the database's own text), not as a
        // failed database read.
        qCWarning(lcApp) << "code tables not renamed:" << error;
        ShowStatusText(error);
        PlayErrorSound();
        QMessageBox box(QMessageBox::Warning, GetMessageText(QStringLiteral("DesignSystem"), CommonLanguageFile), error,
                        QMessageBox::Ok, this);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
}

void TfrmORVALE::mnuPrintSetupClick() {
    PlayClickSound();
    LogUserRun(QStringLiteral("PrintSetup"));
    // The program's printer: the reports print on what is chosen here.
    static QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog psdMain(&printer, this);
    psdMain.exec();
}

void TfrmORVALE::btnControllerClick() {
    if (!NeedsEngine())
        return;
    if (!OpenMenuForm(QStringLiteral("btnController")))
        PlayErrorSound();
}

void TfrmORVALE::btnInOutClick() {
    LogUserRun(QStringLiteral("ViewScreen"));
    // The step runs from 0 to 6 and then starts over: 5 goes to 6, 6 goes to 0. A value above 6
    // also returns to 0. The new step is stored at each click, even when UpdateInOutPanel has
    // nothing to resize.
    InOutSizeStep = InOutSizeStep >= 6 ? 0 : InOutSizeStep + 1;
    UpdateInOutPanel();
    IniFile(IniFileName).writeString(QStringLiteral("System"), QStringLiteral("InOutSize"),
                                     QString::number(InOutSizeStep));
}

// ---- translation ----

void TfrmORVALE::SetStatusPanel(int panel, const QString& text, const QString& toolTip) {
    if (panel >= 0 && panel < m_panels.size()) {
        m_panels[panel]->setText(text);
        // What a driver said, and a text beyond the second line (a path, a list), read here.
        m_panels[panel]->setToolTip(toolTip.isEmpty() ? text : toolTip);
        // Painted at once, so the text is visible even if the calling handler keeps the event loop
        // busy for a while.
        m_panels[panel]->repaint();
    }
}

// The height follows the font, so this must run again after a font change. With a line spacing of
// 15 the panel gets 2 * 15 + 12 = 42 pixels and the bar 38; with 10 the sum is 32, and the minimum
// of 33 applies.
void TfrmORVALE::FitStatusBar() {
    // Two lines of the window's font in the panels: the frame, the bar's and the panel's margins.
    const int height = std::max(33, 2 * QFontMetrics(m_panels[2]->font()).lineSpacing() + 12);
    ui->pnStatus->setFixedHeight(height);
    ui->sbMain->setGeometry(ui->sbMain->x(), ui->sbMain->y(), ui->sbMain->width(), height - 4);
}

QString TfrmORVALE::StatusPanelText(int panel) const {
    return panel >= 0 && panel < m_panels.size() ? m_panels[panel]->text() : QString();
}

QString TfrmORVALE::StatusPanelToolTip(int panel) const {
    return panel >= 0 && panel < m_panels.size() ? m_panels[panel]->toolTip() : QString();
}

void TfrmORVALE::ShowStatusText(const QString& text) {
    ShowStatusTextWithDetail(text, QString());
}

// Replaces the passing text and its detail together, so an old detail cannot stay beside a new
// text. Lasting notices are held apart in m_notices and survive this call.
void TfrmORVALE::ShowStatusTextWithDetail(const QString& text, const QString& detail) {
    m_statusText = text.trimmed();
    m_statusDetail = detail.trimmed();
    RefreshStatusLine();
}

void TfrmORVALE::SetNotice(const QString& key, const QString& text, const QString& detail) {
    m_notices->setNotice(key, text, detail);
}

void TfrmORVALE::ClearNotice(const QString& key) { m_notices->clearNotice(key); }

// Runs after each new passing text and whenever the notices change. The panel is touched only if
// its line or tooltip differs, which spares the immediate repaint in SetStatusPanel.
void TfrmORVALE::RefreshStatusLine() {
    const QString line = m_notices->line(m_statusText);
    const QString tip = m_notices->toolTip(m_statusText, m_statusDetail);
    if (line != StatusPanelText(2) || tip != StatusPanelToolTip(2))
        SetStatusPanel(2, line, tip);
}

// Puts the current language on the window; it can run again at any time to switch. The
// GetLanguageText reads must stay between OpenLanguage and CloseLanguage, while GetMessageText is
// given its file by name and is also used after the close.
void TfrmORVALE::ApplyMainLanguage() {
    OpenLanguage(this, MainLanguageFile);
    if (!TranslateForm())
        qCWarning(lcApp) << "the main language file has a broken [System] section";
    EditCaption = GetLanguageTextBefore(QStringLiteral("btnEditSave"));
    SaveCaption = GetLanguageTextBefore(QStringLiteral("btnSave"));
    SetStatusPanel(0, GetMessageText(QStringLiteral("LoginUser"), CommonLanguageFile));

    ui->grdUnit->setColumnCount(4);
    // Only a missing header row is added: rows already in the grid stay when the language changes.
    if (ui->grdUnit->rowCount() < 1)
        ui->grdUnit->setRowCount(1);
    SetGridCell(ui->grdUnit, 0, 0, GetLanguageText(QStringLiteral("Unit")));
    SetGridCell(ui->grdUnit, 0, 1, GetLanguageText(QStringLiteral("Name")));
    SetGridCell(ui->grdUnit, 0, 2, QStringLiteral("X"));
    SetGridCell(ui->grdUnit, 0, 3, QStringLiteral("Y"));

    const QStringList viewKeys = {QStringLiteral("Date"),  QStringLiteral("Time"),   QStringLiteral("Door"),
                                  QStringLiteral("Staff"), QStringLiteral("Holder"), QStringLiteral("Status")};
    QStringList titles;
    for (const QString& key : viewKeys)
        titles << GetLanguageText(key);
    ui->dgView->setColumnCount(6);
    ui->dgView->setHorizontalHeaderLabels(titles);
    ui->gid_View1->setColumnCount(6);
    if (ui->gid_View1->rowCount() < 1)
        ui->gid_View1->setRowCount(1);
    for (int c = 0; c < 6; ++c)
        SetGridCell(ui->gid_View1, 0, c, titles[c]);
    ui->gid_View2->setColumnCount(4);
    if (ui->gid_View2->rowCount() < 1)
        ui->gid_View2->setRowCount(1);
    // These titles are fixed words, not translated: they head gid_View2, which the constructor
    // hides and which holds raw values.
    const QStringList invalid = {QStringLiteral("cardno"), QStringLiteral("status"), QStringLiteral("id"),
                                 QStringLiteral("Invalid_card_No")};
    for (int c = 0; c < 4; ++c)
        SetGridCell(ui->gid_View2, 0, c, invalid[c]);
    CloseLanguage();

    // Grid fonts.
    const QFont viewFont = LanguageViewFont();
    QFont windowFont = font();
    // Only the point size is taken over; the window keeps its own font family. The status bar is
    // fitted again after this, since its panels take the window's font.
    windowFont.setPointSize(viewFont.pointSize());
    setFont(windowFont);
    FitStatusBar();
    ui->dgView->setFont(viewFont);
    ui->dgView->horizontalHeader()->setFont(viewFont);
    ui->gid_View1->setFont(viewFont);

    FloorPlanText = GetMessageText(QStringLiteral("FloorPlan"), CommonLanguageFile);
    ControllerText = GetMessageText(QStringLiteral("Controller"), CommonLanguageFile);
    LinkText = GetMessageText(QStringLiteral("Link"), CommonLanguageFile);
    setWindowTitle(SystemTitle.trimmed());
    LoadClockBitmaps();
    // Restarting the clock blackens its face and disables pnControl until the next tick, so a
    // language switch does both as well.
    StartClock();
}

// ---- layout ----

void TfrmORVALE::CaptureReferenceGeometry() {
    if (m_ref.captured)
        return; // once, from the designed layout, before any resize
    auto take = [this](const char* name) {
        // Position and width are kept by object name. A name without a widget gets no entry, and
        // FormResize skips it in the same way.
        if (auto* w = findChild<QWidget*>(QLatin1String(name)))
            m_ref.leftWidth.insert(QLatin1String(name), {w->x(), w->width()});
    };
    for (const char* name : DesignGroup)
        take(name);
    for (const char* name : DoorGroup)
        take(name);
    for (int c = 0; c < 4; ++c)
        m_ref.unitColumns << ui->grdUnit->columnWidth(c);
    for (int c = 0; c < 6; ++c)
        m_ref.viewColumns << ui->dgView->columnWidth(c);
    m_ref.captured = true;
}

void TfrmORVALE::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

// Scales the layout from the captured design sizes, not from the current ones, so rounding does
// not add up over many resizes. The flag stops the geometry changes made here from starting a
// second pass, and before the capture there is nothing to scale from.
void TfrmORVALE::FormResize() {
    if (m_inResize || !m_ref.captured)
        return;
    m_inResize = true;
    setEnabled(false);
    centreOnScreen(this);
    if (centralWidget() && centralWidget()->layout())
        centralWidget()->layout()->activate(); // the panels take their new sizes now
    const int windowWidth = width();
    if (windowWidth > 0) {
        // The factor is the design width over the current one, so sizes are divided by it. At 1024
        // pixels a is about 0.777, and the grid column designed at 89 becomes 114, the fraction
        // being cut off.
        const float a = 796.0f / float(windowWidth);
        for (const char* name : DesignGroup) {
            auto* w = findChild<QWidget*>(QLatin1String(name));
            const auto ref = m_ref.leftWidth.value(QLatin1String(name));
            if (w)
                w->setGeometry(int(float(ref.first) / a), w->y(), int(float(ref.second) / a), w->height());
        }
        for (int c = 0; c < 4; ++c)
            ui->grdUnit->setColumnWidth(c, int(float(m_ref.unitColumns.value(c)) / a));

        // The clock keeps its distance from the right edge: in a 1024-pixel window it starts at
        // 870, and the 141-pixel face ends 13 pixels before the edge.
        ui->imgLEDClock->move(windowWidth - 154, ui->imgLEDClock->y());
        const int span = ui->imgLEDClock->x() - ui->pnDoor->width() - 8;
        // A window too narrow to leave room between the door panel and the clock keeps its button
        // sizes; a span of 0 would otherwise divide by zero, and a negative one would give
        // negative widths.
        if (span > 0) {
            const float b = 385.0f / float(span);
            const int openLeft = ui->btnOpen->x();
            ui->btnOpen->resize(int(float(m_ref.leftWidth.value(QStringLiteral("btnOpen")).second) / b),
                                ui->btnOpen->height());
            for (const char* name : DoorGroup) {
                const QString n = QLatin1String(name);
                if (n == QLatin1String("btnOpen"))
                    continue;
                auto* w = findChild<QWidget*>(n);
                const auto ref = m_ref.leftWidth.value(n);
                if (!w)
                    continue;
                if (n == QLatin1String("pnGroup"))
                    w->resize(int(float(ref.second) / b), w->height());
                else
                    w->setGeometry(openLeft + int(float(ref.first - openLeft) / b), w->y(), int(float(ref.second) / b),
                                   w->height());
            }
        }
    }
    // The photo's top lies 341 pixels above the status panel but not higher than 89: a status
    // panel at 700 gives 359, one at 400 would give 59 and so gets 89.
    ui->pnPhoto->move(ui->pnPhoto->x(), std::max(89, ui->pnStatus->y() - 341));
    if (ui->dgView->width() > 0) {
        const float g = 784.0f / float(ui->dgView->width());
        for (int c = 0; c < 6; ++c)
            ui->dgView->setColumnWidth(c, int(float(m_ref.viewColumns.value(c)) / g));
    }
    ui->sbMain->setGeometry(ui->sbMain->x(), ui->sbMain->y(), ui->pnStatus->width() - ui->sbMain->x() - 4,
                            ui->sbMain->height());
    UpdateInOutPanel();
    centreOnScreen(this);
    setEnabled(true);
    m_inResize = false;
}

// Applies InOutSizeStep to the height of sclBase. It acts only in run mode and while pnInOut is
// not hidden within the window; isVisibleTo also holds before the window itself is on screen.
void TfrmORVALE::UpdateInOutPanel() {
    if (RunMode != 1 || !ui->pnInOut->isVisibleTo(this))
        return;
    const int space = ui->pnStatus->y() - (ui->pnControl->y() + ui->pnControl->height());
    int height = -1;
    // The division comes first and drops the remainder: with a space of 503, step 1 gives 50 * 9 =
    // 450, step 2 gives 400 and step 5 gives 100. Step 0 takes the whole space, step 6 none, and
    // an unknown step leaves the height alone.
    switch (InOutSizeStep) {
    case 0: height = space; break;
    case 1: height = (space / 10) * 9; break;
    case 2: height = (space / 5) * 4; break;
    case 3: height = (space / 5) * 3; break;
    case 4: height = (space / 5) * 2; break;
    case 5: height = space / 5; break;
    case 6: height = 0; break;
    default: return;
    }
    // The space turns negative when the control panel reaches below the top of the status panel;
    // the height then stops at 0.
    ui->sclBase->setFixedHeight(std::max(0, height));
}

bool TfrmORVALE::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->pnInOut && event->type() == QEvent::Resize) {
        // The three views lie on top of each other over the whole panel, so all of them follow its
        // size, hidden or not, and any of them can be shown without a new layout pass.
        const QRect area = ui->pnInOut->rect();
        ui->gid_View1->setGeometry(area);
        ui->gid_View2->setGeometry(area);
        ui->dgView->setGeometry(area);
    }
    if (watched == ui->imgLEDClock && event->type() == QEvent::MouseButtonPress)
        imgLEDClockClick();
    // The event is only observed here: it goes on to the base class, so the watched widget still
    // gets its own resize or mouse press.
    return QMainWindow::eventFilter(watched, event);
}

// ---- LED clock ----

void TfrmORVALE::LoadClockBitmaps() { m_clock->LoadClockBitmaps(); }

// Shows a blackened face and arms the clock. A Tag of 100 or more on tmrClock means it was stopped
// for good: the face and the panel are still reset, but the timer does not start again.
void TfrmORVALE::StartClock() {
    m_clock->StartClock();
    ui->imgLEDClock->setPixmap(QPixmap::fromImage(m_clock->face()));
    ui->pnControl->setProperty("Tag", 0);
    ui->pnControl->setEnabled(false); // until the first tick
    if (tmrClock->property("Tag").toInt() >= 100)
        return; // stopped for good
    tmrClock->setProperty("Tag", 0);
    tmrClock->setInterval(1500);
    tmrClock->start();
}

void TfrmORVALE::FreeClockBitmaps() { ui->imgLEDClock->clear(); }

// One clock tick. The timer is stopped for the duration and started again at the end, so a slow
// tick delays the next one and does not overlap it. Tag 0 means idle and 1 a tick in progress; at
// 100 or more the timer is not restarted.
void TfrmORVALE::tmrClockTimer() {
    tmrClock->stop();
    if (tmrClock->property("Tag").toInt() == 0) {
        tmrClock->setProperty("Tag", 1);
        tmrClock->setInterval(1000);
        // The clock works on copies of the settings: the 12-hour switch and the last hour go in
        // before the tick, and the hour comes back after it. That way a new hour queues its
        // commands once and not at every tick.
        m_clock->Hour12H = Hour12H != 0;
        m_clock->LastClockHour = LastClockHour;
        const QStringList commands = m_clock->Tick(Engine != nullptr, AdjustHour == 1);
        LastClockHour = m_clock->LastClockHour;
        for (const QString& command : commands)
            if (Engine)
                Engine->QueueCommand(command);
        // The panel is enabled at the first tick after StartClock only. Later ticks leave it
        // alone, so they do not undo a disabling done for another reason.
        if (ui->pnControl->property("Tag").toInt() == 0) {
            ui->pnControl->setProperty("Tag", 1);
            ui->pnControl->setEnabled(true);
        }
        ui->imgLEDClock->setPixmap(QPixmap::fromImage(m_clock->face()));
        tmrClock->setProperty("Tag", 0);
    }
    if (tmrClock->property("Tag").toInt() < 100)
        tmrClock->start();
}

// Switches between 12-hour and 24-hour display and stores the choice. The face is not redrawn
// here; the next tick picks up the new value.
void TfrmORVALE::imgLEDClockClick() {
    Hour12H = Hour12H ? 0 : 1;
    Settings::write(QStringLiteral("System"), QStringLiteral("Hour12H"), Hour12H ? QStringLiteral("1")
                                                                                : QStringLiteral("0"));
}

// ---- event hand-over ----

