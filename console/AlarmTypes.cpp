/*
 * Reads and updates the AlarmType rows through the common connection, and judges whether a sound
 * name may be stored. Load and Save ask ConnectionReady before running a statement and leave the
 * reason of a failed one to QueryFailed. Save does not call SoundAcceptable, so a caller that
 * wants the wave file checked does that first.
 */
#include "console/AlarmTypes.h"

#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "platform/WaveFile.h"

#include <QSqlError>

namespace AlarmTypes {

bool Load(QList<Row>* rows, QString* error) {
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    if (!q.exec(QStringLiteral("SELECT AlarmTypeNo, AlarmTypeName, AlarmTypeSound FROM AlarmType ORDER BY AlarmTypeNo")))
        return QueryFailed(q, error);
    while (q.next())
        rows->append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed()});
    return true;
}

Saved Save(const Row& row, QString* error) {
    // Without a half character (a length limit's or a paste's), which no column can hold.
    const QString name = TextWidth::whole(row.name).trimmed();
    const QString sound = TextWidth::whole(row.sound).trimmed();
    // Measured after trimming: 20 letters and trailing spaces pass, 21 letters are refused before
    // the database is touched, with error left as it was.
    if (name.size() > NameWidth)
        return Saved::NameTooLong;
    if (sound.size() > SoundWidth)
        return Saved::SoundTooLong;
    if (!ConnectionReady(error))
        return Saved::Failed;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE AlarmType SET AlarmTypeName = :name, AlarmTypeSound = :sound "
                             "WHERE AlarmTypeNo = :no"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":sound"), sound);
    q.bindValue(QStringLiteral(":no"), row.no);
    if (!q.exec()) {
        QueryFailed(q, error);
        return Saved::Failed;
    }
    return Saved::Ok;
}

bool SoundAcceptable(const QString& name, QString* file, QString* why) {
    // ".wav" has 4 characters and so counts as no sound: the result is true, and file is not set.
    if (!HasSound(name))
        return true;
    const QString path = ProgramSoundFile(name.trimmed());
    if (file)
        *file = path;
    return CheckWaveFile(path, why);
}

} // namespace AlarmTypes
