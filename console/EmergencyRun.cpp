#include "console/EmergencyRun.h"

#include "common/SysLib.h"
#include "platform/WaveFile.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEvents)

EmergencyRun::Sound EmergencyRun::SoundOf(const EmergencyGroups::Group& group, bool open) {
    Sound sound;
    const QString name = open ? group.openSound : group.closeSound;
    // A trimmed name of four characters or fewer counts as no sound: both fields stay empty, so no
    // problem is shown.
    if (name.trimmed().size() <= 4)
        return sound;
    const QString file = ProgramSoundFile(name);
    if (CheckWaveFile(file, &sound.problem))
        sound.file = file;
    else
        qCWarning(lcEvents) << "emergency sound:" << sound.problem;
    return sound;
}

bool EmergencyRun::Run(const EmergencyGroups::Group& group, bool open) {
    const qsizetype missedBefore = m_missed.size();
    EmergencyAction action(m_queue);
    EmergencyAction::Outcome outcome;
    QString error;
    if (!action.Run(group, open, &outcome, &error)) {
        qCWarning(lcEvents) << "emergency group" << group.no << ":" << error;
        m_missed << error;
    }
    for (const EmergencyAction::Sent& sent : std::as_const(outcome.sent))
        m_pending.Expect(sent.door, sent.commands);
    for (const EmergencyGroups::Door& door : std::as_const(outcome.notQueued)) {
        qCWarning(lcEvents) << "emergency command not queued for" << door.controllerID << door.name;
        m_missed << QStringLiteral("%1 %2").arg(door.controllerID, 3, 10, QLatin1Char('0')).arg(door.name);
    }
    return m_missed.size() > missedBefore;
}

bool EmergencyRun::Outcome(const QString& line, bool reached) {
    const EmergencyDoorWatch::Result result = m_pending.Outcome(line, reached);
    if (result.missed.isEmpty())
        return false;
    qCWarning(lcEvents) << "emergency command not delivered:" << line;
    if (!m_missed.contains(result.missed))
        m_missed << result.missed;
    return true;
}
