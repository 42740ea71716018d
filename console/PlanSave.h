#pragma once

#include "console/PlanRecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <variant>

// Writing a floor plan back and the controller-ID allocation. A plan is written as a whole, in
// one transaction: its rows are deleted and every unit is inserted again in list order. The
// units are plain records, so all of it runs and is tested without a window.

// The allocation rules of controller IDs (1..999; 0 addresses every controller).
namespace ControllerIds {
constexpr int MaxID = 999;
// A newly placed controller: the smallest ID from 1 to 999 that is not in used; 0 when all are.
int PlacingID(const QSet<int>& used);
// A clash at save: the smallest number that is one more than a stored ID and is not stored
// itself; when that passes 999, the smallest free number from 1; 0 when none is free.
int FreeIDAtSave(const QSet<int>& stored);
} // namespace ControllerIds

// The default values of a newly placed controller, ID and name given.
TControllerRecord NewControllerRecord(int id, const QString& controllerText);

namespace PlanSave {

// One unit of the plan's list: a controller icon's record or a link rectangle's.
using Unit = std::variant<TControllerRecord, TLinkRecord>;

enum class Failure {
    None,
    NoFreeID,         // every ID from 1 to 999 is in use: nothing was written
    ChangedElsewhere, // another station changed or removed the plan since it was read
    Database,         // a statement failed: the transaction was rolled back
};

struct Outcome {
    Failure failure = Failure::None;
    QString error;       // the database's reason (Failure::Database)
    QString fingerprint; // of the plan as written, for the next save's check
};

// The option columns of a newly placed controller's parameter row.
const QList<QPair<QString, QVariant>>& NewControllerOptions();

// What the plan's stored controller and link rows look like now; two stations that read the same
// plan get the same text. Empty when the plan has no MapData row. False with the reason on error.
bool Fingerprint(int mapNo, QString* fingerprint, QString* error);

// Writes the plan. units is the list in list order; on success every controller gets its final
// ControllerID with ControllerNo equal to it, links are numbered 1..n and UnitIndex is the list
// position; on failure units and the database are left as they were. withMapRow also rewrites the
// MapData row from map. expectedFingerprint, when not null, must match the stored plan (read inside
// the transaction) or the save is refused as changed elsewhere.
Outcome Save(const TMapRecord& map, QList<Unit>* units, bool withMapRow, const QString* expectedFingerprint);

} // namespace PlanSave
