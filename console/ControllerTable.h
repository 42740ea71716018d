#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The run-time controller table: every ControllerUnit row in ControllerID order, rebuilt at
// start-up and at each return to run mode; read by the event display, the designer and the
// controller monitor.
struct TypeController {
    int32_t MapNo = 0;
    int32_t ControllerNo = 0;
    QString ControllerName;
    QString Site;
    int32_t Polled = 0; // 1: enabled and registered with the engine
    int32_t ControllerID = 0;
    QString ControllerSERIAL;
    int32_t Activate = 0;
};

constexpr int ControllerTableSize = 1000;
extern std::array<TypeController, ControllerTableSize> ControllerTable;
extern int32_t ControllerCount;

// A controller to register with the engine, in poll order.
struct TPollEntry {
    int ControllerID = 0;
    int Conmode = 0;
    QString Convalue;
};

// One entry of the door list: the door's name with the ControllerID its commands go to.
struct TDoorEntry {
    int ControllerID = 0;
    QString Name;
};

// Whether a ControllerID can be addressed on the bus (1..999; 0 addresses every controller).
constexpr bool ValidControllerID(int id) { return id >= 1 && id <= 999; }

// The first entry of the table with this ControllerID (only a polled one, when asked); null when none.
const TypeController* FindController(int controllerID, bool polledOnly);

// The IDs the table holds (above 0): a newly placed controller gets none of them.
QSet<int> ControllerTableIDs();
// A deleted controller's ID, or those of a deleted plan's controllers, may be given to the next
// placed controller (the table is rebuilt at the next return to run mode).
void ReleaseControllerID(int controllerID);
void ReleasePlanControllerIDs(int mapNo);

// Rebuilds ControllerTable from the database. The enabled controllers with a usable ID are
// returned in poll order; doors gets every row's door-list entry, in ControllerID order. False
// with the database's reason when the query fails; the table is then empty.
bool LoadControllerRows(QList<TPollEntry>* poll, QList<TDoorEntry>* doors, QString* error = nullptr);
