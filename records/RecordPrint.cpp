#include "records/RecordPrint.h"

#include "records/RecordMessages.h"

bool PrintRecordReport(QWidget* parent, Records::Member, RecordModel*, bool) {
    // The banded-report layer is not part of this version yet.
    ShowRecordError(parent, QStringLiteral("ReportNotBuilt"));
    return false;
}
