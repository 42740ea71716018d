#pragma once

#include "console/PlanRecords.h"

#include <QList>
#include <QPair>
#include <QString>

// Reads the plan tables through the common connection, for showing a plan and for the plan
// lists. Every function returns false with the database's reason when a statement fails; texts
// come back trimmed.
namespace PlanStore {
// found is false when the plan has no MapData row.
bool ReadMap(int mapNo, TMapRecord* map, bool* found, QString* error = nullptr);
// Controllers of a plan in ControllerNo order; withSettings also reads the parameter and
// time-zone rows (design mode). UnitIndex counts from 1.
bool ReadControllers(int mapNo, bool withSettings, QList<TControllerRecord>* out, QString* error = nullptr);
// Links of a plan in LinkNo order; UnitIndex goes on from firstIndex.
bool ReadLinks(int mapNo, int firstIndex, QList<TLinkRecord>* out, QString* error = nullptr);
// Every plan as (MapNo, MapName), in MapNo order.
bool ReadPlanList(QList<QPair<int, QString>>* out, QString* error = nullptr);
// The list item of a plan: "(" + MapNo + "):" + MapName.
QString PlanListItem(int mapNo, const QString& mapName);

// The rows of one plan as a load shows them: the controllers first (UnitIndex 1..n), then the
// links (n+1..); in design mode the controllers carry their parameter and time-zone values.
struct PlanContent {
    bool found = false; // the plan has a MapData row; without one there are no units either
    TMapRecord map;
    QList<TControllerRecord> controllers;
    QList<TLinkRecord> links;
};
// False with the reason of the last read that failed; what could be read is kept (a failing
// controller read still leaves the links to be read and shown).
bool ReadPlan(int mapNo, bool design, PlanContent* out, QString* error);

// A link whose plan number is no plan of the list (1..planCount) leads nowhere.
constexpr bool LeadsNowhere(int linkMapNo, int planCount) { return linkMapNo < 1 || linkMapNo > planCount; }
} // namespace PlanStore
