#pragma once

// The communication engine behind TfrmRS485: settings, the serial line and the TCP slots, the
// command queue and the blocking send, and the polling worker with its poll and event cycle.
// It never touches the database, a window or a file other than its own ("tryconnect.ini" and
// the probe's marker files); everything to be recorded or shown leaves it as a signal.
//
// Threads. Public operations are called on the GUI thread (the thread the engine lives in);
// the worker thread runs PollStep(). Every exchange on a line runs under the exchange lock; the
// lists shared with the worker are used under the list lock (taken after the exchange lock, and
// only for single list operations). Signals are always emitted on the engine's thread, through
// its event queue, in the order in which their causes happened (also those that arise on the
// GUI thread itself), so receivers may connect with any connection type.

#include "comm/Frame.h"
#include "comm/CommTime.h"
#include "comm/Transports.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct CommSettings {
    int Port = 1;
    QString Baud = QStringLiteral("19200,e,8,1");
    QString Device;          // [RS485] Device, or /dev/ttyS(Port-1)
    uint32_t RxTimeOut = 800; // 800..10000 ms
    int RxDelay = 2;          // 0..1000 ms
    int TxDelay = 2;          // 0..1000 ms
    int PoolingDelay = 30;    // 0..2000 ms (the worker raises it to 20)
    QString ProbeProgram = QStringLiteral("iptest");

    // Reads section [RS485] of a settings file with the engine's clamps; a missing file or key
    // gives the defaults.
    static CommSettings read(const QString& iniFileName);
    // The clamp of a reply time-out text as the settings reader applies it.
    static uint32_t clampRxTimeOut(long long value);
};

class CommEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxId = 999;
    static constexpr int SlotCount = 256;
    static constexpr int QueueLimit = 100;
    // Beyond the limit door, emergency and clock commands are still kept, up to this many lines
    // (one per door of the biggest site and a few to spare).
    static constexpr int QueueHardLimit = 4000;
    static constexpr int ReplyListLimit = 100;
    static constexpr int EventListLimit = 100;
    static constexpr int MissLimit = 20;
    static constexpr uint32_t SlotTimeoutMs = 30000;
    // The longest a blocking command waits for what the line still owes (an awaited poll reply,
    // late replies on the controller's connection) before its own exchange.
    static constexpr int PollReplyWaitMs = 2000;
    // A connection that owes replies gets no new request until it has been quiet this many reply
    // time-outs: a late reply must not pass for the answer to a later request.
    static constexpr int SettleTimeOuts = 3;
    // A connection that keeps streaming still counts as settled this many settle periods after
    // its last request.
    static constexpr int SettleLimitFactor = 3;
    // Reads of one look at a connection or the line: a peer that never pauses is not followed.
    static constexpr int DrainRounds = 8;
    // While lines are queued, the worker still polls at least this often.
    static constexpr int PollBetweenLinesMs = 250;
    // And the controllers that answer are polled at least this often, whatever the lines cost,
    // as long as a line that is not answered and a poll fit in it (see LineWindowMs).
    static constexpr int PollGapLimitMs = 1000;
    // A line for a controller that failed its last exchange gives way only to lines queued less
    // than this many reply time-outs after it; to a later one it is overdue and goes first, but
    // only one overdue line per that time, so that a backlog of them cannot hold the others for
    // a reply time-out each in a row. Lines queued together (an emergency group, the clock line)
    // never pass each other this way.
    static constexpr int OverdueTimeOuts = 4;
    // The pause a blocking command makes before its exchange, in which the worker sees the
    // foreground request and rests.
    static constexpr int ForegroundPauseMs = 100;
    // While lines wait, a controller that failed its last exchange is still polled, in turn:
    // one such poll once the others had the line this many reply time-outs since the last one
    // ended. Such a poll takes one reply time-out at most, so at most half the line goes to them
    // while the queue never empties.
    static constexpr int FailingPollTimeOuts = 1;

    // Milliseconds of a monotonic clock; injectable for tests of the time rules. Every time rule
    // of the engine reads it; only the waits that pace real things (the line's turnaround guard,
    // the worker's rests, the wait for the worker to stop) keep to real time.
    using Clock = std::function<uint64_t()>;
    // Starts the outside probe program; returns whether it was started.
    using ProbeLauncher = std::function<bool(const QString& program)>;

    enum class PanelColour { Background, ActiveCaption, Green, Blue, Red };
    Q_ENUM(PanelColour)

    explicit CommEngine(const CommSettings& settings, QObject* parent = nullptr);
    // Reads [RS485] from IniFileName.
    explicit CommEngine(QObject* parent = nullptr);
    ~CommEngine() override;

    const CommSettings& settings() const { return m_settings; }
    void setClock(Clock clock);
    void setProbeLauncher(ProbeLauncher launcher);
    void setProgramFolder(const QString& folder); // where "tryconnect.ini" and markers live
    // Tests drive PollStep() by hand when the worker is not started by OpenComm.
    void setWorkerAutoStart(bool on) { m_workerAutoStart = on; }
    // Tests of what transfers send (not of the hand-over to the worker) shorten the pause.
    void setForegroundPause(int ms) { m_foregroundPauseMs = std::max(0, ms); }
    int foregroundPause() const { return m_foregroundPauseMs; }
    void LoadStatusTexts(); // from the Common language file; GUI thread

    // Registration of the poll list.
    void ClearControllers();
    void AddController(int controllerID); // reached over the serial line; IDs 1..999 only
    // A controller as the ControllerUnit row describes it: Conmode 1 binds it to a TCP slot with
    // Convalue "ip:port" (see ParseEndpoint). False when a network controller's endpoint is
    // unusable or no slot is free; it is then polled over the serial line, and this is reported
    // once (log and status text).
    bool RegisterController(int controllerID, int conmode, const QString& convalue);

    // "ip:port": the numeric IPv4 address before the first ":", the port after it (5001 when it
    // is not a number). False when the address is not one or the port is outside 1..65535.
    static bool ParseEndpoint(const QString& convalue, QString* address, uint16_t* port);

    int QueueCommand(const QString& commandText);
    bool SendCommand(const QString& commandText);
    // A command for every controller (address 000) in its two halves, so that polls go between the
    // network controllers' copies: QueueNetworkCopies queues one line with a copy for each
    // controller on a TCP slot (no serial frame) and returns their number; each copy is reported as
    // sent (queuedCommandDone, with its controller's address) or the line as dropped
    // (commandDropped, its text once). SendBroadcastFrame is SendCommand without those copies: the
    // serial line's one frame, and true at once, sending nothing, when no controller is on that line.
    int QueueNetworkCopies(const QString& commandText, std::vector<int>* controllers = nullptr);
    bool SendBroadcastFrame(const QString& commandText);
    const QString& LastReply() const { return m_lastReply; }
    int LastReplyLength() const { return m_lastReplyLength; }
    void ExecuteQueuedCommand();
    QString PopReply();
    QString GetEvent(); // the oldest event line not yet taken; "" when none
    void PausePolling();
    void OpenComm();
    void CloseComm();

    // Poll and status list rows, for the hand-over handler and the controller monitor.
    int ControllerAt(int pollIndex) const;
    QString StatusBlockAt(int pollIndex) const;
    QStringList pollList() const;
    QStringList statusList() const;
    QStringList exchangeList() const;
    QStringList commandQueue() const;
    QStringList replyList() const;
    QStringList eventList() const; // oldest first

    // State, for the window and tests.
    int CommStatus() const { return m_commStatus.load(); }
    bool CommOpened() const { return m_commOpened.load(); }
    bool PollingPaused() const { return m_pollingPaused.load(); }
    bool PollReplyAwaited() const { return m_pollReplyAwaited.load(); }
    // The controller whose poll reply is awaited, 0 when none: for tests that drive PollStep()
    // themselves, with no worker started (it writes the polled controller without a lock).
    int AwaitedPollController() const { return m_pollReplyAwaited ? m_polledID : 0; }
    // The controller whose reply the running command exchange awaits, 0 when none: set once the
    // wait has begun, so that a test clock can end the exchange of a silent controller at once.
    int AwaitedCommandController() const { return m_awaitedCommandID.load(); }
    bool WorkerAlive() const { return m_workerAlive.load(); }
    bool SerialPortOpen() const { return m_serial.isOpen(); }
    bool SerialMode() const { return m_serialMode.load(); }
    // The last event could not be kept in the event file: events stay on their controllers.
    bool EventFileFailing() const { return m_eventFileFailing.load(); }
    int MissCount(int controllerID) const;
    int IdSlot(int controllerID) const;
    bool SlotOnline(int slot) const;
    int SlotErrors(int slot) const;
    // Marks a foreground request as SendCommand does while it runs (hold-off tests).
    void setForegroundRequest(bool on) { m_foregroundRequest = on; }

    // One worker step (Worker::PollStep); the worker thread calls it, tests may too.
    void PollStep();
    // The line's turnaround guard: waits until ms have passed on the clock, in passes of a 10 ms
    // sleep, and always makes at least one pass. Returns the number of passes.
    static int WaitMs(int ms, const Clock& clock, const std::function<void(int)>& sleep);

    // The fixed pauses of one exchange: the turnaround waits before the request and after it
    // (each at least one 10 ms pass).
    static int ExchangePauseMs(const CommSettings& settings) {
        const auto passes = [](int ms) { return std::max(1, (ms + 9) / 10); };
        return (passes(settings.TxDelay) + passes(settings.RxDelay)) * 10;
    }
    // The worker's fixed rest after a step that sent or finished something.
    static int StepPauseMs(const CommSettings& settings) {
        return std::clamp(settings.PoolingDelay, 20, 2000) / 2 + 10;
    }
    // How long after a poll turn a queued line may still start. Any line may cost a whole reply
    // time-out: one started later would leave the next poll beyond PollGapLimitMs. The first line
    // after a poll turn always goes, so that lines flow with a long reply time-out too.
    static int LineWindowMs(const CommSettings& settings) {
        const int line = ExchangePauseMs(settings) + static_cast<int>(settings.RxTimeOut) + StepPauseMs(settings);
        const int poll = ExchangePauseMs(settings) + StepPauseMs(settings);
        return std::clamp(PollGapLimitMs - line - poll, 0, PollBetweenLinesMs);
    }

    // One blocking exchange; the caller must not hold the exchange lock.
    bool SendFrame(const QString& commandText);

