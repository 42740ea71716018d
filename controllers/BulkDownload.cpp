#include "controllers/BulkDownload.h"

#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "controllers/ControllersLog.h"
#include "controllers/GlobalParameters.h"
#include "controllers/ParameterCommands.h"
#include "controllers/ProgrammingTransfers.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

QString message(const char* key, const QString& file) { return GetMessageText(QLatin1String(key), file); }

// Address yields no text because describe() has a complete message for a bad address.
QString stageNotSent(BulkProblem::Stage stage, const QString& file) {
    switch (stage) {
    case BulkProblem::Stage::Global: return message("ProcessGlobalNotSent", file);
    case BulkProblem::Stage::Parameters: return message("ProcessParameterNotSent", file);
    case BulkProblem::Stage::TimeZones: return message("ProcessTimeZoneNotSent", file);
    case BulkProblem::Stage::Address: break;
    }
    return QString();
}

// A failed read or an unfit value is worded in two parts: what was not sent, then why. The other
// kinds have one message of their own.
QString describe(const BulkProblem& p, const QString& file) {
    switch (p.kind) {
    case BulkProblem::Kind::NotAnswered:
        return message("ProcessNotAnswered", file).arg(p.steps.join(QStringLiteral(", ")));
    case BulkProblem::Kind::NoRow:
        return message(p.stage == BulkProblem::Stage::TimeZones ? "ProcessNoTimeZoneRow" : "ProcessNoParameterRow",
                       file);
    case BulkProblem::Kind::ReadFailed:
        return stageNotSent(p.stage, file) + QLatin1Char(' ') + message("DatabaseReadError", file) +
               QLatin1Char(' ') + p.detail;
    case BulkProblem::Kind::OutOfRange:
        return stageNotSent(p.stage, file) + QLatin1Char(' ') + Programming::DescribeRange(p.fault, file);
    case BulkProblem::Kind::BadAddress: return message("ProcessBadAddress", file);
    }
    return QString();
}

} // namespace

bool BulkControllerResult::failed() const {
    return std::any_of(problems.cbegin(), problems.cend(), [](const BulkProblem& p) { return p.isError(); });
}

int BulkResult::errorCount() const {
    int refused = 0;
    for (const BulkControllerResult& c : controllers)
        for (const BulkProblem& p : c.problems)
            refused += p.isError() && p.kind != BulkProblem::Kind::NotAnswered ? 1 : 0;
    return failedCommands + refused;
}

QList<int> BulkResult::failedIDs() const {
    QList<int> ids;
    for (const BulkControllerResult& c : controllers)
        if (c.failed())
            ids << c.ControllerID;
    return ids;
}

// All three stages give 1 + 6 + 20 + 8 = 35 steps, parameters alone 21.
int BulkDownload::maximumFor(const BulkStages& s) {
    return 1 + (s.global ? 6 : 0) + (s.parameters ? 20 : 0) + (s.timeZones ? 8 : 0);
}

BulkDownload::BulkDownload(EngineLink* line) : m_line(line) {}

void BulkDownload::setPacing(int settleRounds, int settleMs, int gapMs, int retryDelayMs) {
    m_settleRounds = settleRounds;
    m_settleMs = settleMs;
    m_gapMs = gapMs;
    m_retryDelayMs = retryDelayMs;
}

void BulkDownload::advance() {
    // The zone steps are not counted in the maximum: the bar rests there.
    if (m_position < m_maximum)
        ++m_position;
    if (progress)
        progress(m_position, m_maximum);
}

// Sends one stage and books the outcome: the sent count goes to the controller, the failed count
// to the whole run. True means that every command got through; the stage methods ignore the value,
// since run() judges by the counters.
bool BulkDownload::sendStage(const TransferSequence& steps, BulkProblem::Stage stage, BulkControllerResult* c,
                             BulkResult* result) {
    TransferPolicy policy;
    policy.attempts = Attempts;
    policy.retryDelayMs = m_retryDelayMs;
    policy.goOn = true;
    policy.gapAfter = true;
    const TransferResult r = m_transfer->send(steps, policy, [this] { advance(); });
    c->sent += r.sent;
    // A refusal is tested first and leaves failedCommands alone, so bad addresses do not bring the
    // run closer to its stop limit.
    if (r.outcome == TransferResult::Outcome::Refused) { // an address of 000 never goes out
        c->problems.append({BulkProblem::Stage::Address, BulkProblem::Kind::BadAddress, {}, {}, {}});
        return false;
    }
    if (r.failed.isEmpty())
        return true;
    result->failedCommands += static_cast<int>(r.failed.size());
    c->problems.append({stage, BulkProblem::Kind::NotAnswered, r.failed, {}, {}});
    return false;
}

