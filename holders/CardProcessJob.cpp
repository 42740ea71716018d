/*
 * Two bulk jobs run here, each in one call that blocks its caller until it is done. Reading asks
 * one controller for a span of card slots and stores each card found in its own transaction;
 * downloading loads the cards once and writes them to one controller after another. Both check
 * their input first, then call settle() to pause polling, then hold a ResumePolling object that
 * reopens the line on every way out. What happened is counted in a tally per controller and summed
 * into the result. The progress, status, delete-all and pause callbacks connect the jobs to their
 * caller, and events are processed between steps.
 */
#include "holders/CardProcessJob.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "holders/CardCodec.h"
#include "holders/CardGroups.h"
#include "holders/HoldersLog.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace {

// Polling comes back whatever way a job ends.
struct ResumePolling {
    EngineLink& line;
    ~ResumePolling() { line.OpenComm(); }
};

// Both ends belong to the range, so 1 and 999 pass while 0 and 1000 do not. Reading refuses an ID
// outside it; a download drops such a controller from its targets without a tally.
bool validControllerID(int id) {
    return id >= 1 && id <= 999;
}

} // namespace

// Controllers without any failure are left out, so a run without failures gives an empty text.
// With failed = 3 and an unconfirmed delete-all, controller 5 reads "ID=5: 4".
QString CardProcessResult::failuresText() const {
    QStringList parts;
    for (const CardProcessTally& t : controllers)
        if (t.failed > 0 || t.clearFailed)
            parts << QStringLiteral("ID=%1: %2").arg(t.controllerID).arg(t.failed + (t.clearFailed ? 1 : 0));
    return parts.join(QStringLiteral(", "));
}

QString CardProcessResult::clearFailedText() const {
    QStringList ids;
    for (const CardProcessTally& t : controllers)
        if (t.clearFailed)
            ids << QString::number(t.controllerID);
    return ids.join(QStringLiteral(", "));
}

CardProcessJob::CardProcessJob(EngineLink* line) : m_line(EngineOrNone(line)) {}

// An accepted text comes back as typed, spaces included: " 12 " stays " 12 ", while "0", "2001"
// and "abc" all become "1".
QString CardProcessJob::rangeFieldText(const QString& typed) {
    bool ok = false;
    const int n = typed.trimmed().toInt(&ok);
    return (ok && n >= MinCardNo && n <= MaxCardNo) ? typed : QStringLiteral("1");
}

void CardProcessJob::progress(int position, int maximum) const {
    if (m_progress)
        m_progress(position, maximum);
}

void CardProcessJob::status(int controllerID, const QString& key) const {
    if (m_status)
        m_status(controllerID, key);
}

// Must run before the first command of a job, while the polling worker may still hold the line.
// The ten rounds of 30 ms add up to 300 ms, and events are processed in each round so that the
// window stays alive during the wait.
void CardProcessJob::settle() {
    // The worker lets go of the line within about 300 ms.
    m_line.PausePolling();
    for (int i = 0; i < SettleRounds; ++i) {
        QCoreApplication::processEvents();
        m_pause(SettleDelayMs);
    }
}

