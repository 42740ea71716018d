/*
 * Puts rows into the plan tables and reads single values back for the designer tests. The add
 * functions fill the columns that the tests do not vary with fixed text and pass the rest through
 * exec, which binds values in the order of the question marks. frmSysLib must exist before a call.
 * Failure comes back as a return value, so callers wrap the bool helpers in QVERIFY.
 */
#pragma once

#include "common/SysLib.h"

#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Rows of the plan tables for the designer tests, through the common connection.
namespace designer_rows {

inline bool exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// The first column of the first row; "<none>" without a row.
inline QVariant value(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    // A statement that fails gives the same marker as one without rows, and toInt() turns the
    // marker into 0.
    if (!q.exec() || !q.next())
        return QStringLiteral("<none>");
    return q.value(0);
}

// The first column of every row.
inline QList<int> column(const QString& sql) {
    // A failed query gives an empty list, just as an empty table does.
    QList<int> out;
    QSqlQuery q = frmSysLib->adoDB();
    if (q.exec(sql))
        while (q.next())
            out << q.value(0).toInt();
    return out;
}

inline bool addPlan(int mapNo) {
    return exec(QStringLiteral("INSERT INTO MapData (MapNo, MapName, MapFile, Description) VALUES (?, ?, '', '')"),
                {mapNo, QStringLiteral("Plan %1").arg(mapNo)});
}

// The name is built from the ID, not from controllerNo: ID 4 gives "Door 4".
inline bool addController(int mapNo, int controllerNo, int id, int left = 10, int top = 10) {
    return exec(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                               "Activate, ControllerID, ControllerSERIAL, EmergencyGroupFlag, Site, ShowLeft, ShowTop, "
                               "Description, Conmode, Convalue) VALUES (?, ?, ?, 1, 1, ?, '02300001', 'XXXXXXXXXX', "
                               "'Hall', ?, ?, 'desc', 0, '')"),
                {mapNo, controllerNo, QStringLiteral("Door %1").arg(id), id, left, top});
}

// The size is fixed at 80 by 40, and the sizing test counts from it.
inline bool addLink(int mapNo, int linkNo, int target, int left = 5, int top = 6) {
    return exec(
        QStringLiteral("INSERT INTO LinkUnit (MapNo, LinkNo, LinkName, LinkMapNo, ShowLeft, ShowTop, ShowWidth, "
                       "ShowHeight, Description) VALUES (?, ?, ?, ?, ?, ?, 80, 40, 'to')"),
        {mapNo, linkNo, QStringLiteral("Link %1").arg(linkNo), target, left, top});
}

} // namespace designer_rows
using namespace designer_rows;
