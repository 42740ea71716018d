/*
 * Supplies the door access-rights dialog with its pick lists, fills in absent card-group rows and
 * builds the report table. The lists and build() share a convention: the value behind a chosen
 * entry comes back to build() as its filter, and the empty value of the All entry means no filter.
 * complete() is meant to run before build(), since a card reaches the report only through its
 * CardGroup rows. Failures return false with the text in *error.
 */
#include "records/DoorAccessReport.h"

#include "common/ControllerList.h"
#include "common/SysLib.h"
#include "holders/CardGroups.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace DoorAccessReport {

namespace {

// Returns false in every case, so a caller can report and leave in one statement.
bool failed(const QSqlQuery& q, QString* error) {
    if (error)
        *error = q.lastError().text();
    return false;
}

// Runs a list statement; each row goes to make(row query) -> entry.
bool list(const QString& allText, const QString& sql, const std::function<Entry(const QSqlQuery&)>& make,
          QList<Entry>* entries, QString* error) {
    // Cleared before the connection is checked, so a failed call does not leave the previous list
    // behind.
    entries->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return failed(q, error);
    while (q.next())
        entries->append(make(q));
    // The All entry is added last and only to a list with rows, so an empty table gives an empty
    // list and not a lone All.
    if (!entries->isEmpty())
        entries->prepend(Entry{allText, QString()});
    return true;
}

// The card number written with at least four digits; a value that is no number counts as 1.
QString cardNumberText(const QVariant& v) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return QStringLiteral("%1").arg(ok ? n : 1, 4, 10, QLatin1Char('0'));
}

} // namespace

bool cardList(const QString& allText, QList<Entry>* entries, QString* error) {
    return list(
        allText, QStringLiteral("SELECT CardNo, Holder FROM Card ORDER BY CardNo"),
        [](const QSqlQuery& q) {
            // Only the shown text is padded: a stored 57 is displayed as 0057, but the value stays
            // 57. The fallback to 1 likewise never reaches the value.
            return Entry{QStringLiteral("[卡片編號]:") + cardNumberText(q.value(0)) + QStringLiteral("　[人員名稱]:") +
                             q.value(1).toString().trimmed(),
                         q.value(0).toString().trimmed()};
        },
        entries, error);
}

bool departmentList(const QString& allText, QList<Entry>* entries, QString* error) {
    return list(
        allText, QStringLiteral("SELECT DepartmentNo, DepartmentName FROM Department ORDER BY DepartmentNo"),
        [](const QSqlQuery& q) {
            return Entry{q.value(0).toString() + QStringLiteral("：") + q.value(1).toString().trimmed(),
                         q.value(0).toString()};
        },
        entries, error);
}

bool doorList(const QString& allText, QList<Entry>* entries, QString* error) {
    // A door is one controller of one floor plan: the value names both.
    entries->clear();
    QList<ControllerListEntry> doors;
    if (!LoadControllerList(&doors, error))
        return false;
    // The text shows the ControllerID, but the value is the floor plan and the controller number:
    // plan 2, controller 7 becomes "2,7", which build() splits at the comma.
    for (const ControllerListEntry& d : doors)
        entries->append(Entry{QString::number(d.ControllerID) + u':' + d.ControllerName,
                              QString::number(d.MapNo) + u',' + QString::number(d.ControllerNo)});
    if (!entries->isEmpty())
        entries->prepend(Entry{allText, QString()});
    return true;
}

bool complete(int* added, QString* error, const std::function<void(int, int)>& progress) {
    *added = 0;
    if (!ConnectionReady(error))
        return false;
    // Read once, before any card is touched, so an unreadable setting stops the run with no row
    // added.
    const CardGroups::DefaultRule rule = CardGroups::defaultRule();
    if (!rule.readable) {
        if (error)
            *error = QStringLiteral("[System] CardGroupDisable is not a number");
        return false;
    }
    QList<int> cards;
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT CardNo FROM Card ORDER BY CardNo")))
        return failed(q, error);
    // The numbers are collected and the query finished first, so no read of Card is still open
    // while rows are being added.
    while (q.next())
        cards << q.value(0).toInt();
    q.finish();
    for (qsizetype i = 0; i < cards.size(); ++i) {
        int n = 0;
        // Stops at the first failing card; *added then holds the rows of the cards completed
        // before it.
        if (!CardGroups::addDefaultRows(cards[i], rule.enabled, &n, error))
            return false;
        *added += n;
        // Counts from one: three cards report (1,3), (2,3), (3,3). An empty Card table reports
        // nothing.
        if (progress)
            progress(int(i + 1), int(cards.size()));
    }
    return true;
}

