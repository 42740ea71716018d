/*
 * Reads the ControllerUnit table into the caller's list in one forward pass; a failed connection
 * or query leaves that list empty, since it is cleared first.
 */
#include "common/ControllerList.h"

#include "common/SysLib.h"

#include <QSqlQuery>
#include <QVariant>

bool LoadControllerList(QList<ControllerListEntry>* list, QString* error, ControllerOrder order) {
    list->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    const QString orderBy = order == ControllerOrder::ByID ? QStringLiteral("ControllerID, MapNo, ControllerNo")
                                                           : QStringLiteral("ControllerNo, MapNo, ControllerID");
    if (!q.exec(QStringLiteral("SELECT ControllerID, ControllerName, ControllerEnabled, MapNo, ControllerNo "
                               "FROM ControllerUnit ORDER BY ") +
                orderBy))
        return QueryFailed(q, error);
    // The value() indexes follow the column order of the SELECT. A NULL number reads as 0, so a
    // NULL ControllerEnabled counts as disabled.
    while (q.next())
        list->append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toInt() == 1, q.value(3).toInt(),
                      q.value(4).toInt()});
    return true;
}