signals:
    // A failed exchange: append "ID:%03d yyyy/mm/dd hh:nn:ss - <text>" to "TimeOutLog.txt";
    // text is "Timeout" (status 2) or "Error" (status 3).
    void timeOutLog(int controllerID, const QString& text);
    // A text for the main window's status line (ShowStatusText).
    void statusText(const QString& text);
    // After every good status reply of a poll: the console sets EventPending to eventQueued,
    // calls ProcessControllerEvent(pollIndex) and takes at most one line with GetEvent().
    // controllerID and status are those of the reply (the lists may change meanwhile).
    void eventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued);
    // A controller went off line (type 1, after 20 missed polls) or came back (type 2):
    // LogCommunicationError(controllerID, type).
    void communicationChanged(int controllerID, int type);
    // A status block received at a poll index while polling runs, for the controller monitor.
    void statusReceived(int pollIndex, const QString& status);
    // The line status panel of the diagnostic window.
    void panelStatus(CommEngine::PanelColour colour, const QString& caption);
    // A diagnostic list changed (coalesced: one signal for a burst of changes).
    void listsChanged();
    // A queued command that will not be sent (queue overflow, or stale when communication opens).
    void commandDropped(const QString& commandText);
    // A queued command was sent; answered is false when no valid reply came back, reply is the
    // reply text when one did (address first, as LastReply).
    void queuedCommandDone(const QString& commandText, bool answered, const QString& reply);
    // Events cannot be kept in the event file (failing, with the reason) and so are left on their
    // controllers, or can be again; told when that changes.
    void eventFileFailing(bool failing, const QString& reason);

