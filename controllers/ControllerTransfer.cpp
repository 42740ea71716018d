#include "controllers/ControllerTransfer.h"

#include "comm/Commands.h"
#include "comm/RS485.h"
#include "common/SysLib.h"
#include "controllers/ControllersLog.h"

void EngineLine::PausePolling() { m_engine->PausePolling(); }
void EngineLine::OpenComm() { m_engine->OpenComm(); }
bool EngineLine::SendCommand(const QString& commandText) { return m_engine->SendCommand(commandText); }
QString EngineLine::LastReply() const { return m_engine->LastReply; }
int EngineLine::LastReplyLength() const { return m_engine->LastReplyLength; }

void ControllerTransfer::step(int& position, int maximum) {
    if (m_gapMs > 0)
        Delay(m_gapMs);
    ++position;
    if (progress)
        progress(qMin(position, maximum), maximum);
}

TransferResult ControllerTransfer::run(const TransferSequence& steps) {
    TransferResult result;
    if (!m_line) {
        result.outcome = TransferResult::Outcome::Refused;
        return result;
    }
    for (const TransferStep& s : steps) {
        // An address that reads as 000 would reach every controller on the line.
        if (!m_broadcastAllowed && Cmd::addressOf(s.command) == 0) {
            result.outcome = TransferResult::Outcome::Refused;
            result.step = s.name;
            return result;
        }
    }

    // Resumes polling however the sequence ends.
    struct Resume {
        TransferLine* line;
        ~Resume() { line->OpenComm(); }
    } resume{m_line};

    const int maximum = m_settleRounds + static_cast<int>(steps.size()) + 1;
    int position = 0;
    if (progress)
        progress(0, maximum);
    m_line->PausePolling();
    for (int i = 0; i < m_settleRounds; ++i)
        step(position, maximum);

    for (const TransferStep& s : steps) {
        if (s.when && !s.when()) {
            result.skipped << s.name;
            continue;
        }
        step(position, maximum);
        ++result.sent;
        if (!m_line->SendCommand(s.command)) {
            qCInfo(lcControllers) << "transfer step" << s.name << "not answered";
            result.outcome = TransferResult::Outcome::NoReply;
            result.step = s.name;
            break;
        }
        const QString reply = m_line->LastReply();
        const bool lengthOk = s.replyLength == 0 || m_line->LastReplyLength() == s.replyLength;
        if (!lengthOk || (s.take && !s.take(reply))) {
            qCInfo(lcControllers) << "transfer step" << s.name << "answered with" << reply;
            result.outcome = TransferResult::Outcome::BadReply;
            result.step = s.name;
            result.reply = reply;
            break;
        }
        ++result.answered;
    }
    if (result.ok() && progress)
        progress(maximum, maximum);
    if (m_gapMs > 0)
        Delay(m_gapMs);
    return result;
}
