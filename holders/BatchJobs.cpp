/*
 * Runs batch changes over a list of card numbers: deleting holders, moving them to a department,
 * and writing access rows whose card records go out to the controllers. Each job first checks the
 * database connection, then works card by card and reports progress. Deleting hands each card to
 * CardTransfer, the department move is one transaction, and the access job writes the database row
 * before it talks to the controller. Refusals and database errors come back as a Result with a
 * message key, while a controller that does not confirm is only recorded in its account and the
 * run goes on.
 */
#include "holders/BatchJobs.h"

#include "common/SysLib.h"
#include "holders/CardCodec.h"
#include "holders/CardTransfer.h"
#include "holders/HoldersLog.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <optional>

namespace {

// Builds a fresh Result, so the caller passes in the count that still holds at the point of
// failure.
BatchJobs::Result failed(const QString& key, const QString& detail, int done) {
    BatchJobs::Result r;
    r.ok = false;
    r.messageKey = key;
    r.detail = detail;
    r.done = done;
    return r;
}

} // namespace

// Counts failed sends, not distinct holders: one holder failing on two controllers adds 2. Holders
// in noCard are not included.
int BatchJobs::CardGroupResult::failures() const {
    int n = 0;
    for (const ControllerAccount& c : controllers)
        n += int(c.failed.size());
    return n;
}

// Needs a non-null m_line, which setCardGroups checks before calling. Ten rounds of 30 ms give
// about 300 ms after polling is paused, and events are processed in each round so the GUI thread
// keeps responding.
void BatchJobs::settle() {
    m_line->PausePolling();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        m_pause(30);
    }
}

BatchJobs::Result BatchJobs::deleteHolders(const QList<int>& cardNos) {
    QString error;
    if (!ConnectionReady(&error))
        return failed(QStringLiteral("DatabaseReadError"), error, 0);
    // Without the engine every enabled controller may still hold the card.
    CardTransfer transfer(EngineOrNone(m_line));
    Result r;
    // One step more than there are cards, because position 1 is reported before the first card.
    // With 3 cards the positions run 1, 2, 3, 4 and end exactly at the maximum.
    const int maximum = int(cardNos.size()) + 1;
    progress(1, maximum);
    for (int i = 0; i < cardNos.size(); ++i) {
        const int n = cardNos.at(i);
        // Off every controller, read back from each enabled one; only then are the rows deleted.
        const CardTransfer::DeleteOutcome d = transfer.deleteCard(n);
        progress(i + 2, maximum);
        if (!d.ok)
            return failed(QStringLiteral("RecordNotSaved"), d.error, r.done);
        // A kept card is not an error: it is listed with the controllers concerned, is left out of
        // done, and the loop continues.
        if (d.kept)
            r.kept.append({n, d.controllers});
        else
            r.done++;
    }
    return r;
}

BatchJobs::Result BatchJobs::setDepartment(const QList<int>& cardNos, int departmentNo) {
    QString error;
    if (!ConnectionReady(&error))
        return failed(QStringLiteral("DatabaseReadError"), error, 0);
    QSqlDatabase& db = frmSysLib->adoConn;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT DepartmentNo FROM Department WHERE DepartmentNo = ?"));
    q.addBindValue(departmentNo);
    if (!q.exec())
        return failed(QStringLiteral("DatabaseReadError"), q.lastError().text(), 0);
    // Moving holders to no department would hide them from every holder list.
    if (departmentNo <= 0 || !q.next())
        return failed(QStringLiteral("NoDepartmentChosen"), QString(), 0);
    // Releases the lookup's result before the transaction starts and the same query object is
    // prepared again.
    q.finish();
    const int maximum = int(cardNos.size()) + 1;
    progress(1, maximum);
    ScopedTransaction tx(db);
    if (!tx.active())
        return failed(QStringLiteral("RecordNotSaved"), tx.errorText(), 0);
    Result r;
    q.prepare(QStringLiteral("UPDATE Card SET DepartmentNo = ? WHERE CardNo = ?"));
    for (int i = 0; i < cardNos.size(); ++i) {
        q.addBindValue(departmentNo);
        q.addBindValue(cardNos.at(i));
        // The count returned is 0 even after earlier updates succeeded, since the moves count only
        // once the whole batch is committed.
        if (!q.exec())
            return failed(QStringLiteral("RecordNotSaved"), q.lastError().text(), 0);
        // A card number that matches no Card row adds nothing to done and does not stop the batch.
        r.done += q.numRowsAffected() > 0 ? 1 : 0;
        progress(i + 2, maximum);
    }
    if (!tx.commit(&error))
        return failed(QStringLiteral("RecordNotSaved"), error, 0);
    return r;
}

// An empty pick succeeds with an empty list, without touching the database; an IN clause with no
// placeholders would not be valid SQL. The list is cleared first, so a failed call leaves no old
// IDs in it.
bool BatchJobs::controllersByNumber(const QStringList& controllerNos, QList<int>* ids, QString* error) {
    ids->clear();
    if (controllerNos.isEmpty())
        return true;
    if (!ConnectionReady(error))
        return false;
    QStringList marks;
    // One placeholder per picked number, so three numbers give "?, ?, ?" and the text itself never
    // enters the SQL.
    for (qsizetype i = 0; i < controllerNos.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ControllerID FROM ControllerUnit WHERE ControllerNo IN (%1) ORDER BY MapNo, "
                             "ControllerNo")
                  .arg(marks.join(QStringLiteral(", "))));
    for (const QString& no : controllerNos)
        q.addBindValue(StrToIntOrZero(no));
    if (!q.exec())
        return QueryFailed(q, error);
    while (q.next())
        ids->append(q.value(0).toInt());
    return true;
}