bool build(By by, const QString& value, QList<QStringList>* rows, QString* error) {
    // Rows are appended group by group, so a failure in group 3 returns false with those of groups
    // 1 and 2 still in *rows; the caller must not use them.
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    // The chosen entry's value comes from the lists this dialog filled; it is bound all the same.
    QString filter;
    QList<QVariant> binds;
    if (!value.isEmpty()) {
        switch (by) {
        case By::Card:
            filter = QStringLiteral(" AND T1.CardNo = ?");
            binds << value.toInt();
            break;
        case By::Department:
            filter = QStringLiteral(" AND T1.DepartmentNo = ?");
            binds << value.toInt();
            break;
        case By::Door:
            filter = QStringLiteral(" AND T3.MapNo = ? AND T3.ControllerNo = ?");
            // Bound in the order of the two placeholders: "2,7" gives MapNo 2, then ControllerNo
            // 7.
            binds << value.section(u',', 0, 0).toInt() << value.section(u',', 1, 1).toInt();
            break;
        }
    }
    const QString order = by == By::Card         ? QStringLiteral(" ORDER BY T1.CardNo")
                          : by == By::Department ? QStringLiteral(" ORDER BY T1.DepartmentNo")
                                                 : QStringLiteral(" ORDER BY T3.ControllerNo");
    QSqlQuery q = frmSysLib->adoDB();
    q.setForwardOnly(true);
    // One statement per group, because the group number also picks the column: n = 3 asks for
    // TimeZoneGroupNo = 3 and DoorAccess3 = 1. The inner joins drop a card whose department has no
    // row, and both the card and its card-group row must be enabled.
    for (int n = 1; n <= 4; ++n) {
        // A controller's time-zone groups are those of its own floor plan and number.
        const QString sql =
            QStringLiteral("SELECT T5.DepartmentName, T3.ControllerName, T2.TimeZoneGroupNo, T1.CardNo, T1.Holder, "
                           "T1.DepartmentNo, T3.ControllerNo "
                           "FROM Department T5, ControllerTimeZoneGroup T4, ControllerUnit T3, CardGroup T2, Card T1 "
                           "WHERE T1.CardNo = T2.CardNo AND T1.Enabled = 1 AND T2.Enabled = 1 "
                           "AND T2.TimeZoneGroupNo = %1 AND T2.ControllerID = T3.ControllerID "
                           "AND T3.MapNo = T4.MapNo AND T3.ControllerNo = T4.ControllerNo "
                           "AND T4.DoorAccess%1 = 1 AND T1.DepartmentNo = T5.DepartmentNo")
                .arg(n) +
            filter + order;
        if (!q.prepare(sql))
            return failed(q, error);
        // Each pass prepares a new statement, so the binds are added again every time.
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            return failed(q, error);
        while (q.next()) {
            // Starts as ten empty texts; the first six are filled and the rest stay empty. The
            // order differs from the SELECT: department, holder, card, controller, group, index
            // number.
            QStringList r(Fields);
            r[0] = q.value(0).toString().trimmed();
            r[1] = q.value(4).toString().trimmed();
            r[2] = q.value(3).toString();
            r[3] = q.value(1).toString().trimmed();
            r[4] = q.value(2).toString();
            // The controller number by door, otherwise the department number, also by card, where
            // the sort uses field 2 instead.
            r[5] = by == By::Door ? q.value(6).toString() : q.value(5).toString();
            rows->append(r);
        }
        // next() returns false at the end of the rows and on a read error alike; only lastError
        // tells them apart.
        if (q.lastError().isValid())
            return failed(q, error);
    }
    // The report table's index compares text: "10" comes before "9".
    const int key = by == By::Card ? 2 : 5;
    // Stable, so rows with equal keys keep their group order: card 10 in groups 1 and 2 lists
    // group 1 first. By door the key is the controller number alone, so controllers 7 of two floor
    // plans sort together.
    std::stable_sort(rows->begin(), rows->end(),
                     [key](const QStringList& a, const QStringList& b) { return a[key] < b[key]; });
    return true;
}

} // namespace DoorAccessReport
