#pragma once

// The command sequences that move a controller's parameter set and time-zone groups to the
// controller and back. The texts themselves come from the command set (comm/Commands.h); this is
// their order, the firmware gate, the reply lengths and how each reply field is read.
//
// Download: DB1-DB8, DC1-DC4, DE, BB, BC1-BC4, BA1-BA3, AV, DG1-DG4 (firmware 3.2 and later
// only), BD, BE, CH, CK. Upload: the queries of the same commands in the same order.
// Time-zone groups: EA1-EA4 then EB1-EB4, sets or queries.

#include "controllers/ControllerTransfer.h"
#include "controllers/ParameterSet.h"

namespace ParameterCommands {

// Whether a firmware reply ("%03dAV" answered) takes auto-open zones: 3.2 and later, the major
// digit at character 7 and the minor at 9, compared as characters; a shorter reply has none.
bool AutoOpenZones(const QString& versionReply);

// The download of a parameter set. False, with the first value a field cannot carry, when the set
// holds one: nothing of it may then be sent.
// The bulk order: DB1-DB6 (not DB7, DB8), DC1-DC4, DE, AV (unanswered is no failure), DG1-DG4
// (firmware 3.2 and later), BB, BC1-BC4, BA1-BA3, BD, then BE, CH, CK without pauses.
bool Download(int controllerID, const ControllerParameterSet& set, TransferSequence* steps, RangeFault* fault,
              SequenceOrder order = SequenceOrder::Form);
// The upload into *target: each reply is read into it as it comes in; a reply whose fields do not
// fit the columns fails its step. The caller keeps *target only when the whole transfer succeeded.
TransferSequence Upload(int controllerID, ControllerParameterSet* target);

bool DownloadTimeZoneGroups(int controllerID, const TimeZoneGroupSet& set, TransferSequence* steps,
                            RangeFault* fault);
TransferSequence UploadTimeZoneGroups(int controllerID, TimeZoneGroupSet* target);

} // namespace ParameterCommands
