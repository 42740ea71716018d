#include "comm/CommEngine.h"

#include "comm/CommLog.h"
#include "comm/Commands.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <map>

#include "comm/CommTime.h"

Q_LOGGING_CATEGORY(lcComm, "orvale.comm")

namespace {

// The settings reader's conversion: leading sign and digits, 0 (or def) when there are none.
long long parseDecimal(const QString& text, long long def) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    long long v = 0;
    int digits = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() <= '9' && digits < 12; ++i, ++digits)
        v = v * 10 + (t[i].unicode() - '0');
    if (digits == 0)
        return def;
    return negative ? -v : v;
}

const QString SectionRS485 = QStringLiteral("RS485");

} // namespace

uint32_t CommSettings::clampRxTimeOut(long long value) {
    // Taken as unsigned: a negative value is huge and becomes the upper bound.
    const uint32_t u = static_cast<uint32_t>(value);
    if (u <= 800)
        return 800;
    if (u >= 10000)
        return 10000;
    return u;
}

CommSettings CommSettings::read(const QString& iniFileName) {
    CommSettings s;
    const IniFile ini(iniFileName);
    s.Port = static_cast<int>(parseDecimal(ini.readString(SectionRS485, QStringLiteral("Port"), QStringLiteral("1"), 4), 1));
    s.Baud = ini.readString(SectionRS485, QStringLiteral("Baud"), QStringLiteral("19200,e,8,1"), 29);
    s.RxTimeOut = clampRxTimeOut(parseDecimal(ini.readString(SectionRS485, QStringLiteral("RxTimeOut"), QStringLiteral("200"), 9), 0));
    const auto delay = [&](const char* key, const char* def, int upper) {
        const long long v = parseDecimal(ini.readString(SectionRS485, QLatin1String(key), QLatin1String(def), 9), 0);
        // A negative wait means no wait.
        return static_cast<int>(std::clamp<long long>(v, 0, upper));
    };
    s.RxDelay = delay("RxDelay", "2", 1000);
    s.TxDelay = delay("TxDelay", "2", 1000);
    s.PoolingDelay = delay("PoolingDelay", "30", 2000);
    s.Device = ini.readString(SectionRS485, QStringLiteral("Device"), QString(), 255).trimmed();
    if (s.Device.isEmpty())
        s.Device = QStringLiteral("/dev/ttyS%1").arg(std::max(0, s.Port - 1));
    const QString probe = ini.readString(SectionRS485, QStringLiteral("ProbeProgram"), QString(), 255).trimmed();
    if (!probe.isEmpty())
        s.ProbeProgram = probe;
    return s;
}

CommEngine::CommEngine(QObject* parent) : CommEngine(CommSettings::read(IniFileName), parent) {}

