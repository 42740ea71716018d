#pragma once

#include "comm/EngineLink.h"

#include <QHash>
#include <QStringList>

// The stand-in for the communication engine behind the forms and jobs. On its own it answers
// from a script: the listed reply for a command text, no answer for a silent one, and any other
// text echoed, padded to 5 characters, as a controller confirms a setting. Given an engine to
// pass through (the real one, to count what a transfer sends), every call goes there instead.
// Either way it records what it was asked.
class ScriptedEngine : public EngineLink {
public:
    ScriptedEngine() = default;
    explicit ScriptedEngine(EngineLink* through) : m_through(through) {}

    QHash<QString, QString> replies;
    QStringList silent; // texts that are not answered
    QString serialDevice; // the serial line it claims to drive controllers over

    // What it was asked, in order: each command sent, whether it was answered and with what
    // (empty when not), each command queued, the pauses and resumes of polling.
    QStringList sent;
    QList<bool> answered;
    QStringList answers;
    QStringList queued;
    int pauses = 0;
    int resumes = 0;
    bool pausedWhileSending = true; // false once a command went out while polling ran

    void PausePolling() override {
        ++pauses;
        m_paused = true;
        if (m_through)
            m_through->PausePolling();
    }
    void OpenComm() override {
        ++resumes;
        m_paused = false;
        if (m_through)
            m_through->OpenComm();
    }
    bool SendCommand(const QString& text) override {
        sent << text;
        if (!m_paused)
            pausedWhileSending = false;
        const bool ok = m_through ? m_through->SendCommand(text) : script(text);
        answered << ok;
        answers << (ok ? LastReply() : QString());
        return ok;
    }
    QString LastReply() const override { return m_through ? m_through->LastReply() : m_reply; }
    int LastReplyLength() const override { return m_through ? m_through->LastReplyLength() : m_length; }
    int QueueCommand(const QString& text) override {
        queued << text;
        return m_through ? m_through->QueueCommand(text) : 1;
    }
    // Passed through, a query is queued on the engine and recorded with its outcome; on its own
    // it is answered at once from the script, as a sent command.
    bool QueueQuery(const QString& text, const QueryDone& done) override {
        if (!m_through)
            return EngineLink::QueueQuery(text, done);
        return m_through->QueueQuery(text, [this, text, done](bool ok, const QString& reply) {
            sent << text;
            answered << ok;
            answers << reply;
            done(ok, reply);
        });
    }
    QString SerialDevice() const override { return m_through ? m_through->SerialDevice() : serialDevice; }

private:
    bool script(const QString& text) {
        m_length = 0;
        if (silent.contains(text))
            return false;
        m_reply = replies.contains(text) ? replies.value(text) : text.leftJustified(5, QLatin1Char('0'));
        m_length = static_cast<int>(m_reply.size());
        return true;
    }

    EngineLink* m_through = nullptr;
    bool m_paused = false;
    QString m_reply;
    int m_length = 0;
};
