#pragma once

#include "controllers/ControllerTransfer.h"

#include <QHash>
#include <QStringList>

// A line that answers from a script: a reply per command text (a missing reply for a listed text
// is a command not answered); any other text is echoed, padded to 5 characters, as a set is.
class ScriptLine : public TransferLine {
public:
    QHash<QString, QString> replies;
    QStringList silent; // texts that are not answered
    QStringList sent;
    int pauses = 0;
    int resumes = 0;
    bool pausedWhileSending = true;

    void PausePolling() override {
        ++pauses;
        m_paused = true;
    }
    void OpenComm() override {
        ++resumes;
        m_paused = false;
    }
    bool SendCommand(const QString& text) override {
        sent << text;
        if (!m_paused)
            pausedWhileSending = false;
        m_length = 0;
        if (silent.contains(text))
            return false;
        m_reply = replies.contains(text) ? replies.value(text) : text.leftJustified(5, QLatin1Char('0'));
        m_length = static_cast<int>(m_reply.size());
        return true;
    }
    QString LastReply() const override { return m_reply; }
    int LastReplyLength() const override { return m_length; }

private:
    bool m_paused = false;
    QString m_reply;
    int m_length = 0;
};
