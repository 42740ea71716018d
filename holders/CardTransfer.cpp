#include "holders/CardTransfer.h"

#include "common/ControllerList.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "common/SysLib.h"
#include "holders/CardGroups.h"
#include "holders/CardStore.h"
#include "holders/HoldersLog.h"

#include <QSet>
#include <QSqlQuery>

bool enabledControllers(QList<CardTarget>* targets, QString* error) {
    targets->clear();
    QList<ControllerListEntry> list;
    if (!LoadControllerList(&list, error))
        return false;
    QSet<int> seen;
    for (const ControllerListEntry& c : list) {
        if (!c.enabled || c.ControllerID < 1 || c.ControllerID > 999 || seen.contains(c.ControllerID))
            continue; // a controller on two plans gets the card once
        seen.insert(c.ControllerID);
        targets->append(CardTarget{c.ControllerID, c.ControllerName});
    }
    return true;
}

// The link is kept by reference and must outlive this object. The wait is a function so that
// setDelay can replace it.
CardTransfer::CardTransfer(EngineLink& link) : m_link(link), m_delay([](int ms) { Delay(ms); }) {}

// Waits rounds times ms in all, settle(10, 30) being 300 ms, and reports each round with
// controller 0, since no controller is being handled yet.
void CardTransfer::settle(int rounds, int ms) {
    for (int i = 0; i < rounds; ++i) {
        m_delay(ms);
        progress(i + 1, rounds, 0, 0);
    }
}

void CardTransfer::progress(int step, int total, int controllerID, int failures) {
    if (m_progress)
        m_progress(step, total, controllerID, failures);
}

// A command that went out is not enough: the reply must also confirm the write for this very
// controller.
bool CardTransfer::sendWrite(int controllerID, const QString& text) {
    const bool sent = m_link.SendCommand(text);
    return CardCodec::writeConfirmed(controllerID, sent, m_link.LastReply(), m_link.LastReplyLength());
}

CardTransferResult CardTransfer::download(int cardNo) {
    using O = CardTransferResult::Outcome;
    CardTransferResult r;
    CardRecord card;
    bool found = false;
    QList<CardTarget> targets;
    QMap<int, CardGroups::Row> rows;
    // The chain stops at the first failure, so r.error comes from the step that failed.
    if (!CardStore::load(cardNo, &card, &found, &r.error) || !enabledControllers(&targets, &r.error) ||
        !CardGroups::rowsByController(cardNo, &rows, &r.error)) {
        r.outcome = O::DatabaseError;
        return r;
    }
    if (!found) {
        r.outcome = O::NoCard;
        return r;
    }
    if (targets.isEmpty()) {
        r.outcome = O::NoController;
        return r;
    }
    CardCodec::CardWire wire;
    wire.cardNo = card.CardNo;
    wire.cardID = card.CardID;
    wire.pin = card.PIN;
    wire.showText = card.ShowText;
    // Checked before polling is paused, so a record that cannot be sent causes no traffic. The
    // time zone group and valid flag differ per controller and are filled in the loop.
    r.wireError = CardCodec::check(wire);
    if (r.wireError != CardCodec::WireError::None) {
        r.outcome = O::BadRecord;
        return r;
    }
    const int defaultEnabled = CardGroups::defaultEnabled();

    m_link.PausePolling();
    settle(10, 10);
    const int total = static_cast<int>(targets.size());
    for (int i = 0; i < total; ++i) {
        const int id = targets.at(i).controllerID;
        progress(i, total, id, static_cast<int>(r.controllers.size()));
        // Declared inside the loop so that one controller's row cannot carry over to the next.
        // Left empty, it makes wireGroup and wireValid work without a CardGroup row.
        std::optional<CardGroups::Row> row;
        if (auto it = rows.constFind(id); it != rows.constEnd())
            row = *it;
        wire.timeZoneGroup = CardGroups::wireGroup(row);
        wire.valid = CardGroups::wireValid(card.Enabled, row, defaultEnabled);
        const QString text = CardCodec::fullRecord(id, wire);
        bool confirmed = sendWrite(id, text);
        if (!confirmed) {
            m_delay(100);
            confirmed = sendWrite(id, text);
        }
        // A controller that fails twice is listed and the loop goes on. With targets 1, 2 and 5
        // and only 2 silent, the result is CommunicationError with the list {2}, although 1 and 5
        // hold the new record.
        if (!confirmed) {
            qCWarning(lcHolders) << "card" << cardNo << "not confirmed by controller" << id;
            r.controllers << id;
        }
        m_delay(30);
        progress(i + 1, total, id, static_cast<int>(r.controllers.size()));
    }
    m_delay(50);
    // Nothing returns between PausePolling and here, so polling resumes after failed writes as
    // well.
    m_link.OpenComm();
    r.outcome = r.controllers.isEmpty() ? O::Done : O::CommunicationError;
    return r;
}

