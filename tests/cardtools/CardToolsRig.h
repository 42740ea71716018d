#pragma once

// The card tools' test rig: a fresh program database, the controller simulator with controllers
// on loopback TCP, and the real communication engine registered on them as start-up does it.

#include "comm/ControllerSim.h"
#include "comm/EngineLink.h"
#include "comm/RS485.h"
#include "support/LoopbackSettings.h"
#include "support/ProgramFixture.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <memory>

struct CardToolsRig {
    ProgramFixture fx;
    std::unique_ptr<ControllerSim> sim;
    TfrmRS485* rs485 = nullptr;
    RS485Link link;
    // What the forms and jobs are handed: the engine once it is started, none before.
    EngineLink* engine() { return rs485 ? &link : nullptr; }

    QString open(bool mysql) {
        const QString why = fx.open(mysql);
        if (!why.isEmpty())
            return why;
        sim = std::make_unique<ControllerSim>();
        return {};
    }
    void close() {
        delete rs485;
        rs485 = nullptr;
        sim.reset();
        fx.close();
    }
    ~CardToolsRig() { close(); }

    // The jobs' pauses only pace real controllers; against the simulator they just let events run.
    static void noPacing(int) { QCoreApplication::processEvents(); }
    // For a controller that never answers right: every command to it waits out the reply time-out
    // (and the quiet time after it), so those tests take a short one, as a fast line would.
    static CommSettings faultyControllerSettings() {
        CommSettings s = LoopbackCommSettings();
        s.RxTimeOut = 200;
        return s;
    }

    // A ControllerUnit row on plan 1; a simulated TCP controller behind it unless `absent`.
    bool addController(int no, int id, bool enabled, const QString& name, bool absent = false, int mapNo = 1) {
        int port = 1;
        if (!absent)
            port = sim->addTcpController(id);
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, ControllerID, "
                  "Conmode, Convalue) VALUES (?, ?, ?, ?, ?, 1, ?)");
        q.addBindValue(mapNo);
        q.addBindValue(no);
        q.addBindValue(name);
        q.addBindValue(enabled ? 1 : 0);
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("127.0.0.1:%1").arg(port));
        return q.exec();
    }
    // The engine as start-up stage two makes it: enabled controllers in ControllerID order.
    void startEngine(const CommSettings& settings = LoopbackCommSettings()) {
        rs485 = new TfrmRS485(settings, nullptr);
        rs485->Engine->setProbeLauncher([](const QString&) { return false; });
        rs485->Engine->setProgramFolder(fx.dir->path());
        link = RS485Link(rs485);
        rs485->Engine->setForegroundPause(10); // what the jobs send is tested, not the hand-over
        rs485->ClearControllers();
        QSqlQuery q = frmSysLib->adoDB();
        q.exec("SELECT ControllerID, Conmode, Convalue FROM ControllerUnit WHERE ControllerEnabled = 1 "
               "ORDER BY ControllerID");
        while (q.next())
            rs485->RegisterController(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString());
        rs485->OpenComm();
    }
    static bool addCard(int no, const QString& id, int pin, int enabled, int dept = 1, const QString& holder = {},
                        const QString& showText = {}) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("INSERT INTO Card (CardNo, Enabled, PIN, CardID, Staff, Holder, DepartmentNo, ShowText) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(no);
        q.addBindValue(enabled);
        q.addBindValue(pin);
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("S%1").arg(no));
        q.addBindValue(holder.isEmpty() ? QStringLiteral("Holder %1").arg(no) : holder);
        q.addBindValue(dept);
        q.addBindValue(showText);
        return q.exec();
    }
    static bool addGroupRow(int cardNo, int controllerID, int enabled, int group) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) VALUES (?, ?, ?, ?)");
        q.addBindValue(cardNo);
        q.addBindValue(controllerID);
        q.addBindValue(enabled);
        q.addBindValue(group);
        return q.exec();
    }
    // "ControllerID:Enabled:TimeZoneGroupNo" of each access row of a card, in ControllerID order.
    static QString groupRows(int cardNo) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(
            "SELECT ControllerID, Enabled, TimeZoneGroupNo FROM CardGroup WHERE CardNo = ? ORDER BY ControllerID");
        q.addBindValue(cardNo);
        q.exec();
        QStringList p;
        while (q.next())
            p << QString("%1:%2:%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
        return p.join(' ');
    }
    static bool addDepartment(int no, const QString& name) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("INSERT INTO Department (DepartmentNo, DepartmentName) VALUES (?, ?)");
        q.addBindValue(no);
        q.addBindValue(name);
        return q.exec();
    }
    // The card commands a controller received (HA, HC, HD), in order.
    std::vector<std::string> cardCommands(int id) const {
        std::vector<std::string> out;
        for (const std::string& t : sim->received(id))
            if (t.size() >= 5 &&
                (t.compare(3, 2, "HA") == 0 || t.compare(3, 2, "HC") == 0 || t.compare(3, 2, "HD") == 0))
                out.push_back(t);
        return out;
    }
};

#define OPEN_CARD_RIG(rig, mysql)                                                                                      \
    do {                                                                                                               \
        if ((mysql) && !ProgramFixture::mysqlAvailable())                                                              \
            QSKIP("ORVALE_MYSQL_SOCKET is not set");                                                                   \
        const QString why_ = (rig).open(mysql);                                                                        \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                                    \
    } while (0)
