#pragma once

#include "common/DatabaseLink.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

// Operator log, rights and the record writers, all through the common connection.

void AutoDeleteRecords();
void LogUserRun(const QString& name);
void LogUserEdit(const QString& name);
// The current operator's right value for a SystemUserLevel column: bit 1 may open, bit 2 may change.
uint8_t GetUserRight(const QString& rightColumn);
uint8_t CheckUserRight(const QString& rightColumn);
void LogRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo);
void LogCommunicationError(int controllerID, int communicationType);
bool SaveInOutRecord(int controllerID, int inOutTypeNo, int no1, int no2, int cardNo, const QDateTime& ioDate,
                     const QString& ioTime);

// The same writers with their outcome, for callers and tests that want it. Each returns false
// with the database's reason; the void forms above log that reason instead.
// A tag without a RunType row is not an error: nothing is written and the result is true.
bool WriteUserRun(const QString& tag, QString* error = nullptr);
bool WriteRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo,
                        QString* error = nullptr);
bool WriteCommunicationError(int controllerID, int communicationType, QString* error = nullptr);
// The right value, or false when the column does not exist or the query failed (value 0).
bool ReadUserRight(const QString& rightColumn, uint8_t* value, QString* error = nullptr);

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

// The start-up purge: the first day of the month deleteMonth months before today; rows dated
// up to and including that day go.
QDate PurgeCutoff(const QDate& today, int deleteMonth);
bool PurgeRecordsBefore(const QDate& cutoff, QString* error = nullptr);
