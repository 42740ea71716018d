#pragma once

// One transfer to or from a controller: a sequence of command texts sent one at a time through
// the engine's blocking send, with polling paused before the first and resumed after the last
// whatever happened. A step fails the transfer when it is not answered, or when its reply does not
// have the length or the content the step reads; nothing after a failed step is sent.
//
// The transfer knows no form and no table: the steps that read replies write into values the
// caller owns, and the caller stores them only when the whole transfer succeeded.

#include <QList>
#include <QString>

#include <functional>

class TfrmRS485;

struct TransferStep {
    QString name;    // names the step when it fails: "DB1", "AV", "EB3"
    QString command; // the command text, address first
    // The length the reply must have; 0 when the length is not checked (sets, AV).
    int replyLength = 0;
    // Reads the reply; false when a field holds what it must not (a letter in a number).
    std::function<bool(const QString& reply)> take;
    // Asked just before the step; false skips it (the firmware gate of the auto-open zones).
    std::function<bool()> when;
};
using TransferSequence = QList<TransferStep>;

// The line a transfer talks over: the engine's window in the program, a script in tests.
class TransferLine {
public:
    virtual ~TransferLine() = default;
    virtual void PausePolling() = 0;
    virtual void OpenComm() = 0;
    virtual bool SendCommand(const QString& commandText) = 0;
    virtual QString LastReply() const = 0;
    virtual int LastReplyLength() const = 0;
};

class EngineLine : public TransferLine {
public:
    explicit EngineLine(TfrmRS485* engine) : m_engine(engine) {}
    void PausePolling() override;
    void OpenComm() override;
    bool SendCommand(const QString& commandText) override;
    QString LastReply() const override;
    int LastReplyLength() const override;

private:
    TfrmRS485* m_engine;
};

struct TransferResult {
    enum class Outcome {
        Ok,
        NoReply,   // the step was not answered (time-out, damaged or cut reply, line closed)
        BadReply,  // answered with a reply of the wrong length or with garbage in a field
        Refused,   // nothing was sent: no line, or a step addressed to every controller
    };
    Outcome outcome = Outcome::Ok;
    QString step;     // the failed step's name
    QString reply;    // the reply of a BadReply
    int answered = 0; // steps answered before the end
    int sent = 0;     // steps sent, the failed one included
    QStringList skipped; // steps left out by their gate
    bool ok() const { return outcome == Outcome::Ok; }
};

class ControllerTransfer {
public:
    explicit ControllerTransfer(TransferLine* line) : m_line(line) {}

    // The pacing of the line: settle rounds of gapMs after polling is paused, gapMs before every
    // step and after the last. The defaults are the firmware's; tests may shorten them.
    void setPacing(int settleRounds, int gapMs) {
        m_settleRounds = settleRounds;
        m_gapMs = gapMs;
    }
    // Transfers of common settings send to "000" on purpose; all others are refused one.
    void setBroadcastAllowed(bool on) { m_broadcastAllowed = on; }
    // Called with (position, maximum) as the transfer moves on.
    std::function<void(int, int)> progress;

    TransferResult run(const TransferSequence& steps);

private:
    void step(int& position, int maximum);

    TransferLine* m_line;
    int m_settleRounds = 10;
    int m_gapMs = 30;
    bool m_broadcastAllowed = false;
};
