#include "common/UserLog.h"

// Placeholder bodies until the operator log lands: no operator means no right.
void AutoDeleteRecords() {}
void LogUserRun(const QString&) {}
void LogUserEdit(const QString&) {}
uint8_t GetUserRight(const QString&) { return 0; }
uint8_t CheckUserRight(const QString& rightColumn) { return GetUserRight(rightColumn); }
void LogRemoteControl(int, int, int, int) {}
void LogCommunicationError(int, int) {}
bool SaveInOutRecord(int, int, int, int, int, const QDateTime&, const QString&) { return false; }
