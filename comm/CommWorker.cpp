// The polling worker: its step with the hold-off after foreground commands, the poll of the next
// controller or the next queued command, and the judgement of poll replies with their events.
#include "comm/CommEngine.h"

#include "comm/CommLog.h"
#include "comm/CommTime.h"
#include "comm/Commands.h"
#include "common/EventJournal.h"

#include <algorithm>

bool CommEngine::keepOnDisk(const QString& event) {
    EventJournal* journal = ActiveEventJournal();
    if (!journal)
        return true; // no station keeps events (the engine alone): acknowledged as ever
    QString error;
    // Told when this keep changes it, in the engine's view or in the journal's (the window puts a
    // file that was taken away back at its name, and it may be taken away again before a keep).
    bool changed = false;
    const bool kept = journal->append(event, &error, &changed) > 0;
    if (changed || kept == m_eventFileFailing) {
        m_eventFileFailing = !kept;
        if (kept)
            qCInfo(lcComm) << "events are kept on disk again";
        else
            qCCritical(lcComm) << "events cannot be kept on disk; they stay on their controllers:" << error;
        post([this, kept, error] { emit eventFileFailing(!kept, error); });
    }
    return kept;
}

QString CommEngine::readPollReplyLocked(bool* ended) {
    *ended = receivePollLocked();
    if (!*ended)
        return QString();
    QString event;
    bool acknowledged = true; // or nothing to acknowledge
    const int id = m_polledID;
    const int index = m_pollIndex;
    if (!m_pollSuccess) {
        countMiss(id);
    } else {
        // What was acknowledged last is known across a restart: the event file keeps it.
        if (m_replyLength == 46 && id >= 1 && id <= MaxId && m_lastAcked[static_cast<size_t>(id)].isEmpty())
            if (EventJournal* journal = ActiveEventJournal())
                m_lastAcked[static_cast<size_t>(id)] = journal->lastKept(id);
        QString status, inOutText;
        bool statusReply = false;
        bool acknowledge = false;
        if (m_replyLength == 26 || m_replyLength == 46) {
            std::lock_guard lock(m_listLock);
            // The row must still be the polled controller's: the poll list may have been rebuilt
            // while the reply was on its way.
            const bool within = index >= 0 && index < static_cast<int>(m_statusList.size()) &&
                                m_pollList[static_cast<size_t>(index)] == id;
            if (within) {
                statusReply = true;
                status = m_replyText.mid(6, 20);
                m_statusList[static_cast<size_t>(index)] = status;
                m_exchangeList[static_cast<size_t>(index)] += status;
                if (m_replyLength == 46) {
                    m_statusBlink = true;
                    inOutText = m_statusTexts[0] + status;
                    const QString line = m_replyText.mid(1, 3) + m_replyText.mid(26, 20);
                    if (id >= 1 && id <= MaxId && line == m_lastAcked[static_cast<size_t>(id)]) {
                        // Offered again: the controller did not get our acknowledgement. It is
                        // acknowledged again so that the controller moves on, but kept once.
                        qCInfo(lcComm) << "event of" << id << "offered again; acknowledged, not kept twice:" << line;
                        m_exchangeList[static_cast<size_t>(index)] += line;
                        acknowledge = true;
                    } else if (m_events.size() < static_cast<size_t>(EventListLimit)) {
                        event = line; // kept below, once it is on disk
                        acknowledge = true;
                    } else {
                        // Not acknowledged: the controller keeps the event and offers it again.
                        qCWarning(lcComm) << "event list full; event of" << id << "left on the controller";
                    }
                }
            }
        }
        // The controller forgets the event once acknowledged: it goes to disk first, so that a
        // database outage, an exit or a crash cannot lose it. One that cannot be written is not
        // acknowledged: the controller keeps it and offers it again.
        if (!event.isEmpty() && !keepOnDisk(event)) {
            event.clear();
            inOutText.clear();
            acknowledge = false;
        }
        if (!event.isEmpty()) {
            // Only the worker adds to the event list, so there is still room for it.
            std::lock_guard lock(m_listLock);
            m_events.push_back(event);
            if (index >= 0 && index < static_cast<int>(m_exchangeList.size()))
                m_exchangeList[static_cast<size_t>(index)] += event;
        }
        if (!inOutText.isEmpty())
            post([this, inOutText] { emit statusText(inOutText); });
        if (acknowledge) {
            if (id >= 1 && id <= MaxId)
                m_lastAcked[static_cast<size_t>(id)] = m_replyText.mid(1, 3) + m_replyText.mid(26, 20);
            // Its reply is not read; an acknowledgement that went unanswered held the line all the same.
            acknowledged = sendFrameLocked(Cmd::acknowledge(id));
        }
        // A kept event is always announced, even when polling was switched off meanwhile, so the
        // console takes it in turn instead of one hand-over late.
        if ((m_pollingEnabled || !event.isEmpty()) && statusReply) {
            const bool queued = !event.isEmpty();
            post([this, index, id, status, queued] { emit eventHandover(index, id, status, queued); });
        }
        if (m_pollingEnabled && !status.isEmpty())
            post([this, index, status] { emit statusReceived(index, status); });
        if (id >= 1 && id <= MaxId) {
            int& miss = m_missCount[static_cast<size_t>(id)];
            if (miss == MissLimit + 1)
                post([this, id] { emit communicationChanged(id, 2); });
            miss = 0;
        }
    }
    noteExchangeEnd(true, m_pollSuccess && acknowledged);
    endPollExchange();
    postListsChanged();
    return event;
}

