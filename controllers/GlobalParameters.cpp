/*
 * Moves the shared controller settings between three places: the settings file, a
 * GlobalParameterSet and the controllers. Read and Write handle the file, and FindRangeFault holds
 * the limits that must be met before a set is sent. Download and Upload only build step sequences,
 * which a ControllerTransfer carries out later. DownloadAll addresses all controllers at once and
 * then has Confirm's queries compare each listed controller with the set, while UploadFirst
 * fetches a set and hands it over only when it is complete.
 */
#include "controllers/GlobalParameters.h"

#include "comm/Commands.h"
#include "common/Globals.h"
#include "common/Settings.h"
#include "platform/IniFile.h"

#include <memory>

namespace GlobalParameters {

namespace {

const QString Section = QStringLiteral("Controller");

QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// One numeric setting: its key in the file, the member that holds it and its largest value. The
// smallest is 0 for all of them. A further number gets its check by adding a row to the table.
struct Range {
    const char* key;
    int GlobalParameterSet::*field;
    int maximum;
};
const Range Ranges[] = {{"UserPIN", &GlobalParameterSet::userPin, 9999},
                        {"ErrorTime", &GlobalParameterSet::errorTime, 9},
                        {"LockTime", &GlobalParameterSet::lockTime, 9},
                        {"AlarmDelay", &GlobalParameterSet::alarmDelay, 99}};

} // namespace

GlobalParameterSet Read(int userPinDefault) {
    GlobalParameterSet s;
    // UserPIN has a reader of 9 characters, the other keys one of 4.
    s.userPin = Settings::readInt(Section, QStringLiteral("UserPIN"), QString::number(userPinDefault), 9);
    s.errorTime = Settings::readInt(Section, QStringLiteral("ErrorTime"), QStringLiteral("6"), 4);
    s.lockTime = Settings::readInt(Section, QStringLiteral("LockTime"), QStringLiteral("3"), 4);
    s.alarmDelay = Settings::readInt(Section, QStringLiteral("AlarmDelay"), QStringLiteral("5"), 4);
    s.lockAlarm = Settings::readFlag(Section, QStringLiteral("LockAlarm"), QStringLiteral("1"), 4);
    s.alarmBeeper = Settings::readFlag(Section, QStringLiteral("ALARM"), QStringLiteral("1"), 4);
    s.callBeeper = Settings::readFlag(Section, QStringLiteral("CALL"), QStringLiteral("1"), 4);
    // Stored the other way round from the flags: 0 means cardAndPin is true. Write uses the same
    // inversion, so the two must change together.
    s.cardAndPin = Settings::readInt(Section, QStringLiteral("PINOption"), QStringLiteral("0"), 4) == 0;
    s.alarmSource = Settings::readFlag(Section, QStringLiteral("AlarmSource"), QStringLiteral("1"), 4);
    return s;
}

// Does not check ranges; the caller runs FindRangeFault first.
bool Write(const GlobalParameterSet& s, QString* error) {
    // One rewrite of the file, so a failure leaves the section as it was.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("PINOption"), s.cardAndPin ? QStringLiteral("0") : QStringLiteral("1")},
        {QStringLiteral("ALARM"), flagText(s.alarmBeeper)},
        {QStringLiteral("CALL"), flagText(s.callBeeper)},
        {QStringLiteral("AlarmSource"), flagText(s.alarmSource)},
        {QStringLiteral("LockAlarm"), flagText(s.lockAlarm)},
        {QStringLiteral("UserPIN"), QStringLiteral("%1").arg(s.userPin, 4, 10, QLatin1Char('0'))},
        {QStringLiteral("LockTime"), QString::number(s.lockTime)},
        {QStringLiteral("ErrorTime"), QString::number(s.errorTime)},
        {QStringLiteral("AlarmDelay"), QString::number(s.alarmDelay)},
    };
    return IniFile(IniFileName).writeStrings(Section, values, error);
}

// Stops at the first fault in table order and leaves fault untouched when there is none. A
// lockTime of 10 is reported as LockTime with value 10 and limits 0 to 9.
bool FindRangeFault(const GlobalParameterSet& set, RangeFault* fault) {
    for (const Range& r : Ranges) {
        const int v = set.*r.field;
        if (v < 0 || v > r.maximum) {
            *fault = {QString::fromLatin1(r.key), QString::number(v), 0, r.maximum, false};
            return true;
        }
    }
    return false;
}

