#pragma once

// Copying one controller's stored settings onto the other controllers of a range, in the
// database only: its parameter set (ControllerParameter) and/or its four time-zone groups
// (ControllerTimeZoneGroup), each target found by its own MapNo and ControllerNo. Only the listed
// columns travel; a target keeps its auto-open zones and FORCE .. INOUT_SWAP. The whole run is one
// transaction: a failed statement leaves every target as it was.

#include "common/ControllerList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

using CopyController = ControllerListEntry; // found in its tables by MapNo and ControllerNo

namespace SettingsCopy {

enum class Stage { Parameter, TimeZoneGroup };

struct Columns {
    QString table;
    QStringList texts;   // stored trimmed
    QStringList numbers; // stored as integers (empty or NULL reads as 0)
};
const Columns& ColumnsOf(Stage stage);

// Positions are 0-based indexes into the list LoadControllerList reads.
struct Request {
    int source = 0;
    int start = 0;
    int end = 0;
    bool parameter = false;
    bool timeZoneGroup = false;
};

struct StageResult {
    bool asked = false;       // the stage was ticked
    bool noSourceRow = false; // refused: the source has no row in the stage's table
    int written = 0;          // targets updated
    int withoutRow = 0;       // targets in the range without a row in the table: left as they are
};

struct Result {
    enum class Status { Done, EndBeforeStart, BadPosition, Failed };
    Status status = Status::Done;
    StageResult parameter;
    StageResult timeZoneGroup;
    QString error; // the database's reason when Failed
    bool ok() const { return status == Status::Done; }
};

// Called when a stage begins (position unchanged) and after each of its positions. Maximum is 1
// plus the size of the range for every ticked stage; the source's own position counts too.
using Progress = std::function<void(Stage stage, int position, int maximum)>;

Result Run(const QList<CopyController>& list, const Request& request, const Progress& progress = {});

} // namespace SettingsCopy
