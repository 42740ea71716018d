#pragma once

#include <QDate>
#include <QList>
#include <QString>

// Deleting the rows of chosen record tables in a range of whole days, both end days included.
namespace RecordDelete {

enum Table : unsigned { InOut = 1, UserRun = 2, RemoteControl = 4, CommunicationError = 8 };

// The dialog's first dates: 1 January of last year to today's day and month of last year
// (28 February when today is 29 February).
QDate DefaultStart(const QDate& today);
QDate DefaultEnd(const QDate& today);

enum class Check { Ok, Reversed, NothingChosen };
Check Validate(const QDate& from, const QDate& to, unsigned tables);

struct Deleted {
    QString table; // InOut, UserRun, RemoteControl, CommunicationError
    int rows = 0;
};

// Deletes in the order InOut, UserRun, RemoteControl, CommunicationError, all in one
// transaction: on a failure nothing is deleted, *failedTable names where it happened and *error
// holds the database's text. Refuses what Validate refuses.
bool DeleteRecords(const QDate& from, const QDate& to, unsigned tables, QList<Deleted>* deleted, QString* failedTable,
                   QString* error);

} // namespace RecordDelete
