// The exchanges of the engine: sending a frame, the blocking reply wait, the split poll exchange
// and the reconnect rule of the TCP slots. Everything here runs under the exchange lock.
#include "comm/CommEngine.h"

#include "comm/CommLog.h"
#include "comm/CommTime.h"
#include "comm/Commands.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <thread>

int CommEngine::WaitMs(int ms, const Clock& clock, const std::function<void(int)>& sleep) {
    // The line's turnaround guard: passes of a 10 ms sleep until ms have passed, at least one.
    const uint64_t start = clock();
    int passes = 0;
    do {
        sleep(10);
        ++passes;
    } while (clock() - start < static_cast<uint64_t>(std::max(ms, 0)));
    return passes;
}

void CommEngine::waitMs(int ms) {
    // Real time, whatever the engine clock: the guard paces the bytes on the line.
    WaitMs(ms, CommTime::steadyMs, [](int t) { std::this_thread::sleep_for(std::chrono::milliseconds(t)); });
}

void CommEngine::refreshSlot(int slot) {
    Slot& s = m_slots[static_cast<size_t>(slot)];
    if (!s.hasSocket)
        return;
    if (s.conn.refresh() == TcpConnection::Progress::Connected) {
        const uint64_t t = now();
        s.lastActivity = s.lastReconnect = t;
        s.timeout = SlotTimeoutMs;
        s.errors = 0;
        s.online = true;
        s.owed = 0; // a new stream owes nothing
        s.skipping = false;
    }
}

namespace {
template <typename S>
void markDisconnected(uint64_t t, S& s) {
    s.online = false;
    s.lastActivity = s.lastReconnect = t;
    s.conn.close();
    s.owed = 0; // what the closed stream still owed is gone with it
    s.skipping = false;
}
} // namespace

bool CommEngine::applyReconnectRule(int slot, int id) {
    Slot& s = m_slots[static_cast<size_t>(slot)];
    const uint64_t t = now();
    const uint64_t silence = t >= s.lastActivity ? t - s.lastActivity : 0;
    const bool reset = (silence >= 30000 && s.errors > 32) || (!s.online && silence > s.timeout) || s.errors > 64 ||
                       silence > 180000;
    if (!reset)
        return false;
    setStatus(3, id, true);
    s.lastActivity = t;
    s.errors = 0;
    s.online = false;
    s.conn.close();
    s.owed = 0;
    s.skipping = false;
    const QString marker = m_programFolder + QStringLiteral("TCPIP%1.txt").arg(slot, 4, 10, QLatin1Char('0'));
    const bool recent = t >= s.lastReconnect && t - s.lastReconnect <= 60000;
    bool reopen = QFile::exists(marker) || recent;
    if (!reopen) {
        IniFile(m_programFolder + QStringLiteral("tryconnect.ini"))
            .writeString(QStringLiteral("connect"), s.address,
                         QStringLiteral("%1,%2").arg(s.port).arg(slot, 4, 10, QLatin1Char('0')));
        // Without a probe (the usual case) nothing would ever reopen the slot: it is reopened
        // as if the probe had answered.
        reopen = !startProbe(slot);
        if (!reopen)
            qCInfo(lcComm) << "TCP slot" << slot << "reset and handed to the network probe";
    }
    if (reopen) {
        QFile::remove(marker);
        if (!s.address.isEmpty() && s.port > 0)
            s.conn.open(s.address, s.port);
        qCInfo(lcComm) << "TCP slot" << slot << "reset and reopened";
    }
    return true;
}

bool CommEngine::startProbe(int slot) {
    Slot& s = m_slots[static_cast<size_t>(slot)];
    const uint64_t t = now();
    if (s.probed && t - s.lastProbe < 60000)
        return true; // at most once per slot and minute: the last one is still at work
    const QString program = QFileInfo(m_settings.ProbeProgram).isAbsolute() ? m_settings.ProbeProgram
                                                                           : m_programFolder + m_settings.ProbeProgram;
    if (!QFileInfo::exists(program))
        return false; // the probe is optional
    if (m_probe && !m_probe(program)) {
        qCWarning(lcComm) << "network probe" << program << "could not be started";
        return false;
    }
    s.probed = true;
    s.lastProbe = t;
    return true;
}

bool CommEngine::sendRequest(const std::string& frame, int id, int slot, bool* reset) {
    *reset = false;
    waitMs(m_settings.TxDelay);
    if (slot == 0) {
        if (!m_serial.isOpen())
            return false;
        m_serial.discard();
        return m_serial.write(frame);
    }
    refreshSlot(slot);
    Slot& s = m_slots[static_cast<size_t>(slot)];
    bool sent = false;
    if (s.hasSocket && s.conn.state() == TcpConnection::State::Connected) {
        sent = drainSlot(s) && s.conn.send(frame);
        if (sent && frame.compare(1, 3, "000") != 0)
            noteRequestSent(s);
        if (!sent)
            markDisconnected(now(), s);
    }
    if (applyReconnectRule(slot, id)) {
        *reset = true;
        return false;
    }
    return sent;
}