// Each row is written by its own statement with no transaction around the run, so what was written
// before an error stays, and done reports it. The count runs across controllers: 3 holders on 2
// controllers give 6.
BatchJobs::CardGroupResult BatchJobs::setCardGroups(const QList<int>& cardNos, const QList<int>& controllerIDs,
                                                    bool enabled, int group) {
    CardGroupResult out;
    QString error;
    if (!ConnectionReady(&error)) {
        out.result = failed(QStringLiteral("DatabaseReadError"), error, 0);
        return out;
    }
    // A group outside 1..4 falls back to 1 for the database row and the card record alike.
    if (group < 1 || group > 4)
        group = 1;
    QSqlDatabase& db = frmSysLib->adoConn;
    for (const int k : controllerIDs) {
        ControllerAccount account;
        account.controllerID = k;
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT ControllerEnabled FROM ControllerUnit WHERE ControllerID = ?"));
            q.addBindValue(k);
            if (!q.exec()) {
                out.result = failed(QStringLiteral("DatabaseReadError"), q.lastError().text(), out.result.done);
                return out;
            }
            // No matching row leaves sendable false; the access rows are then still written but
            // nothing is sent.
            while (q.next())
                account.sendable = account.sendable || q.value(0).toInt() == 1;
        }
        // The controller number is sent as three digits, so only 1..999 fits the record.
        account.sendable = account.sendable && k >= 1 && k <= 999;
        const int maximum = int(cardNos.size()) + 1;
        progress(1, maximum);
        for (int i = 0; i < cardNos.size(); ++i) {
            const int n = cardNos.at(i);
            // The access row first: it stays written whatever the controller does.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE CardGroup SET Enabled = ?, TimeZoneGroupNo = ? "
                                     "WHERE CardNo = ? AND ControllerID = ?"));
            q.addBindValue(enabled ? 1 : 0);
            q.addBindValue(group);
            q.addBindValue(n);
            q.addBindValue(k);
            bool ok = q.exec();
            // No affected row can mean a missing row or an unchanged one, and the count tells them
            // apart. If the row already holds the requested values, the count is 1 and the insert
            // is skipped; a count of 0 leads to the insert.
            if (ok && q.numRowsAffected() == 0) {
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM CardGroup WHERE CardNo = ? AND ControllerID = ?"));
                q.addBindValue(n);
                q.addBindValue(k);
                ok = q.exec() && q.next();
                // MySQL reports 0 changed rows when the values were equal already.
                if (ok && q.value(0).toInt() == 0) {
                    q.prepare(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) "
                                             "VALUES (?, ?, ?, ?)"));
                    q.addBindValue(n);
                    q.addBindValue(k);
                    q.addBindValue(enabled ? 1 : 0);
                    q.addBindValue(group);
                    ok = q.exec();
                }
            }
            if (!ok) {
                out.result = failed(QStringLiteral("RecordNotSaved"), q.lastError().text(), out.result.done);
                // The account of the controller being worked on is added before returning, so the
                // sends already made to it are still reported.
                out.controllers << account;
                return out;
            }
            // Counts the written access row, before anything is sent, so a failed send does not
            // lower it.
            out.result.done++;
            if (!account.sendable) {
                progress(i + 2, maximum);
                continue;
            }
            // The holder's own card row, read for this holder.
            std::optional<CardCodec::CardWire> wire;
            q.prepare(QStringLiteral("SELECT CardID, PIN, Enabled FROM Card WHERE CardNo = ?"));
            q.addBindValue(n);
            if (q.exec() && q.next()) {
                CardCodec::CardWire w;
                w.cardNo = n;
                w.cardID = q.value(0).toString().trimmed();
                w.pin = q.value(1).toInt();
                w.timeZoneGroup = group;
                // The slot is valid only if both the card and this access setting are enabled.
                // Withdrawing access therefore still sends a record, with the valid flag off,
                // rather than skipping the controller.
                w.valid = q.value(2).toInt() != 0 && enabled;
                wire = w;
            }
            q.finish();
            // The record is empty when no card row was read or when its values are out of range
            // for the wire, such as a PIN above 9999; both cases land in noCard.
            const QString record = wire ? CardCodec::shortRecord(k, *wire) : QString();
            if (record.isEmpty()) {
                account.noCard << n;
                progress(i + 2, maximum);
                continue;
            }
            // Without an engine the holder counts as failed, though the access row is already
            // stored. This check also has to come before settle(), which uses m_line unchecked.
            if (!m_line) {
                account.failed << n;
                progress(i + 2, maximum);
                continue;
            }
            settle();
            bool confirmed = false;
            // At most two sends, the second after a 100 ms pause, and a confirmed first send ends
            // the loop.
            for (int attempt = 0; attempt < 2 && !confirmed; ++attempt) {
                if (attempt > 0)
                    m_pause(100);
                const bool sent = m_line->SendCommand(record);
                // The reply is read straight after its own send, before another command can
                // replace it, and must come from controller k to count.
                confirmed = CardCodec::writeConfirmed(k, sent, m_line->LastReply(), m_line->LastReplyLength());
            }
            m_pause(30);
            m_pause(50);
            m_line->OpenComm();
            if (confirmed)
                account.sent++;
            else
                account.failed << n;
            progress(i + 2, maximum);
        }
        out.controllers << account;
    }
    return out;
}