// Writes the card and its access row in one transaction, committed only after both steps
// succeeded. *rowCreated is only ever set to true here, so the caller must start it at false, and
// it counts only when the function returns true.
bool CardProcessJob::storeReadCard(int controllerID, int cardNo, const QString& cardID, int pin, bool valid,
                                   int rowEnabled, bool* rowCreated, QString* error) {
    QSqlDatabase& db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        NoteDatabaseFailure(tx.error());
        if (error)
            *error = tx.errorText();
        return false;
    }
    auto fail = [&](const QSqlQuery& q) { return QueryFailed(q, error); };
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT CardNo FROM Card WHERE CardNo = ?"));
    q.addBindValue(cardNo);
    if (!q.exec())
        return fail(q);
    const bool present = q.next();
    q.finish();
    if (present) {
        // A known card takes over just what the controller holds: the valid flag, card ID and PIN.
        // Name, dates, department and the other columns keep what the operator entered.
        q.prepare(QStringLiteral("UPDATE Card SET Enabled = ?, CardID = ?, PIN = ? WHERE CardNo = ?"));
        q.addBindValue(valid ? 1 : 0);
        q.addBindValue(cardID);
        q.addBindValue(pin);
        q.addBindValue(cardNo);
    } else {
        const SqlDialect dialect(db);
        q.prepare(QStringLiteral(
            "INSERT INTO Card (CardNo, Enabled, Staff, Holder, CardID, PIN, StartDate, ExpiredDate, DepartmentNo, "
            "PositionName, UserDefinable1, UserDefinable2, Site, Area, Photo, Description) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, '', '', '', '', '', '', '')"));
        // The placeholders are positional, so these eight values must follow the order of the
        // column list above; the remaining columns are literals in the statement.
        q.addBindValue(cardNo);
        q.addBindValue(valid ? 1 : 0);
        q.addBindValue(QStringLiteral("Staff #%1").arg(cardNo));
        q.addBindValue(QStringLiteral("Holder #%1").arg(cardNo));
        q.addBindValue(cardID);
        q.addBindValue(pin);
        q.addBindValue(dialect.dayValue(QDate(2000, 1, 1)));
        q.addBindValue(dialect.dayValue(QDate(2099, 12, 31)));
    }
    if (!q.exec())
        return fail(q);
    q.prepare(QStringLiteral("SELECT CardNo FROM CardGroup WHERE CardNo = ? AND ControllerID = ?"));
    q.addBindValue(cardNo);
    q.addBindValue(controllerID);
    if (!q.exec())
        return fail(q);
    const bool hasRow = q.next();
    q.finish();
    // An access row that already exists is left as it is, so reading a controller does not
    // overwrite the Enabled or time zone group set for the card.
    if (!hasRow) {
        q.prepare(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) "
                                 "VALUES (?, ?, ?, 1)"));
        q.addBindValue(cardNo);
        q.addBindValue(controllerID);
        q.addBindValue(rowEnabled);
        if (!q.exec())
            return fail(q);
        *rowCreated = true;
    }
    if (tx.commit(error))
        return true;
    NoteDatabaseFailure(tx.error());
    return false;
}

// Reads slot by slot. A reversed range shrinks to its first slot: 20 to 5 reads slot 20 alone. The
// controller ID is checked before polling is touched, so a refusal leaves the line as it was.
CardProcessResult CardProcessJob::readCards(int controllerID, int start, int end) {
    CardProcessResult r;
    if (!validControllerID(controllerID)) {
        r.refused = true;
        r.messageKey = QStringLiteral("NoEnabledController");
        return r;
    }
    if (start > end)
        end = start;
    CardGroups::DefaultRule rule = CardGroups::defaultRule();
    // Worked out once before the loop, so all access rows created in this run get the same Enabled
    // value.
    const int rowEnabled = rule.readable ? rule.enabled : CardGroups::defaultEnabled();
    CardProcessTally tally;
    tally.controllerID = controllerID;
    settle();
    {
        ResumePolling resume{m_line};
        for (int n = start; n <= end; ++n) {
            progress(n, end);
            std::optional<CardCodec::ReadBack> found;
            // A reply that can be decoded ends the attempts, even when it reports an empty slot.
            // Only undecodable or missing replies are counted and retried: two bad replies and
            // then a card give failed = 2 and sent = 1, three bad ones give failed = 3 and the
            // slot is skipped.
            for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
                const bool ok = m_line.SendCommand(CardCodec::readRecord(controllerID, n));
                const auto back = CardCodec::readReply(controllerID, ok, m_line.LastReply(), m_line.LastReplyLength());
                if (back) {
                    if (!back->empty)
                        found = back;
                    break;
                }
                tally.failed++;
                m_pause(100);
            }
            m_pause(10);
            if (!found)
                continue;
            tally.sent++;
            bool created = false;
            QString error;
            if (!storeReadCard(controllerID, n, found->cardID, found->pin, found->valid, rowEnabled, &created,
                               &error)) {
                qCWarning(lcHolders) << "card read from controller" << controllerID << "not stored:" << error;
                r.detail = error;
                // A database failure ends the whole read, with its text in the result. Cards
                // stored before it stay, as each was committed by itself.
                break;
            }
            if (created || r.newRowEnabled < 0)
                r.newRowEnabled = rowEnabled;
        }
        m_pause(100);
    }
    r.cardCount = tally.sent;
    r.failureCount = tally.failed;
    r.controllers << tally;
    return r;
}

