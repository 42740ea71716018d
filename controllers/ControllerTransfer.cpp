#include "controllers/ControllerTransfer.h"

#include "comm/Commands.h"
#include "common/SysLib.h"
#include "controllers/ControllersLog.h"

#include <QElapsedTimer>

#include <memory>

ControllerTransfer::~ControllerTransfer() { end(); }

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

void ControllerTransfer::end() {
    if (!m_inSession)
        return;
    m_inSession = false;
    m_line->OpenComm();
}

bool ControllerTransfer::exchange(const QString& command, bool queued, QString* reply, int* length) {
    if (!queued) {
        if (!m_line->SendCommand(command))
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
    // The engine reports every line it sent or dropped; the limit only guards against a report
    // that never comes (a line taken down meanwhile). A late report then finds nobody waiting.
    constexpr int ReportLimitMs = 60000;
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
        if (!exchange(s.command, queued, &reply, &length)) {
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
    if (m_gapMs > 0)
        Delay(m_gapMs);
    return result;
}
