#include "common/EventJournal.h"

#include "platform/HeldFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcJournal, "orvale.common.journal")

namespace {

std::atomic<EventJournal*> g_active{nullptr};

QString systemError(int error = errno) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// The controller of an event line: its first three digits; 0 when they are none.
int controllerOf(const QByteArrayView line) {
    if (line.size() < 3)
        return 0;
    int id = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        id = id * 10 + (line[i] - '0');
    }
    return id;
}

// An id field: decimal digits only, not empty (what the journal writes).
bool isIdField(const QByteArray& field) {
    return !field.isEmpty() && std::all_of(field.cbegin(), field.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// The id of such a field; 0 when it is none the journal gives (too large for its type, or 0).
qint64 idOf(const QByteArray& field) {
    bool ok = false;
    const qint64 id = isIdField(field) ? field.toLongLong(&ok) : 0;
    return ok && id > 0 ? id : 0;
}

// What an earlier run left, read line by line: entries without their "D" line in the order
// written, and the last event line per controller.
struct Reading {
    std::map<qint64, QByteArray> pending; // by position in the file
    QHash<qint64, qint64> positionOf;     // id -> position, while pending
    QHash<int, QString> lastKept;
    qint64 position = 0;
    int unusable = 0;
    // Entries kept although their id could not be used (too large for its type, or the id of an
    // entry still waiting): ids are given anew at every open, so the event needs none of its own.
    // No "D" line can name it; at worst its record is found stored already.
    int repaired = 0;

    void take(const QByteArray& text) {
        const QList<QByteArray> f = text.split(' ');
        if (f[0] == "E" && f.size() == 3 && !f[2].isEmpty() && isIdField(f[1])) {
            const qint64 id = idOf(f[1]);
            ++position;
            if (id == 0 || positionOf.contains(id))
                ++repaired;
            else
                positionOf.insert(id, position);
            pending.emplace(position, f[2]);
            if (const int c = controllerOf(f[2]))
                lastKept.insert(c, QString::fromLatin1(f[2]));
        } else if (f[0] == "D" && f.size() == 2 && idOf(f[1]) != 0) {
            if (const auto at = positionOf.constFind(idOf(f[1])); at != positionOf.cend()) {
                pending.erase(at.value());
                positionOf.erase(at);
            }
        } else if (f[0] == "L" && f.size() == 2 && controllerOf(f[1]) != 0) {
            lastKept.insert(controllerOf(f[1]), QString::fromLatin1(f[1]));
        } else {
            ++unusable;
        }
    }

    void tell(const QString& path) const {
        if (unusable > 0)
            qCWarning(lcJournal) << unusable << "lines of the event file could not be used and are left out:" << path;
        if (repaired > 0)
            qCWarning(lcJournal) << repaired
                                 << "entries of the event file had an id that cannot be used; their events are kept "
                                    "under new ids (repaired):"
                                 << path;
    }
};

// The file at the name, opened (created when nothing is there) and held, then read; -1 with the
// reason when the place cannot take the journal.
int acquire(const QByteArray& name, Reading* r, QString* why) {
    const HeldFile::Opened held = HeldFile::open(name, O_RDONLY | O_CREAT);
    if (!held.ok()) {
        *why = held.reason();
        return -1;
    }
    if (!HeldFile::readLines(
            held.fd, EventJournal::MaxLineLength, [r](const QByteArray& line) { r->take(line); }, &r->unusable, why)) {
        ::close(held.fd);
        return -1;
    }
    return held.fd;
}

QByteArray lastKeptLines(const QHash<int, QString>& lastKept) {
    QList<int> controllers = lastKept.keys();
    std::sort(controllers.begin(), controllers.end());
    QByteArray text;
    for (int c : std::as_const(controllers))
        text += "L " + lastKept.value(c).toLatin1() + '\n';
    return text;
}

QByteArray entryLine(qint64 id, const QString& line) {
    return "E " + QByteArray::number(id) + ' ' + line.toLatin1() + '\n';
}

} // namespace

EventJournal* ActiveEventJournal() {
    return g_active.load();
}
void SetActiveEventJournal(EventJournal* journal) {
    g_active.store(journal);
}

EventJournal::~EventJournal() {
    close();
}

bool EventJournal::open(const QString& path, QString* error) {
    std::lock_guard lock(m_lock);
    closeLocked();
    m_path = path;
    m_name = QFile::encodeName(path);
    Reading r;
    QString why;
    const int fd = acquire(m_name, &r, &why);
    if (fd < 0) {
        m_failure = QStringLiteral("%1: %2").arg(path, why);
        if (error)
            *error = m_failure;
        return false;
    }
    r.tell(path);
    // Renumbered: whatever ids the file held, the new ones start at 1 and stay far from overflow.
    m_leftOver.clear();
    for (const auto& [position, line] : r.pending)
        m_leftOver.append(Entry{qint64(m_leftOver.size()) + 1, QString::fromLatin1(line)});
    m_lastKept = r.lastKept;
    QByteArray text = lastKeptLines(m_lastKept);
    for (const Entry& e : std::as_const(m_leftOver))
        text += entryLine(e.id, e.line);
    // The lock moves with the file: the new one is locked before it takes the name.
    m_fd = fd;
    QString replaceError;
    if (!replaceFileLocked(text, &replaceError)) { // on success it closed the old file
        ::close(fd);
        m_fd = -1;
        m_leftOver.clear();
        m_lastKept.clear();
        m_failure = replaceError;
        if (error)
            *error = replaceError;
        return false;
    }
    m_nextId = qint64(m_leftOver.size()) + 1;
    for (const Entry& e : std::as_const(m_leftOver))
        m_open.emplace(e.id, e.line);
    m_failure.clear();
    if (!m_leftOver.isEmpty())
        qCInfo(lcJournal) << m_leftOver.size() << "events of an earlier run wait for their records in" << path;
    return true;
}

bool EventJournal::reopen(QString* error) {
    std::lock_guard lock(m_lock);
    const auto fail = [&](const QString& why) {
        m_failure = why;
        if (error)
            *error = why;
        return false;
    };
    if (m_fd < 0)
        return fail(m_failure.isEmpty() ? QStringLiteral("no event journal is open") : m_failure);
    if (m_detached.isEmpty())
        return true;
    m_leftOver.clear();
    if (nameCheckLocked().isEmpty()) { // put back: the name leads to the file held open again
        m_detached.clear();
        m_failure.clear();
        return true;
    }
    Reading r;
    QString why;
    const int fd = acquire(m_name, &r, &why);
    if (fd < 0)
        return fail(QStringLiteral("%1: %2").arg(m_path, why));
    r.tell(m_path);
    // What a file found at the name waits for joins what waits here; the last kept events of
    // this run are the newer ones.
    QList<Entry> found;
    for (const auto& [position, line] : r.pending)
        found.append(Entry{m_nextId + found.size(), QString::fromLatin1(line)});
    QHash<int, QString> lastKept = r.lastKept;
    for (auto it = m_lastKept.cbegin(); it != m_lastKept.cend(); ++it)
        lastKept.insert(it.key(), it.value());
    QByteArray text = lastKeptLines(lastKept) + waitingLinesLocked();
    for (const Entry& e : std::as_const(found))
        text += entryLine(e.id, e.line);
    const int detached = m_fd;
    m_fd = fd;
    if (!replaceFileLocked(text, &why)) { // on success it closed the file found at the name
        ::close(fd);
        m_fd = detached;
        return fail(why);
    }
    ::close(detached);
    m_lastKept = lastKept;
    m_nextId += found.size();
    for (const Entry& e : std::as_const(found))
        m_open.emplace(e.id, e.line);
    m_leftOver = found;
    m_detached.clear();
    m_failure.clear();
    return true;
}

QString EventJournal::nameCheckLocked() const {
    return HeldFile::nameCheck(m_fd, m_name);
}

bool EventJournal::replaceFileLocked(const QByteArray& text, QString* error) {
    // Created anew, never through what stands at the name (a link planted there is removed, not
    // followed), readable by the owner only.
    const QString fresh = m_path + QStringLiteral(".new");
    const QByteArray name = QFile::encodeName(fresh);
    const auto fail = [&](const QString& file, int why) {
        *error = QStringLiteral("%1: %2").arg(file, systemError(why));
        return false;
    };
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return fail(fresh, errno);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(fresh, errno);
    errno = 0;
    const int fault = m_writeFault ? m_writeFault() : 0;
    if (fault != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0 ||
        ::rename(name.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int why = fault != 0 ? fault : errno;
        ::close(fd);
        ::unlink(name.constData());
        return fail(m_path, why);
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (m_fd >= 0)
        ::close(m_fd); // the replaced file, and its lock
    m_fd = fd;
    m_size = text.size();
    m_cutLine = false;
    return true;
}

QByteArray EventJournal::waitingLinesLocked() const {
    QByteArray text;
    for (const auto& [id, line] : m_open)
        text += entryLine(id, line);
    return text;
}

void EventJournal::close() {
    std::lock_guard lock(m_lock);
    closeLocked();
}

void EventJournal::closeLocked() {
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    m_arrived.clear();
    m_open.clear();
    m_leftOver.clear();
    m_lastKept.clear();
    m_path.clear();
    m_name.clear();
    m_failure.clear();
    m_detached.clear();
    m_size = 0;
    m_cutLine = false;
    m_compactTold = false;
    m_doneTold = false;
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

QString EventJournal::failure() const {
    std::lock_guard lock(m_lock);
    return m_failure;
}

bool EventJournal::isDetached() const {
    std::lock_guard lock(m_lock);
    return !m_detached.isEmpty();
}

int EventJournal::openCount() const {
    std::lock_guard lock(m_lock);
    return int(m_open.size());
}

QString EventJournal::lastKept(int controllerID) const {
    std::lock_guard lock(m_lock);
    return m_lastKept.value(controllerID);
}

void EventJournal::setFlushObserver(std::function<void()> observer) {
    std::lock_guard lock(m_lock);
    m_flushObserver = std::move(observer);
}

void EventJournal::setWriteFault(std::function<int()> fault) {
    std::lock_guard lock(m_lock);
    m_writeFault = std::move(fault);
}

bool EventJournal::writeLocked(const QByteArray& bytes, bool flush, QString* error) {
    // One write per line: a crash leaves whole lines and at most one cut line at the end. A
    // failed write (a full disk) is taken back, so that the next line does not join what it left.
    const QByteArray text = m_cutLine ? '\n' + bytes : bytes;
    const int fault = m_writeFault ? m_writeFault() : 0;
    QString why;
    if (fault == 0 && writeAll(m_fd, text) && (!flush || ::fdatasync(m_fd) == 0)) {
        // A kept event is one the next start finds: the name must still lead to this file. Asked
        // after the flush, right before the acknowledgement, so that a change while the line went
        // to disk is seen too. What went into a file at no name is taken back, as a failed write is.
        if (!flush || (why = nameCheckLocked()).isEmpty()) {
            m_size += text.size();
            m_cutLine = false;
            if (flush && m_flushObserver)
                m_flushObserver();
            return true;
        }
        m_detached = why;
    } else {
        why = systemError(fault != 0 ? fault : errno);
    }
    if (::ftruncate(m_fd, m_size) == 0)
        m_cutLine = false;
    else
        m_cutLine = true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(m_path, why);
    return false;
}

qint64 EventJournal::appendLocked(const QString& line, QString* error) {
    if (m_fd < 0) {
        *error = m_failure.isEmpty() ? QStringLiteral("no event journal is open") : m_failure;
        return 0;
    }
    if (!m_detached.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(m_path, m_detached);
        return 0;
    }
    const qint64 id = m_nextId;
    if (!writeLocked(entryLine(id, line), true, error))
        return 0;
    ++m_nextId;
    m_open.emplace(id, line);
    if (const int c = controllerOf(line.toLatin1()))
        m_lastKept.insert(c, line);
    return id;
}

qint64 EventJournal::append(const QString& line, QString* error, bool* changed) {
    std::lock_guard lock(m_lock);
    QString why;
    const qint64 id = appendLocked(line, &why);
    const bool wasFailing = !m_failure.isEmpty();
    m_failure = id > 0 ? QString() : why;
    if (changed)
        *changed = wasFailing != (id == 0);
    if (error)
        *error = why;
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
    if (m_fd < 0 || m_open.erase(id) == 0)
        return;
    if (m_open.empty() && m_size >= CompactBytes && m_detached.isEmpty()) {
        // Nothing waits: the file starts again with the last event of each controller instead
        // of growing for the whole run. Never over what was put at the name meanwhile.
        QString error;
        if (m_detached = nameCheckLocked(); m_detached.isEmpty()) {
            if (replaceFileLocked(lastKeptLines(m_lastKept), &error)) {
                m_compactTold = false;
                return;
            }
            if (!m_compactTold)
                qCWarning(lcJournal) << "the event file cannot be rewritten; it grows meanwhile:" << error;
            m_compactTold = true;
        }
    }
    // Not flushed: should this line be lost, the record is found stored at the next start. Also
    // written while the name leads elsewhere: the file may be put back.
    QString error;
    const bool written = writeLocked("D " + QByteArray::number(id) + '\n', false, &error);
    if (!written && !m_doneTold)
        qCWarning(lcJournal) << "cannot mark events done while this lasts:" << error;
    if (written && m_doneTold)
        qCInfo(lcJournal) << "events are marked done again";
    m_doneTold = !written;
}
