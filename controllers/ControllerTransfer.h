#pragma once

// One transfer to or from a controller: a sequence of command texts sent one at a time through
// the engine's blocking send, with polling paused before the first and resumed after the last
// whatever happened. A step fails the transfer when it is not answered, or when its reply does not
// have the length or the content the step reads; nothing after a failed step is sent.
//
// The transfer knows no form and no table: the steps that read replies write into values the
// caller owns, and the caller stores them only when the whole transfer succeeded.

#include "comm/EngineLink.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

struct TransferStep {
    QString name;    // names the step when it fails: "DB1", "AV", "EB3"
    QString command; // the command text, address first
    // The length the reply must have; 0 when the length is not checked (sets, AV).
    int replyLength = 0;
    // Reads the reply; false when a field holds what it must not (a letter in a number).
    std::function<bool(const QString& reply)> take;
    // Asked just before the step; false skips it (the firmware gate of the auto-open zones).
    std::function<bool()> when;
    // Unanswered is no failure: sent once, never retried (the bulk download's firmware query).
    bool optional = false;
    // The step is paced by the transfer's gap, and moves the progress on by one.
    bool paced = true;
    bool advances = true;
};
using TransferSequence = QList<TransferStep>;

// Which run a sequence is built for: a form's own transfer of one controller, or the bulk
// download over a range, which sends the same commands in its own order and pacing.
enum class SequenceOrder { Form, Bulk };

// How a sequence treats an unanswered step. The single-controller transfers stop at the first one;
// the bulk download tries each command twice, counts what failed and goes on.
struct TransferPolicy {
    int attempts = 1;        // sends of a step before it counts as failed
    int retryDelayMs = 100;  // the wait before a further attempt
    bool goOn = false;       // a failed step is counted and the next one is sent
    bool gapAfter = false;   // the gap follows each command instead of preceding it
    // A step to every controller goes as the serial line's frame alone: its network copies were
    // queued apart (sendNetworkCopies).
    bool frameOnly = false;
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
    QStringList failed;  // under goOn: the steps that failed every attempt, in order
    bool ok() const { return outcome == Outcome::Ok; }
};

class ControllerTransfer {
public:
    // Without an engine (null) every transfer is refused before anything is sent.
    explicit ControllerTransfer(EngineLink* line) : m_line(line) {}

    // The pacing of the line: settle rounds of settleMs (gapMs when not given) after polling is
    // paused, gapMs before every step and after the last. The defaults are the firmware's; tests
    // may shorten them.
    void setPacing(int settleRounds, int gapMs, int settleMs = -1) {
        m_settleRounds = settleRounds;
        m_gapMs = gapMs;
        m_settleMs = settleMs < 0 ? gapMs : settleMs;
    }
    int settleRounds() const { return m_settleRounds; }
    // Transfers of common settings send to "000" on purpose; all others are refused one.
    void setBroadcastAllowed(bool on) { m_broadcastAllowed = on; }
    // Called with (position, maximum) as the transfer moves on.
    std::function<void(int, int)> progress;

    TransferResult run(const TransferSequence& steps);

    // Several sequences within one pause of polling (the bulk download): begin() pauses polling
    // and lets the line settle, calling settled(round) after each round; send() runs one sequence
    // under the policy, calling advanced() for each step that moves the progress; end() resumes
    // polling. A session that was begun is ended by the destructor at the latest.
    void begin(const std::function<void(int)>& settled = {});
    TransferResult send(const TransferSequence& steps, const TransferPolicy& policy,
                        const std::function<void()>& advanced = {});
    void end();
    // A sequence of queries sent while polling runs, outside a session: each step is queued for
    // the worker and waited for with window messages processed, after the transfer's gap, in which
    // the worker polls. The line thus takes turns between the steps and the polls, and no
    // controller waits for the whole sequence to be polled.
    TransferResult sendBetweenPolls(const TransferSequence& steps, const TransferPolicy& policy,
                                    const std::function<void()>& advanced = {});
    // The network controllers' copies of steps addressed to every controller, queued for the worker
    // all at once, outside a session: each is an exchange of its own that takes its turn with the
    // polls. Waits, with window messages processed, until every copy went out or was dropped;
    // advanced() is called as the copies of each step are all out, and *unanswered takes the
    // controllers that did not answer a copy. Returns the number of copies, or -1, with nothing
    // queued, when the engine sends a broadcast whole (the steps then go by send()).
    int sendNetworkCopies(const TransferSequence& steps, const std::function<void()>& advanced, QSet<int>* unanswered);
    // The engine drives controllers over the serial line, where a broadcast is one frame.
    bool servesSerialLine() const { return m_line && !m_line->SerialDevice().isEmpty(); }
    ~ControllerTransfer();
    ControllerTransfer(const ControllerTransfer&) = delete;
    ControllerTransfer& operator=(const ControllerTransfer&) = delete;

private:
    bool refusedAddress(const TransferSequence& steps, TransferResult* result) const;
    // One step under the policy, sent at once (blocking) or queued for the worker; false when it
    // failed every attempt.
    bool sendStep(const TransferStep& s, const TransferPolicy& policy, TransferResult* result, bool queued = false);
    // One exchange of a step's command; false when it was not answered.
    bool exchange(const QString& command, bool queued, bool frameOnly, QString* reply, int* length);
    TransferResult sendSteps(const TransferSequence& steps, const TransferPolicy& policy,
                             const std::function<void()>& advanced, bool queued);

    EngineLink* m_line;
    int m_settleRounds = 10;
    int m_gapMs = 30;
    int m_settleMs = 30;
    bool m_broadcastAllowed = false;
    bool m_inSession = false;
};
