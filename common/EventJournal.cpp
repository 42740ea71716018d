/*
 * Keeps event lines in an append-only file until their records are stored. open reads the file of
 * an earlier run, rewrites it with the unfinished entries and reopens it for appending. From then
 * on append and take add "E" lines and done adds "D" lines, while m_open holds the ids still
 * waiting. One mutex guards the members, and the methods ending in Locked expect it to be held
 * already. The pointer to the active journal is a separate atomic that owns nothing.
 */
#include "common/EventJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcJournal, "orvale.common.journal")

namespace {

std::atomic<EventJournal*> g_active{nullptr};

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// write may take fewer bytes than offered or be interrupted by a signal, so it is repeated for the
// rest. On failure errno is left for systemError.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

EventJournal* ActiveEventJournal() { return g_active.load(); }
void SetActiveEventJournal(EventJournal* journal) { g_active.store(journal); }

EventJournal::~EventJournal() { close(); }

bool EventJournal::open(const QString& path, QString* error) {
    // close takes the same non-recursive mutex, so it has to run before the lock below.
    close();
    std::lock_guard lock(m_lock);
    // What an earlier run left: entries without their "D" line, in the order written. A line cut
    // short by a crash (no newline, or not readable) is no entry.
    QList<Entry> entries;
    // Maps an id to its index in entries.
    QHash<qint64, qsizetype> at;
    qint64 maxId = 0;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(path, old.errorString());
            return false;
        }
        const QList<QByteArray> lines = old.readAll().split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the part after the last newline is cut
            const QList<QByteArray> f = lines[i].split(' ');
            bool ok = false;
            // value(1) yields an empty array for a line without a second part, which fails the
            // conversion instead of reading out of range.
            const qint64 id = f.value(1).toLongLong(&ok);
            if (!ok || id <= 0)
                continue;
            // Finished entries count too, so that no id found in the file is given out again:
            // after "E 5 a", "D 5" and "E 3 b", entry 3 is left over and the next id is 6.
            maxId = qMax(maxId, id);
            // The parts are split at spaces, so an event line must not contain one, or its entry
            // would have more than three parts and be skipped.
            if (f[0] == "E" && f.size() == 3 && !at.contains(id)) {
                at.insert(id, entries.size());
                entries.append(Entry{id, QString::fromLatin1(f[2])});
            } else if (f[0] == "D" && f.size() == 2 && at.contains(id)) {
                // Zero marks the entry as done; removing it here would shift the indexes held in
                // at.
                entries[at.value(id)].id = 0;
            }
        }
    }
    m_leftOver.clear();
    for (const Entry& e : std::as_const(entries))
        if (e.id != 0)
            m_leftOver.append(e);
    // Rewritten beside, then put in its place, so that a crash here leaves one whole file.
    const QString fresh = path + QStringLiteral(".new");
    const QByteArray name = QFile::encodeName(fresh);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(fresh, systemError());
        return false;
    }
    QByteArray text;
    for (const Entry& e : std::as_const(m_leftOver))
        text += "E " + QByteArray::number(e.id) + ' ' + e.line.toLatin1() + '\n';
    // The content is flushed before the rename, so the final name does not come to point at data
    // still missing from the disk.
    if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, systemError());
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    // The rename is a change to the folder, which needs its own flush to outlast a power loss. A
    // failure here is not reported.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(fd);
    // With O_APPEND each write goes to the current end, also after done has cut the file to
    // nothing.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    m_path = path;
    m_nextId = maxId + 1;
    // Left-over entries count as open but not as arrived: take does not hand them out, and their
    // ids come from leftOver.
    m_arrived.clear();
    m_open.clear();
    for (const Entry& e : std::as_const(m_leftOver))
        m_open.insert(e.id);
    if (!m_leftOver.isEmpty())
        qCInfo(lcJournal) << m_leftOver.size() << "events of an earlier run wait for their records in" << path;
    return true;
}

// Can be called repeatedly. The file stays, so entries not done are found by the next open.
void EventJournal::close() {
    std::lock_guard lock(m_lock);
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    m_arrived.clear();
    m_open.clear();
    m_leftOver.clear();
    m_path.clear();
}

bool EventJournal::isOpen() const {
    std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

QString EventJournal::path() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

QList<EventJournal::Entry> EventJournal::leftOver() const {
    std::lock_guard lock(m_lock);
    return m_leftOver;
}

int EventJournal::openCount() const {
    std::lock_guard lock(m_lock);
    return int(m_open.size());
}

void EventJournal::writeLocked(const QByteArray& bytes, bool flush, QString* error) {
    // One write per line: a crash leaves whole lines and at most one cut line at the end.
    if (!writeAll(m_fd, bytes) || (flush && ::fdatasync(m_fd) != 0)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, systemError());
    }
}

qint64 EventJournal::appendLocked(const QString& line, QString* error) {
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("no event journal is open");
        return 0;
    }
    // The id is used up even if the write fails, because part or all of that line may already be
    // in the file.
    const qint64 id = m_nextId++;
    QString failure;
    // Flushed before the id is returned, since a caller may acknowledge the event on the strength
    // of it.
    writeLocked("E " + QByteArray::number(id) + ' ' + line.toLatin1() + '\n', true, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return 0;
    }
    m_open.insert(id);
    return id;
}

qint64 EventJournal::append(const QString& line, QString* error) {
    std::lock_guard lock(m_lock);
    const qint64 id = appendLocked(line, error);
    if (id > 0)
        m_arrived.push_back(Entry{id, line});
    return id;
}

// Entries are matched by their text. If the same line was appended as 7 and 8, the first call
// returns 7 and the second 8. The entry stays open until done is called.
qint64 EventJournal::take(const QString& line) {
    std::lock_guard lock(m_lock);
    for (auto it = m_arrived.begin(); it != m_arrived.end(); ++it) {
        if (it->line == line) {
            const qint64 id = it->id;
            m_arrived.erase(it);
            return id;
        }
    }
    QString error;
    const qint64 id = appendLocked(line, &error);
    if (id == 0 && m_fd >= 0)
        qCWarning(lcJournal) << "event not kept on disk:" << line << error;
    return id;
}

void EventJournal::done(qint64 id) {
    std::lock_guard lock(m_lock);
    // An id of 0, an unknown one or one already done changes nothing.
    if (m_fd < 0 || !m_open.remove(id))
        return;
    // If the file cannot be cut, the "D" line below still records the entry as done.
    if (m_open.isEmpty()) {
        // Nothing waits: the file starts again empty instead of growing for the whole run.
        if (::ftruncate(m_fd, 0) == 0)
            return;
    }
    // Not flushed: should this line be lost, the record is found stored at the next start.
    QString error;
    writeLocked("D " + QByteArray::number(id) + '\n', false, &error);
    if (!error.isEmpty())
        qCWarning(lcJournal) << "cannot mark an event done:" << error;
}
