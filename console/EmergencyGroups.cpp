#include "console/EmergencyGroups.h"

#include "comm/Commands.h"
#include "common/Globals.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "common/UserLog.h"

#include <QSqlError>

namespace EmergencyFlag {

// Only a capital X inside the value denies membership. With "0X2", group 2 is not a member, while
// group 5 lies beyond the three characters and is one. Group numbers outside 1 to Groups are never
// members.
bool IsMember(const QString& stored, int group) {
    const QString flag = stored.trimmed();
    if (group < 1 || group > Groups)
        return false;
    return group > flag.size() || flag.at(group - 1) != u'X';
}

// For example, Set("0X", 4, false) first completes the value to "0X23456789" and then returns
// "0X2X456789". A group number out of range changes no membership, but the value still comes back
// trimmed and at full width.
QString Set(const QString& stored, int group, bool member) {
    QString flag = stored.trimmed().left(Width);
    for (qsizetype k = flag.size(); k < Width; ++k)
        flag += QChar(u'0' + char16_t(k));
    if (group >= 1 && group <= Groups)
        flag[group - 1] = member ? QChar(u'0' + char16_t(group - 1)) : QChar(u'X');
    return flag;
}

} // namespace EmergencyFlag

namespace EmergencyGroups {

bool LoadGroup(int groupNo, Group* group, QString* error) {
    // Cleared first, so that a missing row, which sets no text, can be told from a failure:
    // EmergencyGroupAction stays silent when error is empty.
    if (error)
        error->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT EmergencyGroupNo, EmergencyGroupName, OpenSound, CloseSound, OpenAlarmTypeNo, "
                             "CloseAlarmTypeNo FROM EmergencyGroup WHERE EmergencyGroupNo = :no"));
    q.bindValue(QStringLiteral(":no"), groupNo);
    if (!q.exec())
        return QueryFailed(q, error);
    // The caller's group is left as it was when there is no row.
    if (!q.next())
        return false;
    group->no = q.value(0).toInt();
    group->name = q.value(1).toString().trimmed();
    group->openSound = q.value(2).toString().trimmed();
    group->closeSound = q.value(3).toString().trimmed();
    group->openAlarmTypeNo = q.value(4).toInt();
    group->closeAlarmTypeNo = q.value(5).toInt();
    return true;
}

Saved SaveGroup(const Group& group, QString* error) {
    // Without the half character that a field's length limit can leave.
    const QString name = TextWidth::whole(group.name).trimmed();
    const QString openSound = TextWidth::whole(group.openSound).trimmed();
    const QString closeSound = TextWidth::whole(group.closeSound).trimmed();
    if (name.size() > NameWidth)
        return Saved::NameTooLong;
    if (openSound.size() > SoundWidth || closeSound.size() > SoundWidth)
        return Saved::SoundTooLong;
    if (!ConnectionReady(error))
        return Saved::Failed;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE EmergencyGroup SET EmergencyGroupName = :name, OpenSound = :open, "
                             "CloseSound = :close, OpenAlarmTypeNo = :openType, CloseAlarmTypeNo = :closeType "
                             "WHERE EmergencyGroupNo = :no"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":open"), openSound);
    q.bindValue(QStringLiteral(":close"), closeSound);
    q.bindValue(QStringLiteral(":openType"), group.openAlarmTypeNo);
    q.bindValue(QStringLiteral(":closeType"), group.closeAlarmTypeNo);
    q.bindValue(QStringLiteral(":no"), group.no);
    if (!q.exec()) {
        QueryFailed(q, error);
        return Saved::Failed;
    }
    return Saved::Ok;
}

// The list is emptied before anything can fail, so a false result never leaves doors of an earlier
// call in it. The flag is passed on untrimmed because IsMember and Set trim it themselves, and a
// door counts as enabled only when the column is exactly 1.
bool LoadDoors(Order order, QList<Door>* doors, QString* error) {
    doors->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT MapNo, ControllerNo, ControllerID, ControllerName, ControllerEnabled, "
                                       "EmergencyGroupFlag FROM ControllerUnit ORDER BY ") +
                        (order == Order::ByControllerID ? QStringLiteral("ControllerID, MapNo, ControllerNo")
                                                        : QStringLiteral("MapNo, ControllerNo"));
    if (!q.exec(sql))
        return QueryFailed(q, error);
    // The values are given in the order of Door's fields; a change to that struct or to the SELECT
    // list has to be made in both places.
    while (q.next())
        doors->append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString().trimmed(),
                       q.value(4).toInt() == 1, q.value(5).toString()});
    return true;
}

