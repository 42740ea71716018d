/*
 * Runs the dialog for one controller's door and passes its open, hold-open and hold-closed
 * commands to a DoorPanel. The constructor copies the door's ID and name from the icon, and
 * showing the dialog translates it and decides which buttons work. Each command handler checks the
 * door and the panel again, queues its command and ends in finish, which closes the dialog whether
 * or not the command was queued.
 */
#include "ui_DoorControl.h"

#include "console/DoorControl.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "console/PlanObjects.h"

#include <QApplication>

TfrmDoorControl* frmDoorControl = nullptr;

TfrmDoorControl::TfrmDoorControl(QWidget* owner) : TfrmDoorControl(nullptr, Context{}, owner) {}

TfrmDoorControl::TfrmDoorControl(TControllerUnit* unit, Context context, QWidget* owner)
    : QDialog(owner), ui(new Ui::TfrmDoorControl), m_unit(unit), m_context(std::move(context)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    // Without a unit the door keeps ID 0, which turns the command buttons off and makes their
    // handlers return at once.
    if (unit) {
        m_door = DoorPanel::Door{int(unit->ControllerID), unit->ControllerName};
        ui->lblDoor->setText(unit->ControllerName);
        ui->lblSite->setText(unit->Site);
    }
    connect(ui->btnOpen, &QPushButton::clicked, this, &TfrmDoorControl::btnOpenClick);
    connect(ui->btnRemoteOpen, &QPushButton::clicked, this, &TfrmDoorControl::btnRemoteOpenClick);
    connect(ui->btnRemoteClose, &QPushButton::clicked, this, &TfrmDoorControl::btnRemoteCloseClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmDoorControl::btnCancelClick);
}

TfrmDoorControl::~TfrmDoorControl() { delete ui; }

void TfrmDoorControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmDoorControl::FormShow() {
    OpenLanguage(this, MainLanguageFile);
    TranslateForm();
    CloseLanguage();
    PlayOpenSound();
    // An ID of 0 means no door here, but on the bus it addresses every controller, so it must not
    // reach a command.
    const bool usable = m_door.controllerID > 0 && m_context.panel;
    ui->btnRemoteOpen->setEnabled(usable && m_context.canHoldOpen);
    ui->btnRemoteClose->setEnabled(usable && m_context.canHoldClose);
    ui->btnOpen->setEnabled(usable && m_context.canOpen);
    // Ends the wait cursor that OpenDoorControl sets before it runs the dialog.
    QApplication::restoreOverrideCursor();
}

DoorPanel::Door TfrmDoorControl::door() const { return m_door; }

void TfrmDoorControl::finish(bool queued, const QString& error) {
    if (queued) {
        PlayOpenSound();
    } else {
        PlayErrorSound();
        // The callbacks in the context are optional, and calling an empty std::function would
        // throw.
        if (m_context.reportError)
            m_context.reportError(error);
    }
    accept();
}

void TfrmDoorControl::btnOpenClick() {
    if (m_door.controllerID <= 0 || !m_context.panel)
        return;
    QString error;
    // finish takes error by reference, so it sees the text OpenOnce wrote although both stand in
    // the same call.
    finish(m_context.panel->OpenOnce(door(), m_context.seconds, &error), error);
}

void TfrmDoorControl::btnRemoteOpenClick() {
    if (m_door.controllerID <= 0 || !m_context.panel)
        return;
    QString error;
    const bool queued = m_context.panel->HoldOpen(door(), &error);
    // The blink stands for a held door, so a refused command must not start it.
    if (queued && m_context.startBlink)
        m_context.startBlink();
    finish(queued, error);
}

void TfrmDoorControl::btnRemoteCloseClick() {
    if (m_door.controllerID <= 0 || !m_context.panel)
        return;
    QString error;
    const bool queued = m_context.panel->HoldClosed(door(), &error);
    if (queued && m_context.startBlink)
        m_context.startBlink();
    finish(queued, error);
}

void TfrmDoorControl::btnCancelClick() {
    PlayCloseSound();
    reject();
}
