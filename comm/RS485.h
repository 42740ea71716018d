#pragma once

#include "comm/CommEngine.h"

#include <QWidget>

class QTableWidget;

namespace Ui {
class TfrmRS485;
}

// The communication engine's window: the engine itself (Engine, a plain class that does all the
// work) and its diagnostic view of the poll, status, exchange, command, reply and event lists.
// Other subsystems use the operations below; they forward to Engine. The worker's signals are
// those of Engine (see CommEngine.h); the console connects to them.
//
// Registering controllers: ClearControllers(), then RegisterController(ControllerID, Conmode,
// Convalue) for every enabled ControllerUnit row in ControllerID order (Conmode 1 with Convalue
// "ip:port" binds the controller to a TCP slot; anything else polls it on the serial line),
// then OpenComm().
class TfrmRS485 : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRS485(QWidget* owner = nullptr);
    // With given settings instead of [RS485] of the settings file (tests).
    TfrmRS485(const CommSettings& settings, QWidget* owner);
    ~TfrmRS485() override;

    CommEngine* Engine = nullptr;

    void ClearControllers() { Engine->ClearControllers(); }
    void AddController(int controllerID) { Engine->AddController(controllerID); }
    bool RegisterController(int controllerID, int conmode, const QString& convalue) {
        return Engine->RegisterController(controllerID, conmode, convalue);
    }
    int QueueCommand(const QString& commandText) { return Engine->QueueCommand(commandText); }
    // Sends and waits for the reply; on success the reply is in LastReply / LastReplyLength.
    // A broadcast without networkCopies is the serial line's frame alone (see
    // CommEngine::SendBroadcastFrame).
    bool SendCommand(const QString& commandText, bool networkCopies = true);
    QString GetEvent() { return Engine->GetEvent(); }
    QString PopReply() { return Engine->PopReply(); }
    void PausePolling(bool = false) { Engine->PausePolling(); }
    void OpenComm() { Engine->OpenComm(); }
    void CloseComm() { Engine->CloseComm(); }
    void LoadStatusTexts() { Engine->LoadStatusTexts(); }

    QString LastReply;
    int LastReplyLength = 0;

    void FormShow();
    void pnCtrlClick();

    // The window's own status grid (grdUnit1). The poll step never writes it: the controller
    // monitor fills it with the same rows and titles as its own grid when it opens, and it keeps
    // them until the next opening.
    QTableWidget* OwnStatusGrid() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void init();
    void refreshLists();
    void showPanel(CommEngine::PanelColour colour, const QString& caption);

    Ui::TfrmRS485* ui;
};

extern TfrmRS485* frmRS485;
