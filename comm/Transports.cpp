/*
 * Moves raw bytes to controllers over a serial device or a TCP socket, both opened non-blocking.
 * Opening a serial line parses its settings, locks the device, saves the terminal state and
 * switches to raw mode; closing undoes this. A TCP open may only start the connection, so
 * refresh() has to be called until it reports the outcome, and sending and reading are refused
 * before that. Reads on either return a byte count, 0 for nothing yet and -1 for a line that is
 * closed or failed; waiting is left to waitReadable().
 */
#include "comm/Transports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

speed_t speedOf(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 marks an unsupported rate; parseSettings() refuses it, so it never reaches the terminal,
    // where it would mean hang up.
    default: return B0;
    }
}

bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int r;
    // A signal restarts the wait with the full time, so the total can exceed ms.
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // Errors and hang-ups count as ready, so the read or write that follows gets to report them.
    return r > 0 && !(p.revents & POLLNVAL);
}

// Partial writes continue from where they stopped. The time-out applies to each wait for room, not
// to the whole transfer, and after a false result some of the bytes may already be out.
bool writeAll(int fd, const std::string& bytes, int timeoutMs, int flags, bool isSocket) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = isSocket ? ::send(fd, bytes.data() + done, bytes.size() - done, flags)
                                   : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, timeoutMs))
            continue;
        return false;
    }
    return true;
}

} // namespace

bool waitReadable(int fd, int ms) { return fd >= 0 && waitFor(fd, POLLIN, ms); }

SerialLine::SerialLine() = default;
SerialLine::~SerialLine() { close(); }

// Takes baud, parity, data bits and stop bits, so "9600,n,8,1" gives 9600, 'n', 8 and 1. Spaces
// and upper case are accepted. On failure out is left untouched; it may be null to check the text
// only.
bool SerialLine::parseSettings(const QString& text, LineSettings* out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&ok1);
    const QString parity = parts[1].trimmed().toLower();
    s.dataBits = parts[2].trimmed().toInt(&ok2);
    s.stopBits = parts[3].trimmed().toInt(&ok3);
    // The length test on parity is needed because contains() would also accept an empty string or
    // a run such as "eo".
    if (!ok1 || !ok2 || !ok3 || parity.size() != 1 || !QStringLiteral("neoms").contains(parity) ||
        speedOf(s.baud) == B0 || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    s.parity = parity.at(0).toLatin1();
    if (out)
        *out = s;
    return true;
}

