#include "controllers/ProgrammingTransfers.h"

#include "common/Language.h"
#include "controllers/ControllersLog.h"
#include "controllers/ParameterCommands.h"

#include <algorithm>

namespace Programming {

namespace {

// The reply is copied to detail for BadReply alone, where Describe puts it into the text.
Outcome fromTransfer(const TransferResult& r, bool upload) {
    Outcome o;
    o.transfer = r;
    o.upload = upload;
    o.step = r.step;
    switch (r.outcome) {
    case TransferResult::Outcome::Ok: o.kind = Outcome::Kind::Ok; break;
    case TransferResult::Outcome::NoReply: o.kind = Outcome::Kind::NoReply; break;
    case TransferResult::Outcome::BadReply:
        o.kind = Outcome::Kind::BadReply;
        o.detail = r.reply;
        break;
    case TransferResult::Outcome::Refused: o.kind = Outcome::Kind::Refused; break;
    }
    return o;
}

// For failures found before anything is sent: step and transfer keep their defaults.
Outcome failure(Outcome::Kind kind, bool upload, const QString& detail = QString()) {
    Outcome o;
    o.kind = kind;
    o.upload = upload;
    o.detail = detail;
    return o;
}

// The common shape of the four transfers over either kind of stored set.
template <typename Set, typename Build>
Outcome download(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo, Build build) {
    // Address 000 means every controller, so 0 must not get through here; above 999 the number no
    // longer fits three digits.
    if (controllerID < 1 || controllerID > 999)
        return failure(Outcome::Kind::Refused, false);
    Set set;
    bool found = false;
    QString error;
    if (!ParameterStore::read(mapNo, controllerNo, &set, &found, &error))
        return failure(Outcome::Kind::ReadFailed, false, error);
    if (!found)
        return failure(Outcome::Kind::NoRow, false);
    TransferSequence steps;
    RangeFault fault;
    // The whole sequence is built before the first step goes out, so a bad value late in the set
    // cannot leave the controller half programmed.
    if (!build(controllerID, set, &steps, &fault)) {
        Outcome o = failure(Outcome::Kind::OutOfRange, false);
        o.fault = fault;
        return o;
    }
    return fromTransfer(transfer.run(steps), false);
}

// Reads the row, lets the replies overwrite a copy of it, and writes that copy back once the whole
// run has succeeded.
template <typename Set, typename Build>
Outcome upload(ControllerTransfer& transfer, int controllerID, int mapNo, int controllerNo, Set* stored, Build build) {
    if (controllerID < 1 || controllerID > 999)
        return failure(Outcome::Kind::Refused, true);
    Set set; // the column defaults for a controller without a row
    bool found = false;
    QString error;
    if (!ParameterStore::read(mapNo, controllerNo, &set, &found, &error))
        return failure(Outcome::Kind::ReadFailed, true, error);
    // When there is no row, read leaves the set untouched with both keys 0, and write would then
    // store it under the wrong controller.
    set.MapNo = mapNo;
    set.ControllerNo = controllerNo;
    // Starting from the stored values keeps the columns the controller does not report, such as
    // DIS5 and DIS6. The steps fill this object while they run, so it must outlive the run.
    Set received = set;
    Outcome o = fromTransfer(transfer.run(build(controllerID, &received)), true);
    if (!o.ok())
        return o; // a partial answer is dropped whole
    if (!ParameterStore::write(received, &error)) {
        qCWarning(lcControllers) << "uploaded settings of" << controllerID << "not stored:" << error;
        // The transfer itself succeeded, so o.transfer still says Ok; callers must go by kind.
        o.kind = Outcome::Kind::StoreFailed;
        o.detail = error;
        return o;
    }
    // Reached after a successful write, so on failure the caller's set is unchanged.
    if (stored)
        *stored = received;
    return o;
}

QString message(const char* key, const QString& file) { return GetMessageText(QLatin1String(key), file); }

} // namespace

Outcome DownloadParameters(ControllerTransfer& t, int id, int mapNo, int controllerNo) {
    return download<ControllerParameterSet>(
        t, id, mapNo, controllerNo,
        [](int i, const ControllerParameterSet& s, TransferSequence* steps, RangeFault* fault) {
            return ParameterCommands::Download(i, s, steps, fault);
        });
}

Outcome UploadParameters(ControllerTransfer& t, int id, int mapNo, int controllerNo, ControllerParameterSet* stored) {
    return upload(t, id, mapNo, controllerNo, stored, ParameterCommands::Upload);
}

Outcome DownloadTimeZoneGroups(ControllerTransfer& t, int id, int mapNo, int controllerNo) {
    // The set type appears in none of download's parameters and has to be named; upload deduces it
    // from the type of stored, even when that is null.
    return download<TimeZoneGroupSet>(t, id, mapNo, controllerNo, ParameterCommands::DownloadTimeZoneGroups);
}

Outcome UploadTimeZoneGroups(ControllerTransfer& t, int id, int mapNo, int controllerNo, TimeZoneGroupSet* stored) {
    return upload(t, id, mapNo, controllerNo, stored, ParameterCommands::UploadTimeZoneGroups);
}

Outcome FromTransfer(const TransferResult& result, bool upload) { return fromTransfer(result, upload); }

QString ControllerLabel(const ControllerListEntry& c) {
    // The trim also removes the separating blank when the name is empty, leaving just "007".
    return QStringLiteral("%1 %2").arg(c.ControllerID, 3, 10, QLatin1Char('0')).arg(c.ControllerName).trimmed();
}

bool ControllersToConfirm(QList<ControllerListEntry>* controllers, QString* error) {
    QList<ControllerListEntry> all;
    if (!LoadControllerList(&all, error))
        return false;
    // Cleared after the load has succeeded, so on failure the caller keeps its former list.
    controllers->clear();
    for (const ControllerListEntry& c : all)
        if (c.enabled && c.ControllerID >= 1 && c.ControllerID <= 999)
            controllers->append(c);
    return true;
}

Outcome RunBroadcast(ControllerTransfer& transfer, bool built, const TransferSequence& steps,
                     const RangeFault& fault, const QList<ControllerListEntry>& confirmAt, const ReadBack& readBack) {
    if (!built) {
        Outcome o = failure(Outcome::Kind::OutOfRange, false);
        o.fault = fault;
        return o;
    }
    // A command to 000 is answered by no controller: only reading each copy back tells which
    // controllers took it. The read-backs are built first, so the progress knows its length.
    QList<TransferSequence> checks;
    qsizetype checkSteps = 0;
    if (readBack)
        for (const ControllerListEntry& c : confirmAt) {
            checks << readBack(c.ControllerID);
            checkSteps += checks.last().size();
        }
    // The progress: the network copies (a step when all its copies are out), the settling and the
    // serial line's frames, the read-backs.
    const int stepCount = static_cast<int>(steps.size());
    const int maximum = stepCount + transfer.settleRounds() + stepCount + static_cast<int>(checkSteps) + 1;
    int position = 0;
    auto advance = [&] {
        ++position;
        if (transfer.progress)
            transfer.progress(qMin(position, maximum), maximum);
    };
    auto skip = [&](qsizetype count) { position = qMin(maximum, position + static_cast<int>(count)); };
    if (transfer.progress)
        transfer.progress(0, maximum);

    struct Session { // polling is resumed however the run ends
        ControllerTransfer& t;
        ~Session() {
            t.setBroadcastAllowed(false);
            t.end();
        }
    } session{transfer};
    transfer.setBroadcastAllowed(true); // these settings go to every controller on purpose
    // Each network controller's copy is an exchange of its own: the copies take their turns with
    // the polls, so that a site's worth of them keeps no controller's events waiting. The serial
    // line then takes its one frame per step with polling paused.
    QSet<int> unanswered;
    const int copies = transfer.sendNetworkCopies(steps, advance, &unanswered);
    TransferResult sent;
    if (copies < 0 || transfer.servesSerialLine()) {
        if (copies < 0)
            skip(stepCount); // the engine sends each step whole, to every controller at once
        transfer.begin([&](int) { advance(); });
        TransferPolicy frames;
        frames.frameOnly = copies >= 0;
        sent = transfer.send(steps, frames, advance);
        transfer.end();
    } else {
        skip(transfer.settleRounds() + stepCount);
    }
    transfer.setBroadcastAllowed(false);
    Outcome o = fromTransfer(sent, false);
    if (!o.ok()) {
        if (o.kind != Outcome::Kind::Refused)
            for (const ControllerListEntry& c : confirmAt)
                o.missed << ControllerLabel(c); // the run stopped half-way: none holds all of it
        return o;
    }
    if (!unanswered.isEmpty())
        qCInfo(lcControllers) << unanswered.size() << "controllers did not answer their copy of a setting";
    // Controllers that left a copy unanswered and are not read back may not hold the setting.
    const auto namedUnanswered = [&] {
        QList<int> ids(unanswered.begin(), unanswered.end());
        std::sort(ids.begin(), ids.end());
        for (int id : ids)
            o.missed << ControllerLabel({id, QString(), true, 0, 0});
        if (!o.missed.isEmpty())
            o.kind = Outcome::Kind::NotTaken;
    };
    if (!readBack) {
        namedUnanswered();
        return o;
    }
    // The read-backs too take their turns with the polls.
    TransferPolicy twice;
    twice.attempts = 2;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const TransferResult r = transfer.sendBetweenPolls(checks[i], twice, advance);
        unanswered.remove(confirmAt[i].ControllerID); // what it holds is known now
        if (!r.ok()) {
            qCWarning(lcControllers) << "controller" << confirmAt[i].ControllerID << "did not confirm" << r.step;
            o.missed << ControllerLabel(confirmAt[i]);
            skip(checks[i].size() - r.sent); // the steps left out
        }
    }
    if (transfer.progress)
        transfer.progress(maximum, maximum);
    namedUnanswered();
    return o;
}

