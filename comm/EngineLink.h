#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class TfrmRS485;

// What the forms and their jobs need of the communication engine: pause polling, send one
// command and wait for its reply, queue a command for the worker, resume polling. The forms get
// it from whoever opens them; tests put in a scripted engine.
class EngineLink {
public:
    virtual ~EngineLink() = default;

    // The worker stops polling; a transfer then lets the line settle before its first command.
    virtual void PausePolling() = 0;
    // Polling resumes (communication opens when it is not open yet).
    virtual void OpenComm() = 0;
    // Sends one command and waits for its reply; on success the reply is in LastReply /
    // LastReplyLength. A failed send leaves the old text and only the length tells it.
    virtual bool SendCommand(const QString& commandText) = 0;
    virtual QString LastReply() const = 0;
    virtual int LastReplyLength() const = 0;
    // Queues a command for the worker; never waits. Returns the number of lines queued.
    virtual int QueueCommand(const QString& commandText) = 0;
    // Queues a query for one controller; the worker sends it between its polls. done is called on
    // this thread once it went out (answered, with the reply text as LastReply gives it) or was
    // dropped (not answered). False when it was not queued; done is then never called. Without a
    // worker to hand it to, it is sent at once.
    using QueryDone = std::function<void(bool answered, const QString& reply)>;
    virtual bool QueueQuery(const QString& commandText, const QueryDone& done) {
        const bool answered = SendCommand(commandText);
        done(answered, answered ? LastReply() : QString());
        return true;
    }
    // A command for every controller (address 000) reaches the serial line as one broadcast frame
    // and each network controller as a copy of its own, a separate exchange. An engine that lets
    // polls go between those copies queues them here for the worker and returns their number;
    // copyDone is then called on this thread once for each, as it went out (answered or not) or
    // was dropped, and SendBroadcastFrame sends the serial frame alone (true, sending nothing, when
    // no controller is on the serial line). -1: the engine sends a broadcast whole, by SendCommand.
    using CopyDone = std::function<void(int controllerID, bool answered)>;
    virtual int QueueNetworkCopies(const QString& /*commandText*/, const CopyDone& /*copyDone*/) { return -1; }
    virtual bool SendBroadcastFrame(const QString& commandText) { return SendCommand(commandText); }
    // The serial device the engine drives controllers over; empty when it drives none (the
    // desktop card reader never probes it).
    virtual QString SerialDevice() const { return {}; }
};

// Without an engine nothing reaches a controller: every command fails, as with communication
// closed.
EngineLink& NoEngine();
inline EngineLink& EngineOrNone(EngineLink* link) { return link ? *link : NoEngine(); }

// The engine window's operations as a link. It follows the window: once that is gone (or when
// there was none), the link behaves as no engine.
class RS485Link final : public EngineLink {
public:
    explicit RS485Link(TfrmRS485* rs485 = nullptr);

    // An engine window is behind the link.
    bool Present() const { return !m_rs485.isNull(); }

    void PausePolling() override;
    void OpenComm() override;
    bool SendCommand(const QString& commandText) override;
    QString LastReply() const override;
    int LastReplyLength() const override;
    int QueueCommand(const QString& commandText) override;
    bool QueueQuery(const QString& commandText, const QueryDone& done) override;
    int QueueNetworkCopies(const QString& commandText, const CopyDone& copyDone) override;
    bool SendBroadcastFrame(const QString& commandText) override;
    QString SerialDevice() const override;

private:
    QPointer<TfrmRS485> m_rs485;
};
