#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

// Controller events the station has acknowledged but not yet seen stored, kept in an
// append-only file beside the database: a controller forgets an event once acknowledged, so an
// outage, an exit or a crash must not lose it. The polling worker appends each event (written
// and flushed to disk) before it acknowledges it; an event that cannot be written is not
// acknowledged and stays on its controller. The GUI thread takes it for its record and marks it
// done once the record is stored. Whatever is not done when the program ends is stored at the
// next start.
//
// The file also holds the last event kept for each controller, done or not: a controller whose
// acknowledgement was lost offers that event again, also to the next run, which then acknowledges
// it without keeping it twice.
//
// Lines: "E <id> <event line>", "D <id>" and "L <event line>" (the last kept of its controller).
// Ids are given anew at every open, so no id read from the file is carried on. The file is held
// under an exclusive lock while open: a second station on the same folder cannot open it.
//
// An event counts as kept only while the file's name still leads to the file held open: one
// removed, renamed away or replaced (a folder, a link, another file at its name) under a running
// station keeps nothing more until a file is put at the name again (reopen), with what waits.
class EventJournal {
public:
    struct Entry {
        qint64 id = 0;
        QString line;
    };
    // A line longer than this is none of the journal's (an event line has 23 characters); the
    // file is read in pieces, never whole.
    static constexpr int MaxLineLength = 256;
    // Done entries stay in the file until nothing waits and it has grown past this; it is then
    // rewritten with the last kept event of each controller.
    static constexpr qint64 CompactBytes = 64 * 1024;

    EventJournal() = default;
    ~EventJournal();
    EventJournal(const EventJournal&) = delete;
    EventJournal& operator=(const EventJournal&) = delete;

    // Opens (creates) the file and reads what an earlier run left not done; the file is then
    // rewritten to hold only that and the last event of each controller. False with the reason
    // when the file cannot be used; the reason is then also failure() until an open succeeds.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;
    QString path() const;
    // Entries an earlier run left not done, oldest first (as read by open), or those a file found
    // at the name held (as read by reopen).
    QList<Entry> leftOver() const;
    // Why an event cannot be kept on disk now (the last open or keeping failed); empty while it can.
    QString failure() const;
    // The file's name no longer leads to the file held open: nothing is kept until reopen().
    bool isDetached() const;
    // Puts the file back at its name once that place can take it (nothing there, or a regular
    // file no other station holds): written anew with the last kept events and every entry that
    // waits, under the ids it has. The entries a file found at the name held join them under new
    // ids and are leftOver() from then on. True at once when nothing was detached; false with the
    // reason (also failure()) while the place cannot take it.
    bool reopen(QString* error);

    // Keeps an event line on disk (flushed) before it is acknowledged; its entry id, or 0 with
    // the reason when it could not be written (nothing of it is then left in the file). Any thread.
    // *changed: whether this changed failure() from empty to set or back.
    qint64 append(const QString& line, QString* error = nullptr, bool* changed = nullptr);
    // The GUI thread took this line from the engine: the id of the oldest entry the worker kept
    // for it, or of a new entry written now when the worker kept none. 0 without a journal.
    qint64 take(const QString& line);
    // The record of the entry is stored: it is not kept any longer.
    void done(qint64 id);
    // Entries not done (appended, taken or left over).
    int openCount() const;
    // The last event line kept for a controller (by its first three digits), in this run or an
    // earlier one; empty when none.
    QString lastKept(int controllerID) const;

    // Tests: observer called after each flush of a kept event to disk (before it may be
    // acknowledged), under the journal's lock,
    // and a fault that makes writes fail with the errno it returns (0: the write goes through).
    void setFlushObserver(std::function<void()> observer);
    void setWriteFault(std::function<int()> fault);

private:
    qint64 appendLocked(const QString& line, QString* error);
    bool writeLocked(const QByteArray& bytes, bool flush, QString* error);
    // Empty while the name leads to the file held open, else why not.
    QString nameCheckLocked() const;
    // Puts a new file with this text in the journal's place (created beside, flushed, renamed);
    // the journal then writes to it.
    bool replaceFileLocked(const QByteArray& text, QString* error);
    QByteArray waitingLinesLocked() const;
    void closeLocked();

    mutable std::mutex m_lock;
    int m_fd = -1;
    QString m_path;
    QByteArray m_name; // m_path, encoded
    QString m_failure;
    QString m_detached;     // why the name no longer leads to the file held open; empty while it does
    qint64 m_size = 0;      // bytes of whole lines in the file
    bool m_cutLine = false; // a failed write left part of a line that could not be taken back
    bool m_compactTold = false;
    bool m_doneTold = false;
    qint64 m_nextId = 1;
    std::deque<Entry> m_arrived;      // appended, not yet taken
    std::map<qint64, QString> m_open; // not done, by id (the order they came in)
    QList<Entry> m_leftOver;
    QHash<int, QString> m_lastKept;
    std::function<void()> m_flushObserver;
    std::function<int()> m_writeFault;
};

// The journal of the running program (null while none is wanted).
EventJournal* ActiveEventJournal();
void SetActiveEventJournal(EventJournal* journal);
