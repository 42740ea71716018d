#pragma once

#include "comm/RS485.h"
#include "console/ConsoleEngine.h"

#include <QString>

// Makes start-up stage two create the real engine on loopback controllers of the simulator:
// no serial line, no delays, no probe program, its files in the given program folder.
inline void UseRealEngineOnLoopback(const QString& programFolder) {
    SetConsoleEngineFactory([programFolder](QObject* parent) {
        CommSettings settings;
        settings.Device = QStringLiteral("/nonexistent/tty");
        settings.RxDelay = 0;
        settings.TxDelay = 0;
        settings.PoolingDelay = 0;
        auto* rs485 = new TfrmRS485(settings, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        rs485->Engine->setProgramFolder(programFolder);
        return WrapRS485(rs485, parent);
    });
}
