#pragma once

#include "records/RecordFamily.h"

class QWidget;
class RecordModel;

// Prints a record selection through its member's report template; the author flag sets the
// template's author to the report title setting. False when the report could not be shown (the
// message has been given).
bool PrintRecordReport(QWidget* parent, Records::Member member, RecordModel* model, bool setAuthor);
