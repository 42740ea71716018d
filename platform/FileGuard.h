#pragma once

#include <QString>

// The files the program must never open except through their one owner: the SQLite database of
// the open connection with its -wal, -shm and -journal files (closing any other descriptor of the
// database drops the process's locks on it, and the next outside reader then removes the live
// write-ahead log), and the sealing key. The settings file is written only by the settings code.
//
// Names are compared after resolving links; an existing file is also recognised through a hard
// link (same device and inode).
namespace FileGuard {

// The database file of the open SQLite connection; empty when none is open (or another driver).
void setDatabaseFile(const QString& path);
QString databaseFile();
void setSettingsFile(const QString& path);
// The file that keeps acknowledged events until their records are stored; only its journal
// writes it.
void setEventJournalFile(const QString& path);
// The file that keeps log records waiting for the database; only the record store writes it.
void setLogRecordFile(const QString& path);

// The guarded file that `path` names (the database, one of its journal files, the event journal,
// the log-record file or the sealing key),
// as the program knows it; empty when `path` is none of them. Nothing but the database connection
// and the sealing code may open such a file, for reading or writing.
QString ownedFile(const QString& path);

// The file a writer other than the settings code must not write through `path`: one of the
// owned files above or the settings file; empty when `path` may be written.
QString writeRefusal(const QString& path);

// The largest file of each kind the program reads whole; a bigger one is refused unread.
// (Pictures have their own limits where they are checked.)
enum class Kind { CardFile, Settings, Language, ReportTemplate };
qint64 sizeLimit(Kind kind);
// True when the file at `path` is no bigger than the limit of its kind (a missing file passes).
bool withinSize(const QString& path, Kind kind);

} // namespace FileGuard
