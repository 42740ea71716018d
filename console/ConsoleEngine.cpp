/*
 * Puts the communication engine behind the ConsoleEngine interface and decides which
 * implementation the console gets. The adapter relays the engine's signals as its own and passes
 * calls on, either to the window (poll list, closing, events) or to the link made over that same
 * window (pausing, sending, queueing). A factory has to be installed before CreateConsoleEngine
 * runs, since it is consulted only there.
 */
#include "console/ConsoleEngine.h"

#include "comm/RS485.h"

namespace {

// The real engine: the communication engine's window with its engine, kept in frmRS485.
class RS485ConsoleEngine : public ConsoleEngine {
public:
    RS485ConsoleEngine(TfrmRS485* rs485, QObject* parent) : ConsoleEngine(parent), m_rs485(rs485), m_link(rs485) {
        // Code that reaches the window through frmRS485 finds the one this adapter holds.
        frmRS485 = rs485;
        CommEngine* e = rs485->Engine;
        connect(e, &CommEngine::eventHandover, this, &ConsoleEngine::eventHandover);
        connect(e, &CommEngine::statusReceived, this, &ConsoleEngine::statusReceived);
        connect(e, &CommEngine::statusText, this, &ConsoleEngine::statusText);
        connect(e, &CommEngine::communicationChanged, this, &ConsoleEngine::communicationChanged);
        connect(e, &CommEngine::timeOutLog, this, &ConsoleEngine::timeOutLog);
        connect(e, &CommEngine::commandDropped, this, &ConsoleEngine::commandDropped);
        // The one signal relayed under another name: queuedCommandDone arrives at the console as
        // commandDone.
        connect(e, &CommEngine::queuedCommandDone, this, &ConsoleEngine::commandDone);
        connect(e, &CommEngine::eventFileFailing, this, &ConsoleEngine::eventFileFailing);
    }
    ~RS485ConsoleEngine() override {
        // Relaying ends first, so nothing the engine emits while its window closes is passed on by
        // an object that is being destroyed. The window belongs to this adapter, which deletes it.
        m_rs485->Engine->disconnect(this);
        m_rs485->close();
        delete m_rs485;
        // If another adapter has since put its own window there, that pointer is left alone.
        if (frmRS485 == m_rs485)
            frmRS485 = nullptr;
    }

    void ClearControllers() override { m_rs485->ClearControllers(); }
    void AddController(int controllerID, int conmode, const QString& convalue) override {
        m_rs485->RegisterController(controllerID, conmode, convalue);
    }
    void OpenComm() override { m_link.OpenComm(); }
    void PausePolling() override { m_link.PausePolling(); }
    int QueueCommand(const QString& commandText) override { return m_link.QueueCommand(commandText); }
    bool QueueQuery(const QString& commandText, const QueryDone& done) override {
        return m_link.QueueQuery(commandText, done);
    }
    int QueueNetworkCopies(const QString& commandText, const CopyDone& copyDone) override {
        return m_link.QueueNetworkCopies(commandText, copyDone);
    }
    bool SendBroadcastFrame(const QString& commandText) override { return m_link.SendBroadcastFrame(commandText); }
    void CloseComm() override { m_rs485->CloseComm(); }
    bool WorkerAlive() const override { return m_rs485->Engine->WorkerAlive(); }
    void LoadStatusTexts() override { m_rs485->LoadStatusTexts(); }
    QString GetEvent() override { return m_rs485->GetEvent(); }
    QWidget* DiagnosticWindow() const override { return m_rs485; }
    bool SendCommand(const QString& commandText) override { return m_link.SendCommand(commandText); }
    QString LastReply() const override { return m_link.LastReply(); }
    int LastReplyLength() const override { return m_link.LastReplyLength(); }
    QString SerialDevice() const override { return m_link.SerialDevice(); }

private:
    TfrmRS485* m_rs485;
    RS485Link m_link;
};

// Built at first use, so it exists whenever a factory is set, even during static initialization.
// An empty function means the real engine.
ConsoleEngineFactory& factory() {
    static ConsoleEngineFactory f;
    return f;
}

} // namespace

void SetConsoleEngineFactory(ConsoleEngineFactory f) { factory() = std::move(f); }

ConsoleEngine* CreateConsoleEngine(QObject* parent) {
    // A null from the factory is returned as it is, with no fall-back to the real engine.
    if (factory())
        return factory()(parent);
    // The engine reads [RS485] of the settings file when it is created.
    return new RS485ConsoleEngine(new TfrmRS485(nullptr), parent);
}

ConsoleEngine* WrapRS485(TfrmRS485* rs485, QObject* parent) { return new RS485ConsoleEngine(rs485, parent); }
