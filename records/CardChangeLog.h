#pragma once

#include "records/RecordFamily.h"

#include <QDateTime>

// Table CardGroupScheduleLog: one row per card-group change that the card-group schedule
// carried out, and the selections of the card change record report over it.
namespace CardChangeLog {

// The change text of a row: the controller's name, then what the card may now do there.
QString changeText(const QString& controllerName, int enabled, int groupNo);

// Appends one row for a change applied at `when` (the number after the highest one).
bool append(int cardNo, const QString& holder, const QString& controllerName, int enabled, int groupNo,
            const QDateTime& when, QString* error);

// The choice of the report dialog: the date range and the card (empty: not chosen).
struct Choice {
    bool byDate = true;
    bool byCard = true;
    QDate from;
    QDate to;
    QString cardNo; // from the dialog's value list
};

// The rows of the choice in change order; invalid (no statement) when nothing can be selected:
// the card filter without a card, or neither filter.
Records::Selection select(const Choice& choice, const SqlDialect& dialect);
// The columns the report reads.
QList<Records::Column> columns();

// How many rows the choice covers, and their deletion. Neither filter, or the card filter
// without a card, covers nothing.
bool count(const Choice& choice, int* rows, QString* error);
bool remove(const Choice& choice, int* deleted, QString* error);

} // namespace CardChangeLog