QString DescribeRange(const RangeFault& f, const QString& file) {
    if (f.isCard)
        return message("SettingCardNotValid", file).arg(f.column, f.value);
    return message("ValueOutOfRange", file)
        .arg(f.column, f.value, QString::number(f.minimum), QString::number(f.maximum));
}

// Builds one line per fact. An upload unanswered at DC3 gives the communication error, the
// no-reply text with DC3 and the note that nothing was stored.
QString Describe(const Outcome& o, const QString& file) {
    QStringList lines;
    switch (o.kind) {
    case Outcome::Kind::Ok: return QString();
    case Outcome::Kind::NoRow: lines << message("TransferNoRow", file); break;
    case Outcome::Kind::ReadFailed: lines << message("DatabaseReadError", file) << o.detail; break;
    case Outcome::Kind::OutOfRange:
        lines << DescribeRange(o.fault, file) << message("TransferNothingSent", file);
        break;
    case Outcome::Kind::Refused: lines << message("NoControllerPicked", file); break;
    case Outcome::Kind::NoReply:
        lines << message("CommunicationError", file) << message("TransferNoReply", file).arg(o.step);
        break;
    case Outcome::Kind::BadReply:
        lines << message("CommunicationError", file) << message("TransferBadReply", file).arg(o.step, o.detail);
        break;
    case Outcome::Kind::StoreFailed: lines << message("TransferStoreFailed", file) << o.detail; break;
    case Outcome::Kind::NotTaken: lines << message("CommunicationError", file); break;
    }
    // Can follow NoReply and BadReply as well as NotTaken, since RunBroadcast fills missed in
    // those cases too; the labels take a line each.
    if (!o.missed.isEmpty())
        lines << message("BroadcastNotTaken", file) << o.missed;
    if (o.upload && o.kind != Outcome::Kind::ReadFailed)
        lines << message("TransferNothingStored", file);
    return lines.join(QLatin1Char('\n'));
}

} // namespace Programming
