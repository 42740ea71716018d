#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

// A file of the station's own that it holds while it uses it (the event file, the log-record
// file, the program folder's lock): opened without following a link planted at its name and
// without blocking on a fifo put there, created readable by its owner only, a regular file, under
// an exclusive lock that no second station can take meanwhile, and the file that the name leads
// to once it is locked (one replaced between the open and the lock is let go and the name opened
// again).
namespace HeldFile {

enum class Fault {
    None,
    Open,       // the open failed (error holds why; ENOENT without O_CREAT: nothing at the name)
    NotRegular, // a folder, a fifo or a device stands at the name
    Busy,       // another station holds it (or keeps replacing it)
    Lock,       // the lock failed for another reason (error holds why)
};

struct Opened {
    int fd = -1; // open and locked; -1 when it failed
    Fault fault = Fault::None;
    int error = 0;     // the errno of a failed open or lock
    struct stat st {}; // the held file's, once it is open
    bool ok() const { return fd >= 0; }
    // Why it failed: "not a regular file", "in use by another station" or the system's words.
    QString reason() const;
};

// Opens and locks the file at name. flags: the access mode and any of O_APPEND, O_CREAT; a file
// created is the owner's alone (0600).
Opened open(const QByteArray& name, int flags);

// Empty while name, not followed, is the file open at fd and that file is still linked; otherwise
// why not ("removed while in use", "replaced while in use" or the system's words).
QString nameCheck(int fd, const QByteArray& name);

// Reads fd from its position to its end a line at a time, never holding more than maxLength bytes
// of one: line() gets each line of at most maxLength bytes (without its newline). A longer line is
// passed over to its end, and a last line without its newline (cut by a crash) is no line either;
// both are counted in *passedOver. False with the system's words when the file cannot be read.
bool readLines(int fd, qsizetype maxLength, const std::function<void(const QByteArray& line)>& line, int* passedOver,
               QString* error);

} // namespace HeldFile
