/*
 * Turns door actions into command texts, hands them to the queue function given at construction
 * and records in the remote-control log what was accepted. All commands pass through send, whose
 * result decides whether a record is written.
 */
#include "console/DoorPanel.h"

#include "comm/Commands.h"
#include "common/Globals.h"
#include "common/UserLog.h"

bool DoorPanel::send(const QString& command, QString* error) {
    // An empty queue function counts as a refusal, with the same error text.
    if (m_queue && m_queue(command))
        return true;
    if (error)
        *error = QStringLiteral("the command %1 could not be queued").arg(command);
    return false;
}

bool DoorPanel::OpenOnce(const Door& door, int seconds, QString* error) {
    // The time is held to 1..7200 seconds: 0 becomes 1 and 9000 becomes 7200.
    if (!send(Cmd::openDoor(door.controllerID, qBound(1, seconds, 7200)), error))
        return false;
    LogRemoteControl(CurrentUserNo, door.controllerID, 0, OpenDoorForTime);
    return true;
}

bool DoorPanel::HoldOpen(const Door& door, QString* error) {
    if (!send(Cmd::holdDoor(door.controllerID, true), error))
        return false;
    LogRemoteControl(CurrentUserNo, door.controllerID, 0, HoldDoorOpen);
    return true;
}

bool DoorPanel::HoldClosed(const Door& door, QString* error) {
    if (!send(Cmd::holdDoor(door.controllerID, false), error))
        return false;
    LogRemoteControl(CurrentUserNo, door.controllerID, 0, HoldDoorClosed);
    return true;
}

bool DoorPanel::LocalControl(QString* error) {
    // Both go to every controller; the record stands for the pair, so both must be queued.
    const bool alarmsOff = send(Cmd::alarmOutput(0, 0), error);
    // Sent even when the first command was refused. If both fail, error keeps the text of this
    // one.
    const bool local = send(Cmd::localControlAll(), error);
    if (alarmsOff || local)
        LogRemoteControl(CurrentUserNo, 0, 0, AllLocal);
    return alarmsOff && local;
}

// 125 seconds give "02:05"; two digits are only the least width, so 7200 give "120:00".
QString DoorPanel::TimeText(int seconds) { return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60); }
