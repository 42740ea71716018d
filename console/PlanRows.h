#pragma once

#include <QString>

// The plan-list operations on the database: adding and deleting a plan with the renumbering that
// keeps plans numbered 1..n, and moving a controller or a link to another plan. Each runs in one
// transaction (all or nothing) and returns false with the database's reason.
namespace PlanRows {

// Inserts a plan as number mapNo; plans from mapNo up move one number up with all their rows, and
// every link keeps leading to the plan it led to.
bool AddPlan(int mapNo, const QString& mapName, const QString& mapFile, const QString& description, QString* error);

// Deletes plan mapNo with its controllers (their parameter and time-zone rows) and links, then
// renumbers the later plans down. Links that led to the deleted plan lead nowhere (LinkMapNo 0);
// the others keep leading to their plan.
bool DeletePlan(int mapNo, QString* error);

// The plan's controllers and links, for the question before a delete.
bool CountUnits(int mapNo, int* controllers, int* links, QString* error);

// Writes the plan's MapData row again (name, picture file, description).
bool RewritePlanRow(int mapNo, const QString& mapName, const QString& mapFile, const QString& description,
                    QString* error);

enum class Kind { Controller = 1, Link = 2 };
// Moves a controller (its three rows together) or a link of plan mapNo, numbered unitNo there, to
// plan newMapNo under the highest number there plus 1 (*newUnitNo).
bool MoveUnit(Kind kind, int mapNo, int unitNo, int newMapNo, int* newUnitNo, QString* error);

// The widths of the MapData texts.
constexpr int MapNameWidth = 20;
constexpr int MapFileWidth = 80;
constexpr int DescriptionWidth = 40;

} // namespace PlanRows
