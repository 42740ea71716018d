#include "platform/HeldFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace HeldFile {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// nameCheck, with the held file's state in *held.
QString check(int fd, const QByteArray& name, struct stat* held) {
    // Still linked (a file removed while open keeps its inode until closed, so its number cannot
    // come back at the name meanwhile), and the name, not followed, is that file.
    struct stat named {};
    if (::fstat(fd, held) != 0)
        return systemError(errno);
    if (held->st_nlink == 0)
        return QStringLiteral("removed while in use");
    if (::lstat(name.constData(), &named) != 0)
        return errno == ENOENT ? QStringLiteral("removed while in use") : systemError(errno);
    if (named.st_dev != held->st_dev || named.st_ino != held->st_ino)
        return QStringLiteral("replaced while in use");
    return {};
}

} // namespace

QString Opened::reason() const {
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::NotRegular:
        return QStringLiteral("not a regular file");
    case Fault::Busy:
        return QStringLiteral("in use by another station");
    case Fault::Open:
    case Fault::Lock:
        break;
    }
    return systemError(error);
}

Opened open(const QByteArray& name, int flags) {
    // O_NONBLOCK only keeps the open from waiting for a writer of a fifo; a regular file ignores it.
    flags |= O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0;; ++attempt) {
        Opened o;
        o.fd = ::open(name.constData(), flags, 0600);
        const auto fail = [&o](Fault fault, int error) {
            if (o.fd >= 0)
                ::close(o.fd); // and its lock
            o.fd = -1;
            o.fault = fault;
            o.error = error;
            return o;
        };
        if (o.fd < 0)
            return fail(Fault::Open, errno);
        if (::fstat(o.fd, &o.st) != 0)
            return fail(Fault::Open, errno);
        if (!S_ISREG(o.st.st_mode))
            return fail(Fault::NotRegular, 0);
        // Locked before anything is read, so that a second station cannot rewrite it under the first.
        if (::flock(o.fd, LOCK_EX | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? Fault::Busy : Fault::Lock, errno);
        // A lock taken on a file that another open has just replaced is on the wrong file: it is
        // taken again on the one now in place.
        if (check(o.fd, name, &o.st).isEmpty())
            return o;
        if (attempt >= 5)
            return fail(Fault::Busy, 0);
        ::close(o.fd);
    }
}

QString nameCheck(int fd, const QByteArray& name) {
    struct stat held {};
    return check(fd, name, &held);
}

bool readLines(int fd, qsizetype maxLength, const std::function<void(const QByteArray&)>& line, int* passedOver,
               QString* error) {
    char buffer[64 * 1024];
    QByteArray held;
    bool overLong = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError(errno);
            return false;
        }
        if (n == 0)
            break;
        const char* p = buffer;
        const char* end = buffer + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            if (!overLong) {
                if (held.size() + (stop - p) > maxLength) {
                    overLong = true;
                    held.clear();
                } else {
                    held.append(p, stop - p);
                }
            }
            if (!nl)
                break;
            if (overLong)
                ++*passedOver;
            else
                line(held);
            held.clear();
            overLong = false;
            p = nl + 1;
        }
    }
    if (overLong || !held.isEmpty())
        ++*passedOver;
    return true;
}

} // namespace HeldFile
