/*
 * Plays one or more card controllers over loopback TCP or a pseudo-terminal line, so that code
 * speaking the framed protocol can be tested with faults on demand. A background thread polls the
 * descriptors, cuts complete frames out of the bytes, applies each request to its controller's
 * state and sends or schedules the reply. Test threads change and inspect that same state through
 * the public methods, and m_lock guards both sides. Controllers must be added before they are
 * configured, because the setters ignore an unknown id.
 */
#include "ControllerSim.h"
#include "PtyPair.h"

#include "comm/Frame.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Steady clock, so due times in m_pending do not jump when the system time is changed.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Carries on after partial writes, since the descriptors are non-blocking or may take only part of
// the data. Any error other than EAGAIN or EINTR drops the rest without report, as when the peer
// has gone.
void writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Waits up to 50 ms for room instead of spinning on a full buffer.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

// Three-digit address that starts every reply: 7 gives "007". The modulo keeps the width fixed, so
// 1001 gives "001".
std::string id3(int id) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", id % 1000);
    return b;
}

} // namespace

// The pipe lets other threads cut short the poll in run(). It must be non-blocking, because run()
// empties it by reading until a read fails. Without a pipe both ends are -1, which poll skips, and
// changes are then noticed when the poll times out.
ControllerSim::ControllerSim() {
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, since run() uses the pipe from its first pass.
    m_thread = std::thread([this] { run(); });
}

// The flag is set before the wake byte, so the thread sees it as soon as its poll returns.
ControllerSim::~ControllerSim() {
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    // The thread must have ended before any descriptor is closed, as it may still be polling or
    // writing to them. After the join nothing else runs here, so the lock is not needed.
    m_thread.join();
    for (auto& [id, c] : m_controllers) {
        if (c.connFd >= 0)
            ::close(c.connFd);
        if (c.listenFd >= 0)
            ::close(c.listenFd);
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// Callers hold m_lock, and go on holding it while they use the pointer. Null means the id was
// never added.
ControllerSim::Controller* ControllerSim::find(int id) {
    auto it = m_controllers.find(id);
    return it == m_controllers.end() ? nullptr : &it->second;
}
const ControllerSim::Controller* ControllerSim::find(int id) const {
    auto it = m_controllers.find(id);
    return it == m_controllers.end() ? nullptr : &it->second;
}

// Listens on loopback and returns the port a client has to connect to. The socket work is done
// before the lock is taken, and the wake byte makes run() start polling the new listener at once.
int ControllerSim::addTcpController(int id) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so parallel tests do not collide; getsockname then
    // tells which it was.
    sa.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::lock_guard lock(m_lock);
    Controller& c = m_controllers[id];
    c.id = id;
    c.tcp = true;
    c.listenFd = fd;
    c.port = ntohs(sa.sin_port);
    (void)!::write(m_wake[1], "x", 1);
    return c.port;
}

// Only registers the address. Its requests arrive through the shared line, so openLine() is needed
// as well, in either order.
void ControllerSim::addLineController(int id) {
    std::lock_guard lock(m_lock);
    Controller& c = m_controllers[id];
    c.id = id;
    c.tcp = false;
}

// Returns the path for the engine to open, or an empty string if no pseudo-terminal could be had.
// All line controllers share this one line and are told apart by the address in each request.
std::string ControllerSim::openLine() {
    PtyPair pty;
    if (!pty.open())
        return {};
    // The slave stays open here as well, so the line survives the engine closing its end.
    std::lock_guard lock(m_lock);
    m_master = pty.master;
    m_slave = pty.slave;
    (void)!::write(m_wake[1], "x", 1);
    return pty.path;
}

// Acts like a controller gone from the network: the open connection is cut and new ones are
// refused. Setting listenFd to -1 keeps run() from polling the closed descriptor.
void ControllerSim::refuse(int id) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id)) {
        if (c->listenFd >= 0)
            ::close(c->listenFd);
        closeConnection(*c);
        c->listenFd = -1;
    }
}

