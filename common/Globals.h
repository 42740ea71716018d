#pragma once

#include <QString>

#include <cstdint>

// Program-wide values shared by every subsystem, as the settings file and start-up fill them.

// Paths (all with "/" separators; folders end with "/").
extern QString ProgramFolder;
extern QString IniFileName;
extern QString LanguageFolder;
extern QString ReportFolder;
extern QString TimeOutLogFile;
extern QString NoPhotoFile;
extern QString CommonLanguageFile;
extern QString MainLanguageFile;

// [Export] settings, one field per key.
struct TExportSettings {
    uint8_t AutoExport = 1;
    uint8_t ValidExport = 1;
    uint8_t SubDir = 1;
    uint8_t DateTimeSpace = 1;
    uint8_t Second = 1;
    QString Order = QStringLiteral("2345");
    QString Path;
    QString Filter;
    QString FirstChar;
    QString LastChar;
    QString SpaceChar = QStringLiteral(",");
    QString FieldFirstChar = QStringLiteral(",");
    QString FieldLastChar = QStringLiteral(",");
    int32_t CardNumber = 4;
};

// [System] and [Database] settings.
extern QString ReportTitle;
extern QString SystemTitle;
extern uint8_t SystemSound;
extern uint8_t TimeOutLogEnabled;
extern int32_t DisplayNumber;
extern uint8_t AdjustHour;
extern int32_t DeleteMonth;
extern uint8_t AutoDelete;
extern uint32_t ViewColor;
extern uint32_t EditColor;
extern TExportSettings ExportSettings;
extern int32_t DBType;
extern QString DBString;
extern QString DatabaseConfigPassword;

// Current operator and dialog hand-back.
extern int32_t CurrentUserNo;
extern QString CurrentUserId;
extern QString CurrentUserName;
extern int32_t CurrentUserRight;
extern uint8_t NoManualLogin;
extern uint8_t DatabaseFailed;
extern uint8_t DialogResult;
extern int32_t DialogValue;
// The card the card-holder register hands to the card group form (and its last downloaded card).
extern int32_t CurrentCardNo;

// Console state read across subsystems.
extern uint8_t RunMode;
extern uint8_t AlarmShowOpen;
extern uint8_t DoorShowOpen;
extern int32_t ControllerUnitCount;
extern int32_t LinkUnitCount;
