#pragma once

#include "common/DatabaseInit.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "common/SysLib.h"
#include "platform/Paths.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <functional>

// The database of the program folder (as its settings file names it), made by the real schema
// check for a test or benchmark that then starts the program on it. rows runs on the open
// connection; the connection is closed afterwards. Empty when done; otherwise why not.
inline QString SeedProgramDatabase(const std::function<bool()>& rows) {
    Settings::SetPathValues(Paths::programFolder());
    Settings::ReadSystemSettings();
    Settings::ReadLanguageFiles();
    Settings::ReadDatabaseSettings();
    frmSysLib = new TfrmSysLib;
    QString error;
    if (!frmSysLib->OpenConnection(DBType, DBString, &error) || !CheckDatabase(&error))
        error = QStringLiteral("database: ") + error;
    else if (!rows())
        error = QStringLiteral("the rows could not be written");
    frmSysLib->CloseConnection();
    delete frmSysLib;
    frmSysLib = nullptr;
    return error;
}

// Plan 1 with controllers (IDs 1..n in a grid of 20 a row, network mode on an unused loopback
// port, with parameter and time-zone rows) and links; in one transaction.
inline bool SeedBigPlan(int controllers, int links) {
    auto exec = [](QSqlQuery& q) {
        if (q.exec())
            return true;
        qWarning("%s", qPrintable(q.lastError().text()));
        return false;
    };
    frmSysLib->adoConn.transaction();
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(
        QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, Activate, "
                       "ControllerID, ControllerSERIAL, EmergencyGroupFlag, Site, ShowLeft, ShowTop, Description, "
                       "Conmode, Convalue) VALUES (1, ?, ?, 1, 1, ?, '02300001', 'XXXXXXXXXX', '', ?, ?, '', 1, "
                       "'127.0.0.1:9')"));
    QSqlQuery p = frmSysLib->adoDB();
    p.prepare(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (1, ?)"));
    QSqlQuery z = frmSysLib->adoDB();
    z.prepare(
        QStringLiteral("INSERT INTO ControllerTimeZoneGroup (MapNo, ControllerNo, Week1) VALUES (1, ?, '1111111')"));
    for (int i = 1; i <= controllers; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("Door %1").arg(i));
        q.addBindValue(i);
        q.addBindValue((i % 20) * 40);
        q.addBindValue((i / 20) * 40);
        p.addBindValue(i);
        z.addBindValue(i);
        if (!exec(q) || !exec(p) || !exec(z))
            return false;
    }
    QSqlQuery l = frmSysLib->adoDB();
    l.prepare(QStringLiteral("INSERT INTO LinkUnit (MapNo, LinkNo, LinkName, LinkMapNo, ShowLeft, ShowTop, ShowWidth, "
                             "ShowHeight, Description) VALUES (1, ?, ?, 1, ?, 500, 30, 20, '')"));
    for (int i = 1; i <= links; ++i) {
        l.addBindValue(i);
        l.addBindValue(QStringLiteral("Link %1").arg(i));
        l.addBindValue(i * 16);
        if (!exec(l))
            return false;
    }
    return frmSysLib->adoConn.commit();
}
