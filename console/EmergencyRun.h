#pragma once

#include "console/EmergencyGroups.h"

#include <QString>
#include <QStringList>

// A confirmed emergency group action apart from the panel's look: the sound it loops, its
// commands queued for the worker (EmergencyAction), the doors followed until their controllers
// answer (EmergencyDoorWatch), and the doors that did not get their commands, collected ("ID name")
// until the operator has been told.
class EmergencyRun {
public:
    explicit EmergencyRun(EmergencyAction::Queue queue) : m_queue(std::move(queue)) {}

    struct Sound {
        QString file;    // the wave file to loop; empty when none is to play
        QString problem; // why a named sound cannot be played
    };
    static Sound SoundOf(const EmergencyGroups::Group& group, bool open);

    // Queues the action's commands and writes the group's record; true when it left doors
    // missed (the operator is to be told).
    bool Run(const EmergencyGroups::Group& group, bool open);
    // A line the engine sent (reached: answered) or dropped; true when it made a door missed.
    bool Outcome(const QString& line, bool reached);

    const QStringList& Missed() const { return m_missed; }
    void ClearMissed() { m_missed.clear(); }
    int Waiting() const { return m_pending.Waiting(); }

private:
    EmergencyAction::Queue m_queue;
    EmergencyDoorWatch m_pending; // doors whose emergency commands are on their way
    QStringList m_missed;
};
