#pragma once

// A controller of the simulator behind a real engine, and the parameter row the transfer tests
// store for it.
#include "comm/ControllerSim.h"
#include "support/LoopbackSettings.h"
#include "support/ProgramFixture.h"

#include "comm/EngineLink.h"
#include "comm/RS485.h"
#include "common/Language.h"
#include "controllers/ParameterCommands.h"
#include "controllers/ProgrammingTransfers.h"

#include <QtTest>

#include <memory>

namespace TransferBench {

constexpr int Id = 7;
constexpr int MapNo = 2;
constexpr int ControllerNo = 3;

// A controller of the simulator behind a real engine, over TCP or the pseudo-terminal.
struct Bench {
    ControllerSim sim;
    std::unique_ptr<TfrmRS485> rs485;
    std::unique_ptr<RS485Link> line;
    std::unique_ptr<ControllerTransfer> transfer;

    bool open(bool tcp, int id = Id) { return open(tcp, QList<int>{id}); }
    // Several controllers behind the one engine, each on its own TCP listener or all on the line.
    bool open(bool tcp, const QList<int>& ids) { return tcp ? open(QList<int>{}, ids) : open(ids, QList<int>{}); }
    // Some controllers on the line, others each on its own TCP listener, registered in that order.
    bool open(const QList<int>& lineIds, const QList<int>& tcpIds) {
        CommSettings s = LoopbackCommSettings();
        QList<int> ports;
        for (int id : tcpIds)
            ports << sim.addTcpController(id);
        if (!lineIds.isEmpty()) {
            for (int id : lineIds)
                sim.addLineController(id);
            const std::string device = sim.openLine();
            if (device.empty())
                return false;
            s.Device = QString::fromStdString(device);
        }
        rs485 = std::make_unique<TfrmRS485>(s, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        for (int id : lineIds)
            rs485->AddController(id);
        for (qsizetype i = 0; i < tcpIds.size(); ++i)
            rs485->RegisterController(tcpIds[i], 1, QStringLiteral("127.0.0.1:%1").arg(ports[i]));
        rs485->OpenComm();
        line = std::make_unique<RS485Link>(rs485.get());
        transfer = std::make_unique<ControllerTransfer>(line.get());
        transfer->setPacing(1, 1);
        return true;
    }
    ~Bench() {
        if (rs485)
            rs485->CloseComm();
    }
};

// A ControllerUnit row on plan 1, named "Door <id>".
inline bool addControllerUnit(int id, bool enabled) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                             "Activate, ControllerID) VALUES (1, :n, :name, :e, 1, :id)"));
    q.bindValue(QStringLiteral(":n"), id);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("Door %1").arg(id));
    q.bindValue(QStringLiteral(":e"), enabled ? 1 : 0);
    q.bindValue(QStringLiteral(":id"), id);
    return q.exec();
}

inline ControllerListEntry door(int id) { return {id, QStringLiteral("Door %1").arg(id), true, 1, id}; }

ControllerParameterSet sample() {
    ControllerParameterSet s;
    s.MapNo = MapNo;
    s.ControllerNo = ControllerNo;
    s.MasterCard = {QStringLiteral("00AB12"), QStringLiteral("FFFF0000FF"), QString()};
    s.MasterPin = {1234, 7926, 5};
    s.EnabledDuress = 1;
    s.DuressPin = {1111, 2222, 3333, 4444};
    s.DI = {1, 2, 3, 4, 5, 6, 7, 8};
    s.DIS = {1, 1, 0, 0, 0, 0, 1, 0};
    s.K = {1, 2, 3, 4};
    s.KT = {10, 20, 300, 5};
    s.StartHour = 6;
    s.StartMinute = 30;
    s.EndHour = 22;
    s.EndMinute = 15;
    s.ZoneStartHour = {8, 9, 10, 11};
    s.ZoneStartMinute = {0, 15, 30, 45};
    s.ZoneEndHour = {12, 13, 14, 15};
    s.ZoneEndMinute = {5, 10, 20, 40};
    s.FORCE = 1;
    s.TIMEOUT = 1;
    s.TIMEOUT_TIME = 45;
    s.INOUT_MODE = 0;
    s.INOUT_SWAP = 1;
    return s;
}

ControllerParameterSet storedSet(bool* found = nullptr) {
    ControllerParameterSet s;
    bool f = false;
    QString error;
    if (!ParameterStore::read(MapNo, ControllerNo, &s, &f, &error))
        qWarning() << error;
    if (found)
        *found = f;
    return s;
}

// The command texts of a sequence, in order.
inline QStringList commandsOf(const TransferSequence& steps) {
    QStringList out;
    for (const TransferStep& s : steps)
        out << s.command;
    return out;
}

// The current operator (UserNo 1) gets the value in the right column of the user level.
inline bool grantRight(const char* column, int right) {
    CurrentUserNo = 1;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE SystemUserLevel SET %1 = :r WHERE "
                             "UserLevelNo = (SELECT UserLevelNo FROM SystemUser WHERE UserNo = 1)")
                  .arg(QLatin1String(column)));
    q.bindValue(QStringLiteral(":r"), right);
    return q.exec();
}

} // namespace TransferBench
