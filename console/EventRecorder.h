#pragma once

#include "console/EventLine.h"

#include <QList>
#include <QString>

#include <functional>

class EventJournal;

// The storing side of the event road, without a window. Each event line taken from the engine
// is kept in the event journal until its InOut record is stored (after a database outage, once
// the database answers again); the names the display needs are looked up; the transaction
// export line is written, or kept in its order while the database (the holder's names) is away.
class EventRecorder {
public:
    // A file that cannot be written is told once per run of failures; the caller shows the text.
    using Notice = std::function<void(const QString& text)>;

    explicit EventRecorder(Notice notice = {});
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Opens the journal beside the database; what an earlier run left in it is stored, or waits
    // for the database. False with the reason when the file cannot be used: the worker then
    // acknowledges no event (they stay on their controllers) until it can be opened again.
    bool OpenJournal(const QString& path, QString* error);
    // Why events cannot be kept on disk now; empty when they can (or no journal is wanted). A
    // journal that could not be opened is tried again first, one taken away put back at its name.
    QString JournalFailure();
    // Writes what still waits and closes the journal; the number of events that wait for their
    // records (with the journal's file in *path); *onDisk: they stay on disk for the next start
    // (false when the file was taken away and its place cannot take it again).
    int CloseJournal(QString* path = nullptr, bool* onDisk = nullptr);

    // One event line and what the display needs of it.
    struct Recorded {
        ControllerEvent event;
        QString door;   // ControllerName of the reporting controller
        QString status; // InOutTypeName of the event code
        bool cardFound = false;
        QString staff, holder, photo; // of the card's row, trimmed
    };
    // Stores the line's InOut record (or keeps it waiting) and looks its names up. False when the
    // line is not an event: it is neither stored nor to be exported.
    bool Record(const QString& line, Recorded* out);
    // The export line of an event, after those still waiting.
    void Export(const ControllerEvent& event);
    // The export lines kept while the database was away, in their order.
    void FlushWaitingExports();
    int ExportsWaiting() const { return int(m_exportWaiting.size()); }

    // At the stop: every line nextLine still gives is stored and exported, unshown.
    void StoreLeftovers(const std::function<QString()>& nextLine);

    // A holder's site is the site of the controller where the card was last reported.
    void UpdateHolderSite(int cardNo, int controllerID);
    // The wave file the alarm type of an alarm code (41..49) loops; empty when none.
    QString AlarmSound(int code) const;

    void WriteTimeOutLog(const QString& fileName, int controllerID, const QString& text);

private:
    void reportWriteFailure(bool failed, bool* reported, const QString& what);
    void tellJournalState(const QString& failure);

    Notice m_notice;
    EventJournal* m_journal = nullptr;
    QString m_journalPath;
    QString m_journalTold; // the journal's failure as last logged
    struct WaitingExport {
        int controllerID;
        int code;
        int cardNo;
        QString stamp;
    };
    QList<WaitingExport> m_exportWaiting;
    bool m_exportReported = false;
    bool m_timeOutLogReported = false;
};