// Applies the fault to the next count requests that reach the fault check. A negative count never
// runs down, and 0 turns the fault off. Clearing the letters makes it hit every command.
void ControllerSim::setFault(int id, Fault fault, int count, int lateMs) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id)) {
        c->fault = fault;
        c->faultCount = count;
        c->lateMs = lateMs;
        c->faultLetters.clear();
    }
}

// As setFault, but only for requests whose text after the address starts with these letters: "HA"
// hits "001HA0005" and leaves "001IE" alone, without using up the count.
void ControllerSim::setFaultFor(int id, const std::string& letters, Fault fault, int lateMs, int count) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id)) {
        c->fault = fault;
        c->faultCount = count;
        c->lateMs = lateMs;
        c->faultLetters = letters;
    }
}

// Seeding here makes a run repeatable: the same seed and the same order of requests give the same
// faults. A fault set by setFault takes precedence while it lasts.
void ControllerSim::setRandomFaults(int id, const RandomFaults& faults) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id)) {
        c->randomOn = true;
        c->random = faults;
        c->rng.seed(faults.seed);
    }
}

void ControllerSim::clearRandomFaults(int id) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->randomOn = false;
}

// Events removed by an acknowledgement, in order. Comparing them with those pushed shows whether
// any was lost or taken twice.
std::vector<std::string> ControllerSim::acknowledged(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? c->acknowledged : std::vector<std::string>{};
}

// Called with m_lock held. Does nothing when there is no connection, so it can be called twice.
void ControllerSim::closeConnection(Controller& c) {
    if (c.connFd < 0)
        return;
    // Replies still on their way die with the connection (the descriptor may be reused).
    const int fd = c.connFd;
    // Must come before the close: a later connection could get the same number and receive the old
    // replies.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), [fd](const Pending& p) { return p.fd == fd; }),
                    m_pending.end());
    ::close(fd);
    c.connFd = -1;
}

// Queues bytes for run() to send once due. If a reply on this descriptor is due at 500 and a new
// one at 120, the new one moves to 500. Equal times go out in the order queued, because run()
// walks the list from the front.
void ControllerSim::schedule(int fd, long long due, const std::string& bytes) {
    // A controller answers in order: a reply never overtakes one still on its way.
    for (const Pending& p : m_pending)
        if (p.fd == fd)
            due = std::max(due, p.due);
    m_pending.push_back({due, fd, bytes});
}

void ControllerSim::setClock(int id, const std::string& clock) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->clock = clock;
}
void ControllerSim::setDoor(int id, char state) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->door = state;
}
// Events wait in a queue. Each poll shows the oldest one, and only an acknowledgement removes it.
void ControllerSim::pushEvent(int id, const std::string& record) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->events.push_back(record);
}
// The command is the whole request text, address included, and must match exactly. Such a reply
// replaces the card and setting handling, so the request then changes no state; "IE" and "IB" are
// answered before this table is looked at.
void ControllerSim::setReply(int id, const std::string& command, const std::string& reply) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->replies[command] = reply;
}
// Stores the record directly, without a request, so nothing shows up in received().
void ControllerSim::setCard(int id, int slot, const std::string& record16) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->cards[slot] = record16;
}
std::string ControllerSim::card(int id, int slot) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    if (!c)
        return {};
    auto it = c->cards.find(slot);
    return it == c->cards.end() ? std::string() : it->second;
}
int ControllerSim::cardCount(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? static_cast<int>(c->cards.size()) : 0;
}

// Handles requests on card slots and returns the reply text, or an empty string if the request is
// not one of these. Even a read of an empty slot returns address and letters, so empty is a clear
// "not mine" to answer(). The text must have at least five characters.
std::string ControllerSim::applyCardCommand(Controller& c, const std::string& text) {
    const std::string letters = text.substr(3, 2);
    // Four digits after the letters: "001HA0005" is nine characters long and means slot 5.
    const auto slotAt = [&text] { return text.size() >= 9 ? std::atoi(text.substr(5, 4).c_str()) : -1; };
    if (letters == "HA" && text.size() == 9) {
        auto it = c.cards.find(slotAt());
        return id3(c.id) + "HA" + (it == c.cards.end() ? std::string() : it->second);
    }
    // Same letters as the read, told apart by length: 3 address, 2 letters, 4 slot and 16 record
    // characters make 25. Anything after the record is ignored.
    if (letters == "HA" && text.size() >= 25) {
        c.cards[slotAt()] = text.substr(9, 16);
        return id3(c.id) + "HA";
    }
    if (letters == "HC" && text.size() == 9) {
        c.cards.erase(slotAt());
        return id3(c.id) + "HC";
    }
    if (letters == "HD") {
        c.cards.clear();
        return id3(c.id) + "HD";
    }
    // Also reached by "HA" with 10 to 24 characters, which is neither a read nor a full write.
    return {};
}

