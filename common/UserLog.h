#pragma once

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
