#pragma once

#include "comm/EngineLink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace Ui {
class TfrmControllerMonitor;
}

// A controller of the monitor's list: one that the engine polls, in poll order.
struct MonitorController {
    int ControllerID = 0;
    QString ControllerName;
};

// The controller monitor: a window (at most one, modeless) listing the polled controllers with
// the clock and door state each last reported. While it is open the engine's poll step writes into
// its grid; it hands the grid back when it closes. It sends one thing: the clock of all
// controllers, set to the PC's.
class TfrmControllerMonitor : public QWidget {
    Q_OBJECT
public:
    // `engine`: the engine window whose grid the monitor borrows (none: the monitor only lists).
    explicit TfrmControllerMonitor(const RS485Link& engine, QWidget* owner = nullptr);
    ~TfrmControllerMonitor() override;

    // The polled controllers in poll order; the console gives its controller table's.
    static std::function<QList<MonitorController>()> PolledControllers;
    // The PC's clock (tests put in their own).
    static std::function<QDateTime()> Now;

    Ui::TfrmControllerMonitor* ui;
    // Door open, door closed, door input needs activating, door needs connecting.
    QString DoorOpenText;
    QString DoorCloseText;
    QString DoorDINeedActivatedText;
    QString DoorNeedConnectedText;
    int UnitCount = 0;

    void FormCreate();
    void FormShow();
    void btnAdjustClick();
    void btnCloseClick();
    void FormClose();
    void FormDestroy();

    // The engine whose grid the monitor borrowed; absent without one.
    const RS485Link& engine() const { return m_engine; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void giveGridBack();

    RS485Link m_engine; // no engine once the engine window is gone, should it end first
    bool m_closed = false;
    bool m_shown = false; // FormShow has run for this opening
};

extern TfrmControllerMonitor* frmControllerMonitor;

// The main window's monitor button: creates the monitor when none exists and shows it, or brings
// the existing one forward. Returns it, with *created telling whether it is new.
TfrmControllerMonitor* ShowControllerMonitor(const RS485Link& engine, bool* created = nullptr);