CommEngine::CommEngine(const CommSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(CommTime::steadyMs), m_programFolder(ProgramFolder),
      m_judge(Frame::ReplyJudge::Mode::Serial), m_pollJudge(Frame::ReplyJudge::Mode::Serial) {
    m_probe = [](const QString& program) { return QProcess::startDetached(program, {}); };
    const uint64_t t = now();
    for (auto& s : m_slots)
        resetSlot(s, t);
    clearIdSlots();
    m_idLastReply.fill(t);
    m_idLastTry.fill(t);
    m_missCount.fill(0);
    m_pollInterval = m_settings.PoolingDelay;
    LoadStatusTexts();
}

CommEngine::~CommEngine() {
    m_destroying = true;
    CloseComm();
    m_terminate = true;
    m_sleepCv.notify_all();
    if (m_worker.joinable())
        m_worker.join(); // a worker must never outlive the engine it works on
}

void CommEngine::setClock(Clock clock) {
    std::lock_guard ex(m_exchangeLock);
    m_clock = std::move(clock);
    const uint64_t t = now();
    for (auto& s : m_slots)
        resetSlot(s, t);
    m_idLastReply.fill(t);
    m_idLastTry.fill(t);
    m_lastStepMark = t;
    // Times kept on the old clock would not compare with the new one.
    for (auto& s : m_slots)
        s.lastHeard = s.lastSent = t;
    m_pollStart = m_lastPollAt = m_lastFailingPollEnd = 0;
    m_answeredPollLast = m_failedSinceAnswer = false;
    m_idLastMiss.fill(0);
    m_lastOverdueTurn.reset();
    std::lock_guard lock(m_listLock);
    for (Queued& q : m_queue)
        q.queued = t;
}

void CommEngine::setProbeLauncher(ProbeLauncher launcher) {
    std::lock_guard ex(m_exchangeLock);
    m_probe = std::move(launcher);
}

void CommEngine::setProgramFolder(const QString& folder) {
    std::lock_guard ex(m_exchangeLock);
    m_programFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void CommEngine::LoadStatusTexts() {
    static const char* const Keys[] = {"InOutData", "CommOpen", "CommClose", "CommOk", "CommError", "CommTimeOut"};
    std::array<QString, 6> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = CommonLanguageFile.isEmpty() ? QString() : GetMessageText(QLatin1String(Keys[i]), CommonLanguageFile);
    std::lock_guard lock(m_listLock);
    m_statusTexts = texts;
}

// --- notifications --------------------------------------------------------------------------

void CommEngine::post(std::function<void()> fn) {
    // Always through the event queue, from either thread, so that everything reaches the
    // receivers in the order it happened.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CommEngine::postListsChanged() {
    if (!m_listsDirty.exchange(true))
        post([this] {
            m_listsDirty = false;
            emit listsChanged();
        });
}

void CommEngine::logFailure(int status, int id) {
    const QString text = status == 3 ? QStringLiteral("Error") : QStringLiteral("Timeout");
    qCDebug(lcComm) << "exchange with" << id << "failed:" << text;
    post([this, id, text] { emit timeOutLog(id, text); });
}

void CommEngine::setStatus(int status, int id, bool log) {
    m_commStatus = status;
    if (id >= 1 && id <= MaxId) {
        m_idFailing[static_cast<size_t>(id)] = status != 1;
        m_idAnswered[static_cast<size_t>(id)] = status == 1;
    }
    if (log && (status == 2 || status == 3))
        logFailure(status, id);
}

// --- registration ---------------------------------------------------------------------------

int CommEngine::slotOf(int id) const {
    if (id < 1 || id > MaxId)
        return 0;
    const int s = m_idSlot[static_cast<size_t>(id)].load(std::memory_order_relaxed);
    return (s >= 1 && s <= SlotCount) ? s : 0;
}

void CommEngine::clearIdSlots() {
    for (auto& s : m_idSlot)
        s.store(-1, std::memory_order_relaxed);
}

void CommEngine::resetSlot(Slot& s, uint64_t t) {
    s.conn.close();
    s.online = false;
    s.lastActivity = t;
    s.lastReconnect = t;
    s.timeout = SlotTimeoutMs;
    s.errors = 0;
}

void CommEngine::ClearControllers() {
    QStringList dropped;
    {
        std::lock_guard ex(m_exchangeLock);
        const uint64_t t = now();
        clearIdSlots();
        m_idLastReply.fill(t);
        m_idLastTry.fill(t);
        for (auto& s : m_slots) {
            resetSlot(s, t);
            s.hasSocket = false;
            s.address.clear();
            s.port = 0;
            s.probed = false;
        }
        std::lock_guard lock(m_listLock);
        m_pollList.clear();
        m_statusList.clear();
        m_exchangeList.clear();
        for (const Queued& q : m_queue)
            dropped << q.text;
        m_queue.clear();
        m_replies.clear();
        // Event lines not yet taken by the console stay: each was acknowledged already.
        m_nextPollIndex = 0;
        m_serialMode = false;
    }
    for (const QString& line : dropped)
        post([this, line] { emit commandDropped(line); });
    postListsChanged();
}

void CommEngine::AddController(int controllerID) { RegisterController(controllerID, 0, QString()); }

bool CommEngine::RegisterController(int controllerID, int conmode, const QString& convalue) {
    if (controllerID < 1 || controllerID > MaxId) {
        // Its poll text would address another controller ("1000IE" reads as 100).
        qCWarning(lcComm) << "controller ID" << controllerID << "out of range; not polled";
        return false;
    }
    bool bound = false;
    int slot = 0;
    QString address;
    uint16_t port = 0;
    if (conmode == 1) {
        bound = ParseEndpoint(convalue, &address, &port);
        if (!bound)
            reportUnusableEndpoint(controllerID, convalue);
    }
    {
        std::lock_guard ex(m_exchangeLock);
        if (bound) {
            slot = slotOf(controllerID);
            for (int s = 1; s <= SlotCount && slot == 0; ++s)
                if (!m_slots[static_cast<size_t>(s)].hasSocket)
                    slot = s;
            if (slot == 0) {
                bound = false;
                reportUnusableEndpoint(controllerID, convalue, true);
            } else {
                Slot& s = m_slots[static_cast<size_t>(slot)];
                resetSlot(s, now());
                s.hasSocket = true;
                s.address = address;
                s.port = port;
                m_idSlot[static_cast<size_t>(controllerID)].store(slot, std::memory_order_relaxed);
                if (m_commOpened)
                    s.conn.open(s.address, s.port);
            }
        }
        std::lock_guard lock(m_listLock);
        m_pollList.push_back(controllerID);
        m_statusList.emplace_back();
        m_exchangeList.emplace_back();
        if (m_pollList.size() > static_cast<size_t>(MaxId)) {
            m_pollList.pop_front();
            m_statusList.pop_front();
            m_exchangeList.pop_front();
        }
        if (!bound)
            m_serialMode = true;
    }
    postListsChanged();
    return conmode != 1 || bound;
}

// --- the command queue ----------------------------------------------------------------------

bool CommEngine::ParseEndpoint(const QString& convalue, QString* address, uint16_t* port) {
    // The text before the first ":" is the address, the text after it the port; a port that is
    // not a number counts as 5001, as the controller dialog stores it.
    const int colon = convalue.indexOf(QLatin1Char(':'));
    const QString ip = (colon >= 0 ? convalue.left(colon) : convalue).trimmed();
    bool ok = false;
    int p = colon >= 0 ? convalue.mid(colon + 1).trimmed().toInt(&ok) : 0;
    if (!ok)
        p = 5001;
    if (p < 1 || p > 65535 || !TcpConnection::isIPv4(ip))
        return false;
    *address = ip;
    *port = static_cast<uint16_t>(p);
    return true;
}

void CommEngine::reportUnusableEndpoint(int controllerID, const QString& convalue, bool slotsFull) {
    // Once per controller and endpoint for the run: the table is loaded again at every return
    // to run mode.
    const QString key = QStringLiteral("%1 %2").arg(controllerID).arg(convalue);
    {
        std::lock_guard lock(m_listLock);
        if (m_reportedEndpoints.contains(key))
            return;
        m_reportedEndpoints.insert(key);
    }
    if (slotsFull)
        qCWarning(lcComm) << "controller" << controllerID << "gets no network slot: all" << SlotCount
                          << "are taken; it is polled over the serial line";
    else
        qCWarning(lcComm) << "controller" << controllerID << "has no usable network endpoint:" << convalue
                          << "; it is polled over the serial line";
    const QString messageKey = slotsFull ? QStringLiteral("TcpSlotsFull") : QStringLiteral("EndpointUnusable");
    const QString text = (CommonLanguageFile.isEmpty() ? QString() : GetMessageText(messageKey, CommonLanguageFile)) +
                         QStringLiteral(" %1 (%2)").arg(controllerID, 3, 10, QLatin1Char('0')).arg(convalue);
    post([this, text] { emit statusText(text.trimmed()); });
}

QStringList CommEngine::expand(const QString& text, bool networkCopies) const {
    QStringList lines;
    const int id = Cmd::addressOf(text);
    if (m_serialMode || id != 0)
        lines << text;
    if (id == 0 && networkCopies) {
        // Every controller on a TCP slot gets its own copy of a broadcast.
        for (int i = 1; i <= MaxId; ++i)
            if (slotOf(i) != 0)
                lines << Cmd::address(i) + text.mid(3);
    }
    return lines;
}

void CommEngine::enqueue(const QString& line, std::vector<int> targets) {
    QStringList dropped;
    {
        std::lock_guard lock(m_listLock);
        m_queue.push_back({line, now(), std::move(targets), ++m_queueSeq});
        if (m_queue.size() > static_cast<size_t>(QueueLimit)) {
            // One line gives way per call, the oldest that is not a door, emergency or clock
            // command; those are kept beyond the limit up to the hard limit.
            auto it = std::find_if(m_queue.begin(), m_queue.end(), [](const Queued& q) {
                return !Cmd::isDoorCommand(q.text) && !Cmd::isClockCommand(q.text);
            });
            if (it != m_queue.end()) {
                dropped << it->text;
                m_queue.erase(it);
            }
            while (m_queue.size() > static_cast<size_t>(QueueHardLimit)) {
                dropped << m_queue.back().text;
                m_queue.pop_back();
            }
        }
    }
    for (const QString& l : dropped) {
        qCWarning(lcComm) << "command queue full, dropped" << l;
        post([this, l] { emit commandDropped(l); });
    }
    postListsChanged();
}

std::vector<int> CommEngine::targetsOf(const QString& text) const {
    // Needs no lock: the slots and the serial mode are read atomically. 0 stands for the line as
    // it is, on the serial line when its controller has no slot.
    std::vector<int> targets;
    const int id = Cmd::addressOf(text);
    if (id != 0 || !Cmd::isBroadcast(text)) {
        if (m_serialMode || id != 0)
            targets.push_back(id);
        return targets;
    }
    if (m_serialMode)
        targets.push_back(0);
    // Every controller on a TCP slot gets its own copy of a broadcast.
    for (int i = 1; i <= MaxId; ++i)
        if (slotOf(i) != 0)
            targets.push_back(i);
    return targets;
}

int CommEngine::QueueNetworkCopies(const QString& commandText, std::vector<int>* controllers) {
    std::vector<int> targets;
    if (Cmd::addressOf(commandText) == 0 && Cmd::isBroadcast(commandText)) {
        targets = targetsOf(commandText);
        targets.erase(std::remove(targets.begin(), targets.end(), 0), targets.end()); // the serial frame
    }
    if (controllers)
        *controllers = targets;
    const int count = static_cast<int>(targets.size());
    if (count > 0)
        enqueue(commandText, std::move(targets));
    return count;
}

int CommEngine::QueueCommand(const QString& commandText) {
    // Never under the exchange lock: the GUI thread must not wait for a worker exchange (up to a
    // reply time-out per line while a controller stays silent). The queue has the list lock.
    std::vector<int> targets = targetsOf(commandText);
    const int count = static_cast<int>(targets.size());
    // A broadcast is queued once, whatever number of controllers it goes to.
    if (count > 0)
        enqueue(commandText, std::move(targets));
    return count;
}

namespace {
QString textFor(const QString& queued, int target) {
    return target == 0 || !Cmd::isBroadcast(queued) ? queued : Cmd::address(target) + queued.mid(3);
}
} // namespace

CommEngine::Turn CommEngine::turnOf(int target) {
    // Caller holds the exchange lock.
    if (target < 1 || target > MaxId)
        return Turn::Now; // the serial broadcast copy: never answered
    if (const int slot = slotOf(target); slot && !slotSettled(m_slots[static_cast<size_t>(slot)]))
        return Turn::Wait; // its reply would be passed over in place of the one still owed
    return m_idFailing[static_cast<size_t>(target)] ? Turn::Later : Turn::Now;
}

QString CommEngine::takeQueuedTextLocked(bool oldestOnly, bool laterAllowed) {
    // Caller holds the exchange lock. Lines are served oldest first, each controller's in the
    // order they were queued; but a line for a controller that owes a reply or did not answer
    // its last exchange does not hold the lines of the others behind it, unless it is overdue
    // (see OverdueTimeOuts).
    struct Entry {
        uint64_t seq;
        uint64_t queued;
        std::vector<int> targets;
    };
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(m_listLock);
        if (m_queue.empty())
            return QString();
        for (const Queued& q : m_queue) {
            snapshot.push_back({q.seq, q.queued, q.targets});
            if (oldestOnly)
                break;
        }
    }
    const uint64_t takenAt = now();
    const uint64_t overdueAfter = uint64_t(m_settings.RxTimeOut) * OverdueTimeOuts;
    const bool overdueTurnFree = !m_lastOverdueTurn || takenAt >= *m_lastOverdueTurn + overdueAfter;
    uint64_t pickSeq = 0;
    int pickTarget = -1;
    bool pickNow = false;
    uint64_t laterQueued = 0;
    std::map<int, Turn> turns;
    for (const Entry& e : snapshot) {
        if (pickTarget >= 0 && overdueTurnFree && e.queued > laterQueued + overdueAfter) {
            m_lastOverdueTurn = takenAt; // the waiting line goes before this one
            break;
        }
        for (int target : e.targets) {
            auto it = turns.find(target);
            if (it == turns.end()) {
                Turn turn = oldestOnly ? Turn::Now : turnOf(target);
                if (turn == Turn::Later && !laterAllowed)
                    turn = Turn::Wait;
                it = turns.emplace(target, turn).first;
            }
            if (it->second == Turn::Now) {
                pickSeq = e.seq;
                pickTarget = target;
                pickNow = true;
                break;
            }
            if (it->second == Turn::Later && pickTarget < 0) {
                pickSeq = e.seq;
                pickTarget = target;
                laterQueued = e.queued;
            }
        }
        if (pickNow)
            break;
    }
    std::lock_guard lock(m_listLock);
    if (pickTarget < 0) {
        // Entries left without a target (none registered any more) go.
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [](const Queued& q) { return q.targets.empty(); }),
                      m_queue.end());
        return QString();
    }
    auto q = std::find_if(m_queue.begin(), m_queue.end(), [pickSeq](const Queued& x) { return x.seq == pickSeq; });
    if (q == m_queue.end())
        return QString(); // given way to a full queue meanwhile
    auto t = std::find(q->targets.begin(), q->targets.end(), pickTarget);
    if (t == q->targets.end())
        return QString();
    q->targets.erase(t);
    const QString text = Cmd::advanceClock(textFor(q->text, pickTarget), static_cast<qint64>(sinceMs(q->queued)));
    if (q->targets.empty())
        m_queue.erase(q);
    return text;
}