void ControllerSim::setFirmware(int id, const std::string& version) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->firmware = version;
}
std::string ControllerSim::setting(int id, const std::string& key) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    if (!c)
        return {};
    auto it = c->settings.find(key);
    return it == c->settings.end() ? std::string() : it->second;
}
// The key is the one settingReply() builds: the letters, plus the number where the setting has
// one, as in "DB1" or "GA05".
void ControllerSim::setSetting(int id, const std::string& key, const std::string& data) {
    std::lock_guard lock(m_lock);
    if (Controller* c = find(id))
        c->settings[key] = data;
}

// Reads or writes a setting. Returns false, with the reply untouched, if the letters are unknown
// or the number is missing. The tables hold what a read gives until something has been written.
bool ControllerSim::settingReply(Controller& c, const std::string& text, std::string* reply) {
    const std::string letters = text.substr(3, 2);
    if (letters == "AV") {
        *reply = id3(c.id) + "AV" + c.firmware;
        return true;
    }
    // Settings with a number (input, output, PIN, card, zone, group) and those without.
    static const std::map<std::string, std::string> numbered{{"DB", "10"},       {"DC", "1005"},
                                                             {"BC", "8693"},     {"BA", "00000000007926"},
                                                             {"DG", "00000000"}, {"EA", "221"},
                                                             {"EB", "11111111"}, {"GA", "0000"}};
    static const std::map<std::string, std::string> single{{"DE", "07001900"}, {"BB", "0"}, {"BD", "0"},
                                                           {"BE", "001"},      {"CH", "0"}, {"CK", "0"},
                                                           {"CA", "1"},        {"CB", "6394"}, {"CC", "1"},
                                                           {"CD", "1"},        {"CE", "631"},  {"CF", "105"}};
    std::string key, data, fallback;
    if (auto it = numbered.find(letters); it != numbered.end()) {
        if (text.size() < 6)
            return false;
        // "001DB125" splits into key "DB1" and data "25", while "001GA05" gives key "GA05" and no
        // data.
        const size_t width = letters == "GA" ? 2 : 1; // the holiday number has two digits
        if (text.size() < 5 + width)
            return false;
        key = letters + text.substr(5, width);
        data = text.substr(5 + width);
        fallback = it->second;
    } else if (auto it2 = single.find(letters); it2 != single.end()) {
        key = letters;
        data = text.substr(5);
        fallback = it2->second;
    } else {
        return false;
    }
    // No data means a read. The answer leaves the number out: "001DB1" on a fresh controller gives
    // "001DB10", which is "001DB" followed by the default "10".
    if (data.empty()) {
        auto kept = c.settings.find(key);
        *reply = id3(c.id) + letters + (kept == c.settings.end() ? fallback : kept->second);
    } else {
        // A write is kept under its key and confirmed by echoing the request.
        c.settings[key] = data;
        *reply = text;
    }
    return true;
}

