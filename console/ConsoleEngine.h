#pragma once

#include "comm/EngineLink.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// What the main console needs of the communication engine: what every form needs of it (the
// link: pausing and resuming polling, the blocking send, the queue), registering the poll list,
// closing communication, and the hand-over of what the worker saw. The console holds the engine
// only through this, so that start-up and shut-down can be run against a stand-in and the engine
// can be swapped without touching the window.
class ConsoleEngine : public QObject, public EngineLink {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConsoleEngine() override = default;

    virtual void ClearControllers() = 0;
    // One enabled controller, as its ControllerUnit row describes it (conmode 1: network).
    virtual void AddController(int controllerID, int conmode, const QString& convalue) = 0;
    // Stops the worker (waiting for it) and closes the transports.
    virtual void CloseComm() = 0;
    virtual bool WorkerAlive() const = 0;
    virtual void LoadStatusTexts() {}
    // The oldest event line the worker kept; empty when none.
    virtual QString GetEvent() = 0;
    // The engine's diagnostic window, when it has one: the console shows it on request.
    virtual QWidget* DiagnosticWindow() const { return nullptr; }

signals:
    // After every good poll reply; eventQueued: an event line waits in the engine.
    void eventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued);
    // The status block of a poll reply while polling runs: the controller monitor draws from it.
    void statusReceived(int pollIndex, const QString& status);
    void statusText(const QString& text);
    void communicationChanged(int controllerID, int type);
    void timeOutLog(int controllerID, const QString& text);
    // A queued command that will not be sent (queue overflow, or stale when communication opens).
    void commandDropped(const QString& commandText);
    // A queued command was sent: answered, or not (no reply, a garbled one, the line failed).
    void commandDone(const QString& commandText, bool answered);
    // Events cannot be kept in the event file (and so stay on their controllers), or can again.
    void eventFileFailing(bool failing, const QString& reason);
};

// How stage two creates the engine. Without a factory the real one is built; tests put in
// their own. A factory that returns null leaves the console without communication.
using ConsoleEngineFactory = std::function<ConsoleEngine*(QObject* parent)>;
void SetConsoleEngineFactory(ConsoleEngineFactory factory);
ConsoleEngine* CreateConsoleEngine(QObject* parent);

// The console's view of an existing engine window (it takes it over and frees it at the end).
class TfrmRS485;
ConsoleEngine* WrapRS485(TfrmRS485* rs485, QObject* parent);
