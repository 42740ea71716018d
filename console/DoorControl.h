#pragma once

#include "console/DoorPanel.h"

#include <QDialog>
#include <QPointer>

#include <functional>

namespace Ui {
class TfrmDoorControl;
}
class TControllerUnit;

// The door dialog of one controller icon in run mode: open once, hold open, hold closed, with
// no confirmation. Which buttons work follows the main window's door buttons.
class TfrmDoorControl : public QDialog {
    Q_OBJECT
public:
    // What the dialog takes from the main window.
    struct Context {
        DoorPanel* panel = nullptr;
        int seconds = 5;          // the door panel's opening time
        bool canOpen = false;     // the main window's btnOpen, btnAlwaysOpen, btnAlwaysClose
        bool canHoldOpen = false;
        bool canHoldClose = false;
        std::function<void()> startBlink; // the emergency blink of a held door
        std::function<void(const QString&)> reportError;
    };

    TfrmDoorControl(TControllerUnit* unit, Context context, QWidget* owner = nullptr);
    explicit TfrmDoorControl(QWidget* owner = nullptr);
    ~TfrmDoorControl() override;

    Ui::TfrmDoorControl* ui;

    void FormShow();
    void btnOpenClick();
    void btnRemoteOpenClick();
    void btnRemoteCloseClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    DoorPanel::Door door() const;
    void finish(bool queued, const QString& error);

    QPointer<TControllerUnit> m_unit;
    // The door the dialog was opened for: its icon may go with a plan change while it is open.
    DoorPanel::Door m_door;
    Context m_context;
};

extern TfrmDoorControl* frmDoorControl;
