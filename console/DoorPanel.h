#pragma once

#include <QString>

class QScrollBar;

#include <functional>
#include <optional>

// The door commands of the door panel and the door dialog: each command is queued for the
// polling worker and, once queued, recorded in the remote-control log.
class DoorPanel {
public:
    // Queues one command text; false when the engine did not take it.
    using Queue = std::function<bool(const QString& commandText)>;

    struct Door {
        int controllerID = 0;
        QString name;
    };

    explicit DoorPanel(Queue queue) : m_queue(std::move(queue)) {}

    // Each returns false with the reason when a command could not be queued; a record is written
    // only for what was queued.
    bool OpenOnce(const Door& door, int seconds, QString* error = nullptr);
    bool HoldOpen(const Door& door, QString* error = nullptr);
    bool HoldClosed(const Door& door, QString* error = nullptr);
    bool LocalControl(QString* error = nullptr);

    // "%02d:%02d" of minutes and seconds.
    static QString TimeText(int seconds);

    // Remote-control record types.
    enum Type { OpenDoorForTime = 1, HoldDoorOpen = 2, HoldDoorClosed = 3, AllLocal = 4 };

private:
    bool send(const QString& command, QString* error);
    Queue m_queue;
};

// The door open time's bar, drawn with its maximum at the top: its top arrow and the track above
// the handle raise the time, the others lower it.
void RaiseWithUpArrow(QScrollBar* bar);
