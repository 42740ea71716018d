#include "holders/CardGroups.h"

#include "common/Globals.h"
#include "common/SysLib.h"
#include "holders/HoldersLog.h"
#include "platform/IniFile.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CardGroups {

namespace {

// Without frmSysLib this is a default query with no database behind it, so callers test ready()
// first.
QSqlQuery work() { return frmSysLib ? frmSysLib->adoDB() : QSqlQuery(); }

bool fail(const QSqlQuery& q, QString* error) { return QueryFailed(q, error); }

bool ready(QString* error) { return ConnectionReady(error); }

} // namespace

// Only the number 1 turns new rows off: " 1 " is trimmed and gives enabled 0, while "0" and "2"
// give 1. "abc" gives readable false and still enabled 1, which is why defaultEnabled can use the
// result without testing readable.
DefaultRule ruleFromText(const QString& settingText) {
    bool ok = false;
    const int v = settingText.trimmed().toInt(&ok);
    DefaultRule r;
    r.readable = ok;
    r.enabled = ok && v == 1 ? 0 : 1;
    return r;
}

DefaultRule defaultRule() {
    return ruleFromText(IniFile(IniFileName).readString(QStringLiteral("System"), QStringLiteral("CardGroupDisable"),
                                                        QStringLiteral("0"), 9));
}

int defaultEnabled() { return defaultRule().enabled; }

bool repairDuplicates(int* repaired, QString* error) {
    if (repaired)
        *repaired = 0;
    if (!ready(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    QSqlQuery pairs = work();
    if (!pairs.exec(QStringLiteral("SELECT CardNo, ControllerID FROM CardGroup GROUP BY CardNo, ControllerID "
                                   "HAVING COUNT(*) > 1")))
        return fail(pairs, error);
    QList<QPair<int, int>> list;
    while (pairs.next())
        list << qMakePair(pairs.value(0).toInt(), pairs.value(1).toInt());
    pairs.finish();
    if (list.isEmpty())
        return true;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        if (error)
            *error = tx.errorText();
        return false;
    }
    const auto rollback = [&](const QSqlQuery& q) {
        QueryFailed(q, error);
        qCWarning(lcHolders) << "card group repair rolled back:" << (error ? *error : QString());
        return false;
    };
    for (const auto& [cardNo, controllerID] : list) {
        QSqlQuery first = work();
        first.prepare(QStringLiteral("SELECT Enabled, TimeZoneGroupNo FROM CardGroup WHERE CardNo = :c AND "
                                     "ControllerID = :k"));
        first.bindValue(QStringLiteral(":c"), cardNo);
        first.bindValue(QStringLiteral(":k"), controllerID);
        if (!first.exec())
            return rollback(first);
        if (!first.next())
            continue; // gone meanwhile
        const QVariant enabled = first.value(0), group = first.value(1);
        first.finish();
        QSqlQuery del = work();
        del.prepare(QStringLiteral("DELETE FROM CardGroup WHERE CardNo = :c AND ControllerID = :k"));
        del.bindValue(QStringLiteral(":c"), cardNo);
        del.bindValue(QStringLiteral(":k"), controllerID);
        if (!del.exec())
            return rollback(del);
        QSqlQuery ins = work();
        ins.prepare(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) "
                                   "VALUES (:c, :k, :e, :g)"));
        ins.bindValue(QStringLiteral(":c"), cardNo);
        ins.bindValue(QStringLiteral(":k"), controllerID);
        ins.bindValue(QStringLiteral(":e"), enabled);
        ins.bindValue(QStringLiteral(":g"), group);
        if (!ins.exec())
            return rollback(ins);
        if (repaired)
            ++*repaired;
    }
    return tx.commit(error);
}

bool addDefaultRows(int cardNo, int* added, QString* error) {
    if (added)
        *added = 0;
    // The rule is checked before any database work, so an unreadable setting leaves the table
    // untouched.
    const DefaultRule rule = defaultRule();
    if (!rule.readable) {
        if (error)
            *error = QStringLiteral("[System] CardGroupDisable is not a number");
        return false;
    }
    return addDefaultRows(cardNo, rule.enabled, added, error);
}

bool addDefaultRows(int cardNo, int enabled, int* added, QString* error) {
    if (added)
        *added = 0;
    if (!ready(error))
        return false;
    // One statement for all controllers that lack a row: a controller whose ID is on two plans
    // gets one row.
    QSqlQuery q = work();
    // NOT EXISTS makes a second call for the same card add nothing. The card number is bound
    // twice, once as the inserted value and once for the lookup of existing rows; both must be the
    // same card.
    q.prepare(QStringLiteral("INSERT INTO CardGroup (CardNo, ControllerID, Enabled, TimeZoneGroupNo) "
                             "SELECT DISTINCT :c1, u.ControllerID, :e, 1 FROM ControllerUnit u "
                             "WHERE u.ControllerID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM CardGroup g "
                             "WHERE g.CardNo = :c2 AND g.ControllerID = u.ControllerID)"));
    q.bindValue(QStringLiteral(":c1"), cardNo);
    q.bindValue(QStringLiteral(":e"), enabled);
    q.bindValue(QStringLiteral(":c2"), cardNo);
    if (!q.exec())
        return fail(q, error);
    if (added)
        *added = q.numRowsAffected();
    return true;
}

