#pragma once

#include "comm/RS485.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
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
    explicit TfrmControllerMonitor(QWidget* owner = nullptr);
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

    // The engine whose grid the monitor borrowed (frmRS485 when it was created); null without one.
    TfrmRS485* engine() const { return m_engine; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void giveGridBack();

    QPointer<TfrmRS485> m_engine; // gone with the engine, should it end first
    bool m_closed = false;
    bool m_shown = false; // FormShow has run for this opening
};

extern TfrmControllerMonitor* frmControllerMonitor;

// The main window's monitor button: creates the monitor when none exists and shows it, or brings
// the existing one forward. Returns it, with *created telling whether it is new.
TfrmControllerMonitor* ShowControllerMonitor(bool* created = nullptr);
