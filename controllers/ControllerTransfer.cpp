/*
 * Sends command sequences over the line while polling is paused. run handles one sequence
 * completely: it checks the addresses, then calls begin, send and end in turn, whereas a caller
 * with several sequences makes those three calls itself. send walks the steps and leaves attempts
 * and reply checks to sendStep, which records what happened in the shared TransferResult.
 */
#include "controllers/ControllerTransfer.h"

#include "comm/Commands.h"
#include "common/SysLib.h"
#include "controllers/ControllersLog.h"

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

bool ControllerTransfer::sendStep(const TransferStep& s, const TransferPolicy& policy, TransferResult* result) {
    // Counts steps, not attempts: a step sent twice adds 1.
    ++result->sent;
    const int attempts = s.optional ? 1 : qMax(1, policy.attempts);
    TransferResult::Outcome outcome = TransferResult::Outcome::NoReply;
    QString reply;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1 && policy.retryDelayMs > 0)
            Delay(policy.retryDelayMs);
        if (!m_line->SendCommand(s.command)) {
            qCInfo(lcControllers) << "transfer step" << s.name << "not answered";
            outcome = TransferResult::Outcome::NoReply;
            continue;
        }
        reply = m_line->LastReply();
        const bool lengthOk = s.replyLength == 0 || m_line->LastReplyLength() == s.replyLength;
        if (lengthOk && (!s.take || s.take(reply))) {
            ++result->answered;
            return true;
        }
        qCInfo(lcControllers) << "transfer step" << s.name << "answered with" << reply;
        // The last attempt decides: a bad reply followed by silence ends as NoReply.
        outcome = TransferResult::Outcome::BadReply;
    }
    if (s.optional)
        return true;
    // Under goOn the first failure keeps outcome, step and reply; later ones are only added to
    // failed.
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
        // A skipped step costs no gap and moves no progress.
        if (s.when && !s.when()) {
            result.skipped << s.name;
            continue;
        }
        if (!policy.gapAfter)
            pace(s);
        const bool ok = sendStep(s, policy, &result);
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
