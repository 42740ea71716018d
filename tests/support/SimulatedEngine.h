#pragma once

#include "comm/RS485.h"
#include "console/ConsoleEngine.h"

#include <QString>

// Makes start-up stage two create the real engine with these settings on loopback controllers
// of the simulator: no serial line, no probe program, its files in the given program folder.
inline void UseRealEngineOnLoopback(const QString& programFolder, CommSettings settings) {
    settings.Device = QStringLiteral("/nonexistent/tty");
    SetConsoleEngineFactory([programFolder, settings](QObject* parent) {
        auto* rs485 = new TfrmRS485(settings, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        rs485->Engine->setProgramFolder(programFolder);
        return WrapRS485(rs485, parent);
    });
}

// The same with no delays: the shortest line settings.
inline void UseRealEngineOnLoopback(const QString& programFolder) {
    CommSettings settings;
    settings.RxDelay = 0;
    settings.TxDelay = 0;
    settings.PoolingDelay = 0;
    UseRealEngineOnLoopback(programFolder, settings);
}