bool Download(int id, const GlobalParameterSet& s, TransferSequence* steps, RangeFault* fault, SequenceOrder order) {
    // Cleared before the check, so a range fault leaves the caller with an empty sequence and not
    // an old one.
    steps->clear();
    if (FindRangeFault(s, fault))
        return false;
    // These six steps set no reply length and no take, so any answer counts as success. Whether
    // the values arrived is found out by Confirm.
    const TransferStep ca{QStringLiteral("CA"), Cmd::setPinMode(id, s.cardAndPin), 0, {}, {}};
    const TransferStep cb{QStringLiteral("CB"), Cmd::setUserPin(id, s.userPin), 0, {}, {}};
    const TransferStep cc{QStringLiteral("CC"), Cmd::setAlarmBeeper(id, s.alarmBeeper), 0, {}, {}};
    const TransferStep cd{QStringLiteral("CD"), Cmd::setCallBeeper(id, s.callBeeper), 0, {}, {}};
    const TransferStep ce{QStringLiteral("CE"), Cmd::setPinLock(id, s.errorTime, s.lockTime, s.lockAlarm), 0, {}, {}};
    const TransferStep cf{QStringLiteral("CF"), Cmd::setAlarmSource(id, s.alarmSource, s.alarmDelay), 0, {}, {}};
    // Both orders send the same six commands; only their sequence differs.
    if (order == SequenceOrder::Bulk)
        *steps = {cb, ce, cc, cd, ca, cf};
    else
        *steps = {ca, cb, cc, cd, ce, cf};
    return true;
}

// The steps keep the raw pointer t and write through it as replies arrive, so the set must outlive
// the sequence. If a later step fails, t already holds the earlier answers, which is why
// UploadFirst passes a working copy.
TransferSequence Upload(GlobalParameterSet* t, int id) {
    // Builds the reader for one flag. A reply that cannot be read leaves the target unchanged and
    // returns false, which sendStep records as a BadReply.
    auto flag = [](bool* into) {
        return [into](const QString& reply) {
            const auto v = Cmd::readFlag6(reply);
            if (v)
                *into = *v;
            return v.has_value();
        };
    };
    return {
        {QStringLiteral("CA"), Cmd::queryGlobal(id, "CA"), 6, flag(&t->cardAndPin), {}},
        {QStringLiteral("CB"), Cmd::queryGlobal(id, "CB"), 9,
         [t](const QString& reply) {
             const auto v = Cmd::readPin9(reply);
             if (v)
                 t->userPin = *v;
             return v.has_value();
         },
         {}},
        {QStringLiteral("CC"), Cmd::queryGlobal(id, "CC"), 6, flag(&t->alarmBeeper), {}},
        {QStringLiteral("CD"), Cmd::queryGlobal(id, "CD"), 6, flag(&t->callBeeper), {}},
        {QStringLiteral("CE"), Cmd::queryGlobal(id, "CE"), 8,
         [t](const QString& reply) {
             const auto v = Cmd::readPinLock(reply);
             if (v) {
                 t->errorTime = v->errorCount;
                 t->lockTime = v->lockMinutes;
                 t->lockAlarm = v->lockAlarm;
             }
             return v.has_value();
         },
         {}},
        {QStringLiteral("CF"), Cmd::queryGlobal(id, "CF"), 8,
         [t](const QString& reply) {
             const auto v = Cmd::readFlagSeconds(reply);
             if (v) {
                 t->alarmSource = v->flag;
                 t->alarmDelay = v->seconds;
             }
             return v.has_value();
         },
         {}},
    };
}

} // namespace GlobalParameters

namespace GlobalParameters {

TransferSequence Confirm(int controllerID, const GlobalParameterSet& set) {
    // Each query reads its fields over a copy of what was sent: the copy still equals it after the
    // query exactly when the controller holds those fields.
    auto read = std::make_shared<GlobalParameterSet>(set);
    TransferSequence steps = Upload(read.get(), controllerID);
    // The capture copies the old take before the assignment replaces it. If lockTime 3 was sent
    // and the controller answers 5, the old take stores 5 and succeeds, the comparison with set
    // fails, and the step ends as a BadReply.
    for (TransferStep& s : steps)
        s.take = [take = s.take, read, set](const QString& reply) { return take(reply) && *read == set; };
    return steps;
}

Programming::Outcome DownloadAll(ControllerTransfer& transfer, const GlobalParameterSet& set,
                                 const QList<ControllerListEntry>& confirmAt) {
    TransferSequence steps;
    RangeFault fault;
    // Address 0 reaches every controller, and ControllerTransfer refuses it unless broadcasting
    // has been allowed. On a range fault built is false, steps is empty and fault says why.
    const bool built = Download(0, set, &steps, &fault);
    return Programming::RunBroadcast(transfer, built, steps, fault, confirmAt,
                                     [set](int id) { return Confirm(id, set); });
}

Programming::Outcome UploadFirst(ControllerTransfer& transfer, GlobalParameterSet* read) {
    // Replies go into a copy, so a transfer that breaks off halfway leaves the caller's set as it
    // was.
    GlobalParameterSet got = *read;
    const Programming::Outcome o = Programming::FromTransfer(transfer.run(Upload(&got)), true);
    if (o.ok())
        *read = got;
    return o;
}

} // namespace GlobalParameters