// Bytes on the shared line that belonged to no valid request frame. TCP connections are not
// counted.
int ControllerSim::lineStrayBytes() const {
    std::lock_guard lock(m_lock);
    return m_lineStray;
}
int ControllerSim::polls(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? c->polls : 0;
}
int ControllerSim::acks(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? c->acks : 0;
}
int ControllerSim::eventsLeft(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? static_cast<int>(c->events.size()) : 0;
}
std::vector<std::string> ControllerSim::received(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? c->received : std::vector<std::string>{};
}
// Sums over all controllers, so a broadcast counts once for each one that took it. Comparing from
// position 3 is valid because texts shorter than five characters are never recorded.
int ControllerSim::receivedCount(const std::string& letters) const {
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const auto& [id, c] : m_controllers)
        n += int(std::count_if(c.received.begin(), c.received.end(),
                               [&](const std::string& t) { return t.compare(3, letters.size(), letters) == 0; }));
    return n;
}
std::vector<ControllerSim::Arrival> ControllerSim::arrivals() const {
    std::lock_guard lock(m_lock);
    return m_arrivals;
}
// Replaces the time source for arrivals only; due times of replies stay on nowMs(). The function
// is called on the simulator's thread with m_lock held, so it must not call back into this object.
void ControllerSim::setArrivalClock(std::function<long long()> clock) {
    std::lock_guard lock(m_lock);
    m_arrivalClock = std::move(clock);
}
int ControllerSim::connections(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c ? c->connections : 0;
}
bool ControllerSim::connected(int id) const {
    std::lock_guard lock(m_lock);
    const Controller* c = find(id);
    return c && c->connFd >= 0;
}