bool SerialLine::open(const QString& device, const QString& settings, QString* error) {
    // The old descriptor must go first: its lock would make reopening the same device fail as in
    // use.
    close();
    LineSettings ls;
    if (!parseSettings(settings, &ls)) {
        if (error)
            *error = QStringLiteral("line settings \"%1\" not understood").arg(settings);
        return false;
    }
    m_heldElsewhere = false;
    // Non-blocking mode keeps the open from waiting for a carrier. O_NOCTTY stops the device from
    // becoming the controlling terminal, and O_CLOEXEC keeps started programs from inheriting the
    // descriptor and with it the lock.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program holds the terminal in exclusive mode.
        m_heldElsewhere = errno == EBUSY;
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // One owner per device: every copy of the program (and the usual terminal programs) respects
    // the advisory lock, and the exclusive mode keeps out plain openers that do not ask for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_heldElsewhere = errno == EWOULDBLOCK;
        if (error)
            *error = m_heldElsewhere ? QStringLiteral("%1 is in use by another program").arg(device)
                                     : QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    // Saved before the first change, so close() can put back what was found. If a later step
    // fails, m_fd is still -1 and the copy is not applied.
    m_saved = std::make_unique<termios>(t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speedOf(ls.baud));
    ::cfsetospeed(&t, speedOf(ls.baud));
    // The character size is a multi-bit field, so it has to be cleared before a new size is set.
    // Clearing CRTSCTS turns hardware flow control off, and CLOCAL below ignores the modem lines.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag |= ls.dataBits == 5 ? CS5 : ls.dataBits == 6 ? CS6 : ls.dataBits == 7 ? CS7 : CS8;
    // With CMSPAR the parity bit is constant: PARODD then selects mark, and its absence space.
    switch (ls.parity) {
    case 'e': t.c_cflag |= PARENB; break;
    case 'o': t.c_cflag |= PARENB | PARODD; break;
    case 'm': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 's': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (ls.stopBits == 2)
        t.c_cflag |= CSTOPB;
    // With both at 0 a read returns at once, and 0 bytes means nothing has arrived, not end of
    // file.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    int r = ::tcsetattr(fd, TCSANOW, &t);
    if (r != 0 && errno == EINVAL && device.startsWith(QLatin1String("/dev/pts/"))) {
        // A pseudo-terminal keeps no parity and may refuse it once it has dropped it.
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
        r = ::tcsetattr(fd, TCSANOW, &t);
    }
    if (r != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    // Set only once everything has succeeded; the failure paths above close the local descriptor
    // and leave the object closed.
    m_fd = fd;
    return true;
}

void SerialLine::close() {
    // Harmless on a closed line, so open() and the destructor can call it without asking.
    if (m_fd >= 0) {
        if (m_restoreOnClose && m_saved) {
            ::tcflush(m_fd, TCIOFLUSH);
            ::tcsetattr(m_fd, TCSANOW, m_saved.get());
        }
        ::ioctl(m_fd, TIOCNXCL);
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_saved.reset();
}

QString SerialLine::resolvedPath(const QString& device) {
    const QString trimmed = device.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QFileInfo info(trimmed);
    // Follows symbolic links, so two names of one device compare equal. It is empty for a path
    // that does not exist, which then gets a purely textual clean-up: /dev/./ttyX becomes
    // /dev/ttyX.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void SerialLine::discard() {
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIOFLUSH);
    // A pseudo-terminal may keep bytes that tcflush does not reach; read them away as well.
    uint8_t scratch[512];
    // Ends at the first empty read or error; the descriptor is non-blocking, so it does not wait
    // for input.
    while (::read(m_fd, scratch, sizeof scratch) > 0) {
    }
}

bool SerialLine::write(const std::string& bytes, int timeoutMs) {
    // True means the system took all the bytes, not that they have left the line.
    return m_fd >= 0 && writeAll(m_fd, bytes, timeoutMs, 0, false);
}

long SerialLine::read(uint8_t* buffer, size_t size) {
    if (m_fd < 0)
        return -1;
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n >= 0)
        return n;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

TcpConnection::~TcpConnection() { close(); }

bool TcpConnection::isIPv4(const QString& address) {
    in_addr a{};
    // Wants all four decimal parts; host names and shortened forms are refused, as they are in
    // open().
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1;
}

bool TcpConnection::open(const QString& address, uint16_t port) {
    close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Checked before a socket exists, so a bad address or port leaves nothing to clean up.
    if (port == 0 || ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Short command frames go out at once instead of being held back to be merged with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (r == 0) {
        m_state = State::Connected;
        // An immediate connection is remembered so that refresh() still reports it, once, like a
        // delayed one.
        m_justConnected = true;
    } else if (errno == EINPROGRESS) {
        m_state = State::Connecting;
    } else {
        close();
        return false;
    }
    return true;
}

void TcpConnection::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // From here send() and read() refuse and refresh() reports nothing.
    m_state = State::Closed;
    m_justConnected = false;
}

TcpConnection::Progress TcpConnection::refresh() {
    if (m_state == State::Connected && m_justConnected) {
        m_justConnected = false;
        return Progress::Connected;
    }
    if (m_state != State::Connecting)
        return Progress::None;
    // A zero time-out only looks. The socket turns writable when the attempt ends, whether it
    // worked or not, so SO_ERROR has to tell which.
    pollfd p{m_fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0)
        return Progress::None;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close();
        return Progress::Failed;
    }
    m_state = State::Connected;
    return Progress::Connected;
}

// False means the connection is not usable or the peer has closed it; the socket is not closed
// here, that is up to the caller.
bool TcpConnection::discardInput() {
    uint8_t scratch[2048];
    for (;;) {
        const long n = read(scratch, sizeof scratch);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
}

bool TcpConnection::send(const std::string& bytes, int timeoutMs) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end the
    // program.
    return m_state == State::Connected && writeAll(m_fd, bytes, timeoutMs, MSG_NOSIGNAL, true);
}

long TcpConnection::read(uint8_t* buffer, size_t size) {
    if (m_state != State::Connected)
        return -1;
    const ssize_t n = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
    if (n > 0)
        return n;
    // Unlike on the serial line, 0 bytes here is the end of the stream. The size passed in must
    // therefore not be 0, or a live connection would look closed.
    if (n == 0)
        return -1; // the peer closed the connection
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}