void CommEngine::runQueuedTextLocked(const QString& text) {
    const bool answered = sendFrameLocked(text) && m_replyLength >= 6;
    noteExchangeEnd(false, answered);
    const QString reply = answered ? m_replyText.mid(1) : QString();
    if (answered) {
        std::lock_guard lock(m_listLock);
        m_replies.push_back(reply);
        if (m_replies.size() > static_cast<size_t>(ReplyListLimit))
            m_replies.pop_front();
    }
    post([this, text, answered, reply] { emit queuedCommandDone(text, answered, reply); });
}

void CommEngine::dropQueueLocked(QStringList* dropped) {
    std::lock_guard lock(m_listLock);
    for (const Queued& q : m_queue)
        *dropped << q.text;
    m_queue.clear();
    m_replies.clear();
}

QString CommEngine::PopReply() {
    std::lock_guard lock(m_listLock);
    if (m_replies.empty())
        return QString();
    QString r = m_replies.front();
    m_replies.pop_front();
    postListsChanged();
    return r;
}

QString CommEngine::GetEvent() {
    std::lock_guard lock(m_listLock);
    if (m_events.empty())
        return QString();
    QString e = m_events.front();
    m_events.pop_front();
    postListsChanged();
    return e;
}

void CommEngine::ExecuteQueuedCommand() {
    // The oldest line, to every target it has.
    std::lock_guard ex(m_exchangeLock);
    uint64_t seq = 0;
    {
        std::lock_guard lock(m_listLock);
        if (m_queue.empty())
            return;
        seq = m_queue.front().seq;
    }
    for (;;) {
        {
            std::lock_guard lock(m_listLock);
            if (m_queue.empty() || m_queue.front().seq != seq)
                break;
        }
        const QString text = takeQueuedTextLocked(true);
        if (text.isEmpty())
            break;
        runQueuedTextLocked(text);
    }
    postListsChanged();
}