// Each pass collects descriptors under the lock, polls without it so that tests can get in, then
// takes it again to read input and send due replies.
void ControllerSim::run() {
    while (!m_stop) {
        std::vector<pollfd> fds;
        // Runs parallel to fds: entry i tells whose descriptor fds[i] is.
        std::vector<int> owners; // controller id, 0 = wake pipe, -1 = line
        // At most 20 ms, less if a reply falls due sooner. With one due in 5 ms the poll waits 5,
        // and with one overdue it does not wait at all.
        long long wait = 20;
        {
            std::lock_guard lock(m_lock);
            fds.push_back({m_wake[0], POLLIN, 0});
            owners.push_back(0);
            if (m_master >= 0) {
                fds.push_back({m_master, POLLIN, 0});
                owners.push_back(-1);
            }
            for (auto& [id, c] : m_controllers) {
                // One connection at a time: while one is open the listener is not polled, and a
                // further client waits in the backlog.
                if (c.listenFd >= 0 && c.connFd < 0) {
                    fds.push_back({c.listenFd, POLLIN, 0});
                    owners.push_back(id);
                }
                if (c.connFd >= 0) {
                    fds.push_back({c.connFd, POLLIN, 0});
                    owners.push_back(id);
                }
            }
            const long long t = nowMs();
            for (const Pending& p : m_pending)
                wait = std::min(wait, std::max(0LL, p.due - t));
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        // The state may have changed during the poll, for instance through refuse(). That is why
        // the controller is looked up again below and its descriptors are compared with the polled
        // one.
        std::lock_guard lock(m_lock);
        char buf[4096];
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (owners[i] == 0) {
                while (::read(m_wake[0], buf, sizeof buf) > 0) {
                }
            } else if (owners[i] == -1) {
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0) {
                    // Requests may arrive in pieces or several at once, so bytes gather here until
                    // handleBytes() finds whole frames.
                    m_lineIn.append(buf, static_cast<size_t>(n));
                    handleBytes(m_lineIn, m_master, true);
                }
            } else if (Controller* c = find(owners[i])) {
                if (fds[i].fd == c->listenFd && c->connFd < 0) {
                    const int fd = ::accept4(c->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd >= 0) {
                        c->connFd = fd;
                        c->connections++;
                        // Half a request left over from the previous connection must not join the
                        // first bytes of this one.
                        c->in.clear();
                    }
                } else if (fds[i].fd == c->connFd) {
                    const ssize_t n = ::read(c->connFd, buf, sizeof buf);
                    if (n <= 0) {
                        closeConnection(*c);
                    } else {
                        c->in.append(buf, static_cast<size_t>(n));
                        handleBytes(c->in, c->connFd, false);
                    }
                }
            }
        }
        const long long t = nowMs();
        // The index advances only when nothing was erased, since erasing moves the next reply into
        // the same place.
        for (size_t i = 0; i < m_pending.size();) {
            if (m_pending[i].due <= t) {
                writeAll(m_pending[i].fd, m_pending[i].bytes);
                m_pending.erase(m_pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}

// Takes every complete request out of the buffer and leaves an unfinished one for the next read.
// The descriptor is passed by value on purpose: if a request makes the controller drop its
// connection, later frames in the buffer still carry the old number and handleRequest() turns them
// away.
void ControllerSim::handleBytes(std::string& in, int fd, bool line) {
    auto stray = [&](size_t n) {
        if (line)
            m_lineStray += static_cast<int>(n);
    };
    for (;;) {
        const size_t soh = in.find(static_cast<char>(Frame::SOH));
        if (soh == std::string::npos) {
            stray(in.size());
            in.clear();
            return;
        }
        stray(soh);
        const size_t cr = in.find(static_cast<char>(Frame::CR), soh);
        // The frame has begun but not ended. Only the bytes before it go, and those were already
        // counted as stray.
        if (cr == std::string::npos) {
            in.erase(0, soh);
            return;
        }
        const std::string frame = in.substr(soh, cr - soh + 1);
        // Removed before handling, so every pass shortens the buffer and the loop ends.
        in.erase(0, cr + 1);
        // A frame is SOH, text, STX, four check characters and CR. For "001IE" that is 12 bytes
        // with STX at index 6, which is 12 - 6. Seven is the length with empty text.
        if (frame.size() < 7 || frame[frame.size() - 6] != static_cast<char>(Frame::STX)) {
            stray(frame.size());
            continue;
        }
        const std::string text = frame.substr(1, frame.size() - 7);
        // Building the frame anew from its text and comparing the whole checks the CRC without a
        // second routine for it.
        if (Frame::buildRequest(text) != frame) {
            stray(frame.size());
            continue; // a bad request CRC: a controller stays quiet
        }
        handleRequest(text, fd, line);
    }
}

// Finds the controllers a request is meant for. The length check comes first because everything
// after it cuts the address and two letters out of the text.
void ControllerSim::handleRequest(const std::string& text, int fd, bool line) {
    if (text.size() < 5)
        return;
    const int id = std::atoi(text.substr(0, 3).c_str());
    // Address 000 is a broadcast. On the line it reaches every line controller; over TCP only the
    // one that owns this connection.
    if (id == 0) {
        // Applied by every controller on this transport, answered by none.
        for (auto& [cid, c] : m_controllers)
            if (c.tcp != line && (line || c.connFd == fd)) {
                c.received.push_back(text);
                applyCardCommand(c, text);
                std::string unanswered;
                settingReply(c, text, &unanswered);
            }
        return;
    }
    Controller* c = find(id);
    if (!c || c->tcp == line || (!line && c->connFd != fd))
        return; // not on this line, or another controller's connection
    c->received.push_back(text);
    // Broadcasts returned earlier, so this log holds only requests addressed to one controller,
    // across all of them in order of arrival.
    m_arrivals.push_back(Arrival{m_arrivalClock ? m_arrivalClock() : nowMs(), id, text});
    answer(*c, text, fd);
}

// Works out the right reply first, then the fault that spoils it. Apart from Deaf and a lost
// acknowledgement, the request has therefore taken effect even if the caller never sees a good
// answer, which is what makes repeated requests worth testing.
void ControllerSim::answer(Controller& c, const std::string& text, int fd) {
    const std::string letters = text.substr(3, 2);
    const auto chance = [&c](double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(c.rng) < p; };
    // A missed request is neither applied nor answered.
    const bool faultApplies =
        c.faultLetters.empty() || text.compare(3, c.faultLetters.size(), c.faultLetters) == 0;
    if (c.fault == Fault::Deaf && c.faultCount != 0 && faultApplies) {
        if (c.faultCount > 0)
            c.faultCount--;
        return;
    }
    std::string reply;
    if (letters == "IE") {
        c.polls++;
        // The oldest event is shown but not removed, so polling again without an acknowledgement
        // brings the same one.
        reply = id3(c.id) + "IE" + c.clock + c.door + "00000";
        if (!c.events.empty())
            reply += c.events.front();
    } else if (letters == "IB") {
        if (c.randomOn && chance(c.random.lostAck))
            return; // lost on its way in: the controller keeps the event
        c.acks++;
        // An acknowledgement with no event waiting is still counted and answered.
        if (!c.events.empty()) {
            c.acknowledged.push_back(c.events.front());
            c.events.pop_front();
        }
        reply = id3(c.id) + "IB";
        // Here the event is already gone, unlike with lostAck above, and only the confirmation is
        // lost.
        if (c.randomOn && chance(c.random.lostAckReply))
            return;
    } else if (auto it = c.replies.find(text); it != c.replies.end()) {
        reply = it->second;
    } else if (std::string card = applyCardCommand(c, text); !card.empty()) {
        reply = card;
    } else if (settingReply(c, text, &reply)) {
    } else {
        // Anything unknown is echoed as its own confirmation. In the empty branch above,
        // settingReply() has already filled in the reply.
        reply = text.size() >= 5 ? text : text + std::string(5 - text.size(), '0');
    }

    Fault fault = Fault::None;
    // The count goes down only for requests the fault applies to.
    if (c.faultCount != 0 && faultApplies) {
        fault = c.fault;
        if (c.faultCount > 0)
            c.faultCount--;
    }
    // The first draw that hits decides, so at most one fault is chosen per reply. A chance of 0
    // takes no random number, so switching one fault on or off shifts the later draws.
    if (fault == Fault::None && c.randomOn) {
        const RandomFaults& r = c.random;
        if (chance(r.drop) && c.tcp)
            fault = Fault::Drop;
        else if (chance(r.lost))
            fault = Fault::Silent;
        else if (chance(r.garbled))
            fault = Fault::BadCrc;
        else if (chance(r.cut))
            fault = Fault::Cut;
        else if (chance(r.badData))
            fault = Fault::BadData;
        else if (chance(r.shortData))
            fault = Fault::ShortData;
        else if (chance(r.late)) {
            fault = Fault::Late;
            // Overwrites the delay given to setFault(), which the switch below reads for both
            // kinds of late reply.
            c.lateMs = std::uniform_int_distribution<int>(r.lateMinMs, r.lateMaxMs)(c.rng);
        }
    }
    std::string bytes = Frame::buildReply(reply);
    long long delay = 0;
    switch (fault) {
    case Fault::None: break;
    // Changes the character before the last to a different digit, so the frame keeps its shape and
    // only the check fails.
    case Fault::BadCrc: bytes[bytes.size() - 2] = bytes[bytes.size() - 2] == '0' ? '1' : '0'; break;
    case Fault::ShortText: bytes = Frame::buildReply(reply.substr(0, 4)); break;
    case Fault::NoEot: bytes.erase(bytes.find(static_cast<char>(Frame::EOT)), 1); break;
    case Fault::CrBeforeEot: bytes.insert(3, 1, static_cast<char>(Frame::CR)); break;
    case Fault::NoiseBeforeEtx: bytes.insert(0, "zz"); break;
    // Starts a reply that never ends, to test the receiver's limit on length.
    case Fault::OverLong: bytes = std::string(1, static_cast<char>(Frame::ETX)) + std::string(1100, 'A'); break;
    case Fault::Cut: bytes.resize(bytes.size() / 2); break;
    case Fault::ByteByByte:
        // One byte per millisecond, so the receiver has to put the reply together from many reads.
        for (size_t i = 0; i < bytes.size(); ++i)
            schedule(fd, nowMs() + static_cast<long long>(i), bytes.substr(i, 1));
        return;
    case Fault::Late: delay = c.lateMs; break;
    case Fault::Silent:
    case Fault::Deaf: return;
    case Fault::BadData:
        // The frame is built again after the change, so its check is right and only the content is
        // wrong. ShortData below does the same with one character missing.
        reply.back() = 'X';
        bytes = Frame::buildReply(reply);
        break;
    case Fault::ShortData:
        reply.pop_back();
        bytes = Frame::buildReply(reply);
        break;
    case Fault::Drop:
        if (c.tcp)
            closeConnection(c);
        return;
    }
    // A reply without delay must still queue behind an earlier one on the same descriptor, or it
    // would overtake it.
    bool waiting = false;
    for (const Pending& p : m_pending)
        waiting = waiting || p.fd == fd;
    if (delay > 0 || waiting)
        schedule(fd, nowMs() + delay, bytes);
    else
        writeAll(fd, bytes);
}
