#pragma once

// The actions of the batch forms over an expanded holder selection: deleting holders (also on
// every controller), moving them to another department, and giving them one access setting on
// one or more controllers with their card records sent at once. They run on the GUI thread; the
// controller steps go through the communication engine with polling paused per holder.

#include "comm/EngineLink.h"
#include "holders/JobPacing.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

class BatchJobs {
public:
    using Progress = std::function<void(int position, int maximum)>;

    // Without an engine (null) nothing reaches a controller.
    explicit BatchJobs(EngineLink* line) : m_line(line) {}
    void setProgress(Progress p) { m_progress = std::move(p); }
    // Every pause of the jobs goes through this (real time unless a caller needs no pacing).
    void setPause(JobPause pause) { m_pause = std::move(pause); }

    struct Result {
        bool ok = true;
        QString messageKey; // why it was refused or ended early
        QString detail;
        int done = 0; // holders deleted / moved / rows written
        // Delete: holders kept (disabled, with a card change record) because these controllers
        // may still hold their cards; deleting them again retries.
        QList<QPair<int, QList<int>>> kept;
    };

    // Every card: "000HC%04d" to all controllers and the slot read back from each enabled one;
    // then its Card row and all its CardGroup rows (one transaction per holder), or, where a
    // controller may still hold the card, the rows are kept for a retry (see Result::kept). A
    // database error ends the run; what was deleted stays deleted.
    Result deleteHolders(const QList<int>& cardNos);
    // Moves the holders to an existing department (0 or a missing department is refused).
    Result setDepartment(const QList<int>& cardNos, int departmentNo);

    // What one controller got in a card-group run.
    struct ControllerAccount {
        int controllerID = 0;
        bool sendable = false; // in ControllerUnit and enabled: records were sent
        int sent = 0;          // records the controller confirmed
        QList<int> failed;     // holders whose record failed both sends
        QList<int> noCard;     // holders without a Card row or with values unfit for the wire
    };
    struct CardGroupResult {
        Result result;
        QList<ControllerAccount> controllers;
        int failures() const;
    };
    // Writes the access row (card, controller) = (enabled, group) for every holder and controller
    // in order (controllers outer), and sends each holder's own card record (the short record) to
    // every enabled controller; a failed send is tried once more after 100 ms.
    CardGroupResult setCardGroups(const QList<int>& cardNos, const QList<int>& controllerIDs, bool enabled, int group);

    // The ControllerIDs of every ControllerUnit row whose ControllerNo is picked (any plan), in
    // the order the database returns them.
    static bool controllersByNumber(const QStringList& controllerNos, QList<int>* ids, QString* error);

private:
    void settle();
    void progress(int position, int maximum) const {
        if (m_progress)
            m_progress(position, maximum);
    }

    EngineLink* m_line;
    Progress m_progress;
    JobPause m_pause = RealJobPause();
};