bool CommEngine::SendCommand(const QString& commandText) {
    return sendCommand(commandText, true);
}

bool CommEngine::SendBroadcastFrame(const QString& commandText) {
    if (m_commOpened && !m_inSendCommand && Cmd::addressOf(commandText) == 0 && !m_serialMode)
        return true; // no frame to send: no reason to make the worker rest
    return sendCommand(commandText, false);
}

bool CommEngine::sendCommand(const QString& commandText, bool networkCopies) {
    if (!m_commOpened || m_inSendCommand)
        return false;
    m_inSendCommand = true;
    const bool savedForeground = m_foregroundCommand;
    m_foregroundCommand = true;
    m_foregroundRequest = true;
    QCoreApplication::processEvents();

    // An awaited poll reply ends within the reply time-out; we wait for it, but not for ever.
    const uint64_t waitStart = now();
    const uint64_t waitEnd = waitStart + PollReplyWaitMs;
    while (m_pollReplyAwaited && now() < waitEnd) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    QThread::msleep(static_cast<unsigned long>(m_foregroundPauseMs));
    QCoreApplication::processEvents();

    QStringList lines;
    QStringList dropped;
    {
        std::unique_lock ex(m_exchangeLock);
        lines = expand(commandText, networkCopies);
        // Whatever was queued for the worker and not yet sent is dropped: after a blocking
        // command it would go out late (a clock line with a stale time, a door long after).
        dropQueueLocked(&dropped);
    }
    for (const QString& l : dropped) {
        qCInfo(lcComm) << "queued command dropped for a blocking command:" << l;
        post([this, l] { emit commandDropped(l); });
    }
    if (!dropped.isEmpty())
        postListsChanged();
    bool result = false;
    for (const QString& line : lines) {
        m_lastReplyLength = 0;
        QCoreApplication::processEvents();
        std::unique_lock ex(m_exchangeLock);
        // Checked again under the lock: the worker may have sent a poll after the wait above.
        // Its late reply must never be taken as this command's reply.
        while (m_pollReplyAwaited) {
            if (now() >= waitEnd) {
                abandonPollLocked();
                break;
            }
            ex.unlock();
            QThread::msleep(10);
            ex.lock();
        }
        // The caller reads this reply: it must be this line's, never a late one owed before it.
        // Waiting for what the line still owes (a poll reply, late replies) shares one limit.
        if (sendFrameLocked(line, waitEnd) && m_replyLength >= 6) {
            m_lastReply = m_replyText.mid(1);
            m_lastReplyLength = static_cast<int>(m_lastReply.size());
            result = true;
        }
        if (lines.size() == 1)
            break;
    }
    m_foregroundCommand = savedForeground;
    m_foregroundRequest = false;
    m_inSendCommand = false;
    QCoreApplication::processEvents();
    return result;
}

