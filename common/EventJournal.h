#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <mutex>

// Controller events the station has acknowledged but not yet seen stored, kept in an
// append-only file beside the database: a controller forgets an event once acknowledged, so an
// outage, an exit or a crash must not lose it. The polling worker appends each event (written
// and flushed to disk) before it acknowledges it; the GUI thread takes it for its record and
// marks it done once the record is stored. Whatever is not done when the program ends is
// stored at the next start. Lines: "E <id> <event line>" and "D <id>".
class EventJournal {
public:
    struct Entry {
        qint64 id = 0;
        QString line;
    };

    EventJournal() = default;
    ~EventJournal();
    EventJournal(const EventJournal&) = delete;
    EventJournal& operator=(const EventJournal&) = delete;

    // Opens (creates) the file and reads what an earlier run left not done; the file is then
    // rewritten to hold only that. False with the reason when the file cannot be used.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;
    QString path() const;
    // Entries an earlier run left not done, oldest first (as read by open).
    QList<Entry> leftOver() const;

    // Keeps an event line on disk (flushed) before it is acknowledged; its entry id, or 0 with
    // the reason when it could not be written. Any thread.
    qint64 append(const QString& line, QString* error = nullptr);
    // The GUI thread took this line from the engine: the id of the oldest entry the worker kept
    // for it, or of a new entry written now when the worker kept none. 0 without a journal.
    qint64 take(const QString& line);
    // The record of the entry is stored: it is not kept any longer.
    void done(qint64 id);
    // Entries not done (appended, taken or left over).
    int openCount() const;

private:
    qint64 appendLocked(const QString& line, QString* error);
    void writeLocked(const QByteArray& bytes, bool flush, QString* error);

    mutable std::mutex m_lock;
    int m_fd = -1;
    QString m_path;
    qint64 m_nextId = 1;
    std::deque<Entry> m_arrived; // appended, not yet taken
    QSet<qint64> m_open;         // not done
    QList<Entry> m_leftOver;
};

// The journal of the running program (null while none is open).
EventJournal* ActiveEventJournal();
void SetActiveEventJournal(EventJournal* journal);