private:
    struct Slot {
        bool hasSocket = false; // bound to a controller endpoint
        QString address;
        uint16_t port = 0;
        TcpConnection conn;
        bool online = false;
        uint64_t lastActivity = 0;
        uint64_t lastReconnect = 0;
        uint32_t timeout = SlotTimeoutMs;
        int errors = 0;
        uint64_t lastProbe = 0;
        bool probed = false;
        // Replies still owed on this connection: one per request sent, less one per reply begun
        // (an ETX). A TCP stream keeps the order, so the reply to the newest request is the frame
        // that begins when one reply is owed; those before it answer earlier requests.
        int owed = 0;
        bool skipping = false;        // inside a frame that answers an earlier request
        uint64_t lastHeard = 0; // last byte received, request sent or wait ended (engine clock)
        uint64_t lastSent = 0;  // last request that owes a reply (engine clock)
    };
    enum class Via { Serial, Tcp };

    uint64_t now() const { return m_clock(); }
    // Milliseconds on the engine clock since t (0 for a t not yet reached).
    uint64_t sinceMs(uint64_t t) const {
        const uint64_t n = now();
        return n > t ? n - t : 0;
    }
    void post(std::function<void()> fn);
    void postListsChanged();
    void logFailure(int status, int id);
    void setStatus(int status, int id, bool log);
    int slotOf(int id) const;
    void resetSlot(Slot& s, uint64_t t);
    void refreshSlot(int slot);
    bool applyReconnectRule(int slot, int id);
    // Starts the network probe for a slot; false when there is none to start (or it failed).
    bool startProbe(int slot);
    void waitMs(int ms);
    bool sendRequest(const std::string& text, int id, int slot, bool* resetBySlotRule);
    bool handleEnd(const Frame::ReplyJudge& judge, Frame::Judgement j, int id, int slot);
    // A good frame the running exchange must pass over (it answers something else).
    using StrayTest = bool (CommEngine::*)(const Frame::ReplyJudge& judge) const;
    // Feeds bytes received on a slot, passing over frames that answer earlier requests.
    Frame::Judgement feedSlot(Slot& s, Frame::ReplyJudge& judge, const uint8_t* data, size_t size, StrayTest stray);
    // Reads and drops what waits on a slot (still counting the replies in it); false when closed.
    bool drainSlot(Slot& s);
    // Whether a slot that still owes replies has been quiet long enough for a new request; then
    // the owed replies count as lost.
    bool slotSettled(Slot& s);
    // Waits until a slot that owes replies has settled; what is still owed at the deadline counts
    // as lost.
    void waitSlotSettled(Slot& s, uint64_t deadline);
    void noteRequestSent(Slot& s);
    bool isStrayForCommand(const Frame::ReplyJudge& judge) const;
    bool isStrayForPoll(const Frame::ReplyJudge& judge) const;
    // With a settle deadline (a blocking command), a connection that still owes replies settles
    // before the request goes out, until the deadline at most, so that the reply taken is this
    // request's; without one the owed replies are passed over as they come.
    bool sendFrameLocked(const QString& text, std::optional<uint64_t> settleBy = std::nullopt);
    // No good reply for a minute.
    bool countsSilent(int id) const;
    // Whether a controller may be looked at now (a silent one is spared full time-outs).
    bool lookAllowed(int id);
    // Feeds received serial bytes to a reply judge, passing over frames that answer something else.
    Frame::Judgement feedSerial(Frame::ReplyJudge& judge, const uint8_t* data, size_t size, StrayTest stray);
    // Sends a poll; false when it was not sent, *spared telling a poll held back on purpose
    // (silent controller, a connection still settling) from one that failed.
    enum class Spared { No, Silent, Settling };
    bool sendPollLocked(const QString& text, Spared* spared);
    bool receivePollLocked();
    QString readPollReplyLocked(bool* ended);
    void countMiss(int id);
    void pollNext();
    // Which controller a poll turn takes from the poll index: the one there (no lines wait); between
    // lines one whose last exchange did not fail (after a failed exchange one that answered, when
    // there is one); a failing one that has no lines of its own waiting (in waiting); or, as a turn
    // that has sent nothing yet goes on, an untried one whose last exchange did not fail.
    enum class PollPick { Plain, BetweenLines, Failing, Untried };
    // One poll of a poll turn, to the controller picked from the poll index; the index then moves
    // past it. False when there is none to pick (Untried) or the poll list is empty.
    bool pollOneLocked(PollPick pick, std::bitset<MaxId + 1>& tried, const std::bitset<MaxId + 1>& waiting);
    // The controllers that have lines of their own waiting.
    std::bitset<MaxId + 1> linesWaitingFor() const;
    // Whether a failing controller without lines of its own waiting is in the poll list.
    bool failingPollCandidate(const std::bitset<MaxId + 1>& waiting) const;
    // Every polled controller failed its last exchange: none to keep polled between lines.
    bool nobodyAnswers() const;
    void showLineStatus();
    void abandonPollLocked();
    // The lines a blocking command sends: a broadcast as the serial frame and, with networkCopies,
    // a copy for every controller on a TCP slot.
    QStringList expand(const QString& text, bool networkCopies = true) const;
    bool sendCommand(const QString& commandText, bool networkCopies);
    void enqueue(const QString& line, std::vector<int> targets);
    // Where a queued text goes: the controller IDs of its copies (0: the text as it is, on the
    // serial line unless its controller has a slot).
    std::vector<int> targetsOf(const QString& text) const;
    // Whether a queued copy for a controller may go now, after the others, or must wait.
    enum class Turn { Now, Later, Wait };
    Turn turnOf(int target);
    void reportUnusableEndpoint(int controllerID, const QString& convalue, bool slotsFull = false);
    // Takes the next text to send off the queue; empty when nothing may go now. With oldestOnly
    // the oldest line's next copy, whatever its controller's state. Without laterAllowed a copy
    // for a controller that failed its last exchange waits too. A clock line is brought up to
    // date.
    QString takeQueuedTextLocked(bool oldestOnly = false, bool laterAllowed = true);
    // Sends one queued text and keeps its reply; caller holds the exchange lock.
    void runQueuedTextLocked(const QString& text);
    void dropQueueLocked(QStringList* dropped);
    void closePortsLocked();
    void workerExecute();
    void sleepWorker(int ms, int fd = -1);

    CommSettings m_settings;
    Clock m_clock;
    ProbeLauncher m_probe;
    QString m_programFolder;
    bool m_workerAutoStart = true;
    int m_foregroundPauseMs = ForegroundPauseMs;
    std::array<QString, 6> m_statusTexts; // InOutData, CommOpen, CommClose, CommOk, CommError, CommTimeOut

    // Exchange state: used under m_exchangeLock only.
    std::timed_mutex m_exchangeLock;
    SerialLine m_serial;
    std::array<Slot, SlotCount + 1> m_slots;
    // The slot of each controller: written under the exchange lock, read under it by the worker
    // and without it by QueueCommand, which must never wait for an exchange to end.
    std::array<std::atomic<int>, MaxId + 1> m_idSlot{};
    void clearIdSlots();
    std::array<uint64_t, MaxId + 1> m_idLastReply{};
    std::array<uint64_t, MaxId + 1> m_idLastTry{};
    std::array<int, MaxId + 1> m_missCount{};
    std::array<uint64_t, MaxId + 1> m_idLastMiss{}; // when the last miss was counted
    std::array<bool, MaxId + 1> m_idFailing{};      // its last exchange failed
    std::array<bool, MaxId + 1> m_idAnswered{};     // its last exchange went well
    // The event line last acknowledged per controller: offered again, it is acknowledged again
    // (the controller did not get the acknowledgement) but not kept a second time.
    std::array<QString, MaxId + 1> m_lastAcked;
    // Keeps an event in the station's event file; false when it cannot (it is then not
    // acknowledged). A change of that is told once (eventFileFailing).
    bool keepOnDisk(const QString& event);
    std::atomic<bool> m_eventFileFailing{false};
    QString m_commandText; // the command whose reply the blocking exchange waits for
    std::atomic<int> m_awaitedCommandID{0};
    Frame::ReplyJudge m_judge;
    QString m_replyText;
    int m_replyLength = 0;
    std::atomic<int> m_commStatus{0};
    // Poll exchange.
    Frame::ReplyJudge m_pollJudge;
    int m_pollVia = 0; // slot of the awaited poll, 0 = serial
    int m_polledID = 0;
    int m_pollIndex = 0;
    uint64_t m_pollStart = 0;
    bool m_pollSuccess = false;
    int m_nextPollIndex = 0;
    uint64_t m_lastPollAt = 0; // the worker's last poll step
    bool m_pollTurnLast = false; // the last step between lines was a poll turn, not a line
    // The last exchange of a poll or a queued line was an answered poll; and one of them failed (it
    // may have held the line for a reply time-out) since the last answered poll.
    bool m_answeredPollLast = false;
    bool m_failedSinceAnswer = false;
    void noteExchangeEnd(bool poll, bool answered);
    // The end of the last poll of a failing controller between queued lines (engine clock), and
    // whether the awaited poll is one.
    uint64_t m_lastFailingPollEnd = 0;
    bool m_failingPollAwaited = false;
    void endPollExchange();
    int m_statusShowCount = 0;
    bool m_statusBlink = false;

    // Lists shared with the worker: used under m_listLock only.
    mutable std::mutex m_listLock;
    std::deque<int> m_pollList;
    std::deque<QString> m_statusList;
    std::deque<QString> m_exchangeList;
    // A queued line. A broadcast stays one line: it is sent to each of its targets in turn
    // (the serial line once, then every controller on a TCP slot), so that it reaches every
    // controller however many there are.
    struct Queued {
        QString text;
        uint64_t queued = 0; // engine clock
        std::vector<int> targets; // copies still to send (see targetsOf)
        uint64_t seq = 0;
    };
    std::deque<Queued> m_queue;
    uint64_t m_queueSeq = 0;
    // The last overdue line served (exchange lock).
    std::optional<uint64_t> m_lastOverdueTurn;
    std::deque<QString> m_replies;
    std::deque<QString> m_events;
    QSet<QString> m_reportedEndpoints;

    // Flags shared by both threads.
    std::atomic<bool> m_commOpened{false};
    std::atomic<bool> m_pollingPaused{false};
    std::atomic<bool> m_pollReplyAwaited{false};
    std::atomic<bool> m_foregroundRequest{false};
    std::atomic<bool> m_foregroundCommand{false};
    std::atomic<bool> m_pollingEnabled{false};
    std::atomic<bool> m_workerAlive{false};
    std::atomic<bool> m_serialMode{false};
    std::atomic<int> m_pollInterval{10};
    std::atomic<bool> m_listsDirty{false};

    // GUI thread only.
    QString m_lastReply;
    int m_lastReplyLength = 0;
    bool m_inSendCommand = false;
    bool m_inOpenClose = false;
    bool m_destroying = false;

    // The worker.
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false}; // from spawning until the thread function returns
    std::atomic<bool> m_terminate{false};
    std::mutex m_sleepLock;
    std::condition_variable m_sleepCv;
    std::atomic<int> m_interval{15};
    uint64_t m_lastStepMark = 0;
};
