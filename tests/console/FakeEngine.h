#pragma once

#include "common/SysLib.h"
#include "console/ConsoleEngine.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

// Stands in for the communication engine: records what the console asks of it, in order.
class FakeEngine : public ConsoleEngine {
public:
    using ConsoleEngine::ConsoleEngine;
    QStringList calls;
    QList<int> pollList;
    bool alive = false;
    // What the last CloseComm saw, kept past the engine's end.
    inline static bool s_databaseOpenAtClose = false;
    inline static QStringList s_callsAtClose;
    // Hands over this many events while OpenComm runs, as a worker that answers at once would.
    int eventsAtOpen = 0;

    void ClearControllers() override {
        calls << QStringLiteral("clear");
        pollList.clear();
    }
    void AddController(int id, int conmode, const QString& convalue) override {
        Q_UNUSED(conmode);
        Q_UNUSED(convalue);
        calls << QStringLiteral("add %1").arg(id);
        pollList << id;
    }
    void OpenComm() override {
        calls << QStringLiteral("open");
        alive = true;
        for (int i = 0; i < eventsAtOpen; ++i)
            emit eventHandover(i, pollList.value(i), QString(20, u'0'), true);
    }
    void PausePolling() override { calls << QStringLiteral("pause"); }
    int QueueCommand(const QString& text) override {
        calls << QStringLiteral("queue ") + text;
        return 1;
    }
    // Runs inside CloseComm, where the real engine hands out messages while the worker ends.
    std::function<void()> duringClose;
    void CloseComm() override {
        calls << QStringLiteral("close");
        if (duringClose)
            std::exchange(duringClose, {})();
        s_databaseOpenAtClose = frmSysLib && frmSysLib->adoConn.isOpen();
        s_callsAtClose = calls;
        alive = false;
    }
    bool WorkerAlive() const override { return alive; }

    // Event lines the worker would have kept, oldest first; replies for blocking commands.
    QStringList events;
    QStringList replies;
    QString lastReply;
    // Runs inside SendCommand, where the real engine hands out messages while it waits.
    std::function<void()> duringSend;
    QString GetEvent() override { return events.isEmpty() ? QString() : events.takeFirst(); }
    bool SendCommand(const QString& text) override {
        calls << QStringLiteral("send ") + text;
        if (duringSend)
            std::exchange(duringSend, {})();
        if (replies.isEmpty())
            return false;
        lastReply = replies.takeFirst();
        return !lastReply.isEmpty();
    }
    QString LastReply() const override { return lastReply; }
    // The diagnostic window the console shows on request, when the test gives one.
    QPointer<QWidget> window;
    QWidget* DiagnosticWindow() const override { return window; }
    int LastReplyLength() const override { return int(lastReply.size()); }
};
