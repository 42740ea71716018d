/*
 * Keeps log records in an append-only text file until they are stored, and finds the unfinished
 * ones again at the next start. open() replays the lines of earlier runs and hands back what still
 * waits; keep() then adds a line per record, markUncertain() and done() add a line about an
 * earlier one, and close() ends the run. All writing of lines goes through append(), which flushes
 * and takes back a partial line. The descriptor, the size and the set of waiting ids belong
 * together: an id is in m_open only while m_fd is held.
 */
#include "common/LogRecordFile.h"

#include "platform/HeldFile.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLogFile, "orvale.common.logrecords")

namespace {

// Used for writing and for reading. 5 March 2024, 07:08:09 becomes 20240305070809; the stamp names
// no time zone, so it is read back as local time.
constexpr const char* StampFormat = "yyyyMMddHHmmss";

// These words stand in the file and are compared when it is read: after a change here, waiting
// lines with the old word would no longer be recognised.
const char* tableName(LogRecord::Table table) {
    switch (table) {
    case LogRecord::Table::UserRun:
        return "UserRun";
    case LogRecord::Table::RemoteControl:
        return "RemoteControl";
    case LogRecord::Table::CommunicationError:
        return "CommunicationError";
    }
    return "";
}

// The number of values after the stamp for each table.
qsizetype valueCount(LogRecord::Table table) {
    switch (table) {
    case LogRecord::Table::UserRun:
        return 2; // user, tag
    case LogRecord::Table::RemoteControl:
        return 4; // user, controller, group, type
    case LogRecord::Table::CommunicationError:
        return 2; // controller, type
    }
    return 0;
}

// A run type tag is made of the program's own names.
bool usableTag(const QString& tag) {
    // No space gets through, so a tag stays one field of its line, and an empty tag is refused.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return word.match(tag).hasMatch();
}

// Takes "5" but neither "+5" nor "-5". An empty field already fails in toInt, so front() is not
// reached for it; value is left alone on failure.
bool number(const QByteArray& field, int* value) {
    bool ok = false;
    const int v = field.toInt(&ok);
    if (!ok || v < 0 || field.front() == '+')
        return false;
    *value = v;
    return true;
}

// 0 stands for "no id", which is why numbering starts at 1 and keep() can return 0 for a failure.
qint64 idOf(const QByteArray& field) {
    bool ok = false;
    const qint64 id = field.toLongLong(&ok);
    return ok && id > 0 && field.front() != '+' ? id : 0;
}

QString failure(const QString& path, const QString& why) {
    return QStringLiteral("%1: %2").arg(path, why);
}

} // namespace

LogRecordFile::~LogRecordFile() {
    close();
}

// Record 7, not uncertain, of user 3 with the tag EditUser gives "W 7 0 UserRun 20240305070809 3
// EditUser". The values must come in the order in which parseRecordLine reads them.
QByteArray LogRecordFile::recordLine(qint64 id, bool uncertain, const LogRecord& r) {
    QByteArray line = "W " + QByteArray::number(id) + (uncertain ? " 1 " : " 0 ") + tableName(r.table) + ' ' +
                      r.at.toString(QLatin1String(StampFormat)).toLatin1();
    // The space goes before each value: one at the end of the line would make an extra empty
    // field, and the field count would no longer fit.
    const auto add = [&line](int value) { line += ' ' + QByteArray::number(value); };
    switch (r.table) {
    case LogRecord::Table::UserRun:
        add(r.userNo);
        line += ' ' + r.tag.toLatin1();
        break;
    case LogRecord::Table::RemoteControl:
        add(r.userNo);
        add(r.controllerID);
        add(r.emergencyGroupNo);
        add(r.typeNo);
        break;
    case LogRecord::Table::CommunicationError:
        add(r.controllerID);
        add(r.typeNo);
        break;
    }
    return line + '\n';
}