bool CommEngine::handleEnd(const Frame::ReplyJudge& judge, Frame::Judgement j, int id, int slot) {
    const uint64_t t = now();
    Slot* s = slot ? &m_slots[static_cast<size_t>(slot)] : nullptr;
    if (s)
        s->lastActivity = s->lastReconnect = t;
    if (j == Frame::Judgement::Good) {
        m_replyText = QString::fromLatin1(judge.replyText().data(), static_cast<qsizetype>(judge.replyText().size()));
        m_replyLength = static_cast<int>(m_replyText.size());
        setStatus(1, id, false);
        if (id >= 0 && id <= MaxId)
            m_idLastReply[static_cast<size_t>(id)] = m_idLastTry[static_cast<size_t>(id)] = t;
        if (s) {
            s->timeout = SlotTimeoutMs;
            s->errors = 0;
        }
        return true;
    }
    setStatus(Frame::commStatusOf(j), id, true);
    if (s)
        s->errors++;
    return false;
}

bool CommEngine::countsSilent(int id) const {
    return id >= 0 && id <= MaxId && now() - m_idLastReply[static_cast<size_t>(id)] >= 60000;
}

bool CommEngine::lookAllowed(int id) {
    // A controller silent for a minute gets one short look every 5 s, no more.
    if (!countsSilent(id))
        return true;
    const uint64_t t = now();
    const size_t i = static_cast<size_t>(id);
    if (t - m_idLastTry[i] <= 5000)
        return false;
    m_idLastTry[i] = t;
    return true;
}

void CommEngine::noteRequestSent(Slot& s) {
    ++s.owed;
    s.lastHeard = s.lastSent = now();
}

bool CommEngine::drainSlot(Slot& s) {
    uint8_t buf[2048];
    // A peer that streams without end is read a bounded amount at a time.
    for (int round = 0; round < DrainRounds; ++round) {
        const long n = s.conn.read(buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        s.lastActivity = s.lastReconnect = now();
        for (long i = 0; i < n; ++i)
            if (buf[i] == Frame::ETX) {
                s.skipping = s.owed > 1;
                if (s.owed > 0)
                    --s.owed;
            }
        s.lastHeard = now();
    }
    return true;
}

bool CommEngine::slotSettled(Slot& s) {
    if (s.owed == 0)
        return true;
    if (!drainSlot(s))
        return true; // closed: the send finds out
    if (s.owed == 0)
        return true;
    const uint64_t quiet = uint64_t(m_settings.RxTimeOut) * SettleTimeOuts;
    // A connection that never goes quiet (it streams without end) is not waited for longer than
    // a late reply could take.
    if (sinceMs(s.lastHeard) < quiet && sinceMs(s.lastSent) < quiet * SettleLimitFactor)
        return false;
    qCDebug(lcComm) << "replies owed on a quiet connection counted as lost:" << s.owed;
    s.owed = 0;
    s.skipping = false;
    return true;
}

void CommEngine::waitSlotSettled(Slot& s, uint64_t deadline) {
    // Late replies are read and passed over as they arrive. One that never comes (the controller
    // missed the request or lost its reply) is counted lost at the deadline: sent at once
    // instead, the request's own reply would be passed over in its place.
    while (!slotSettled(s) && m_commOpened) {
        const uint64_t t = now();
        if (t >= deadline) {
            qCDebug(lcComm) << "replies owed before a blocking command counted as lost:" << s.owed;
            s.owed = 0;
            s.skipping = false;
            return;
        }
        waitReadable(s.conn.fd(), static_cast<int>(std::min<uint64_t>(deadline - t, 10)));
    }
}

Frame::Judgement CommEngine::feedSlot(Slot& s, Frame::ReplyJudge& judge, const uint8_t* data, size_t size,
                                      StrayTest stray) {
    s.lastHeard = now();
    Frame::Judgement result = Frame::Judgement::Pending;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == Frame::ETX) {
            // The reply to the newest request begins when exactly one reply is owed.
            s.skipping = s.owed > 1;
            if (s.owed > 0)
                --s.owed;
        }
        // Past the end of this exchange the bytes are only counted.
        if (result != Frame::Judgement::Pending || s.skipping)
            continue;
        const Frame::Judgement j = judge.feed(b);
        if (j == Frame::Judgement::Good && stray && (this->*stray)(judge)) {
            judge.reset();
            continue;
        }
        result = j;
    }
    return result;
}

