#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class EventRecorder;

// Event-grid rows with an unregistered card (code 25) so far in this run.
extern int32_t UnregisteredCardCount;

// The live side of the event road, without a window: the engine's hand-overs taken one at a
// time in their order, each event line recorded and turned by its code into what the console
// shows and sounds. The main window only draws what the signals tell.
class LiveEvents : public QObject {
    Q_OBJECT
public:
    // takeEvent gives the engine's next event line (empty when none or without an engine);
    // ready tells whether the console may show events now.
    LiveEvents(EventRecorder* recorder, std::function<QString()> takeEvent, std::function<bool()> ready,
               QObject* parent = nullptr);

    // A hand-over of the engine after a valid poll reply. It waits while the console is not
    // ready or while another one is being processed (a plan load there lets further hand-overs
    // through), and is taken in its turn.
    void EngineEventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued);
    // Takes the waiting hand-overs in their order, unless one is being processed.
    void DrainWaitingEvents();
    // The waiting hand-overs go (at the stop: the engine's lines are stored, unshown).
    void DropWaitingEvents();

    // One valid poll reply: the photo countdown, the waiting event line (when EventPending), the
    // passing status text.
    void ProcessControllerEvent(int pollIndex);
    // A status text was shown for the event being processed: it stays readable.
    void NoteEventStatus() { m_statusFromEvent = true; }

    // Set from the hand-over: an event line waits in the engine.
    int32_t EventPending = 0;
    // Calls of ProcessControllerEvent left before the photo hides; 15 when a photo is shown.
    int32_t PhotoCountdown = 0;

    int EventsProcessed() const { return m_eventsProcessed; }
    int EventsWaiting() const { return int(m_handovers.size()); }

signals:
    // A card event (code below 30) for the event grids: the six shown cells and the four kept.
    void eventRowAdded(const QStringList& viewCells, const QStringList& valueCells);
    // Code 31 (state 1) or 32 (state 0): the reporting door's icon.
    void unitAlarmState(int controllerID, int state);
    // The polled controller's last status, for the door picture of its icon.
    void doorStatus(int controllerID, const QString& status);
    // An alarm (code 41-49) and its alarm type's looping sound file (empty when none).
    void alarmRaised(int code, const QString& soundFile);
    // The card's holder with the photo read from its file.
    void photoShown(const QString& staff, const QString& holder, const QImage& photo);
    // The card's holder whose photo file cannot be read: no picture, the names only.
    void photoUnreadable(const QString& staff, const QString& holder);
    // The photo's time is up: its panel hides.
    void photoTimedOut();
    // No photo beside this event: the panel hides and its picture and names go.
    void photoHidden();
    void clickSound();
    void soundStopped();
    // No status text came with this exchange: the passing text goes.
    void passingStatusEnded();

private:
    void ProcessEventLine(const QString& line);
    void ShowEventPhoto(int cardNo, int controllerID, const QString& staff, const QString& holder,
                        const QString& photo);
    void HideEventPhoto();

    EventRecorder* m_recorder;
    std::function<QString()> m_takeEvent;
    std::function<bool()> m_ready;
    // Hand-overs that arrived while an event was being processed, in their order.
    struct Handover {
        int pollIndex;
        int controllerID;
        QString status;
        bool eventQueued;
    };
    QList<Handover> m_handovers;
    bool m_inEvent = false;
    bool m_statusFromEvent = false;
    int m_eventsProcessed = 0;
};
