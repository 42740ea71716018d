#pragma once

#include "../comm/ControllerSim.h"

#include "comm/EngineLink.h"
#include "comm/RS485.h"
#include "common/SysLib.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtCore/qtestsupport_core.h>

#include <memory>

// Rows and controllers the card-holder tests and benchmarks start from.
namespace HolderTest {

// One ControllerUnit row on plan mapNo; convalue "ip:port" makes it a network controller.
inline bool addController(int mapNo, int no, int id, bool enabled = true, const QString& convalue = QString(),
                          QString* error = nullptr) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                             "ControllerID, Conmode, Convalue) VALUES (:m, :n, :name, :e, :id, :mode, :v)"));
    q.bindValue(QStringLiteral(":m"), mapNo);
    q.bindValue(QStringLiteral(":n"), no);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("Door %1").arg(id));
    q.bindValue(QStringLiteral(":e"), enabled ? 1 : 0);
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":mode"), convalue.isEmpty() ? 0 : 1);
    q.bindValue(QStringLiteral(":v"), convalue);
    return q.exec() || QueryFailed(q, error);
}

inline bool addCardGroupRow(int cardNo, int controllerID, int enabled, int group, QString* error = nullptr) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) VALUES "
                             "(:c, :k, :e, :g)"));
    q.bindValue(QStringLiteral(":c"), cardNo);
    q.bindValue(QStringLiteral(":k"), controllerID);
    q.bindValue(QStringLiteral(":e"), enabled);
    q.bindValue(QStringLiteral(":g"), group);
    return q.exec() || QueryFailed(q, error);
}

// Simulated controllers on loopback TCP, each with its ControllerUnit row (disabled ones are
// not registered with the engine), and the engine that reaches them, open and polling. `link`
// is what forms and jobs are handed; before start() and after stop() it is no engine.
struct LoopbackControllers {
    std::unique_ptr<ControllerSim> sim;
    std::unique_ptr<TfrmRS485> rs485;
    RS485Link link;

    bool start(const QList<int>& ids, const QString& programFolder, const QList<int>& disabled = {},
               int lineDelays = 0, QString* error = nullptr) {
        sim = std::make_unique<ControllerSim>();
        CommSettings s;
        s.Device = QStringLiteral("/nonexistent/tty");
        s.RxDelay = s.TxDelay = lineDelays;
        s.PoolingDelay = 0;
        // Loopback answers at once: a controller that does not answer needs no full time-out to show.
        s.RxTimeOut = 200;
        rs485 = std::make_unique<TfrmRS485>(s, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        rs485->Engine->setProgramFolder(programFolder);
        link = RS485Link(rs485.get());
        rs485->Engine->setForegroundPause(10); // what the transfers send is tested, not the hand-over
        int no = 1;
        for (int id : ids) {
            const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(sim->addTcpController(id));
            const bool enabled = !disabled.contains(id);
            if (!addController(1, no++, id, enabled, endpoint, error))
                return false;
            if (enabled && !rs485->RegisterController(id, 1, endpoint))
                return false;
        }
        rs485->OpenComm();
        return QTest::qWaitFor([this] { return rs485->Engine->WorkerAlive(); }, 10000);
    }

    void stop() {
        if (rs485)
            rs485->CloseComm();
        rs485.reset();
        sim.reset();
    }
    ~LoopbackControllers() { stop(); }
};

} // namespace HolderTest