void CommEngine::endPollExchange() {
    if (m_failingPollAwaited) {
        m_failingPollAwaited = false;
        m_lastFailingPollEnd = now();
    }
    m_pollReplyAwaited = false;
}

void CommEngine::showLineStatus() {
    if (++m_statusShowCount <= 3)
        return;
    m_statusShowCount = 0;
    QString ok, error, timeout;
    {
        std::lock_guard lock(m_listLock);
        ok = m_statusTexts[3];
        error = m_statusTexts[4];
        timeout = m_statusTexts[5];
    }
    switch (m_commStatus.load()) {
    case 1:
        m_statusBlink = !m_statusBlink;
        if (!m_statusBlink) {
            post([this, ok] { emit panelStatus(PanelColour::Blue, ok); });
        } else {
            post([this, ok] {
                emit panelStatus(PanelColour::Green, ok);
                emit statusText(ok);
            });
        }
        break;
    case 2:
        post([this, timeout] {
            emit panelStatus(PanelColour::Red, timeout);
            emit statusText(timeout);
        });
        break;
    case 3:
        post([this, error] {
            emit panelStatus(PanelColour::Red, error);
            emit statusText(error);
        });
        break;
    default:
        break;
    }
}

void CommEngine::noteExchangeEnd(bool poll, bool answered) {
    m_answeredPollLast = poll && answered;
    if (poll && answered)
        m_failedSinceAnswer = false;
    else if (!answered)
        m_failedSinceAnswer = true;
}

std::bitset<CommEngine::MaxId + 1> CommEngine::linesWaitingFor() const {
    std::bitset<MaxId + 1> waiting;
    std::lock_guard lock(m_listLock);
    for (const Queued& q : m_queue)
        for (int c : q.targets)
            if (c >= 1 && c <= MaxId)
                waiting[static_cast<size_t>(c)] = true;
    return waiting;
}

bool CommEngine::failingPollCandidate(const std::bitset<MaxId + 1>& waiting) const {
    std::lock_guard lock(m_listLock);
    return std::any_of(m_pollList.begin(), m_pollList.end(), [&](int c) {
        return c >= 1 && c <= MaxId && m_idFailing[static_cast<size_t>(c)] && !waiting[static_cast<size_t>(c)];
    });
}

bool CommEngine::nobodyAnswers() const {
    std::lock_guard lock(m_listLock);
    return std::all_of(m_pollList.begin(), m_pollList.end(),
                       [this](int c) { return c < 1 || c > MaxId || m_idFailing[static_cast<size_t>(c)]; });
}

