#pragma once

#include "comm/CommEngine.h"

#include <QString>

// The engine's settings for tests against the controller simulator: no serial line unless one is
// named, no pauses between frames, the worker's shortest poll interval and a short reply time-out.
inline CommSettings LoopbackCommSettings(const QString& device = QStringLiteral("/nonexistent/tty")) {
    CommSettings s;
    s.Device = device;
    s.RxTimeOut = 800;
    s.RxDelay = 0;
    s.TxDelay = 0;
    s.PoolingDelay = 0;
    return s;
}