// The set belongs to no single controller, so a value out of range shows up as a problem on each
// controller the stage reaches. Such a problem does not count as a failed command.
void BulkDownload::globalStage(const BulkController& c, BulkControllerResult* out, BulkResult* result) {
    // The values the global-parameter dialog last saved, with this run's own PIN default.
    const GlobalParameterSet set = GlobalParameters::Read(GlobalParameters::BulkUserPinDefault);
    TransferSequence steps;
    RangeFault fault;
    if (!GlobalParameters::Download(c.ControllerID, set, &steps, &fault, SequenceOrder::Bulk)) {
        out->problems.append({BulkProblem::Stage::Global, BulkProblem::Kind::OutOfRange, {}, {}, fault});
        return;
    }
    sendStage(steps, BulkProblem::Stage::Global, out, result);
}

namespace {

// A stage over one stored row: read by plan and number, refused whole when the row is missing,
// unreadable or holds a value its command cannot carry; otherwise its sequence.
template <typename Set, typename Build>
bool stageSteps(const BulkController& c, BulkProblem::Stage stage, Build build, TransferSequence* steps,
                BulkControllerResult* out) {
    // Set appears in no argument, so callers have to name it; it decides what kind of row is read.
    Set set;
    bool found = false;
    QString error;
    // A failed read returns false, while a missing row returns true with found still false. The
    // two are kept apart because they are reported differently.
    if (!ParameterStore::read(c.MapNo, c.ControllerNo, &set, &found, &error)) {
        out->problems.append({stage, BulkProblem::Kind::ReadFailed, {}, error, {}});
        return false;
    }
    if (!found) {
        out->problems.append({stage, BulkProblem::Kind::NoRow, {}, {}, {}});
        return false;
    }
    RangeFault fault;
    if (!build(c.ControllerID, set, steps, &fault)) {
        out->problems.append({stage, BulkProblem::Kind::OutOfRange, {}, {}, fault});
        return false;
    }
    return true;
}

} // namespace

void BulkDownload::parameterStage(const BulkController& c, BulkControllerResult* out, BulkResult* result) {
    TransferSequence steps;
    // stageSteps calls build with four arguments; the lambda adds the fifth, the bulk order.
    // DownloadTimeZoneGroups needs no such wrapper.
    const auto build = [](int id, const ControllerParameterSet& s, TransferSequence* q, RangeFault* f) {
        return ParameterCommands::Download(id, s, q, f, SequenceOrder::Bulk);
    };
    if (stageSteps<ControllerParameterSet>(c, BulkProblem::Stage::Parameters, build, &steps, out))
        sendStage(steps, BulkProblem::Stage::Parameters, out, result);
}

void BulkDownload::timeZoneStage(const BulkController& c, BulkControllerResult* out, BulkResult* result) {
    TransferSequence steps;
    if (stageSteps<TimeZoneGroupSet>(c, BulkProblem::Stage::TimeZones, ParameterCommands::DownloadTimeZoneGroups,
                                     &steps, out))
        sendStage(steps, BulkProblem::Stage::TimeZones, out, result);
}