void CommEngine::pollNext() {
    const auto blocked = [this] {
        return m_pollReplyAwaited || m_foregroundRequest || m_foregroundCommand || !m_commOpened;
    };
    if (blocked())
        return;
    std::lock_guard ex(m_exchangeLock);
    if (blocked()) // a foreground command may have begun while we waited for the lock
        return;
    // A long queue (a clock line to every network controller, an emergency group) does not stop
    // the poll cycle: lines start within LineWindowMs of a poll turn, so that a poll goes out
    // between them at least every PollBetweenLinesMs, and within PollGapLimitMs of the last even
    // when each line waits its reply time-out.
    size_t pollListSize = 0;
    bool linesWait = false;
    {
        std::lock_guard lock(m_listLock);
        pollListSize = m_pollList.size();
        linesWait = !m_queue.empty();
    }
    const bool pollList = pollListSize > 0;
    QString line;
    bool failingTurn = false;
    std::bitset<MaxId + 1> waiting;
    if (linesWait) {
        // Two exchanges that each hold the line for a reply time-out must not follow each other, or
        // the controllers that answer go unpolled for two of them. So an exchange that may (a line
        // for a controller that failed its last exchange, the poll of one) goes only right after a
        // poll that was answered, and after an exchange that failed no line goes until a poll was
        // answered again. Only when none of the polled controllers answers is there nobody to wait for.
        std::optional<bool> nobody;
        const auto nobodyToKeepPolled = [&] {
            if (!nobody)
                nobody = nobodyAnswers();
            return *nobody;
        };
        const bool longAllowed = !pollList || m_answeredPollLast || nobodyToKeepPolled();
        const bool linesAllowed = !pollList || !m_failedSinceAnswer || nobodyToKeepPolled();
        // While lines wait, a controller that failed its last exchange still gets a poll now and then
        // (see FailingPollTimeOuts), before the lines, so that the lines cannot crowd it out.
        if (pollList && longAllowed &&
            now() - m_lastFailingPollEnd >= uint64_t(m_settings.RxTimeOut) * FailingPollTimeOuts) {
            waiting = linesWaitingFor();
            failingTurn = failingPollCandidate(waiting);
        }
        if (!failingTurn && linesAllowed &&
            (!pollList || m_pollTurnLast || sinceMs(m_lastPollAt) < uint64_t(LineWindowMs(m_settings))))
            line = takeQueuedTextLocked(false, longAllowed);
    }
    const bool betweenLines = pollList && line.isEmpty() && linesWait;
    const bool queued = !line.isEmpty();
    m_pollTurnLast = !queued;
    if (queued) {
        runQueuedTextLocked(line);
    } else {
        m_lastPollAt = now();
        // Between lines a turn that sent nothing (the controller's connection still owes a reply,
        // it is silent, or it cannot be reached) goes on to the next controller that answers:
        // the next line may be one for a controller that does not answer, a reply time-out long,
        // and the controllers that answer would wait behind every such line. Each controller is
        // tried once a turn at most, and past the first only one whose last exchange went well.
        const size_t tries = betweenLines ? pollListSize : 1;
        const PollPick first = !betweenLines ? PollPick::Plain
                               : failingTurn ? PollPick::Failing
                                             : PollPick::BetweenLines;
        std::bitset<MaxId + 1> tried;
        for (size_t attempt = 0; attempt < tries && !m_pollReplyAwaited; ++attempt)
            if (!pollOneLocked(attempt == 0 ? first : PollPick::Untried, tried, waiting))
                break;
    }
    showLineStatus();
    postListsChanged();
}

