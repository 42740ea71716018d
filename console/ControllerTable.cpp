/*
 * Fills a fixed-size global array of controllers from the ControllerUnit rows and answers lookups
 * by ID against it. One pass over the rows builds the array, the poll list and the door list
 * together, after the old contents have been cleared. FindController stops at ControllerCount,
 * while the functions that collect or release IDs walk the whole array, where an ID of 0 marks an
 * entry that holds none.
 */
#include "console/ControllerTable.h"

#include "common/SysLib.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcApp) // the console's category, console/Application.cpp

std::array<TypeController, ControllerTableSize> ControllerTable;
int32_t ControllerCount = 0;

namespace {
// A NULL field reads as 0 and is accepted; text such as "abc" also gives 0 but clears ok. The flag
// is never set back to true here, so one flag can gather the result of several fields.
int number(const QSqlQuery& q, const char* field, bool* ok) {
    bool good = false;
    const int v = q.value(QLatin1String(field)).toInt(&good);
    if (!good && !q.value(QLatin1String(field)).isNull())
        *ok = false;
    return good ? v : 0;
}
} // namespace

// Ask only for IDs above 0, since a released entry carries 0 and would match. The pointer leads
// into the table itself, so a reload changes what it shows.
const TypeController* FindController(int controllerID, bool polledOnly) {
    for (int i = 0; i < ControllerCount; ++i) {
        const TypeController& e = ControllerTable[size_t(i)];
        if (e.ControllerID == controllerID && (!polledOnly || e.Polled == 1))
            return &e;
    }
    return nullptr;
}

QSet<int> ControllerTableIDs() {
    QSet<int> ids;
    for (const TypeController& entry : ControllerTable)
        if (entry.ControllerID > 0)
            ids.insert(entry.ControllerID);
    return ids;
}

// Only the ID is cleared: the entry keeps its place, and ControllerCount does not change.
void ReleaseControllerID(int controllerID) {
    for (TypeController& entry : ControllerTable)
        if (entry.ControllerID == controllerID)
            entry.ControllerID = 0;
}

void ReleasePlanControllerIDs(int mapNo) {
    for (TypeController& entry : ControllerTable)
        if (entry.MapNo == mapNo)
            entry.ControllerID = 0;
}

bool LoadControllerRows(QList<TPollEntry>* poll, QList<TDoorEntry>* doors, QString* error) {
    poll->clear();
    doors->clear();
    ControllerCount = 0;
    // Entries past the new count would otherwise keep their old IDs, and ControllerTableIDs would
    // still report them as taken.
    for (TypeController& entry : ControllerTable)
        entry.ControllerID = 0;
    if (!frmSysLib) {
        if (error)
            *error = QStringLiteral("no database connection");
        return false;
    }
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(" SELECT * FROM ControllerUnit  ORDER BY ControllerID "))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString name = q.value(QStringLiteral("ControllerName")).toString().trimmed();
        bool idOk = false;
        const int id = q.value(QStringLiteral("ControllerID")).toInt(&idOk);
        // The door list takes the row before the checks below, so a row they skip is still listed,
        // with ID 0 if its own ID is unreadable.
        doors->append({idOk ? id : 0, name});
        // The loop goes on rather than stopping: with 1000 entries filled, the next row still gets
        // its door-list entry.
        if (ControllerCount >= ControllerTableSize)
            continue; // rows beyond the table are not loaded
        bool ok = true;
        TypeController e;
        e.MapNo = number(q, "MapNo", &ok);
        e.ControllerNo = number(q, "ControllerNo", &ok);
        e.Activate = number(q, "Activate", &ok);
        e.ControllerName = name;
        e.ControllerID = number(q, "ControllerID", &ok);
        e.ControllerSERIAL = q.value(QStringLiteral("ControllerSERIAL")).toString().trimmed();
        e.Site = q.value(QStringLiteral("Site")).toString().trimmed();
        const int enabled = number(q, "ControllerEnabled", &ok);
        if (!ok) {
            // A row that does not read as numbers does not count; the next row takes its entry.
            qCWarning(lcApp) << "controller row with unreadable numbers skipped:" << name;
            continue;
        }
        // A controller whose ID cannot be addressed is listed but never polled.
        e.Polled = (enabled == 1 && ValidControllerID(e.ControllerID)) ? 1 : 0;
        // An enabled row with ID 1000 has Polled 0: it gets a table entry and a warning but no
        // poll entry. A disabled row is left out of polling without a warning.
        if (e.Polled == 1)
            poll->append({e.ControllerID, q.value(QStringLiteral("Conmode")).toInt(),
                          q.value(QStringLiteral("Convalue")).toString().trimmed()});
        else if (enabled == 1)
            qCWarning(lcApp) << "controller" << name << "has no usable ID:" << e.ControllerID;
        ControllerTable[size_t(ControllerCount)] = e;
        ++ControllerCount;
    }
    return true;
}
