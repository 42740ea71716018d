#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// One row of the operator log (UserRun), the remote-control log (RemoteControl) or the
// communication-error log (CommunicationError) as data: what the writers of common/UserLog put
// into its table, with the moment it happened.
struct LogRecord {
    enum class Table { UserRun, RemoteControl, CommunicationError };
    Table table = Table::UserRun;
    QDateTime at;             // when it happened (whole seconds count)
    int userNo = 0;           // UserRun, RemoteControl
    QString tag;              // UserRun: the RunType tag ("Run" or "Edit" and a name)
    int controllerID = 0;     // RemoteControl, CommunicationError
    int emergencyGroupNo = 0; // RemoteControl
    int typeNo = 0;           // RemoteTypeNo, or CommunicationErrorTypeNo

    bool operator==(const LogRecord&) const = default;
};

// Log records that wait for the database, kept on disk beside the event file so that neither an
// exit nor a crash loses them: each is appended (flushed) when it begins to wait and marked done
// once it is stored; what is not done is stored at the next start, in its order. The file exists
// only while something waits in it (it is made by the first record kept and removed at the exit
// when nothing in it waits), is created readable by its owner only, never opened through a link,
// and locked while open, so that a second station on the same folder leaves it alone.
//
// Lines: "S" (a run opened the file), "X" (that run closed it in order), "W <id> <may be stored
// already: 0 or 1> <table> <yyyyMMddhhmmss> <values>", "U <id>" (the record may be stored
// already: its write got no answer), "D <id>" (stored). A run that ended without its "X" may have
// stored its first waiting record without marking it: that one is stored at the next start only
// when no equal row is found.
class LogRecordFile {
public:
    struct Entry {
        qint64 id = 0;
        bool uncertain = false; // perhaps stored already
        LogRecord record;
    };
    // No line of the file is longer (the longest record line has about 90 characters); the file
    // is read a bounded line at a time.
    static constexpr int MaxLineLength = 256;

    LogRecordFile() = default;
    ~LogRecordFile();
    LogRecordFile(const LogRecordFile&) = delete;
    LogRecordFile& operator=(const LogRecordFile&) = delete;

    // Takes the file at path for this run and reads what an earlier run left waiting, oldest
    // first. A missing file is no error (it is made when a record first has to be kept). False
    // with the reason when the file is there and cannot be used; records then wait in memory only.
    bool open(const QString& path, QList<Entry>* waiting, QString* error);
    // Removes the file when nothing in it waits; otherwise marks the orderly end and flushes it.
    void close();
    QString path() const { return m_path; }

    // Keeps a record on disk (flushed); its id, or 0 with the reason when it could not be written.
    qint64 keep(const LogRecord& record, bool uncertain, QString* error);
    void markUncertain(qint64 id);
    // The record is stored: once nothing in the file waits, the file is emptied.
    void done(qint64 id);
    int openCount() const { return int(m_open.size()); }

    // The line of a record and back (false for a line that is none).
    static QByteArray recordLine(qint64 id, bool uncertain, const LogRecord& record);
    static bool parseRecordLine(const QByteArray& line, Entry* entry);

private:
    bool append(const QByteArray& text, QString* error);
    void release();

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_nextId = 1;
    QSet<qint64> m_open;
};