void CommEngine::abandonPollLocked() {
    // The poll exchange counts as failed; the send that follows discards its late bytes.
    qCWarning(lcComm) << "poll reply of" << m_polledID << "abandoned for a foreground command";
    setStatus(2, m_polledID, true);
    if (m_pollVia)
        m_slots[static_cast<size_t>(m_pollVia)].errors++;
    countMiss(m_polledID);
    noteExchangeEnd(true, false);
    endPollExchange();
}

// --- opening and closing --------------------------------------------------------------------

void CommEngine::PausePolling() { m_pollingPaused = true; }

void CommEngine::OpenComm() {
    if (m_inOpenClose)
        return;
    m_inOpenClose = true;
    QString openText, closeText;
    {
        std::lock_guard lock(m_listLock);
        openText = m_statusTexts[1];
        closeText = m_statusTexts[2];
    }
    if (!m_commOpened) {
        post([this, closeText, openText] {
            emit panelStatus(PanelColour::Background, closeText);
            emit statusText(openText);
        });
        QStringList dropped;
        bool lineHeld = false;
        {
            std::lock_guard ex(m_exchangeLock);
            if (m_serialMode) {
                QString error;
                if (!m_serial.open(m_settings.Device, m_settings.Baud, &error)) {
                    qCWarning(lcComm) << "serial line" << m_settings.Device << "not opened:" << error;
                    lineHeld = m_serial.heldElsewhere();
                }
            } else {
                m_serial.close();
            }
            const uint64_t t = now();
            for (int i = 1; i <= SlotCount; ++i) {
                Slot& s = m_slots[static_cast<size_t>(i)];
                if (s.online)
                    continue;
                resetSlot(s, t);
                if (s.hasSocket && !s.address.isEmpty() && s.port > 0)
                    s.conn.open(s.address, s.port);
            }
            std::lock_guard lock(m_listLock);
            // Commands queued while communication was closed are stale (a door must not open
            // long after it was asked to); they are dropped with a trace. Event lines stay.
            for (const Queued& q : m_queue)
                dropped << q.text;
            m_queue.clear();
            m_replies.clear();
            m_pollReplyAwaited = false;
        }
        for (const QString& line : dropped)
            post([this, line] { emit commandDropped(line); });
        post([this, openText] {
            emit panelStatus(PanelColour::ActiveCaption, openText);
            emit statusText(openText);
        });
        // Another program (or another copy of this one) owns the line: say which device.
        const QString held = lineHeld ? GetMessageText(QStringLiteral("SerialLineHeld"), CommonLanguageFile)
                                            .replace(QLatin1String("%1"), m_settings.Device)
                                      : QString();
        if (!held.isEmpty()) {
            post([this, held] {
                emit panelStatus(PanelColour::Red, held);
                emit statusText(held);
            });
        }
        postListsChanged();
    } else {
        post([this, openText] { emit panelStatus(PanelColour::Green, openText); });
        // A running worker ends its awaited poll itself, within the reply time-out.
        if (!m_workerRunning)
            m_pollReplyAwaited = false;
    }
    m_commOpened = true;
    m_pollingPaused = false;
    m_foregroundCommand = false;
    m_foregroundRequest = false;
    m_pollInterval = m_settings.PoolingDelay;
    m_interval = std::clamp(m_pollInterval.load(), 20, 2000) / 2;
    m_pollingEnabled = true;
    m_terminate = false; // a worker that outlived a CloseComm time-out simply goes on
    if (m_workerAutoStart && !m_workerRunning) {
        if (m_worker.joinable())
            m_worker.join(); // the previous worker has left its loop
        m_workerRunning = true;
        m_worker = std::thread([this] {
            workerExecute();
            m_workerRunning = false;
        });
    }
    m_inOpenClose = false;
}

