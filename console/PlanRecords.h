#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The values of a floor plan's rows as the plan objects carry them: plain structs, so that the
// database side reads, writes and is tested without a window.

// One MapData row.
struct TMapRecord {
    int32_t MapNo = 0;
    QString MapName;
    QString MapFile;
    QString Description;
};

// One controller: its ControllerUnit row and, in design mode, its ControllerParameter and
// ControllerTimeZoneGroup rows.
struct TControllerRecord {
    int32_t MapNo = 0;
    int32_t UnitIndex = 0;
    int32_t ControllerNo = 0;
    QString ControllerName;
    int32_t ControllerEnabled = 0;
    int32_t Activate = 0;
    int32_t ControllerID = 0;
    QString ControllerSERIAL;
    QString EmergencyGroupFlag;
    QString Site;
    QString Description;
    QString MasterCard1;
    int32_t MasterPin1 = 0;
    QString MasterCard2;
    int32_t MasterPin2 = 0;
    QString MasterCard3;
    int32_t MasterPin3 = 0;
    int32_t EnabledDuress = 0;
    std::array<int32_t, 4> DuressPin{};   // DuressPin1 .. DuressPin4
    std::array<int32_t, 8> DI{};          // DI1 .. DI8
    std::array<int32_t, 8> DIS{};         // DIS1 .. DIS8
    std::array<int32_t, 4> K{};           // K1 .. K4
    std::array<int32_t, 4> KT{};          // KT1 .. KT4
    int32_t StartHour = 0, StartMinute = 0, EndHour = 0, EndMinute = 0;
    // Auto-open time zones 1..4: StartHour<k>, StartMinute<k>, EndHour<k>, EndMinute<k>.
    std::array<int32_t, 4> StartHourN{}, StartMinuteN{}, EndHourN{}, EndMinuteN{};
    // Time-zone groups 1..4.
    std::array<int32_t, 4> DoorAccess{}, InTimer{}, OutTimer{}, Holiday{};
    std::array<QString, 4> Week;
    int32_t RecordState = 0; // 0 loaded, 1 property dialog opened, 2 newly placed
    int32_t Conmode = 0;
    QString Convalue;
    int32_t ShowLeft = 0;
    int32_t ShowTop = 0;
};

// One LinkUnit row.
struct TLinkRecord {
    int32_t MapNo = 0;
    int32_t UnitIndex = 0;
    int32_t LinkNo = 0;
    QString LinkName;
    int32_t LinkMapNo = 0;
    QString Description;
    int32_t ShowLeft = 0, ShowTop = 0, ShowWidth = 0, ShowHeight = 0;
};
