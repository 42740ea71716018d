#pragma once

#include "common/DatabaseLink.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

// Operator log, rights and the log-record writers, all through the common connection. A row that
// meets a lost connection waits in the record store (common/InOutStore.h) with the event records.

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
// The right value, or false when the column does not exist or the query failed (value 0).
bool ReadUserRight(const QString& rightColumn, uint8_t* value, QString* error = nullptr);

// The start-up purge: the first day of the month deleteMonth months before today; rows dated
// up to and including that day go.
QDate PurgeCutoff(const QDate& today, int deleteMonth);
bool PurgeRecordsBefore(const QDate& cutoff, QString* error = nullptr);