void CommEngine::CloseComm() {
    if (m_inOpenClose)
        return;
    m_inOpenClose = true;
    PausePolling();
    m_commOpened = false;
    m_pollingEnabled = false;
    m_terminate = true;
    m_sleepCv.notify_all();
    // Real time: a stepped engine clock must not give up on a worker that is still running.
    const uint64_t start = CommTime::steadyMs();
    while (m_workerRunning && CommTime::steadyMs() - start < 10000) {
        QThread::msleep(5);
        if (!m_destroying) // no handler may run on an engine that is going
            QCoreApplication::processEvents();
    }
    if (!m_workerRunning && m_worker.joinable())
        m_worker.join();
    else if (m_workerRunning)
        qCWarning(lcComm) << "worker did not stop within 10 s; it is kept until it does";
    // The worker's exchanges end as soon as communication is closed, so the lock comes quickly.
    std::unique_lock ex(m_exchangeLock, std::defer_lock);
    if (ex.try_lock_for(std::chrono::milliseconds(12000))) {
        closePortsLocked();
        ex.unlock();
    } else {
        qCWarning(lcComm) << "transports left open: an exchange is still running";
    }
    QString closeText;
    {
        std::lock_guard lock(m_listLock);
        closeText = m_statusTexts[2];
    }
    post([this, closeText] {
        emit panelStatus(PanelColour::Background, closeText);
        emit statusText(closeText);
    });
    m_inOpenClose = false;
}