Frame::Judgement CommEngine::feedSerial(Frame::ReplyJudge& judge, const uint8_t* data, size_t size, StrayTest stray) {
    size_t used = 0;
    Frame::Judgement j = judge.feed(data, size, &used);
    while (j == Frame::Judgement::Good && stray && (this->*stray)(judge)) {
        judge.reset();
        size_t more = 0;
        j = judge.feed(data + used, size - used, &more);
        used += more;
    }
    return j;
}

bool CommEngine::isStrayForCommand(const Frame::ReplyJudge& judge) const {
    // A poll reply that arrives after its poll timed out must not pass for the reply of the
    // command sent next: a good frame echoing "IE" to any other command is passed over.
    const std::string& r = judge.replyText();
    const bool echoIE = r.size() >= 6 && r.compare(4, 2, "IE") == 0;
    if (echoIE && QStringView(m_commandText).mid(3, 2) != QLatin1String("IE")) {
        qCDebug(lcComm) << "late poll reply passed over while waiting for" << m_commandText;
        return true;
    }
    return false;
}

bool CommEngine::isStrayForPoll(const Frame::ReplyJudge& judge) const {
    // Only the polled controller's answer to a poll ends the poll: on a shared line another
    // controller's late reply (or the late reply to a command) is passed over.
    const std::string& r = judge.replyText();
    char id[8];
    std::snprintf(id, sizeof id, "%03d", m_polledID % 1000);
    if (r.size() >= 6 && r.compare(1, 3, id) == 0 && r.compare(4, 2, "IE") == 0)
        return false;
    qCDebug(lcComm) << "reply passed over while polling" << m_polledID << ":" << QByteArray::fromStdString(r.substr(1));
    return true;
}

bool CommEngine::SendFrame(const QString& commandText) {
    std::lock_guard ex(m_exchangeLock);
    return sendFrameLocked(commandText);
}

bool CommEngine::sendFrameLocked(const QString& text, std::optional<uint64_t> settleBy) {
    const int id = Cmd::addressOf(text);
    const int slot = slotOf(id);
    const std::string frame = Frame::buildRequest(text.toLatin1().toStdString());
    m_replyText.clear();
    m_replyLength = 0;
    if (frame.empty()) {
        qCWarning(lcComm) << "command text too long for a frame:" << text.size() << "characters";
        setStatus(2, id, true);
        return false;
    }
    if (slot) {
        Slot& s = m_slots[static_cast<size_t>(slot)];
        // A controller silent for a minute gets its short look at once; it owes nothing that could
        // be taken for this reply anyway.
        if (settleBy && !countsSilent(id))
            waitSlotSettled(s, *settleBy);
        else
            slotSettled(s); // earlier replies still owed are passed over
    }
    bool reset = false;
    const bool sent = sendRequest(frame, id, slot, &reset);
    if (reset)
        return false;
    if (!sent) {
        if (slot == 0)
            return false; // the serial line is not open: nothing to report
        setStatus(2, id, true);
        m_slots[static_cast<size_t>(slot)].errors++;
        return false;
    }
    waitMs(m_settings.RxDelay);
    if (Cmd::isBroadcast(text)) {
        waitMs(50);
        m_replyText = QStringLiteral("000000");
        m_replyLength = 6;
        setStatus(1, id, false);
        return true;
    }
    m_commandText = text;
    m_judge.setMode(slot ? Frame::ReplyJudge::Mode::Tcp : Frame::ReplyJudge::Mode::Serial);
    m_judge.reset();
    uint8_t buf[2048];
    const uint64_t start = now();
    m_awaitedCommandID = id;
    const auto awaited = qScopeGuard([this] { m_awaitedCommandID = 0; });
    while (sinceMs(start) <= m_settings.RxTimeOut && m_commOpened) {
        if (!lookAllowed(id))
            return false; // a silent controller: one short look, no time-out, no log line
        if (slot == 0) {
            if (!m_serial.isOpen())
                return false;
            waitReadable(m_serial.fd(), 5);
            for (int round = 0; round < DrainRounds; ++round) {
                const long n = m_serial.read(buf, Frame::BufferSize);
                if (n <= 0)
                    break;
                const Frame::Judgement j =
                    feedSerial(m_judge, buf, static_cast<size_t>(n), &CommEngine::isStrayForCommand);
                if (j != Frame::Judgement::Pending)
                    return handleEnd(m_judge, j, id, 0);
            }
        } else {
            Slot& s = m_slots[static_cast<size_t>(slot)];
            if (!s.hasSocket || s.conn.state() != TcpConnection::State::Connected || !s.online) {
                setStatus(2, id, true);
                s.errors++;
                return false;
            }
            waitReadable(s.conn.fd(), 5);
            const long n = s.conn.read(buf, 2047);
            if (n < 0) {
                markDisconnected(now(), s);
                continue;
            }
            if (n > 0) {
                s.lastActivity = s.lastReconnect = now();
                const Frame::Judgement j =
                    feedSlot(s, m_judge, buf, static_cast<size_t>(n), &CommEngine::isStrayForCommand);
                if (j != Frame::Judgement::Pending)
                    return handleEnd(m_judge, j, id, slot);
            }
        }
    }
    setStatus(2, id, true);
    if (slot) {
        m_slots[static_cast<size_t>(slot)].errors++;
        m_slots[static_cast<size_t>(slot)].lastHeard = now();
    }
    return false;
}

