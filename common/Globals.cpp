/*
 * Defines the program-wide variables and the values they hold until other code overwrites them.
 */
#include "common/Globals.h"

QString ProgramFolder;
QString IniFileName;
QString LanguageFolder;
QString ReportFolder;
QString TimeOutLogFile;
QString NoPhotoFile;
QString CommonLanguageFile;
QString MainLanguageFile;

QString ReportTitle = QStringLiteral("KELMA");
QString SystemTitle = QStringLiteral("KELMA Management System");
uint8_t SystemSound = 1;
uint8_t TimeOutLogEnabled = 1;
int32_t DisplayNumber = 30;
uint8_t AdjustHour = 1;
int32_t DeleteMonth = 12;
uint8_t AutoDelete = 1;
// Colours are stored as 0x00BBGGRR. These two defaults, grey and white, have equal components and
// so read the same in either byte order.
uint32_t ViewColor = 0x00C0C0C0;
uint32_t EditColor = 0x00FFFFFF;
TExportSettings ExportSettings;
int32_t DBType = 0;
QString DBString;
QString DatabaseConfigPassword;

int32_t CurrentUserNo = 0;
QString CurrentUserId;
QString CurrentUserName;
int32_t CurrentUserRight = 0;
uint8_t NoManualLogin = 1;
// Starts at 1, so a read before any code has set it finds the database marked as failed.
uint8_t DatabaseFailed = 1;
uint8_t DialogResult = 0;
int32_t DialogValue = 0;
int32_t CurrentCardNo = 0;

uint8_t RunMode = 0;
uint8_t AlarmShowOpen = 0;
uint8_t DoorShowOpen = 0;
int32_t ControllerUnitCount = 0;
int32_t LinkUnitCount = 0;
