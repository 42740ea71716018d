#pragma once

#include "comm/EngineLink.h"
#include "holders/CardCodec.h"

#include <QList>
#include <QString>

#include <functional>

// A controller a card goes to: an enabled ControllerUnit row (one entry per ControllerID).
struct CardTarget {
    int controllerID = 0;
    QString name;
};
bool enabledControllers(QList<CardTarget>* targets, QString* error);

// The outcome of one transfer, for the form to tell the operator.
struct CardTransferResult {
    enum class Outcome {
        Done,               // every controller confirmed / the record was stored
        Unchanged,          // the controller holds what the database holds
        NoCard,             // the card has no Card row
        NoController,       // no enabled controller
        BadRecord,          // the stored values cannot be sent (see wireError)
        EmptySlot,          // controller 001 holds no card in the slot
        CommunicationError, // some controllers did not confirm (listed), or no usable reply
        DatabaseError,
    };
    Outcome outcome = Outcome::Done;
    // Download: the controllers that did not confirm the record. Delete: the controllers that may
    // still hold the card.
    QList<int> controllers;
    CardCodec::WireError wireError = CardCodec::WireError::None;
    QString error;
    bool ok() const { return outcome == Outcome::Done || outcome == Outcome::Unchanged; }
};

// The three transfers of the card-holder register. Each pauses polling, lets the line settle,
// sends one command at a time and resumes polling at its end whatever happened.
class CardTransfer {
public:
    // step of total, the controller being handled and the failures so far.
    using Progress = std::function<void(int step, int total, int controllerID, int failures)>;
    using DelayFn = std::function<void(int ms)>;

    explicit CardTransfer(EngineLink& link);
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setDelay(DelayFn delay) { m_delay = std::move(delay); }

    // Writes the card to every enabled controller (one retry each after 100 ms). The record
    // follows the card's CardGroup row for each controller, or the default row rule where the
    // card has none.
    CardTransferResult download(int cardNo);
    // Reads the slot from controller 001 and stores the card ID, PIN and validity it holds. An
    // unchanged card ID is kept in its stored form; a valid flag of 0 that controller 001's own
    // card group explains leaves the card's Enabled as it is.
    CardTransferResult upload(int cardNo);
    // Clears the slot on every controller, then reads it back from each enabled controller; the
    // result lists those that did not report the slot empty.
    CardTransferResult removeFromControllers(int cardNo);

    // A holder's delete: the card off every controller, then its rows. When some controllers may
    // still hold the card (listed in the result), its rows stay, disabled and with a card change
    // record, so that the holder stays findable and the delete can be repeated.
    struct DeleteOutcome {
        bool ok = true;       // false: a database error (error); nothing more was done
        bool kept = false;    // the rows stay: `controllers` may still hold the card
        QList<int> controllers;
        QString error;
    };
    DeleteOutcome deleteCard(int cardNo);
    // "002, 005": controller IDs as the operator sees them.
    static QString idList(const QList<int>& controllerIDs);

    static constexpr int UploadControllerID = 1;

private:
    void settle(int rounds, int ms);
    void progress(int step, int total, int controllerID, int failures);
    bool sendWrite(int controllerID, const QString& text);

    EngineLink& m_link;
    Progress m_progress;
    DelayFn m_delay;
};