// Builds the record in a local and fills entry only when every field has passed.
bool LogRecordFile::parseRecordLine(const QByteArray& line, Entry* entry) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() < 5 || f[0] != "W" || (f[2] != "0" && f[2] != "1"))
        return false;
    LogRecord r;
    bool known = false;
    for (const LogRecord::Table t :
         {LogRecord::Table::UserRun, LogRecord::Table::RemoteControl, LogRecord::Table::CommunicationError})
        if (f[3] == tableName(t)) {
            r.table = t;
            known = true;
        }
    // Five leading fields plus the table's values: 7 for UserRun, 9 for RemoteControl. The exact
    // count also keeps the indexes f[5] to f[8] below in range.
    if (!known || f.size() != 5 + valueCount(r.table))
        return false;
    r.at = QDateTime::fromString(QString::fromLatin1(f[4]), QLatin1String(StampFormat));
    const qint64 id = idOf(f[1]);
    if (!r.at.isValid() || id == 0)
        return false;
    bool ok = true;
    switch (r.table) {
    case LogRecord::Table::UserRun:
        ok = number(f[5], &r.userNo);
        r.tag = QString::fromLatin1(f[6]);
        ok = ok && usableTag(r.tag);
        break;
    case LogRecord::Table::RemoteControl:
        ok = number(f[5], &r.userNo) && number(f[6], &r.controllerID) && number(f[7], &r.emergencyGroupNo) &&
             number(f[8], &r.typeNo);
        break;
    case LogRecord::Table::CommunicationError:
        ok = number(f[5], &r.controllerID) && number(f[6], &r.typeNo);
        break;
    }
    if (!ok)
        return false;
    *entry = Entry{id, f[2] == "1", r};
    return true;
}

// Ends any file held before, then replays the one at path. On failure waiting is empty, but m_path
// stays set, so a later keep() tries the name again.
bool LogRecordFile::open(const QString& path, QList<Entry>* waiting, QString* error) {
    close();
    waiting->clear();
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    const HeldFile::Opened held = HeldFile::open(name, O_RDWR | O_APPEND);
    if (!held.ok()) {
        if (held.fault == HeldFile::Fault::Open && held.error == ENOENT)
            return true; // nothing at the name: made when a record first has to be kept
        *error = failure(path, held.reason());
        return false;
    }
    m_fd = held.fd;
    m_size = held.st.st_size;
    // Collected apart from waiting, so that a read error halfway hands nothing on.
    QList<Entry> entries;
    QHash<qint64, qsizetype> at; // id -> its entry, while it waits
    QSet<qint64> done;
    // Describe the last run in the file, since each "S" clears ended. After "S", "X", "S" the last
    // run counts as not closed.
    bool started = false, ended = false;
    int unusable = 0;
    const auto read = [&](const QByteArray& line) {
        const QList<QByteArray> f = line.split(' ');
        Entry e;
        if (line == "S") {
            started = true;
            ended = false;
        } else if (line == "X") {
            ended = true;
        } else if (parseRecordLine(line, &e) && !at.contains(e.id) && !done.contains(e.id)) {
            // An id that was seen before does not get here; the repeated line is counted as
            // unusable.
            at.insert(e.id, entries.size());
            entries.append(e);
            // New ids stay above those read: after 4 and 9 the next one is 10.
            m_nextId = qMax(m_nextId, e.id + 1);
        } else if (f.size() == 2 && (f[0] == "D" || f[0] == "U") && at.contains(idOf(f[1]))) {
            if (f[0] == "D")
                done.insert(idOf(f[1]));
            else
                entries[at.value(idOf(f[1]))].uncertain = true;
        } else {
            ++unusable;
        }
    };
    QString readError;
    if (!HeldFile::readLines(m_fd, MaxLineLength, read, &unusable, &readError)) {
        *error = failure(path, readError);
        release();
        return false;
    }
    if (unusable > 0)
        qCWarning(lcLogFile) << unusable << "lines of the log-record file could not be used and are left out:" << path;
    for (const Entry& e : std::as_const(entries))
        if (!done.contains(e.id))
            waiting->append(e);
    if (waiting->isEmpty()) {
        // Nothing waits: no file is left lying about (an empty one where it cannot be removed); the
        // first record kept makes a new one.
        if (::unlink(name.constData()) != 0 && ::ftruncate(m_fd, 0) != 0)
            qCWarning(lcLogFile) << "the log-record file cannot be removed or emptied:" << path;
        // m_path is kept, so that keep() can make the file again.
        release();
        return true;
    }
    // The run that wrote it ended without closing it: its first waiting record may be stored.
    if (started && !ended)
        (*waiting)[0].uncertain = true;
    for (const Entry& e : std::as_const(*waiting))
        m_open.insert(e.id);
    // A failure here is only logged: the waiting records have been read and are still handed to
    // the caller.
    QString appendError;
    if (!append("S\n", &appendError))
        qCWarning(lcLogFile) << "the log-record file cannot be written:" << appendError;
    qCInfo(lcLogFile) << waiting->size() << "log records of an earlier run wait to be stored:" << path;
    return true;
}