// Refusals are settled before the transfer is created, so a refused result has no controllers and
// a lastIndex of -1. After that each row reached gets an entry, disabled ones included.
BulkResult BulkDownload::run(const QList<BulkController>& list, int start, int end, const BulkStages& stages) {
    BulkResult result;
    if (list.isEmpty()) {
        result.refusal = BulkResult::Refusal::EmptyList;
        return result;
    }
    // Indexes outside the list are pulled to its ends: on five rows, -1..9 becomes 0..4. This must
    // come before the loops, which use list.at() unchecked.
    start = qBound(0, start, static_cast<int>(list.size()) - 1);
    end = qBound(0, end, static_cast<int>(list.size()) - 1);
    if (start > end) {
        result.refusal = BulkResult::Refusal::StartAfterEnd;
        return result;
    }
    bool anyEnabled = false;
    for (int i = start; i <= end; ++i)
        anyEnabled = anyEnabled || list.at(i).enabled;
    if (!anyEnabled) {
        result.refusal = BulkResult::Refusal::NoEnabledController;
        return result;
    }
    if (!m_line) {
        result.refusal = BulkResult::Refusal::NoLine;
        return result;
    }

    ControllerTransfer transfer(m_line); // resumes polling when it goes, however the run ends
    // The gap goes before the settle time here, unlike in this class's own setPacing. All three
    // are ints, so a mix-up would compile unnoticed.
    transfer.setPacing(m_settleRounds, m_gapMs, m_settleMs);
    // Points to a local object, so it is valid only during this call and is reset before the
    // return.
    m_transfer = &transfer;
    // The settling phase has a bar of its own, which starts at 1; maximumFor() sets the scale for
    // the controllers afterwards.
    m_maximum = 12;
    m_position = 1;
    if (progress)
        progress(m_position, m_maximum);
    transfer.begin([this](int) { advance(); });
    if (settled)
        settled();

    m_maximum = maximumFor(stages);
    for (int i = start; i <= end; ++i) {
        const BulkController& c = list.at(i);
        result.lastIndex = i;
        BulkControllerResult out;
        out.ControllerID = c.ControllerID;
        out.ControllerName = c.ControllerName;
        out.enabled = c.enabled;
        if (status)
            status(QStringLiteral("ID=%1").arg(c.ControllerID));
        // The bar starts again for each controller, so it shows progress within one controller and
        // not over the range.
        m_position = 0;
        if (progress)
            progress(m_position, m_maximum);
        if (!c.enabled) {
            result.controllers << out;
            continue;
        }
        bool stop = false;
        // Testing the ID before the stages gives one problem for the controller instead of one per
        // stage.
        if (c.ControllerID < 1 || c.ControllerID > 999) {
            out.problems.append({BulkProblem::Stage::Address, BulkProblem::Kind::BadAddress, {}, {}, {}});
        } else {
            if (stages.global)
                globalStage(c, &out, &result);
            // The test comes between stages, so a stage that has begun is finished. Ten failures
            // let the run go on and the eleventh stops it: 6 on one controller and 5 in the next
            // one's global stage make 11, and that controller's parameters are skipped.
            stop = result.failedCommands > StopAfter;
            if (!stop && stages.parameters)
                parameterStage(c, &out, &result);
            stop = stop || result.failedCommands > StopAfter;
            if (!stop && stages.timeZones)
                timeZoneStage(c, &out, &result);
        }
        for (const BulkProblem& p : out.problems)
            qCWarning(lcControllers).noquote() << "bulk download: controller" << c.ControllerID
                                               << describe(p, CommonLanguageFile);
        // Added before the break, so the controller that ended the run is the last entry;
        // BulkResultDetails takes its ID from there.
        result.controllers << out;
        if (stop) {
            result.stopped = true;
            break;
        }
    }
    // The bar ends full even when the run stopped early.
    m_position = m_maximum;
    if (progress)
        progress(m_position, m_maximum);
    transfer.end();
    m_transfer = nullptr;
    return result;
}

QString BulkResultLine(const BulkResult& r, const QString& file) {
    const QList<int> ids = r.failedIDs();
    QString line;
    if (ids.isEmpty()) {
        line = message("ProcessOk", file);
    } else {
        QStringList names;
        for (int id : ids)
            names << QString::number(id);
        line = message("ProcessErrorNumber", file) + QStringLiteral(" = ") + QString::number(r.errorCount()) +
               QStringLiteral("  (") + message("ProcessFailedIDs", file).arg(names.join(QStringLiteral(", "))) +
               QLatin1Char(')');
    }
    return line;
}

QStringList BulkResultDetails(const BulkResult& r, const QString& file) {
    QStringList lines;
    // Why the run stopped early leads the details: on the result line it would not fit.
    if (r.stopped && !r.controllers.isEmpty())
        lines << message("ProcessStopped", file).arg(r.controllers.last().ControllerID);
    for (const BulkControllerResult& c : r.controllers)
        for (const BulkProblem& p : c.problems)
            lines << QStringLiteral("ID=%1: ").arg(c.ControllerID) + describe(p, file);
    return lines;
}

QString BulkRefusalText(BulkResult::Refusal refusal, const QString& file) {
    switch (refusal) {
    case BulkResult::Refusal::None: return QString();
    // An empty list shares the text of a range without enabled controllers.
    case BulkResult::Refusal::EmptyList:
    case BulkResult::Refusal::NoEnabledController: return message("NoEnabledController", file);
    case BulkResult::Refusal::StartAfterEnd: return message("ProcessRangeReversed", file);
    case BulkResult::Refusal::NoLine: return message("CommunicationError", file);
    }
    return QString();
}