bool CommEngine::sendPollLocked(const QString& text, Spared* spared) {
    *spared = Spared::No;
    const int id = Cmd::addressOf(text);
    const int slot = slotOf(id);
    m_polledID = id;
    m_pollVia = slot;
    const std::string frame = Frame::buildRequest(text.toLatin1().toStdString());
    if (slot != 0) {
        refreshSlot(slot);
        Slot& s = m_slots[static_cast<size_t>(slot)];
        if (!s.hasSocket || s.conn.state() != TcpConnection::State::Connected || !s.online) {
            setStatus(3, id, false);
            applyReconnectRule(slot, id); // a dead slot is reset by its own rule
            return false;
        }
        // After a reply that did not come in time the connection must go quiet first: the late
        // reply would otherwise be taken for the answer to this poll.
        if (!slotSettled(s)) {
            *spared = Spared::Settling;
            return false;
        }
    }
    if (!lookAllowed(id)) {
        *spared = Spared::Silent;
        return false;
    }
    bool reset = false;
    if (!sendRequest(frame, id, slot, &reset)) {
        if (slot && !reset)
            setStatus(3, id, false);
        return false;
    }
    waitMs(m_settings.RxDelay);
    if (Cmd::isBroadcast(text))
        return false;
    m_pollJudge.setMode(slot ? Frame::ReplyJudge::Mode::Tcp : Frame::ReplyJudge::Mode::Serial);
    m_pollJudge.reset();
    m_pollStart = now();
    return true;
}

bool CommEngine::receivePollLocked() {
    m_pollSuccess = false;
    const int id = m_polledID;
    const int slot = m_pollVia;
    uint8_t buf[2048];
    // One call reads what is there, a bounded amount: the judge ends an exchange that never
    // finishes a frame, and a stream that never pauses leaves the step all the same.
    if (slot == 0) {
        if (m_serial.isOpen()) {
            for (int round = 0; round < DrainRounds; ++round) {
                const long n = m_serial.read(buf, Frame::BufferSize);
                if (n <= 0)
                    break;
                const Frame::Judgement j =
                    feedSerial(m_pollJudge, buf, static_cast<size_t>(n), &CommEngine::isStrayForPoll);
                if (j != Frame::Judgement::Pending) {
                    m_pollSuccess = handleEnd(m_pollJudge, j, id, 0);
                    return true;
                }
            }
        }
    } else {
        Slot& s = m_slots[static_cast<size_t>(slot)];
        if (s.hasSocket && s.conn.state() == TcpConnection::State::Connected && s.online) {
            for (int round = 0; round < DrainRounds; ++round) {
                const long n = s.conn.read(buf, 2047);
                if (n < 0)
                    markDisconnected(now(), s);
                if (n <= 0)
                    break;
                s.lastActivity = s.lastReconnect = now();
                const Frame::Judgement j =
                    feedSlot(s, m_pollJudge, buf, static_cast<size_t>(n), &CommEngine::isStrayForPoll);
                if (j != Frame::Judgement::Pending) {
                    m_pollSuccess = handleEnd(m_pollJudge, j, id, slot);
                    return true;
                }
            }
        }
    }
    if (sinceMs(m_pollStart) > m_settings.RxTimeOut || !m_commOpened) {
        setStatus(2, id, true);
        if (slot) {
            m_slots[static_cast<size_t>(slot)].errors++;
            m_slots[static_cast<size_t>(slot)].lastHeard = now();
        }
        return true;
    }
    if (slot && m_slots[static_cast<size_t>(slot)].hasSocket && !m_slots[static_cast<size_t>(slot)].online) {
        setStatus(3, id, true);
        m_slots[static_cast<size_t>(slot)].errors++;
        return true;
    }
    return false;
}

void CommEngine::countMiss(int id) {
    if (id < 1 || id > MaxId)
        return;
    m_idLastMiss[static_cast<size_t>(id)] = now();
    int& m = m_missCount[static_cast<size_t>(id)];
    if (m < MissLimit)
        ++m;
    if (m == MissLimit) {
        m = MissLimit + 1;
        post([this, id] { emit communicationChanged(id, 1); });
    }
}