// The order is fixed: load the cards, choose the targets, refuse if either is empty, and only then
// pause polling and send. A refusal therefore neither clears a controller nor interrupts polling.
CardProcessResult CardProcessJob::download(const QList<CardProcessController>& range, int start, int end) {
    CardProcessResult r;
    QString error;
    if (!ConnectionReady(&error)) {
        r.refused = true;
        r.messageKey = QStringLiteral("DatabaseReadError");
        r.detail = error;
        return r;
    }
    struct Card {
        int no;
        QString id;
        int pin;
        int enabled;
        QString showText;
    };
    // All controllers get this one snapshot, so an edit to table Card during the job does not
    // reach the later ones. The query is closed before the slow sending starts.
    QList<Card> cards;
    {
        QSqlQuery q(frmSysLib->adoConn);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT CardNo, CardID, PIN, Enabled, ShowText FROM Card "
                                 "WHERE CardNo >= ? AND CardNo <= ? ORDER BY CardNo ASC"));
        q.addBindValue(start);
        q.addBindValue(end);
        if (!q.exec()) {
            r.refused = true;
            r.messageKey = QStringLiteral("DatabaseReadError");
            r.detail = q.lastError().text();
            return r;
        }
        while (q.next())
            cards.append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toInt(), q.value(3).toInt(),
                          q.value(4).toString()});
    }
    QList<CardProcessController> targets;
    for (const CardProcessController& c : range)
        if (c.enabled && validControllerID(c.ControllerID))
            targets << c;
    // Refused before anything is sent, so that no controller is ever cleared for nothing.
    if (cards.isEmpty() || start > end) {
        r.refused = true;
        r.messageKey = QStringLiteral("CardRangeEmpty");
        return r;
    }
    if (targets.isEmpty()) {
        r.refused = true;
        r.messageKey = QStringLiteral("NoEnabledController");
        return r;
    }

    // Cards whose stored values cannot go on the wire (a card ID that is not hexadecimal, a PIN
    // out of range) are left out on every controller and counted once.
    for (const Card& card : cards) {
        CardCodec::CardWire wire;
        wire.cardNo = card.no;
        wire.cardID = card.id;
        wire.pin = card.pin;
        if (CardCodec::check(wire) != CardCodec::WireError::None)
            r.unsendable++;
    }
    const int defaultEnabled = CardGroups::defaultEnabled();
    settle();
    // Created after settle(), which paused polling, and destroyed on return, so the loop below can
    // break at any point without leaving polling paused.
    ResumePolling resume{m_line};
    for (const CardProcessController& c : targets) {
        QCoreApplication::processEvents();
        CardProcessTally tally;
        tally.controllerID = c.ControllerID;
        if (m_deleteAll && m_deleteAll()) {
            status(c.ControllerID, QStringLiteral("DeleteAllCardProcess"));
            progress(0, 100);
            const bool sent = m_line.SendCommand(CardCodec::deleteAllRecords(c.ControllerID));
            tally.cleared = true;
            // Without its echo the controller may still hold cards that are no longer in the table.
            if (!CardCodec::deleteAllConfirmed(c.ControllerID, sent, m_line.LastReply(), m_line.LastReplyLength())) {
                tally.clearFailed = true;
                // Counted here directly because tally.failed does not include it; the sum after
                // the card loop adds tally.failed alone, so nothing is counted twice. The cards
                // are still sent afterwards.
                r.failureCount++;
                qCWarning(lcHolders) << "delete-all not confirmed by controller" << c.ControllerID;
            }
            // The wait is cut into 100 slices so that the progress bar moves: 10000 ms gives 100
            // ms each. The division is whole, so a setting below 100 ms gives slices of 0.
            for (int i = 0; i < 100; ++i) {
                progress(i, 100);
                m_pause(m_deleteAllWaitMs / 100);
            }
            progress(100, 100);
        }
        status(c.ControllerID, QStringLiteral("CardProcess"));
        QMap<int, CardGroups::Row> rows;
        {
            QSqlQuery q(frmSysLib->adoConn);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral(
                "SELECT CardNo, Enabled, TimeZoneGroupNo FROM CardGroup WHERE ControllerID = ? ORDER BY CardNo"));
            q.addBindValue(c.ControllerID);
            // Without the access rows the groups and valid flags cannot be worked out, so the job
            // ends here for the remaining controllers too. The tally is added first because the
            // break skips the append at the end of the loop.
            if (!q.exec()) {
                r.detail = q.lastError().text();
                r.controllers << tally;
                break;
            }
            // If a card has several rows for this controller, the first one returned counts and
            // the others are ignored.
            while (q.next()) {
                const int no = q.value(0).toInt();
                if (!rows.contains(no))
                    rows.insert(no, {no, c.ControllerID, q.value(1).toInt(), q.value(2).toInt()});
            }
        }
        int position = 0;
        progress(0, int(cards.size()));
        for (const Card& card : cards) {
            // Stays empty for a card without an access row; the group and the valid flag are then
            // worked out from that absence, the latter with the default Enabled value.
            std::optional<CardGroups::Row> row;
            if (auto it = rows.constFind(card.no); it != rows.constEnd())
                row = *it;
            CardCodec::CardWire wire;
            wire.cardNo = card.no;
            wire.cardID = card.id;
            wire.pin = card.pin;
            wire.timeZoneGroup = CardGroups::wireGroup(row);
            wire.valid = CardGroups::wireValid(card.enabled, row, defaultEnabled);
            wire.showText = card.showText;
            const QString record = CardCodec::fullRecord(c.ControllerID, wire);
            // An empty record means the card cannot be put on the wire. It is skipped without a
            // send and counts neither as sent nor as failed, but the progress still advances.
            if (!record.isEmpty()) {
                bool confirmed = false;
                // The 100 ms pause comes only before a repeat, so a card confirmed at once costs
                // just the 10 ms below. A card counts as failed once, after all its attempts.
                for (int attempt = 0; attempt < SendAttempts && !confirmed; ++attempt) {
                    if (attempt > 0)
                        m_pause(100);
                    const bool ok = m_line.SendCommand(record);
                    confirmed =
                        CardCodec::writeConfirmed(c.ControllerID, ok, m_line.LastReply(), m_line.LastReplyLength());
                }
                if (confirmed)
                    tally.sent++;
                else
                    tally.failed++;
                m_pause(10);
            }
            progress(++position, int(cards.size()));
            QCoreApplication::processEvents();
            // The count covers the whole controller and a success does not reset it. The eleventh
            // failed card, after 33 unconfirmed sends, ends this controller; the next one starts
            // with a fresh tally.
            if (tally.failed > FailureLimit) {
                // This controller does not take its cards: leave it, named in the result.
                tally.givenUp = true;
                break;
            }
        }
        r.cardCount += tally.sent;
        r.failureCount += tally.failed;
        r.controllers << tally;
    }
    return r;
}
