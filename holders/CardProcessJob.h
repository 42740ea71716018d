#pragma once

// The bulk card jobs between table Card and a range of controllers: reading a controller's card
// slots into the database, and downloading the cards of a range to every enabled controller of
// a controller range (optionally clearing each one first). The jobs run on the GUI thread through
// the communication engine with polling paused, and account for every controller they touched.

#include "comm/EngineLink.h"
#include "common/ControllerList.h"
#include "holders/JobPacing.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

using CardProcessController = ControllerListEntry;

// What one controller got from a job.
struct CardProcessTally {
    int controllerID = 0;
    int sent = 0;         // records the controller confirmed (read: cards found)
    int failed = 0;       // records that failed every attempt (read: failed attempts)
    bool cleared = false; // the delete-all was sent
    bool clearFailed = false; // ... and the controller did not confirm it: old cards may remain
    bool givenUp = false; // too many failures in a row: the rest of its cards were not tried
};

struct CardProcessResult {
    bool refused = false; // nothing was sent: messageKey says why
    QString messageKey;
    QString detail;    // a database error that ended the job early
    int cardCount = 0; // records accepted / cards found, over all controllers
    int failureCount = 0;
    int unsendable = 0;     // cards whose stored values cannot be put on the wire
    int newRowEnabled = -1; // read: Enabled given to created access rows (-1: none created)
    QList<CardProcessTally> controllers;
    // "ID=5: 3" per controller with failures (an unconfirmed delete-all counts as one), joined by ", ".
    QString failuresText() const;
    // The controllers whose delete-all was not confirmed, as "5, 9".
    QString clearFailedText() const;
};

class CardProcessJob {
public:
    static constexpr int MinCardNo = 1;
    static constexpr int MaxCardNo = 2000;
    static constexpr int SendAttempts = 3;
    static constexpr int ReadAttempts = 3;
    static constexpr int FailureLimit = 10; // more failures than this on one controller: given up
    static constexpr int SettleRounds = 10;
    static constexpr int SettleDelayMs = 30;

    using Progress = std::function<void(int position, int maximum)>;
    using Status = std::function<void(int controllerID, const QString& phaseKey)>;

    // Without an engine (null) every command fails, as with communication closed.
    explicit CardProcessJob(EngineLink* line);

    void setProgress(Progress p) { m_progress = std::move(p); }
    void setStatus(Status s) { m_status = std::move(s); }
    // Read anew for each controller, as the operator may change it while the job runs.
    void setDeleteAll(std::function<bool()> deleteAll) { m_deleteAll = std::move(deleteAll); }
    // The 10-s wait after a delete-all (tests shorten it).
    void setDeleteAllWaitMs(int ms) { m_deleteAllWaitMs = ms; }
    // Every pause of the job goes through this (real time unless a caller needs no pacing).
    void setPause(JobPause pause) { m_pause = std::move(pause); }

    // The range field rule: a text that is empty, not a whole number or outside 1..2000 reads "1".
    static QString rangeFieldText(const QString& typed);

    // Reads slots start..end of one controller into Card and gives each card found an access row
    // for that controller when it has none.
    CardProcessResult readCards(int controllerID, int start, int end);
    // Writes the cards of start..end to every enabled controller of `range` (in order). Refused
    // before anything is sent when no card lies in the range or no controller of the range is
    // enabled.
    CardProcessResult download(const QList<CardProcessController>& range, int start, int end);

private:
    void settle();
    void progress(int position, int maximum) const;
    void status(int controllerID, const QString& key) const;
    bool storeReadCard(int controllerID, int cardNo, const QString& cardID, int pin, bool valid, int rowEnabled,
                       bool* rowCreated, QString* error);

    EngineLink& m_line;
    Progress m_progress;
    Status m_status;
    std::function<bool()> m_deleteAll;
    int m_deleteAllWaitMs = 10000;
    JobPause m_pause = RealJobPause();
};
