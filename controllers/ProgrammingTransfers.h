#pragma once

// The four transfers of one controller's programming, between its stored rows and the controller:
// parameter download and upload, time-zone group download and upload. A download sends what is
// stored; an upload stores what the controller reported only when every query was answered in
// full, so a transfer cut short changes nothing stored. No window: the forms show the outcome.

#include "common/ControllerList.h"
#include "controllers/ControllerTransfer.h"
#include "controllers/ParameterSet.h"

namespace Programming {

struct Outcome {
    enum class Kind {
        Ok,
        NoRow,       // a download for a controller without a stored row
        ReadFailed,  // the row could not be read (database error, columns missing)
        OutOfRange,  // a stored value its command field cannot carry: nothing was sent
        Refused,     // no controller address (000): nothing was sent
        NoReply,     // a step was not answered
        BadReply,    // a reply of the wrong length or with garbage
        StoreFailed, // the upload was complete but could not be stored
        NotTaken,    // a setting for every controller that some controllers do not hold (missed)
    };
    Kind kind = Kind::Ok;
    QString step;   // the failed step ("DC3")
    QString detail; // the database's reason, or the reply of a BadReply
    RangeFault fault;
    TransferResult transfer;
    // After a setting for every controller: the controllers ("007 Door 7") that may not hold it,
    // because they did not answer its read-back or answered with something else.
    QStringList missed;
    bool upload = false;
    bool ok() const { return kind == Kind::Ok; }
};

// The controller is addressed by controllerID and stored under (mapNo, controllerNo).
Outcome DownloadParameters(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo);
// On success *stored holds the row as now stored; a controller without a row gets one.
Outcome UploadParameters(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo,
                         ControllerParameterSet* stored = nullptr);
Outcome DownloadTimeZoneGroups(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo);
Outcome UploadTimeZoneGroups(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo,
                             TimeZoneGroupSet* stored = nullptr);

// The outcome of a transfer that stores nothing itself.
Outcome FromTransfer(const TransferResult& result, bool upload);
// The queries that read one controller's copy of a setting for every controller back; each step's
// reader fails when the controller holds something other than what was sent.
using ReadBack = std::function<TransferSequence(int controllerID)>;

// Sends steps addressed to every controller ("000"): each network controller gets its own copy of
// each step, an exchange that takes its turn with the polls; the serial line its one frame per
// step (not answered) with polling paused (an engine that cannot split a broadcast gets it whole
// that way). Then reads each of the controllers back, its queries taking turns with the polls
// (each query tried twice; a controller is left at its first query that fails). NotTaken names
// every controller that did not confirm its copy, and one that left a copy unanswered and is not
// read back; NoReply (every controller named) when the serial line did not take a frame.
// OutOfRange with the fault, and nothing sent, when the steps could not be built.
Outcome RunBroadcast(ControllerTransfer& transfer, bool built, const TransferSequence& steps,
                     const RangeFault& fault, const QList<ControllerListEntry>& confirmAt = {},
                     const ReadBack& readBack = {});

// The controllers a setting for every controller is confirmed at: the enabled ones, in
// ControllerID order. False with the database's reason.
bool ControllersToConfirm(QList<ControllerListEntry>* controllers, QString* error);
// "007 Door 7"
QString ControllerLabel(const ControllerListEntry& controller);

// The message for a failed outcome, in the language of the given Common language file.
QString Describe(const Outcome& outcome, const QString& commonLanguageFile);
// The message of a value out of range.
QString DescribeRange(const RangeFault& fault, const QString& commonLanguageFile);

} // namespace Programming
