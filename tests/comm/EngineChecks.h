#pragma once
// Small checks the engine tests share: a loopback endpoint, and counts of what the simulator took
// and of the engine's communication signals.
#include "ControllerSim.h"

#include "comm/CommEngine.h"
#include "comm/CommTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// An engine clock the test moves on by steps. A standing one moves only by them, for rules
// checked to the millisecond; a flowing one also runs with real time, so that the engine's own
// waits (a reply time-out, the settling of a connection) end without the test.
class TestClock {
public:
    explicit TestClock(uint64_t start, bool flowing = false) : m_value(start) {
        if (flowing)
            m_flowingFrom = CommTime::steadyMs();
    }
    uint64_t now() const {
        std::lock_guard lock(m_lock);
        return m_value + (m_flowingFrom ? CommTime::steadyMs() - m_flowingFrom : 0);
    }
    void step(uint64_t ms) {
        std::lock_guard lock(m_lock);
        m_value += ms;
    }
    // It runs with real time from now on, or stands where it is.
    void flow() { setFlowing(true); }
    void stand() { setFlowing(false); }
    CommEngine::Clock engineClock() const {
        return [this] { return now(); };
    }

private:
    void setFlowing(bool on) {
        std::lock_guard lock(m_lock);
        const uint64_t real = CommTime::steadyMs();
        if (m_flowingFrom)
            m_value += real - m_flowingFrom;
        m_flowingFrom = on ? real : 0;
    }
    mutable std::mutex m_lock;
    uint64_t m_value;
    uint64_t m_flowingFrom = 0; // real time when it began to flow; 0 while it stands
};

// Drives an engine whose worker is not started on a standing test clock until done() holds. The
// clock moves stepMs before each step, but never while the poll reply of a controller that answers
// is awaited: that reply comes in real time, and a clock moved meanwhile could time it out.
// silent(id) names the controllers that never answer. Bounded by real time. Returns done().
template <typename Silent, typename Done>
bool stepClockUntil(CommEngine& e, TestClock& clock, uint64_t stepMs, Silent silent, Done done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        const int awaited = e.AwaitedPollController();
        if (awaited == 0 || silent(awaited))
            clock.step(stepMs);
        else
            QTest::qWait(1);
        e.PollStep();
        QCoreApplication::sendPostedEvents(&e, QEvent::MetaCall);
    }
    return true;
}

// The engine's clock over a standing test clock that also passes the reply time-out of a command
// exchange with a silent controller (silent(id)) at once, as soon as its wait has begun; began(id,
// at) is told the clock's time then.
template <typename Silent>
CommEngine::Clock passingSilentCommands(const CommEngine& e, TestClock& clock, uint32_t rxTimeOut, Silent silent,
                                        std::function<void(int, uint64_t)> began = {}) {
    auto timedOut = std::make_shared<bool>(false); // the running exchange was moved past its time-out already
    return [&e, &clock, rxTimeOut, silent, began, timedOut] {
        const int id = e.AwaitedCommandController();
        if (id == 0) {
            *timedOut = false;
        } else if (silent(id) && !*timedOut) {
            *timedOut = true;
            if (began)
                began(id, clock.now());
            clock.step(rxTimeOut + 1);
        }
        return clock.now();
    };
}

inline QString endpoint(int port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// How often controller `id` received exactly `text`.
inline int countOf(const ControllerSim& sim, int id, const std::string& text) {
    const auto got = sim.received(id);
    return static_cast<int>(std::count(got.begin(), got.end(), text));
}

// How often communicationChanged(id, type) was seen.
inline int countType(const QSignalSpy& spy, int id, int type) {
    int n = 0;
    for (const auto& args : spy)
        if (args.at(0).toInt() == id && args.at(1).toInt() == type)
            ++n;
    return n;
}
