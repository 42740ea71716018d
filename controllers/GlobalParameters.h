#pragma once

// The settings every controller of the site shares (PIN option, user PIN, beepers, PIN lock,
// external alarm source): kept in [Controller] of "ORVALE.ini", sent to all controllers at once
// and read back from controller 001. No window: the dialog and the bulk download use these.

#include "controllers/ControllerTransfer.h"
#include "controllers/ParameterSet.h"

#include <QString>

struct GlobalParameterSet {
    bool cardAndPin = true; // PINOption 0; false: PIN only (1)
    int userPin = 6394;     // 0..9999
    bool alarmBeeper = true;
    bool callBeeper = true;
    int errorTime = 6; // wrong PIN entries before the lock, 0..9
    int lockTime = 3;  // minutes, 0..9
    bool lockAlarm = true;
    bool alarmSource = true;
    int alarmDelay = 5; // seconds, 0..99
    bool operator==(const GlobalParameterSet&) const = default;
};

namespace GlobalParameters {

inline constexpr int ReadController = 1; // site-wide settings are read back from controller 001

// [Controller] of the settings file; a missing key takes its default. The dialog's UserPIN default
// is 6394; the bulk download reads the same key with 7926.
inline constexpr int DialogUserPinDefault = 6394;
inline constexpr int BulkUserPinDefault = 7926;
GlobalParameterSet Read(int userPinDefault = DialogUserPinDefault);
// The keys in their order of writing, as the file stores them: "%04d" for UserPIN, "%d" for
// the numbers, "0"/"1" for the flags. False (with the reason) when the file was not written.
bool Write(const GlobalParameterSet& set, QString* error = nullptr);

// The first value its command field cannot carry; false when every value fits.
bool FindRangeFault(const GlobalParameterSet& set, RangeFault* fault);

// CA, CB, CC, CD, CE, CF to one controller (0: every controller at once, not answered); the bulk
// download sends CB, CE, CC, CD, CA, CF. False with the fault, and no steps, when a value does
// not fit its field.
bool Download(int controllerID, const GlobalParameterSet& set, TransferSequence* steps, RangeFault* fault,
              SequenceOrder order = SequenceOrder::Form);
// The six queries to controller 001 (or the one given) in the same order; each reply is read
// into *target.
TransferSequence Upload(GlobalParameterSet* target, int controllerID = ReadController);
// The six queries that check one controller holds set: each fails on another value.
TransferSequence Confirm(int controllerID, const GlobalParameterSet& set);

} // namespace GlobalParameters

#include "controllers/ProgrammingTransfers.h"

namespace GlobalParameters {

// The six settings to every controller at once, then read back from each of confirmAt. OutOfRange
// (nothing sent) for a value that does not fit; NoReply when the line did not take a command;
// NotTaken naming the controllers that do not hold the settings.
Programming::Outcome DownloadAll(ControllerTransfer& transfer, const GlobalParameterSet& set,
                                 const QList<ControllerListEntry>& confirmAt);
// The six settings of controller 001; *read takes them only when every query was answered in
// full, so a cut-short upload changes nothing.
Programming::Outcome UploadFirst(ControllerTransfer& transfer, GlobalParameterSet* read);

} // namespace GlobalParameters