bool rowsOf(int cardNo, QList<Row>* rows, QString* error) {
    rows->clear();
    if (!ready(error))
        return false;
    QSqlQuery q = work();
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ControllerID, Enabled, TimeZoneGroupNo FROM CardGroup WHERE CardNo = :c "
                             "ORDER BY ControllerID"));
    q.bindValue(QStringLiteral(":c"), cardNo);
    if (!q.exec())
        return fail(q, error);
    // A NULL reads as 0 through toInt, so a row with a NULL group arrives with group 0, which
    // wireGroup turns into 1.
    while (q.next())
        rows->append(Row{cardNo, q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
    return true;
}

bool rowsByController(int cardNo, QMap<int, Row>* rows, QString* error) {
    rows->clear();
    QList<Row> list;
    if (!rowsOf(cardNo, &list, error))
        return false;
    // The contains test is needed because QMap::insert replaces an existing value, which would let
    // the last doubled row win.
    for (const Row& r : list)
        if (!rows->contains(r.controllerID))
            rows->insert(r.controllerID, r);
    return true;
}

bool setRow(int cardNo, int controllerID, int enabled, int timeZoneGroupNo, QString* error) {
    if (!ready(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("UPDATE CardGroup SET Enabled = :e, TimeZoneGroupNo = :g WHERE CardNo = :c AND "
                             "ControllerID = :k"));
    q.bindValue(QStringLiteral(":e"), enabled);
    q.bindValue(QStringLiteral(":g"), timeZoneGroupNo);
    q.bindValue(QStringLiteral(":c"), cardNo);
    q.bindValue(QStringLiteral(":k"), controllerID);
    if (!q.exec())
        return fail(q, error);
    return true;
}

bool toggleEnabled(int cardNo, int controllerID, QString* error) {
    if (!ready(error))
        return false;
    QSqlQuery q = work();
    // The switch is made inside the database, so no earlier read is needed. NULL = 0 is not true
    // in SQL, so a NULL falls to ELSE and becomes 0.
    q.prepare(QStringLiteral("UPDATE CardGroup SET Enabled = CASE WHEN Enabled = 0 THEN 1 ELSE 0 END "
                             "WHERE CardNo = :c AND ControllerID = :k"));
    q.bindValue(QStringLiteral(":c"), cardNo);
    q.bindValue(QStringLiteral(":k"), controllerID);
    if (!q.exec())
        return fail(q, error);
    return true;
}

bool clampRows(int cardNo, QString* error) {
    if (!ready(error))
        return false;
    QSqlQuery q = work();
    // NULL has its own test because comparisons with NULL are never true. The two columns are
    // corrected by separate statements, so a row with Enabled 1 and group 7 keeps its 1 and only
    // the group becomes 1.
    q.prepare(QStringLiteral("UPDATE CardGroup SET Enabled = 0 WHERE CardNo = :c AND "
                             "(Enabled IS NULL OR Enabled < 0 OR Enabled > 1)"));
    q.bindValue(QStringLiteral(":c"), cardNo);
    if (!q.exec())
        return fail(q, error);
    QSqlQuery g = work();
    g.prepare(QStringLiteral("UPDATE CardGroup SET TimeZoneGroupNo = 1 WHERE CardNo = :c AND "
                             "(TimeZoneGroupNo IS NULL OR TimeZoneGroupNo < 1 OR TimeZoneGroupNo > 4)"));
    g.bindValue(QStringLiteral(":c"), cardNo);
    if (!g.exec())
        return fail(g, error);
    return true;
}

bool deleteRowsOf(int cardNo, QString* error) {
    if (!ready(error))
        return false;
    QSqlQuery q = work();
    q.prepare(QStringLiteral("DELETE FROM CardGroup WHERE CardNo = :c"));
    q.bindValue(QStringLiteral(":c"), cardNo);
    if (!q.exec())
        return fail(q, error);
    return true;
}

int wireGroup(const std::optional<Row>& row) {
    if (row && row->timeZoneGroupNo >= 1 && row->timeZoneGroupNo <= 4)
        return row->timeZoneGroupNo;
    return 1;
}

// Exactly 1 counts as enabled on both sides. Card 1 with no row and a default of 1 is valid; card
// 1 with a row of 0 is not, whatever the default, because an existing row always overrides it.
bool wireValid(int cardEnabled, const std::optional<Row>& row, int defaultRowEnabled) {
    if (cardEnabled != 1)
        return false;
    return (row ? row->enabled : defaultRowEnabled) == 1;
}

} // namespace CardGroups
