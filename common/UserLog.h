#pragma once

#include "common/DatabaseLink.h"
#include "common/LogRecordFile.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

class QSqlError;

// Operator log, rights and the log-record writers, all through the common connection. A row the
// database cannot take now (a lost connection, a held or refusing database) waits in the record
// store (common/InOutStore.h) with the event records, and on disk.

void AutoDeleteRecords();
void LogUserRun(const QString& name);
void LogUserEdit(const QString& name);
// The current operator's right value for a SystemUserLevel column: bit 1 may open, bit 2 may change.
uint8_t GetUserRight(const QString& rightColumn);
uint8_t CheckUserRight(const QString& rightColumn);
void LogRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo);
void LogCommunicationError(int controllerID, int communicationType);

// The same writers with their outcome, for callers and tests that want it. Each returns false
// with the database's reason; the void forms above log that reason instead.
// A tag without a RunType row is not an error: nothing is written and the result is true.
bool WriteUserRun(const QString& tag, QString* error = nullptr);
bool WriteRemoteControl(int userNo, int controllerID, int emergencyGroupNo, int remoteTypeNo, QString* error = nullptr);
bool WriteCommunicationError(int controllerID, int communicationType, QString* error = nullptr);
// The row of a log record, written now: false with the database's error, or with an error that is
// not valid (its text the reason) when no statement could be tried (no connection, or it is lost).
bool WriteLogRecord(const LogRecord& record, QSqlError* error);
// Whether a row equal to the record is stored (a record whose write got no answer).
bool FindLogRecord(const LogRecord& record, bool* found, QSqlError* error);
// The right value, or false when the column does not exist or the query failed (value 0).
bool ReadUserRight(const QString& rightColumn, uint8_t* value, QString* error = nullptr);

// The start-up purge: the first day of the month deleteMonth months before today; rows dated
// up to and including that day go.
QDate PurgeCutoff(const QDate& today, int deleteMonth);
bool PurgeRecordsBefore(const QDate& cutoff, QString* error = nullptr);
