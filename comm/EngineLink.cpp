#include "comm/EngineLink.h"

#include "comm/RS485.h"

EngineLink& NoEngine() {
    static RS485Link none;
    return none;
}

RS485Link::RS485Link(TfrmRS485* rs485) : m_rs485(rs485) {}

void RS485Link::PausePolling() {
    if (m_rs485)
        m_rs485->PausePolling();
}

void RS485Link::OpenComm() {
    if (m_rs485)
        m_rs485->OpenComm();
}

bool RS485Link::SendCommand(const QString& commandText) { return m_rs485 && m_rs485->SendCommand(commandText); }

QString RS485Link::LastReply() const { return m_rs485 ? m_rs485->LastReply : QString(); }

int RS485Link::LastReplyLength() const { return m_rs485 ? m_rs485->LastReplyLength : 0; }

int RS485Link::QueueCommand(const QString& commandText) {
    return m_rs485 ? m_rs485->QueueCommand(commandText) : 0;
}

QString RS485Link::SerialDevice() const {
    const CommEngine* engine = m_rs485 ? m_rs485->Engine : nullptr;
    if (!engine || !(engine->SerialMode() || engine->SerialPortOpen()))
        return {};
    return engine->settings().Device;
}
