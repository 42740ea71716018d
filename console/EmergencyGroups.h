#pragma once

#include <QList>
#include <QString>

#include <functional>

// The ten emergency groups: their rows in EmergencyGroup, door membership in each controller's
// EmergencyGroupFlag, and the commands of a confirmed group action.
namespace EmergencyFlag {

constexpr int Groups = 10;
constexpr int Width = 10; // EmergencyGroupFlag CHAR(10)
inline QString None() { return QString(Width, u'X'); }

// Character k (1-based) of the trimmed value: 'X' is "not a member"; any other character, and a
// character the value does not reach, is membership.
bool IsMember(const QString& stored, int group);
// The whole ten characters with group's character set to the digit of group - 1 (member) or 'X'.
// A shorter value is completed so that each added character keeps its meaning when read: a
// missing character reads as membership, so it becomes the digit of its group.
QString Set(const QString& stored, int group, bool member);

} // namespace EmergencyFlag

namespace EmergencyGroups {

constexpr int NameWidth = 20;  // EmergencyGroupName CHAR(20)
constexpr int SoundWidth = 80; // OpenSound, CloseSound CHAR(80)

struct Group {
    int no = 0;
    QString name;
    QString openSound;
    QString closeSound;
    int openAlarmTypeNo = 0;
    int closeAlarmTypeNo = 0;
};

// False with an empty error when the group has no row; false with the reason on a failure.
bool LoadGroup(int groupNo, Group* group, QString* error);
enum class Saved { Ok, NameTooLong, SoundTooLong, Failed };
Saved SaveGroup(const Group& group, QString* error);

struct Door {
    int mapNo = 0;
    int controllerNo = 0;
    int controllerID = 0;
    QString name; // trimmed
    bool enabled = false;
    QString flag; // as stored
};
enum class Order { ByControllerID, ByPlan };
bool LoadDoors(Order order, QList<Door>* doors, QString* error);
// Reads the door's flag, sets its character of the group and writes all ten characters back.
bool SetMembership(int mapNo, int controllerNo, int groupNo, bool member, QString* error);

} // namespace EmergencyGroups

// A confirmed group action: the emergency command and then the alarm-type command to every
// enabled member, in ControllerID order, each pair queued for the worker, and the remote-control
// record of the group (ControllerID 0), the action's only record. Whether each door got its
// commands is followed by EmergencyDoorWatch.
class EmergencyAction {
public:
    using Queue = std::function<bool(const QString& commandText)>;
    enum Type { Open = 5, Close = 6 };

    explicit EmergencyAction(Queue queue) : m_queue(std::move(queue)) {}

    struct Sent {
        EmergencyGroups::Door door;
        QStringList commands;
    };
    struct Outcome {
        QList<Sent> sent;                       // every command of these doors was queued
        QList<EmergencyGroups::Door> notQueued; // the engine did not take (all of) their commands
    };
    // False with the reason when the doors cannot be read (nothing is sent then).
    bool Run(const EmergencyGroups::Group& group, bool open, Outcome* outcome, QString* error);

    static QStringList Commands(int controllerID, bool open, int alarmTypeNo);

private:
    Queue m_queue;
};

// The doors of confirmed group actions whose commands are on their way: a command dropped or left
// unanswered makes its door missed, to be named to the operator. No door gets a record of its
// own: the group's record stands for the action. Outcomes come in the order the engine sent the
// lines, so a line is matched to the oldest door still waiting for that text.
class EmergencyDoorWatch {
public:
    void Expect(const EmergencyGroups::Door& door, const QStringList& commands);

    struct Result {
        bool matched = false;   // the line was one of a waiting door's
        bool delivered = false; // this answer completed a door that got every command
        QString missed;         // "ID name" of a door that just failed (first failed command only)
    };
    Result Outcome(const QString& line, bool answered);
    int Waiting() const { return int(m_pending.size()); }

private:
    struct Pending {
        int controllerID = 0;
        QString name;
        QStringList waiting; // commands not yet answered or dropped
        bool failed = false;
    };
    QList<Pending> m_pending;
};