void CommEngine::closePortsLocked() {
    m_serial.close();
    const uint64_t t = now();
    for (auto& s : m_slots)
        resetSlot(s, t);
    m_commOpened = false;
    m_pollReplyAwaited = false;
}

// --- state for the window and tests -----------------------------------------------------------

int CommEngine::ControllerAt(int pollIndex) const {
    std::lock_guard lock(m_listLock);
    return pollIndex >= 0 && pollIndex < static_cast<int>(m_pollList.size()) ? m_pollList[static_cast<size_t>(pollIndex)] : 0;
}

QString CommEngine::StatusBlockAt(int pollIndex) const {
    std::lock_guard lock(m_listLock);
    return pollIndex >= 0 && pollIndex < static_cast<int>(m_statusList.size()) ? m_statusList[static_cast<size_t>(pollIndex)]
                                                                               : QString();
}

namespace {
template <typename C>
QStringList toList(const C& c) {
    QStringList l;
    for (const auto& v : c)
        l << v;
    return l;
}
} // namespace

QStringList CommEngine::pollList() const {
    std::lock_guard lock(m_listLock);
    QStringList l;
    for (int id : m_pollList)
        l << QString::number(id);
    return l;
}
QStringList CommEngine::statusList() const { std::lock_guard lock(m_listLock); return toList(m_statusList); }
QStringList CommEngine::exchangeList() const { std::lock_guard lock(m_listLock); return toList(m_exchangeList); }
QStringList CommEngine::commandQueue() const {
    std::lock_guard lock(m_listLock);
    QStringList l;
    for (const Queued& q : m_queue)
        l << q.text;
    return l;
}
QStringList CommEngine::replyList() const { std::lock_guard lock(m_listLock); return toList(m_replies); }
QStringList CommEngine::eventList() const { std::lock_guard lock(m_listLock); return toList(m_events); }

int CommEngine::MissCount(int id) const {
    std::lock_guard ex(const_cast<std::timed_mutex&>(m_exchangeLock));
    return id >= 0 && id <= MaxId ? m_missCount[static_cast<size_t>(id)] : 0;
}
int CommEngine::IdSlot(int id) const {
    return id >= 0 && id <= MaxId ? m_idSlot[static_cast<size_t>(id)].load(std::memory_order_relaxed) : -1;
}
bool CommEngine::SlotOnline(int slot) const {
    std::lock_guard ex(const_cast<std::timed_mutex&>(m_exchangeLock));
    return slot >= 1 && slot <= SlotCount && m_slots[static_cast<size_t>(slot)].online;
}
int CommEngine::SlotErrors(int slot) const {
    std::lock_guard ex(const_cast<std::timed_mutex&>(m_exchangeLock));
    return slot >= 1 && slot <= SlotCount ? m_slots[static_cast<size_t>(slot)].errors : 0;
}
