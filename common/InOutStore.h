#pragma once

#include "common/DatabaseLink.h"
#include "common/LogRecordFile.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The InOut store: controller events written as InOut records, and every record (events first,
// then log rows) that waits through a lost connection, a held database or one that takes no
// records, in arrival order. What waits is written in batches, a transaction each, a slice of
// about a frame at a time, so that a backlog (an outage's, or an earlier run's) goes in while the
// station runs; a new record queues behind it.

// An event stored as an InOut record; one that cannot be stored now waits (see below).
bool SaveInOutRecord(int controllerID, int inOutTypeNo, int no1, int no2, int cardNo, const QDateTime& ioDate,
                     const QString& ioTime);

// An event taken from the engine, kept in the event journal under journalId: once its record is
// stored the journal entry is done; until then it waits (on disk and here).
bool SaveJournaledInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                              const QString& ioTime);
// An event an earlier run left in the journal: it waits (the link writes it once the window runs),
// and is stored unless an equal row is found stored already.
void KeepLeftOverInOutRecord(qint64 journalId, int controllerID, int inOutTypeNo, int cardNo, const QDate& ioDate,
                             const QString& ioTime);

// Events that could not be stored are kept here, in arrival order, and stored ahead of the next
// event once the database takes rows again; log rows that could not be written wait likewise,
// behind them (FlushWaitingRecords writes both, false while something still waits).
int PendingInOutCount();
int WaitingRecordCount();
bool FlushWaitingRecords();
// The same within about budgetMs: Done, More (a slice written, more waits) or Failed.
DatabaseLink::Flush FlushWaitingRecordsFor(int budgetMs);
// Forgets what waits in memory (at the exit, where the event file and the log-record file keep it,
// and in tests).
void ClearPendingInOut();

// A log record's write: now, or (when the database cannot take it now, or records wait already)
// kept, in memory and in the log-record file, to be written in its turn. False when it was not
// written now.
bool WriteOrKeepLogRecord(const LogRecord& record, QString* error);
// The file that keeps waiting log records across the exit; what an earlier run left in it waits
// first. False with the reason when it cannot be used (records then wait in memory only).
bool OpenLogRecordFile(const QString& path, QString* error);
void CloseLogRecordFile();

// Tests: the confirming read of a stored event fails while this returns true.
void SetConfirmingReadFault(std::function<bool()> fault);
