// The door panel of the main window: open the picked door once, hold it open or closed, all
// doors back to local control; and the door dialog of a controller icon.
#include "ui_Main.h"
#include "console/Main.h"

#include "common/Globals.h"
#include "common/SysLib.h"
#include "common/UserLog.h"
#include "console/ConsoleEngine.h"
#include "console/ControllerTable.h"
#include "console/DoorControl.h"
#include "console/DoorPanel.h"
#include "console/PlanObjects.h"
#include "console/RemoteConfirm.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcEvents)

bool TfrmORVALE::QueueDoorCommand(const QString& commandText) {
    return Engine && Engine->QueueCommand(commandText) > 0;
}

void RaiseWithUpArrow(QScrollBar* bar) {
    // The bar is drawn with its maximum at the top, but the style still lowers the value with the
    // top arrow and the track above the handle: those steps are turned round here.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
        int step = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: step = -bar->singleStep(); break;
        case QAbstractSlider::SliderSingleStepSub: step = bar->singleStep(); break;
        case QAbstractSlider::SliderPageStepAdd: step = -bar->pageStep(); break;
        case QAbstractSlider::SliderPageStepSub: step = bar->pageStep(); break;
        default: return;
        }
        // The value is still the one before the step (it follows the position after this signal).
        bar->setSliderPosition(std::clamp(bar->value() + step, bar->minimum(), bar->maximum()));
    });
}

void TfrmORVALE::ConnectDoorPanel() {
    RaiseWithUpArrow(ui->sbTime);
    m_doorPanel = new DoorPanel([this](const QString& c) { return QueueDoorCommand(c); });
    connect(ui->sbTime, &QScrollBar::valueChanged, this, &TfrmORVALE::sbTimeChange);
    connect(ui->btnOpen, &QPushButton::clicked, this, &TfrmORVALE::btnOpenClick);
    connect(ui->btnAlwaysOpen, &QPushButton::clicked, this, &TfrmORVALE::btnAlwaysOpenClick);
    connect(ui->btnAlwaysClose, &QPushButton::clicked, this, &TfrmORVALE::btnAlwaysCloseClick);
    connect(ui->btnLocalCtrl, &QPushButton::clicked, this, &TfrmORVALE::btnLocalCtrlClick);
    ui->sbTime->setValue(5);
    sbTimeChange();
    ConnectEmergencyPanel();
}

void TfrmORVALE::sbTimeChange() { ui->edTime->setText(DoorPanel::TimeText(ui->sbTime->value())); }

bool TfrmORVALE::PickedDoor(int* controllerID, QString* name) const {
    const int index = ui->cmbDoor->currentIndex();
    if (index < 0)
        return false;
    *controllerID = ui->cmbDoor->itemData(index).toInt();
    *name = ui->cmbDoor->itemText(index);
    return ValidControllerID(*controllerID);
}

namespace {
// A command the operator asked for that could not be queued is told, not lost in silence.
void reportNotQueued(TfrmORVALE* w, const QString& error) {
    qCWarning(lcEvents) << error;
    w->ShowStatusText(error);
    PlayErrorSound();
}
} // namespace

void TfrmORVALE::btnOpenClick() {
    int id = 0;
    QString name;
    if (PickedDoor(&id, &name)) {
        LogUserRun(QStringLiteral("OpenDoor"));
        QString error;
        if (!m_doorPanel->OpenOnce({id, name}, ui->sbTime->value(), &error))
            reportNotQueued(this, error);
    }
    PlayOpenSound();
}

namespace {
// Holding a door open or closed: confirmed first; only a queued command starts the blink.
template <typename Confirm>
void holdPickedDoor(TfrmORVALE* w, Confirm*& confirm, DoorPanel* panel, QTimer* blink, bool open) {
    PlayClickSound();
    int id = 0;
    QString name;
    if (!w->PickedDoor(&id, &name))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    confirm = new Confirm(nullptr);
    confirm->lblDoor()->setText(name);
    QApplication::restoreOverrideCursor();
    confirm->exec();
    delete confirm;
    confirm = nullptr;
    if (DialogResult != 1)
        return;
    QString error;
    const bool queued = open ? panel->HoldOpen({id, name}, &error) : panel->HoldClosed({id, name}, &error);
    if (!queued) {
        reportNotQueued(w, error);
        return;
    }
    blink->start();
}
} // namespace

void TfrmORVALE::btnAlwaysOpenClick() { holdPickedDoor(this, frmRemoteOpen, m_doorPanel, tmrRemote, true); }

void TfrmORVALE::btnAlwaysCloseClick() { holdPickedDoor(this, frmRemoteClose, m_doorPanel, tmrRemote, false); }

void TfrmORVALE::btnLocalCtrlClick() {
    ResetEmergencyBlink();
    QString error;
    if (!m_doorPanel->LocalControl(&error))
        reportNotQueued(this, error);
    LogUserRun(QStringLiteral("AlarmStop"));
    StopSound();
    PlayOkSound();
}

void TfrmORVALE::OpenDoorControl(TControllerUnit* unit) {
    TfrmDoorControl::Context context;
    context.panel = m_doorPanel;
    context.seconds = ui->sbTime->value();
    context.canOpen = ui->btnOpen->isEnabled();
    context.canHoldOpen = ui->btnAlwaysOpen->isEnabled();
    context.canHoldClose = ui->btnAlwaysClose->isEnabled();
    context.startBlink = [this] { tmrRemote->start(); };
    context.reportError = [this](const QString& error) {
        qCWarning(lcEvents) << error;
        ShowStatusText(error);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmDoorControl = new TfrmDoorControl(unit, context, nullptr);
    frmDoorControl->exec();
    delete frmDoorControl;
    frmDoorControl = nullptr;
}
