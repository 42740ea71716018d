#include "controllers/ControllerTransfer.h"

#include "comm/Commands.h"
#include "common/SysLib.h"
#include "controllers/ControllersLog.h"

#include <QElapsedTimer>

#include <memory>

ControllerTransfer::~ControllerTransfer() { end(); }

// Looks through the whole sequence before anything is sent, including steps that their gate would
// later skip.
bool ControllerTransfer::refusedAddress(const TransferSequence& steps, TransferResult* result) const {
    if (!m_line) {
        result->outcome = TransferResult::Outcome::Refused;
        return true;
    }
    for (const TransferStep& s : steps) {
        // An address that reads as 000 would reach every controller on the line.
        if (!m_broadcastAllowed && Cmd::addressOf(s.command) == 0) {
            result->outcome = TransferResult::Outcome::Refused;
            result->step = s.name;
            return true;
        }
    }
    return false;
}

// Without a line no session starts, so a later end does nothing. By default this waits 10 rounds
// of 30 ms, 300 ms in all; with m_settleMs at 0 the rounds are still reported.
void ControllerTransfer::begin(const std::function<void(int)>& settled) {
    if (!m_line)
        return;
    m_line->PausePolling();
    m_inSession = true;
    for (int i = 1; i <= m_settleRounds; ++i) {
        if (m_settleMs > 0)
            Delay(m_settleMs);
        if (settled)
            settled(i);
    }
}

// May be called repeatedly, as only the first call after begin resumes polling. m_inSession also
// implies that m_line is not null.
void ControllerTransfer::end() {
    if (!m_inSession)
        return;
    m_inSession = false;
    m_line->OpenComm();
}

namespace {
// The engine reports every line it sent or dropped; the limit only guards against a report that
// never comes (a line taken down meanwhile). A late report then finds nobody waiting.
constexpr int ReportLimitMs = 60000;
} // namespace

bool ControllerTransfer::exchange(const QString& command, bool queued, bool frameOnly, QString* reply, int* length) {
    if (!queued) {
        if (!(frameOnly ? m_line->SendBroadcastFrame(command) : m_line->SendCommand(command)))
            return false;
        *reply = m_line->LastReply();
        *length = m_line->LastReplyLength();
        return true;
    }
    struct Answer {
        bool done = false, answered = false;
        QString reply;
    };
    auto answer = std::make_shared<Answer>();
    if (!m_line->QueueQuery(command, [answer](bool answered, const QString& text) {
            answer->done = true;
            answer->answered = answered;
            answer->reply = text;
        }))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!answer->done && waited.elapsed() < ReportLimitMs)
        Delay(1);
    if (!answer->answered)
        return false;
    *reply = answer->reply;
    *length = static_cast<int>(answer->reply.size());
    return true;
}

bool ControllerTransfer::sendStep(const TransferStep& s, const TransferPolicy& policy, TransferResult* result,
                                  bool queued) {
    ++result->sent;
    const int attempts = s.optional ? 1 : qMax(1, policy.attempts);
    TransferResult::Outcome outcome = TransferResult::Outcome::NoReply;
    QString reply;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1 && policy.retryDelayMs > 0)
            Delay(policy.retryDelayMs);
        int length = 0;
        if (!exchange(s.command, queued, policy.frameOnly, &reply, &length)) {
            qCInfo(lcControllers) << "transfer step" << s.name << "not answered";
            outcome = TransferResult::Outcome::NoReply;
            continue;
        }
        const bool lengthOk = s.replyLength == 0 || length == s.replyLength;
        if (lengthOk && (!s.take || s.take(reply))) {
            ++result->answered;
            return true;
        }
        qCInfo(lcControllers) << "transfer step" << s.name << "answered with" << reply;
        outcome = TransferResult::Outcome::BadReply;
    }
    if (s.optional)
        return true;
    if (result->ok()) {
        result->outcome = outcome;
        result->step = s.name;
        result->reply = outcome == TransferResult::Outcome::BadReply ? reply : QString();
    }
    result->failed << s.name;
    return false;
}