CardTransferResult CardTransfer::upload(int cardNo) {
    using O = CardTransferResult::Outcome;
    CardTransferResult r;
    CardRecord card;
    bool found = false;
    QMap<int, CardGroups::Row> rows;
    if (!CardStore::load(cardNo, &card, &found, &r.error) || !CardGroups::rowsByController(cardNo, &rows, &r.error)) {
        r.outcome = O::DatabaseError;
        return r;
    }
    if (!found) {
        r.outcome = O::NoCard;
        return r;
    }
    m_link.PausePolling();
    settle(10, 10);
    const bool sent = m_link.SendCommand(CardCodec::readRecord(UploadControllerID, cardNo));
    // The reply is decoded before OpenComm lets other traffic onto the link.
    const auto back = CardCodec::readReply(UploadControllerID, sent, m_link.LastReply(), m_link.LastReplyLength());
    m_delay(50);
    m_link.OpenComm();
    if (!back) {
        r.outcome = O::CommunicationError;
        r.controllers << UploadControllerID;
        return r;
    }
    if (back->empty) {
        r.outcome = O::EmptySlot;
        return r;
    }
    // The controller's flag is the card's and its card group's together: a 0 explained by the
    // card group of controller 001 says nothing about the card itself.
    std::optional<CardGroups::Row> row;
    if (auto it = rows.constFind(UploadControllerID); it != rows.constEnd())
        row = *it;
    const bool groupOpen = (row ? row->enabled : CardGroups::defaultEnabled()) == 1;
    // Starts from the stored flag, which survives only when the controller says 0 and the group is
    // closed. Stored 1, flag 0 and group 0 stay 1; stored 1, flag 0 and group 1 become 0; a flag
    // of 1 gives 1 in either case.
    int enabled = card.Enabled == 1 ? 1 : 0;
    if (back->valid)
        enabled = 1;
    else if (groupOpen)
        enabled = 0;
    const QString cardID = CardCodec::sameCardID(card.CardID, back->cardID) ? card.CardID : back->cardID;
    // Compared with the raw stored Enabled, so a value other than 0 or 1 counts as a change and is
    // written back as 0 or 1.
    if (cardID == card.CardID && back->pin == card.PIN && enabled == card.Enabled) {
        r.outcome = O::Unchanged;
        return r;
    }
    if (!CardStore::setFromController(cardNo, cardID, back->pin, enabled, &r.error)) {
        r.outcome = O::DatabaseError;
        return r;
    }
    r.outcome = O::Done;
    return r;
}

// Three digits are a minimum width, which fits the 1 to 999 that enabledControllers lets through.
// An empty list gives an empty string.
QString CardTransfer::idList(const QList<int>& ids) {
    QStringList parts;
    for (int id : ids)
        parts << QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0'));
    return parts.join(QStringLiteral(", "));
}

CardTransfer::DeleteOutcome CardTransfer::deleteCard(int cardNo) {
    DeleteOutcome out;
    const CardTransferResult r = removeFromControllers(cardNo);
    if (r.outcome == CardTransferResult::Outcome::DatabaseError) {
        out.ok = false;
        out.error = r.error;
        return out;
    }
    out.controllers = r.controllers;
    // The rows go only when no controller is in doubt; removed earlier, they would leave nothing
    // to repeat the delete from. The list is also empty when no controller is enabled.
    if (out.controllers.isEmpty()) {
        out.ok = CardStore::remove(cardNo, &out.error);
        return out;
    }
    out.kept = true;
    const QString text = GetMessageText(QStringLiteral("CardDeleteLog"), CommonLanguageFile).arg(idList(r.controllers));
    out.ok = CardStore::keepForRetry(cardNo, text, QDateTime::currentDateTime(), &out.error);
    return out;
}

CardTransferResult CardTransfer::removeFromControllers(int cardNo) {
    using O = CardTransferResult::Outcome;
    CardTransferResult r;
    QList<CardTarget> targets;
    if (!enabledControllers(&targets, &r.error)) {
        r.outcome = O::DatabaseError;
        return r;
    }
    m_link.PausePolling();
    settle(10, 30);
    // One command without a controller ID serves all controllers, so its result proves nothing for
    // a single one; the reads below do that.
    const bool sent = m_link.SendCommand(CardCodec::deleteRecord(cardNo));
    const int total = static_cast<int>(targets.size());
    for (int i = 0; i < total; ++i) {
        const int id = targets.at(i).controllerID;
        if (!sent) {
            r.controllers << id; // nothing reached any controller
            continue;
        }
        progress(i, total, id, static_cast<int>(r.controllers.size()));
        const bool answered = m_link.SendCommand(CardCodec::readRecord(id, cardNo));
        const auto back = CardCodec::readReply(id, answered, m_link.LastReply(), m_link.LastReplyLength());
        // A missing or unusable reply counts as still holding the card; only a slot reported empty
        // clears the controller.
        if (!back || !back->empty) {
            qCWarning(lcHolders) << "card" << cardNo << "may still be held by controller" << id;
            r.controllers << id;
        }
        progress(i + 1, total, id, static_cast<int>(r.controllers.size()));
    }
    m_link.OpenComm();
    r.outcome = r.controllers.isEmpty() ? O::Done : O::CommunicationError;
    return r;
}
