/*
 * Forwards a link's operations to the engine window and falls back to failure values when no
 * window is there. Plain sends and replies go through the window, while queued queries and
 * broadcast copies go straight to its engine and learn the outcome from its signals. Each such
 * wait keeps its two connections in a shared state that both handlers can reach, and it ends by
 * disconnecting them. The handlers are connected before the line is queued.
 */
#include "comm/EngineLink.h"

#include "comm/Commands.h"
#include "comm/RS485.h"

#include <QSet>

#include <memory>
#include <utility>

EngineLink& NoEngine() {
    // One shared link without a window, built on first use, so callers always get a valid
    // reference.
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

bool RS485Link::QueueQuery(const QString& commandText, const QueryDone& done) {
    // The window pointer can still be set while the window's destructor runs, after it has reset
    // Engine to null, so both are checked.
    CommEngine* engine = m_rs485 ? m_rs485->Engine : nullptr;
    if (!engine)
        return false;
    // The engine reports each line it sent or dropped, in order; the first report of this text
    // is this query's.
    struct Waiting {
        QMetaObject::Connection sent, dropped;
        bool over = false;
    };
    auto waiting = std::make_shared<Waiting>();
    const auto finish = [waiting, done](bool answered, const QString& reply) {
        if (waiting->over)
            return;
        // Disconnecting does not recall a report already posted to this thread, so the flag keeps
        // done from running twice.
        waiting->over = true;
        QObject::disconnect(waiting->sent);
        QObject::disconnect(waiting->dropped);
        done(answered, reply);
    };
    waiting->sent = QObject::connect(engine, &CommEngine::queuedCommandDone, engine,
                                     [commandText, finish](const QString& line, bool answered, const QString& reply) {
                                         if (line == commandText)
                                             finish(answered, reply);
                                     });
    waiting->dropped = QObject::connect(engine, &CommEngine::commandDropped, engine, [commandText, finish](const QString& line) {
        if (line == commandText)
            finish(false, QString());
    });
    if (engine->QueueCommand(commandText) > 0)
        return true;
    // Nothing was queued: the wait closes without calling done, since false is the caller's whole
    // answer.
    waiting->over = true;
    QObject::disconnect(waiting->sent);
    QObject::disconnect(waiting->dropped);
    return false;
}

int RS485Link::QueueNetworkCopies(const QString& commandText, const CopyDone& copyDone) {
    CommEngine* engine = m_rs485 ? m_rs485->Engine : nullptr;
    if (!engine)
        return -1; // no engine: the broadcast fails whole, as every command does
    // Each copy is reported with its controller's address; a drop of the line reports its text
    // once, for the copies not yet sent.
    struct Waiting {
        QMetaObject::Connection sent, dropped;
        QSet<int> left;
    };
    auto waiting = std::make_shared<Waiting>();
    const auto finish = [waiting] {
        QObject::disconnect(waiting->sent);
        QObject::disconnect(waiting->dropped);
    };
    // The copies differ from the broadcast in their three address characters: for 000AB, a copy
    // 005AB shares the tail AB.
    const QString tail = commandText.mid(3);
    waiting->sent =
        QObject::connect(engine, &CommEngine::queuedCommandDone, engine,
                         [waiting, tail, copyDone, finish](const QString& line, bool answered, const QString&) {
                             // remove() fails for a controller that is not waited for or has
                             // already reported, so each one is counted once.
                             if (QStringView(line).mid(3) != tail || !waiting->left.remove(Cmd::addressOf(line)))
                                 return;
                             if (waiting->left.isEmpty())
                                 finish();
                             copyDone(Cmd::addressOf(line), answered);
                         });
    waiting->dropped = QObject::connect(engine, &CommEngine::commandDropped, engine,
                                        [waiting, commandText, copyDone, finish](const QString& line) {
                                            if (line != commandText)
                                                return;
                                            // Emptied before the callbacks run, so a late report
                                            // for one of these copies finds nothing to remove.
                                            const QSet<int> left = std::exchange(waiting->left, {});
                                            finish();
                                            for (int id : left)
                                                copyDone(id, false);
                                        });
    std::vector<int> controllers;
    const int count = engine->QueueNetworkCopies(commandText, &controllers);
    waiting->left = QSet<int>(controllers.begin(), controllers.end());
    // With no copies queued, no report would ever end the wait.
    if (count == 0)
        finish();
    return count;
}

bool RS485Link::SendBroadcastFrame(const QString& commandText) {
    return m_rs485 && m_rs485->SendCommand(commandText, false);
}

QString RS485Link::SerialDevice() const {
    const CommEngine* engine = m_rs485 ? m_rs485->Engine : nullptr;
    // Serial mode or an open port is enough; with neither, the name stays empty even if the
    // settings hold one.
    if (!engine || !(engine->SerialMode() || engine->SerialPortOpen()))
        return {};
    return engine->settings().Device;
}
