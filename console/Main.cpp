#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/SysLib.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

TfrmORVALE* frmORVALE = nullptr;

namespace {
QTimer* makeTimer(QObject* owner, int ms, bool singleShot) {
    auto* t = new QTimer(owner);
    t->setInterval(ms);
    t->setSingleShot(singleShot);
    return t;
}

void centreOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
    }
}
} // namespace

TfrmORVALE::TfrmORVALE(QWidget* owner) : QMainWindow(owner), ui(new Ui::TfrmORVALE) {
    ui->setupUi(this);
    setProperty("Tag", 0);
    tmrCreate = makeTimer(this, 1, true);
    tmrStart = makeTimer(this, 1, true);
    tmrEnd = makeTimer(this, 1, true);
    tmrClock = makeTimer(this, 1500, false);
    tmrRemote = makeTimer(this, 300, false);
    tmrCreate->setProperty("Tag", 0);
    connect(tmrCreate, &QTimer::timeout, this, &TfrmORVALE::tmrCreateTimer);
    connect(tmrStart, &QTimer::timeout, this, &TfrmORVALE::tmrStartTimer);
    connect(ui->mnuExit, &QAction::triggered, this, &TfrmORVALE::mnuExitClick);

    centreOnScreen(this);
    ui->pnPhoto->move(8, 26);
    frmSysLib = nullptr;
    LastClockHour = 9999;
    ui->gid_View2->hide();
    FormCreate();
}

TfrmORVALE::~TfrmORVALE() {
    delete ui;
    if (frmORVALE == this)
        frmORVALE = nullptr;
}

void TfrmORVALE::FormCreate() {
    // No close box: the window closes only through File > Exit.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint) &
                   ~Qt::WindowCloseButtonHint & ~Qt::WindowMaximizeButtonHint);
}

void TfrmORVALE::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmORVALE::FormShow() {
    if (m_shown)
        return;
    m_shown = true;
    resize(1024, 768);
    centreOnScreen(this);
    setWindowState(Qt::WindowNoState);
    tmrCreate->start();
}

void TfrmORVALE::closeEvent(QCloseEvent* event) {
    if (CloseAllowed == 1)
        event->accept();
    else
        event->ignore();
}

void TfrmORVALE::mnuExitClick() {
    CloseAllowed = 1;
    close();
    QCoreApplication::exit(0);
}

void TfrmORVALE::tmrStartTimer() {}

// The language selection dialog comes later; until then a short language code keeps English.
void TfrmORVALE::RunLanguageSelection() {}

// The database settings dialog comes later; until then the settings file is edited by hand.
void TfrmORVALE::RunDatabaseParameter() {}

void TfrmORVALE::CaptureReferenceGeometry() {}

void TfrmORVALE::CreatePlanObject() {}