// True only after the text is written and flushed. QFile merely borrows the descriptor: without
// DontCloseHandle its destructor would close m_fd and drop the lock.
bool LogRecordFile::append(const QByteArray& text, QString* error) {
    QFile file;
    if (m_fd >= 0 && file.open(m_fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                               QFileDevice::DontCloseHandle)) {
        if (file.write(text) == text.size() && ::fdatasync(m_fd) == 0) {
            struct stat st {};
            // If fstat fails the size is reckoned instead; an unknown size (-1) then counts as 0.
            m_size = ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : qMax<qint64>(m_size, 0) + text.size();
            return true;
        }
        // A full disk: what part of the line went in is taken back, so that the next line does
        // not join it.
        *error = failure(m_path, file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errno));
        // Comes after the reason is taken, as this call can change errno. With a size of -1 it
        // fails, and the size stays unknown.
        if (::ftruncate(m_fd, m_size) != 0)
            m_size = -1; // unknown: the next line starts on a line of its own
        return false;
    }
    *error = failure(m_path, m_fd < 0 ? QStringLiteral("not open") : file.errorString());
    return false;
}

qint64 LogRecordFile::keep(const LogRecord& record, bool uncertain, QString* error) {
    if (m_path.isEmpty()) {
        *error = QStringLiteral("no log-record file");
        return 0;
    }
    if (record.table == LogRecord::Table::UserRun && !usableTag(record.tag)) {
        *error = QStringLiteral("not a run type tag: %1").arg(record.tag);
        return 0;
    }
    QByteArray text;
    // First record since the start, or since release(): the file is made now.
    if (m_fd < 0) {
        const HeldFile::Opened held = HeldFile::open(QFile::encodeName(m_path), O_RDWR | O_APPEND | O_CREAT);
        if (!held.ok()) {
            *error = failure(m_path, held.reason());
            return 0;
        }
        if (held.st.st_size > 0) {
            // Never this run's own, which is held from its first record on: one this run has not
            // read (another station held it at the open) is left as it is for the run that reads it.
            ::close(held.fd);
            *error = failure(m_path, QStringLiteral("holds records this run has not read"));
            return 0;
        }
        m_fd = held.fd;
        m_size = 0;
        text = "S\n"; // this run writes here from now on
    } else if (m_size <= 0) {
        // An emptied file has lost its "S" and gets a new one. With the size unknown, the leading
        // newline first ends whatever partial line was left.
        text = m_size < 0 ? "\nS\n" : "S\n";
    }
    const qint64 id = m_nextId;
    text += recordLine(id, uncertain, record);
    if (!append(text, error))
        return 0;
    // Counted up only after a successful write; a failed one leaves its number for the next
    // record.
    ++m_nextId;
    m_open.insert(id);
    return id;
}

// Ids that do not wait are ignored, and a failed write is only logged.
void LogRecordFile::markUncertain(qint64 id) {
    QString error;
    if (m_open.contains(id) && !append("U " + QByteArray::number(id) + '\n', &error))
        qCWarning(lcLogFile) << "cannot mark a log record:" << error;
}

// An id that is not waiting, such as the 0 of a failed keep(), does nothing.
void LogRecordFile::done(qint64 id) {
    if (!m_open.remove(id))
        return;
    QString error;
    // For the last waiting record the whole file is emptied instead of adding a "D" line, so it
    // does not grow from run to run. If other records wait, or emptying fails, the "D" line is
    // written.
    if (m_open.isEmpty() && ::ftruncate(m_fd, 0) == 0 && ::fdatasync(m_fd) == 0) {
        m_size = 0; // nothing waits in it: it starts again with the next record kept
        return;
    }
    if (!append("D " + QByteArray::number(id) + '\n', &error))
        qCWarning(lcLogFile) << "cannot mark a log record stored:" << error;
}

void LogRecordFile::close() {
    if (m_fd >= 0) {
        QString error;
        if (m_open.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
        else if (!append("X\n", &error))
            qCWarning(lcLogFile) << "cannot close the log-record file in order:" << error;
        else
            qCInfo(lcLogFile) << m_open.size() << "log records wait in" << m_path << "for the next start";
    }
    // Must come last, as it clears the m_open set that chose between removing the file and marking
    // its end.
    release();
    // From here on keep() refuses records until the next open().
    m_path.clear();
}

// Leaves m_path and m_nextId alone: open() relies on the path, and ids go on rising within the
// object's life.
void LogRecordFile::release() {
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd); // and its lock
    }
    m_fd = -1;
    m_size = 0;
    m_open.clear();
}
