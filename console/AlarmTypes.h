#pragma once

#include <QList>
#include <QString>

// The alarm types of table AlarmType: their names (offered by the emergency group editor) and
// the wave file the computer loops for each. The set is fixed by the seeds; rows are only renamed.
namespace AlarmTypes {

constexpr int NameWidth = 20;  // AlarmTypeName CHAR(20)
constexpr int SoundWidth = 80; // AlarmTypeSound CHAR(80)

struct Row {
    int no = 0;
    QString name;  // trimmed
    QString sound; // trimmed
};

bool Load(QList<Row>* rows, QString* error);

enum class Saved { Ok, NameTooLong, SoundTooLong, Failed };
// Writes the name and sound of an existing row; a text longer than its column is refused
// whole (nothing is cut), as is a row that does not exist.
Saved Save(const Row& row, QString* error);

// A name longer than 4 characters means a sound is to be played.
inline bool HasSound(const QString& name) { return name.trimmed().size() > 4; }

// Whether a sound name the operator gives may be stored: no sound at all, or a wave file that
// can be played (the file it names, for the operator's message, goes to file).
bool SoundAcceptable(const QString& name, QString* file = nullptr, QString* why = nullptr);

} // namespace AlarmTypes
