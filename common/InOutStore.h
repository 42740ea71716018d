#pragma once

#include "common/DatabaseLink.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The InOut store: controller events written as InOut records, and every record (events first,
// then log rows) that waits through a lost connection or a held database, in arrival order.

// An event stored as an InOut record; one that cannot be stored now waits (see below).
bool SaveInOutRecord(int controllerID, int inOutTypeNo, int no1, int no2, int cardNo, const QDateTime& ioDate,
                     const QString& ioTime);

// An event taken from the engine, kept in the event journal under journalId: once its record is
// stored the journal entry is done; until then it waits (on disk and here).
bool SaveJournaledInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                              const QString& ioTime);
// An event an earlier run left in the journal: it waits, and is stored unless an equal row is
// found stored already.
void KeepLeftOverInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                             const QString& ioTime);

// Events that could not be stored are kept here, in arrival order, and stored ahead of the next
// event (or by FlushPendingInOut) once the database takes rows again; log rows that met a lost
// connection or a held database wait likewise (FlushWaitingRecords writes both, false while
// something still waits).
int PendingInOutCount();
int WaitingRecordCount();
bool FlushPendingInOut();
bool FlushWaitingRecords();
// The same within about budgetMs: Done, More (a slice written, more waits) or Failed.
DatabaseLink::Flush FlushWaitingRecordsFor(int budgetMs);
void ClearPendingInOut(); // tests

// A log row's write: run now, or (when it failed for the connection's sake, or rows wait already)
// kept to be written in its turn. False when it was not written now.
bool WriteOrKeepRecord(const std::function<bool(QString*)>& write, QString* error);
