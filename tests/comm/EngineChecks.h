#pragma once
// Small checks the engine tests share: a loopback endpoint, and counts of what the simulator took
// and of the engine's communication signals.
#include "ControllerSim.h"

#include <QSignalSpy>
#include <QString>

#include <algorithm>
#include <string>

inline QString endpoint(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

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