TransferResult ControllerTransfer::send(const TransferSequence& steps, const TransferPolicy& policy,
                                        const std::function<void()>& advanced) {
    return sendSteps(steps, policy, advanced, false);
}

TransferResult ControllerTransfer::sendBetweenPolls(const TransferSequence& steps, const TransferPolicy& policy,
                                                    const std::function<void()>& advanced) {
    return sendSteps(steps, policy, advanced, true);
}

int ControllerTransfer::sendNetworkCopies(const TransferSequence& steps, const std::function<void()>& advanced,
                                          QSet<int>* unanswered) {
    TransferResult refused;
    if (steps.isEmpty() || refusedAddress(steps, &refused))
        return -1;
    // Shared with the reports, which may come after the wait has given up.
    struct Copies {
        QList<int> left; // per step
        QSet<int> unanswered;
        int reports = 0;
    };
    auto copies = std::make_shared<Copies>();
    int total = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        copies->left << 0;
        const int n = m_line->QueueNetworkCopies(steps[i].command, [copies, i](int id, bool answered) {
            --copies->left[i];
            ++copies->reports;
            if (!answered)
                copies->unanswered.insert(id);
        });
        if (n < 0 && i == 0)
            return -1; // an engine that cannot split a broadcast cannot from the first
        copies->left[i] += qMax(0, n);
        total += qMax(0, n);
    }
    qsizetype done = 0;
    int seen = 0;
    QElapsedTimer quiet;
    quiet.start();
    for (;;) {
        for (; done < steps.size() && copies->left[done] <= 0; ++done)
            if (advanced)
                advanced();
        if (done == steps.size())
            break;
        if (copies->reports != seen) {
            seen = copies->reports;
            quiet.restart();
        } else if (quiet.elapsed() > ReportLimitMs) {
            qCWarning(lcControllers) << "network copies not all reported; the read-back tells who holds them";
            break;
        }
        Delay(1);
    }
    *unanswered = copies->unanswered;
    return total;
}

TransferResult ControllerTransfer::sendSteps(const TransferSequence& steps, const TransferPolicy& policy,
                                             const std::function<void()>& advanced, bool queued) {
    TransferResult result;
    if (refusedAddress(steps, &result))
        return result;
    auto pace = [&](const TransferStep& s) {
        if (policy.gapAfter && s.advances && advanced)
            advanced();
        if (s.paced && m_gapMs > 0)
            Delay(m_gapMs);
        if (!policy.gapAfter && s.advances && advanced)
            advanced();
    };
    for (const TransferStep& s : steps) {
        if (s.when && !s.when()) {
            result.skipped << s.name;
            continue;
        }
        if (!policy.gapAfter)
            pace(s);
        const bool ok = sendStep(s, policy, &result, queued);
        if (policy.gapAfter)
            pace(s);
        if (!ok && !policy.goOn)
            break;
    }
    return result;
}

TransferResult ControllerTransfer::run(const TransferSequence& steps) {
    TransferResult result;
    if (refusedAddress(steps, &result))
        return result;

    // Resumes polling however the sequence ends.
    struct Resume {
        ControllerTransfer* transfer;
        ~Resume() { transfer->end(); }
    } resume{this};

    // The extra 1 is kept for success: 10 rounds and 6 steps give 17, the advances reach 16 at
    // most, and only a good result sets 17.
    const int maximum = m_settleRounds + static_cast<int>(steps.size()) + 1;
    int position = 0;
    auto advance = [&] {
        ++position;
        if (progress)
            progress(qMin(position, maximum), maximum);
    };
    if (progress)
        progress(0, maximum);
    begin([&](int) { advance(); });
    result = send(steps, TransferPolicy{}, advance);
    if (result.ok() && progress)
        progress(maximum, maximum);
    // Runs before resume is destroyed, so the line gets its last gap before polling starts again.
    if (m_gapMs > 0)
        Delay(m_gapMs);
    return result;
}
