#include "console/LiveEvents.h"

#include "console/EventRecorder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEvents)

int32_t UnregisteredCardCount = 0;

LiveEvents::LiveEvents(EventRecorder* recorder, std::function<QString()> takeEvent, std::function<bool()> ready,
                       QObject* parent)
    : QObject(parent), m_recorder(recorder), m_takeEvent(std::move(takeEvent)), m_ready(std::move(ready)) {}

// ---- hand-over ----

void LiveEvents::EngineEventHandover(int pollIndex, int controllerID, const QString& status, bool eventQueued) {
    m_handovers.append({pollIndex, controllerID, status, eventQueued});
    // Nothing is shown before the console is up, and nothing runs inside an event being
    // processed (a plan load there lets further hand-overs through): they wait their turn.
    if (!m_ready() || m_inEvent)
        return;
    DrainWaitingEvents();
}

void LiveEvents::DrainWaitingEvents() {
    if (m_inEvent)
        return;
    while (!m_handovers.isEmpty() && m_ready()) {
        const Handover h = m_handovers.takeFirst();
        EventPending = h.eventQueued ? 1 : 0;
        m_inEvent = true;
        ProcessControllerEvent(h.pollIndex);
        emit doorStatus(h.controllerID, h.status);
        m_inEvent = false;
    }
}

void LiveEvents::DropWaitingEvents() {
    m_handovers.clear();
}

// ---- one poll reply ----

void LiveEvents::ProcessControllerEvent(int pollIndex) {
    Q_UNUSED(pollIndex); // the hand-over carries the polled controller and its status
    if (PhotoCountdown > 0 && --PhotoCountdown == 0)
        emit photoTimedOut();
    m_statusFromEvent = false;
    if (EventPending >= 1) {
        const QString line = m_takeEvent();
        if (!line.isEmpty())
            ProcessEventLine(line);
    }
    // The engine's text for this exchange goes (the notices stay); a failure this event
    // reported stays readable.
    if (!m_statusFromEvent)
        emit passingStatusEnded();
    EventPending = 0;
    ++m_eventsProcessed;
}

void LiveEvents::ProcessEventLine(const QString& line) {
    EventRecorder::Recorded rec;
    if (!m_recorder->Record(line, &rec))
        return; // not an event: neither stored nor exported; the events after it go on
    const ControllerEvent& ev = rec.event;
    if (rec.cardFound)
        ShowEventPhoto(ev.cardNo, ev.controllerID, rec.staff, rec.holder, rec.photo);
    else if (ev.code < 30)
        HideEventPhoto(); // never one holder's picture beside another's event

    if (ev.code == 31 || ev.code == 32) {
        emit unitAlarmState(ev.controllerID, ev.code == 31 ? 1 : 0);
    } else if (ev.code < 30) {
        if (ev.code == 25)
            ++UnregisteredCardCount;
        emit eventRowAdded({ev.dateText, ev.timeText, rec.door, rec.staff, rec.holder, rec.status},
                           {QString::number(ev.cardNo), QString::number(ev.code), QString::number(ev.controllerID),
                            QString::number(UnregisteredCardCount)});
    }
    if (ev.code < 20)
        emit clickSound();
    if (ev.code == 40)
        emit soundStopped();
    if (ev.code >= 41 && ev.code <= 49)
        emit alarmRaised(ev.code, m_recorder->AlarmSound(ev.code));

    m_recorder->Export(ev);
}

void LiveEvents::ShowEventPhoto(int cardNo, int controllerID, const QString& staff, const QString& holder,
                                const QString& photo) {
    if (photo.size() > 4) {
        const QImage picture(photo);
        if (picture.isNull()) {
            // The photo cannot be shown: the labels still name this card's holder, and nothing
            // of the previous holder stays beside it; the holder's site stays as it was.
            qCInfo(lcEvents) << "holder photo cannot be read:" << photo;
            emit photoUnreadable(staff, holder);
            return;
        }
        emit photoShown(staff, holder, picture);
        PhotoCountdown = 15;
    } else {
        HideEventPhoto();
    }
    m_recorder->UpdateHolderSite(cardNo, controllerID);
}

void LiveEvents::HideEventPhoto() {
    emit photoHidden();
    PhotoCountdown = 0;
}