// The flag holds all the groups in one column, so it is read first and only the one character is
// changed; writing without the read would lose the door's other memberships.
bool SetMembership(int mapNo, int controllerNo, int groupNo, bool member, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT EmergencyGroupFlag FROM ControllerUnit WHERE MapNo = :map AND ControllerNo = :no"));
    q.bindValue(QStringLiteral(":map"), mapNo);
    q.bindValue(QStringLiteral(":no"), controllerNo);
    if (!q.exec())
        return QueryFailed(q, error);
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("controller %1-%2 is gone").arg(mapNo).arg(controllerNo);
        return false;
    }
    const QString flag = EmergencyFlag::Set(q.value(0).toString(), groupNo, member);
    // Ends the SELECT before the same query object is prepared for the UPDATE. The flag has to be
    // taken from the row before this.
    q.finish();
    q.prepare(QStringLiteral("UPDATE ControllerUnit SET EmergencyGroupFlag = :flag WHERE MapNo = :map AND "
                             "ControllerNo = :no"));
    q.bindValue(QStringLiteral(":flag"), flag);
    q.bindValue(QStringLiteral(":map"), mapNo);
    q.bindValue(QStringLiteral(":no"), controllerNo);
    return q.exec() || QueryFailed(q, error);
}

} // namespace EmergencyGroups

QStringList EmergencyAction::Commands(int controllerID, bool open, int alarmTypeNo) {
    return {Cmd::emergencyDoor(controllerID, open), Cmd::alarmOutput(controllerID, alarmTypeNo)};
}

// The group's record is written before the doors are read, so it exists even when this returns
// false. Refused commands do not make the result false; those doors are listed in
// outcome->notQueued.
bool EmergencyAction::Run(const EmergencyGroups::Group& group, bool open, Outcome* outcome, QString* error) {
    *outcome = Outcome();
    const int type = open ? Open : Close;
    LogRemoteControl(CurrentUserNo, 0, group.no, type);
    QList<EmergencyGroups::Door> doors;
    if (!EmergencyGroups::LoadDoors(EmergencyGroups::Order::ByControllerID, &doors, error))
        return false;
    const int alarmType = open ? group.openAlarmTypeNo : group.closeAlarmTypeNo;
    for (const EmergencyGroups::Door& door : std::as_const(doors)) {
        if (!door.enabled || !EmergencyFlag::IsMember(door.flag, group.no))
            continue;
        const QStringList commands = Commands(door.controllerID, open, alarmType);
        bool all = true;
        // The queue call stands left of &&, so the second command is still offered when the first
        // was refused. Swapping the operands would skip it. A missing queue function counts as a
        // refusal.
        for (const QString& c : commands)
            all = (m_queue && m_queue(c)) && all;
        // A door with only one of its two commands queued also lands here, so it is not among the
        // doors whose record is awaited.
        if (!all) {
            outcome->notQueued.append(door);
            continue;
        }
        outcome->sent.append({door, commands});
    }
    return true;
}

void EmergencyDoorWatch::Expect(const EmergencyGroups::Door& door, const QStringList& commands) {
    if (commands.isEmpty())
        return;
    m_pending.append({door.controllerID, door.name, commands, false});
}

EmergencyDoorWatch::Result EmergencyDoorWatch::Outcome(const QString& line, bool answered) {
    Result result;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        const qsizetype at = it->waiting.indexOf(line);
        if (at < 0)
            continue;
        result.matched = true;
        it->waiting.removeAt(at);
        if (!answered && !it->failed) {
            it->failed = true;
            result.missed = QStringLiteral("%1 %2").arg(it->controllerID, 3, 10, QLatin1Char('0')).arg(it->name);
        }
        if (it->waiting.isEmpty()) {
            result.delivered = !it->failed;
            m_pending.erase(it);
        }
        break;
    }
    return result;
}
