#pragma once

#include "comm/Frame.h"
#include "controllers/ControllerTransfer.h"

#include <cstddef>

// The engine's line, counting the bytes of every request and reply frame.
class CountingLine : public TransferLine {
public:
    explicit CountingLine(TfrmRS485* engine) : m_line(engine) {}
    void PausePolling() override { m_line.PausePolling(); }
    void OpenComm() override { m_line.OpenComm(); }
    bool SendCommand(const QString& text) override {
        ++commands;
        bytes += Frame::buildRequest(text.toStdString()).size();
        const bool ok = m_line.SendCommand(text);
        if (ok)
            bytes += Frame::buildReply(m_line.LastReply().toStdString()).size();
        return ok;
    }
    QString LastReply() const override { return m_line.LastReply(); }
    int LastReplyLength() const override { return m_line.LastReplyLength(); }
    size_t bytes = 0;
    int commands = 0;

private:
    EngineLine m_line;
};
