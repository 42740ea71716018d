#pragma once

#include "records/RecordFamily.h"

class QWidget;
class RecordModel;
class SqlDialect;
class TReportQuery;
struct TReportSlices;

// A report dataset's slices over an ordered selection: each slice goes on after the last row read
// in the selection's total order, so that no row is read twice or left out where rows tie on date
// and time. Empty when the selection has no order.
TReportSlices ReportSlices(const Records::Selection& selection, const SqlDialect& dialect);
// Sets a report dataset to a selection, read in slices where the server would otherwise sort the
// whole selection (and the driver store it) before the first row.
void SetReportSelection(TReportQuery* dataset, const Records::Selection& selection, const SqlDialect& dialect);

// Prints a record selection through its member's report template; the author flag sets the
// template's author to the report title setting. False when the report could not be shown (the
// message has been given).
bool PrintRecordReport(QWidget* parent, Records::Member member, RecordModel* model, bool setAuthor);
