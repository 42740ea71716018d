#pragma once

#include "comm/EngineLink.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QTableWidget;

namespace Ui {
class TfrmControllerMonitor;
}

// A controller of the monitor's list: one that the engine polls, in poll order.
struct MonitorController {
    int ControllerID = 0;
    QString ControllerName;
};

// The controller monitor: a window (at most one, modeless) listing the polled controllers with
// the clock and door state each last reported. It draws its own grid from the engine's status
// reports, which its opener connects to ShowStatus; once it is closed they go nowhere. When it
// opens it also gives the engine window's own grid the same rows and titles (that grid is never
// written by the reports, and keeps them after the monitor closes). It sends one thing: the
// clock of all controllers, set to the PC's.
class TfrmControllerMonitor : public QWidget {
    Q_OBJECT
public:
    // `engine`: the console's engine, which the clock lines go to (none: the monitor only lists).
    explicit TfrmControllerMonitor(EngineLink* engine, QWidget* owner = nullptr);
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

    // One status report of the poll step: the status block of the controller at `pollIndex` of
    // the engine's poll list, which is row pollIndex + 1 (the same load orders both lists).
    void ShowStatus(int pollIndex, const QString& status);
    // The engine ended before the monitor: the clock lines have nowhere to go from now on.
    void ForgetEngine() { m_engine = nullptr; }

    EngineLink* engine() const { return m_engine; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The monitor's grid, then the engine window's while it exists.
    QList<QTableWidget*> grids() const;

    EngineLink* m_engine;
    QPointer<QTableWidget> m_engineGrid;
    bool m_closed = false;
    bool m_shown = false; // FormShow has run for this opening
};

extern TfrmControllerMonitor* frmControllerMonitor;

// The main window's monitor button: creates the monitor when none exists and shows it, or brings
// the existing one forward. Returns it, with *created telling whether it is new (a new one is
// then connected to the engine's status reports by the caller).
TfrmControllerMonitor* ShowControllerMonitor(EngineLink* engine, bool* created = nullptr);
