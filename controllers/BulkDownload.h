#pragma once

// The bulk download: one run that sends the global parameters, each controller's parameter set
// and its four time-zone groups to every enabled controller of a range of the controller list
// (ControllerID order). Each controller is addressed by its own ControllerID, each command is
// tried twice, and the run accounts for every controller it could not fully program. No window:
// the form shows the progress and the result.

#include "common/ControllerList.h"
#include "controllers/ControllerTransfer.h"
#include "controllers/ParameterSet.h"

#include <QList>
#include <QString>

#include <functional>

using BulkController = ControllerListEntry;

struct BulkStages {
    bool global = true;
    bool parameters = false;
    bool timeZones = false;
};

// Why one controller of the run was not fully programmed. A missing row is only a note: the
// controller gets no command of that table, and that is no error.
struct BulkProblem {
    enum class Stage { Address, Global, Parameters, TimeZones };
    enum class Kind {
        NotAnswered, // commands that failed both attempts (steps names them)
        NoRow,       // no stored row on the controller's plan: the stage was skipped (not an error)
        ReadFailed,  // the row could not be read (detail: the database's reason)
        OutOfRange,  // a stored value or setting its command field cannot carry: the stage was skipped
        BadAddress,  // the ControllerID is not 1..999: nothing was sent
    };
    Stage stage = Stage::Global;
    Kind kind = Kind::NotAnswered;
    QStringList steps;
    QString detail;
    RangeFault fault;
    bool isError() const { return kind != Kind::NoRow; }
};

struct BulkControllerResult {
    int ControllerID = 0;
    QString ControllerName;
    bool enabled = false; // a disabled controller is shown and gets nothing
    int sent = 0;         // commands sent, each counted once
    QList<BulkProblem> problems;
    bool failed() const;
};

struct BulkResult {
    enum class Refusal {
        None,
        EmptyList,           // no controller at all
        StartAfterEnd,       // the start row lies after the end row
        NoEnabledController, // no enabled controller in the range
        NoLine,              // no communication engine
    };
    Refusal refusal = Refusal::None;
    int failedCommands = 0; // the stop test counts these
    bool stopped = false;   // more than StopAfter failed commands ended the run
    int lastIndex = -1;     // the list index of the last row the run handled
    QList<BulkControllerResult> controllers; // every row the run reached, in order
    QList<int> failedIDs() const;
    // The errors of the run: each command that failed both attempts, and each stage (or
    // controller) that was refused before anything of it was sent.
    int errorCount() const;
    bool ok() const { return refusal == Refusal::None && failedIDs().isEmpty(); }
};

class BulkDownload {
public:
    static constexpr int StopAfter = 10; // more failed commands than this end the run
    static constexpr int Attempts = 2;
    static constexpr int RetryDelayMs = 100;
    static constexpr int SettleRounds = 10;
    static constexpr int SettleMs = 30;
    static constexpr int GapMs = 10;
    // Progress steps of one controller: 1, plus 6 global, 20 parameter and 8 time-zone steps.
    static int maximumFor(const BulkStages& stages);

    explicit BulkDownload(EngineLink* line);

    // Shorter pauses for tests.
    void setPacing(int settleRounds, int settleMs, int gapMs, int retryDelayMs);

    std::function<void(int position, int maximum)> progress;
    std::function<void(const QString& text)> status; // "ID=5" as each row is reached
    std::function<void()> settled;                    // after the settling time, before the first command

    // Rows start..end of list (indexes). Refused, with nothing paused or sent, when the range
    // is reversed or holds no enabled controller.
    BulkResult run(const QList<BulkController>& list, int start, int end, const BulkStages& stages);

private:
    void advance();
    bool sendStage(const TransferSequence& steps, BulkProblem::Stage stage, BulkControllerResult* c,
                   BulkResult* result);
    void globalStage(const BulkController& c, BulkControllerResult* out, BulkResult* result);
    void parameterStage(const BulkController& c, BulkControllerResult* out, BulkResult* result);
    void timeZoneStage(const BulkController& c, BulkControllerResult* out, BulkResult* result);

    EngineLink* m_line;
    int m_settleRounds = SettleRounds;
    int m_settleMs = SettleMs;
    int m_gapMs = GapMs;
    int m_retryDelayMs = RetryDelayMs;
    ControllerTransfer* m_transfer = nullptr;
    int m_position = 0;
    int m_maximum = 1;
};

// The result line: "Process OK." or the count of errors with the IDs of the controllers they
// belong to; details holds why the run stopped early, if it did, then one line per problem or
// note of each controller.
QString BulkResultLine(const BulkResult& result, const QString& commonLanguageFile);
QStringList BulkResultDetails(const BulkResult& result, const QString& commonLanguageFile);
// The message of a refused run.
QString BulkRefusalText(BulkResult::Refusal refusal, const QString& commonLanguageFile);