bool CommEngine::pollOneLocked(PollPick pick, std::bitset<MaxId + 1>& tried, const std::bitset<MaxId + 1>& waiting) {
    int id = 0;
    int index = 0;
    bool any = false;
    {
        std::lock_guard lock(m_listLock);
        if (m_nextPollIndex >= static_cast<int>(m_pollList.size()))
            m_nextPollIndex = 0;
        any = !m_pollList.empty();
        // A poll between queued lines passes over controllers that did not answer their last
        // exchange: each would hold the waiting lines for a reply time-out. They are polled
        // in turn once the queue is empty; meanwhile one of them gets its poll (PollPick::Failing)
        // once the others had the line for FailingPollTimeOuts reply time-outs since the last such
        // poll ended, so that under a queue that never empties they still go off line after their
        // 20 polls and are seen coming back. One with lines of its own waiting is left to them: a
        // poll would keep its connection owing and its lines waiting for it to settle.
        const auto failing = [this](int c) { return c >= 1 && c <= MaxId && m_idFailing[static_cast<size_t>(c)]; };
        const auto answered = [this](int c) { return c >= 1 && c <= MaxId && m_idAnswered[static_cast<size_t>(c)]; };
        // Moves the poll index to the first controller from it that is wanted; stays when none.
        const auto seek = [this](const auto& wanted) {
            for (size_t n = 0; n < m_pollList.size(); ++n) {
                if (wanted(m_pollList[static_cast<size_t>(m_nextPollIndex)]))
                    return true;
                if (++m_nextPollIndex >= static_cast<int>(m_pollList.size()))
                    m_nextPollIndex = 0;
            }
            return false;
        };
        switch (pick) {
        case PollPick::Plain:
            break;
        case PollPick::Untried: {
            const auto untried = [&tried](int c) { return c < 1 || c > MaxId || !tried[static_cast<size_t>(c)]; };
            if (!any || !seek([&](int c) { return !failing(c) && untried(c); }))
                return false;
            break;
        }
        case PollPick::Failing:
            if (seek([&](int c) { return failing(c) && !waiting[static_cast<size_t>(c)]; }))
                break;
            [[fallthrough]];
        case PollPick::BetweenLines:
            // After a failed exchange the turn goes to a controller known to answer: one not tried yet
            // may be silent too.
            if (!(m_failedSinceAnswer && seek(answered)))
                seek([&](int c) { return !failing(c); });
            break;
        }
        if (any) {
            index = m_nextPollIndex;
            id = m_pollList[static_cast<size_t>(index)];
        }
    }
    if (any && id > 0) {
        if (id <= MaxId)
            tried[static_cast<size_t>(id)] = true;
        const QString text = Cmd::poll(id);
        m_pollIndex = index;
        {
            std::lock_guard lock(m_listLock);
            m_exchangeList[static_cast<size_t>(index)] = text + QStringLiteral(" - ");
        }
        const bool failingPoll = pick != PollPick::Plain && id <= MaxId && m_idFailing[static_cast<size_t>(id)];
        Spared spared = Spared::No;
        if (sendPollLocked(text, &spared)) {
            m_pollReplyAwaited = true;
            m_answeredPollLast = false;
            m_failingPollAwaited = failingPoll; // its end is marked when the reply is collected
        } else if (spared == Spared::No)
            countMiss(id); // an unreachable controller counts a miss
        else if (spared == Spared::Settling && id >= 1 && id <= MaxId &&
                 now() - m_idLastMiss[static_cast<size_t>(id)] >= m_settings.RxTimeOut)
            // A connection that still owes its reply gets no new poll, yet its controller is
            // not answering: the poll it is spared counts as failed, no more often than a poll
            // could time out, so it goes off line after its 20 polls as on the serial line.
            countMiss(id);
        if (failingPoll && !m_pollReplyAwaited)
            m_lastFailingPollEnd = now(); // after its miss: the next spared poll counts again
    }
    if (any)
        ++m_nextPollIndex;
    return any;
}

void CommEngine::PollStep() {
    const uint64_t t = now();
    const int64_t d = static_cast<int64_t>(t - m_lastStepMark);
    if (!m_pollingEnabled)
        return;
    if (!m_pollReplyAwaited) {
        if (m_foregroundRequest) {
            m_lastStepMark = t - 10000; // park the mark: polling rests about 5 s after this
            return;
        }
        if (d >= 10000 && d <= 15000)
            return;
    }
    m_foregroundRequest = false;
    m_lastStepMark = t;
    if (!m_pollReplyAwaited && m_pollingPaused)
        return;
    if (m_pollReplyAwaited) {
        bool ended = false;
        {
            std::lock_guard ex(m_exchangeLock);
            if (m_pollReplyAwaited)
                readPollReplyLocked(&ended);
        }
        if (ended && m_pollingEnabled)
            sleepWorker(m_interval);
    } else {
        pollNext();
        if (m_pollingEnabled)
            sleepWorker(m_interval);
    }
    m_lastStepMark = t;
}

void CommEngine::sleepWorker(int ms, int fd) {
    if (fd >= 0) {
        waitReadable(fd, ms); // wakes as soon as the awaited reply starts to arrive
        return;
    }
    std::unique_lock lock(m_sleepLock);
    m_sleepCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminate.load(); });
}

void CommEngine::workerExecute() {
    m_workerAlive = false;
    if (!m_pollingEnabled)
        return;
    m_workerAlive = true;
    m_interval = std::clamp(m_pollInterval.load(), 20, 2000) / 2;
    m_lastStepMark = now();
    while (!m_terminate && m_pollingEnabled) {
        try {
            PollStep();
        } catch (const std::exception& e) {
            qCWarning(lcComm) << "poll step failed:" << e.what();
        } catch (...) {
            qCWarning(lcComm) << "poll step failed";
        }
        if (m_terminate || !m_pollingEnabled)
            break;
        int fd = -1;
        if (m_pollReplyAwaited) {
            std::unique_lock ex(m_exchangeLock, std::try_to_lock);
            if (ex.owns_lock())
                fd = m_pollVia ? m_slots[static_cast<size_t>(m_pollVia)].conn.fd() : m_serial.fd();
        }
        sleepWorker(10, fd);
    }
    m_workerAlive = false;
}
