/*
 * Builds the SQL text and named binds that read the six record logs, whole or one page at a time.
 * select turns a member, a date range and a holder filter into a Selection: a statement without
 * its order, the order, and for a few cards one arm per card. nextRows makes a page from that by
 * adding the condition of after behind the last row read, so a base has to end inside its WHERE
 * clause. resolveCards, where it is used, must run before select, because the resolved cards
 * decide both the text and the binds.
 */
#include "records/RecordFamily.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace Records {

namespace {

// info finds an entry by the numeric value of its Member, so the entries must stand in the order
// of those values. One added out of place would give a view the titles and columns of another log.
QList<MemberInfo> build() {
    const QStringList doorKeys{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"),
                               QStringLiteral("Door"), QStringLiteral("Status")};
    // Each pair is a field name of the statement and the key of its title. The door and alarm logs
    // can share the list because eventSql makes the statement of both; a field renamed there must
    // be renamed here.
    const QList<Column> doorColumns{{QStringLiteral("IODate"), QStringLiteral("Date")},
                                    {QStringLiteral("IOTime"), QStringLiteral("Time")},
                                    {QStringLiteral("ControllerID"), QStringLiteral("ID")},
                                    {QStringLiteral("ControllerName"), QStringLiteral("Door")},
                                    {QStringLiteral("InOutTypeName"), QStringLiteral("Status")}};
    QList<MemberInfo> all;
    // The key list and the columns run in different orders: Door is sixth among the keys but third
    // among the columns. They cannot be paired by position, which is why each column carries its
    // own key.
    all << MemberInfo{Member::HolderInOut,
                      QStringLiteral("HolderInOut"),
                      QStringLiteral("Holder InOut Data"),
                      QStringLiteral("Holder InOut View"),
                      QStringLiteral("HolderInOut"),
                      QStringLiteral("frmHolderInOutView"),
                      {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("CardNo"), QStringLiteral("Staff"),
                       QStringLiteral("Name"), QStringLiteral("Door"), QStringLiteral("Status")},
                      {{QStringLiteral("IODate"), QStringLiteral("Date")},
                       {QStringLiteral("IOTime"), QStringLiteral("Time")},
                       {QStringLiteral("ControllerName"), QStringLiteral("Door")},
                       {QStringLiteral("CardNo"), QStringLiteral("CardNo")},
                       {QStringLiteral("Staff"), QStringLiteral("Staff")},
                       {QStringLiteral("Holder"), QStringLiteral("Name")},
                       {QStringLiteral("InOutTypeName"), QStringLiteral("Status")}},
                      QStringLiteral("HolderInOut.frf"),
                      true,
                      false};
    all << MemberInfo{Member::DoorData,         QStringLiteral("DoorData"),  QStringLiteral("Door Data"),
                      QStringLiteral("Door Data View"), QStringLiteral("DoorData"), QStringLiteral("frmDoorDataView"),
                      doorKeys,                 doorColumns,                 QStringLiteral("DoorInOut.frf"),
                      false,                    true};
    all << MemberInfo{Member::AlarmData,         QStringLiteral("AlarmData"), QStringLiteral("Alarm Data"),
                      QStringLiteral("Alarm Data View"), QStringLiteral("AlarmData"), QStringLiteral("frmAlarmDataView"),
                      doorKeys,                  doorColumns,                 QStringLiteral("AlarmInOut.frf"),
                      true,                      false};
    // The statement in select also reads UserId, which has no column here; only fields named in
    // this list are described for the view.
    all << MemberInfo{Member::RemoteLog,
                      QStringLiteral("RemoteLog"),
                      QStringLiteral("Remote Log"),
                      QStringLiteral("Remote Log View"),
                      QStringLiteral("RemoteLog"),
                      QStringLiteral("frmRemoteLogView"),
                      {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Door"), QStringLiteral("Group"),
                       QStringLiteral("Name"), QStringLiteral("Type")},
                      {{QStringLiteral("RemoteDate"), QStringLiteral("Date")},
                       {QStringLiteral("RemoteTime"), QStringLiteral("Time")},
                       {QStringLiteral("ControllerName"), QStringLiteral("Door")},
                       {QStringLiteral("EmergencyGroupName"), QStringLiteral("Group")},
                       {QStringLiteral("UserName"), QStringLiteral("Name")},
                       {QStringLiteral("RemoteTypeName"), QStringLiteral("Type")}},
                      QStringLiteral("RemoteLog.frf"),
                      true,
                      false};
    all << MemberInfo{Member::UserLog,
                      QStringLiteral("UserLog"),
                      QStringLiteral("User Log"),
                      QStringLiteral("User Log View"),
                      QStringLiteral("UserLog"),
                      QStringLiteral("frmUserLogView"),
                      {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Id"), QStringLiteral("Name"),
                       QStringLiteral("Status")},
                      {{QStringLiteral("RunDate"), QStringLiteral("Date")},
                       {QStringLiteral("RunTime"), QStringLiteral("Time")},
                       {QStringLiteral("UserId"), QStringLiteral("Id")},
                       {QStringLiteral("UserName"), QStringLiteral("Name")},
                       {QStringLiteral("RunTypeName"), QStringLiteral("Status")}},
                      QStringLiteral("UserLog.frf"),
                      false,
                      false};
    all << MemberInfo{Member::CommunicationError,
                      QStringLiteral("CommunicationError"),
                      QStringLiteral("Communication Error"),
                      QStringLiteral("Communication Error View"),
                      QStringLiteral("CommunicationError"),
                      QStringLiteral("frmCommunicationErrorView"),
                      {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("ID"), QStringLiteral("Controller"),
                       QStringLiteral("Type")},
                      {{QStringLiteral("CommunicationDate"), QStringLiteral("Date")},
                       {QStringLiteral("CommunicationTime"), QStringLiteral("Time")},
                       {QStringLiteral("ControllerID"), QStringLiteral("ID")},
                       {QStringLiteral("ControllerName"), QStringLiteral("Controller")},
                       {QStringLiteral("CommunicationErrorTypeName"), QStringLiteral("Type")}},
                      QStringLiteral("CommunicationError.frf"),
                      false,
                      false};
    return all;
}

// A record's controller name. Looked up per record rather than joined: a join with the small
// controller table lets MariaDB buffer the join and sort the whole range before the first row,
// where the lookup leaves the rows in the order of the date index, so a page is read at once.
// A controller ID that two plans share shows one name, and its records are listed once.
QString controllerName(const QString& idColumn) {
    // MIN without a GROUP BY yields exactly one row, so a record whose controller is no longer in
    // the table stays listed, with a null name.
    return QStringLiteral("(SELECT MIN(ControllerUnit.ControllerName) FROM ControllerUnit "
                          "WHERE ControllerUnit.ControllerID = %1) AS ControllerName")
        .arg(idColumn);
}

// The record's own number, for the order's last column.
QString recordKey(const SqlDialect& d, const QString& quotedTable, const QString& table) {
    // Relies on the number column being named after its table: InOut gives InOutNo. The quoted and
    // the plain name come separately because the suffix has to be added to the plain one.
    return d.recordKey(quotedTable, table + QStringLiteral("No"));
}

// The total order of the event logs: the columns of the date index, which holds the record's own
// number after them, so that a page is read along that index without sorting the range.
QList<OrderColumn> eventOrder(const SqlDialect& d, const QString& io) {
    // The expression serves inside the statement, the field name outside it, where nextRows sorts
    // the union of the arms. Both holderSql and eventSql must therefore select all five fields
    // under these names.
    return {{io + QStringLiteral(".IODate"), QStringLiteral("IODate")},
            {io + QStringLiteral(".IOTime"), QStringLiteral("IOTime")},
            {io + QStringLiteral(".ControllerID"), QStringLiteral("ControllerID")},
            {io + QStringLiteral(".CardNo"), QStringLiteral("CardNo")},
            {recordKey(d, io, QStringLiteral("InOut")), QStringLiteral("RecordKey")}};
}

// The order of the other logs: day, time, the record's own number.
QList<OrderColumn> logOrder(const SqlDialect& d, const QString& table, const QString& date, const QString& time) {
    // The record's number comes last so that two records of the same second still have a fixed
    // place; without it a page boundary between them could skip or repeat one. The date and time
    // must be selected under their own names.
    return {{table + u'.' + date, date}, {table + u'.' + time, time}, {recordKey(d, table, table), QStringLiteral("RecordKey")}};
}

// The event statement of the door and alarm logs: codes low up to but not including high.
QString eventSql(const SqlDialect& d, const QString& io, int low, int high) {
    // The arg calls fill the lowest marker left each time: the table, then low as %2 and high as
    // %3. The last two texts go in together, so that neither is searched for markers of the other.
    // The door log's 30 and 40 give codes 30 to 39.
    return QStringLiteral("SELECT %1.IODate, %1.IOTime, %1.ControllerID, %4, "
                          "InOutType.InOutTypeName, %1.InOutTypeNo, %1.CardNo, %5 AS RecordKey "
                          "FROM %1 LEFT JOIN InOutType ON %1.InOutTypeNo = InOutType.InOutTypeNo "
                          "WHERE %1.InOutTypeNo >= %2 And %1.InOutTypeNo < %3 "
                          "And %1.IODate Between :date1 and :date2")
        .arg(io)
        .arg(low)
        .arg(high)
        .arg(controllerName(io + QStringLiteral(".ControllerID")), recordKey(d, io, QStringLiteral("InOut")));
}

// A holder's cards are read one statement per card for a page up to this many cards; beyond it
// (a name many cards share) the page is sorted from all of them at once.
constexpr qsizetype MaxCardArms = 16;

// With onlyCard >= 0, the passages of the resolved card of that index alone.
QString holderSql(const SqlDialect& d, const QString& io, const HolderFilter& f, qsizetype onlyCard = -1) {
    using By = HolderFilter::By;
    // The unordered holder statement; the clauses added below name placeholders that select has to
    // bind under the very same conditions.
    QString sql = QStringLiteral("SELECT %1.IODate, %1.IOTime, %1.CardNo, %2, Card.Staff, Card.Holder")
                      .arg(io, controllerName(io + QStringLiteral(".ControllerID")));
    if (f.by == By::Department)
        sql += QStringLiteral(", Card.DepartmentNo");
    // Left joins keep a passage whose type or card is not in its table; the type name, staff and
    // holder are then null.
    sql += QStringLiteral(", %1.InOutTypeNo, InOutType.InOutTypeName, %1.ControllerID, %2 AS RecordKey"
                          " FROM (%1 LEFT JOIN InOutType ON %1.InOutTypeNo=InOutType.InOutTypeNo)"
                          " LEFT JOIN Card ON %1.CardNo=Card.CardNo ")
               .arg(io, recordKey(d, io, QStringLiteral("InOut")));
    // Codes from 30 up belong to the door and alarm logs and stay out in either case; validOnly
    // also drops 20 to 29. A record without a code fails the comparison and is left out too.
    sql += f.validOnly ? QStringLiteral("WHERE %1.InOutTypeNo < 20").arg(io)
                       : QStringLiteral("WHERE %1.InOutTypeNo < 30").arg(io);
    sql += QStringLiteral(" And %1.IODate Between :date1 and :date2").arg(io);
    // The times limit each day of the range by itself, not its two ends: 08:00:00 to 12:00:00 over
    // three days selects three mornings. A first time later than the second selects nothing.
    if (f.timeFilter)
        sql += QStringLiteral(" And %1.IOTime Between :time1 and :time2").arg(io);
    switch (f.by) {
    case By::All:
        break;
    case By::CardNo:
        sql += QStringLiteral(" And %1.CardNo=:cardno").arg(io);
        break;
    // Through the card numbers, so that the passages are sought by card instead of read along
    // the whole range for the few that match.
    case By::Staff:
    case By::Holder:
        if (f.cardsResolved) {
            // One card (or none) is an equality, so that the card index gives the rows in the
            // views' order; several cards are a list of their own values.
            if (f.cards.size() <= 1) {
                // With no card resolved the placeholder is still here, and select binds -1 to it.
                sql += QStringLiteral(" And %1.CardNo=:cardno").arg(io);
            } else if (onlyCard >= 0) {
                // The name carries the card's index in the filter, as in the list below, so one
                // set of binds serves the base and every arm.
                sql += QStringLiteral(" And %1.CardNo=:card%2").arg(io).arg(onlyCard);
            } else {
                QStringList marks;
                // Three cards give :card0, :card1, :card2.
                for (qsizetype i = 0; i < f.cards.size(); ++i)
                    marks << QStringLiteral(":card%1").arg(i);
                sql += QStringLiteral(" And %1.CardNo IN (%2)").arg(io, marks.join(QStringLiteral(", ")));
            }
        } else if (f.by == By::Staff) {
            // Without resolved cards the database finds them itself. The result is the same set of
            // passages, but no arms can be made from it.
            sql += QStringLiteral(" And %1.CardNo IN (SELECT Card.CardNo FROM Card WHERE Card.Staff=:staff)").arg(io);
        } else {
            sql += QStringLiteral(" And %1.CardNo IN (SELECT Card.CardNo FROM Card WHERE Card.Holder=:holder)").arg(io);
        }
        break;
    case By::Department:
        // A condition on the joined Card row undoes the left join here: a passage whose card is
        // not in the table has a null department and drops out.
        sql += QStringLiteral(" And Card.DepartmentNo=:depano");
        break;
    case By::Door:
        // A name that several controllers share selects the passages of all of them, and IN does
        // not repeat a passage when an ID occurs twice.
        sql += QStringLiteral(" And %1.ControllerID IN (SELECT ControllerUnit.ControllerID FROM ControllerUnit"
                              " WHERE ControllerUnit.ControllerName=:door)")
                   .arg(io);
        break;
    }
    // The text ends within the WHERE clause, without an order, so that nextRows can append its own
    // And condition.
    return sql;
}

} // namespace

const QList<Member>& members() {
    static const QList<Member> all{Member::HolderInOut, Member::DoorData, Member::AlarmData,
                                   Member::RemoteLog,   Member::UserLog,  Member::CommunicationError};
    return all;
}

// The table is built at the first call and kept, so the reference stays valid. The index is not
// checked: a Member without an entry in build must not be passed.
const MemberInfo& info(Member member) {
    static const QList<MemberInfo> all = build();
    return all[int(member)];
}

// Works in two halves that must agree: the first switch writes the text with its placeholders, the
// rest supplies a value for each of them. A clause changed in holderSql needs the same change in
// the binds below.
Selection select(Member member, const SqlDialect& dialect, const QDate& from, const QDate& to,
                 const HolderFilter& filter) {
    const QString io = dialect.quote(QStringLiteral("InOut"));
    Selection s;
    switch (member) {
    case Member::HolderInOut:
        setOrdered(&s, holderSql(dialect, io, filter), eventOrder(dialect, io));
        // Arms are made for 2 to 16 cards only. One card is already an equality in the base, and
        // 17 are read through the base's IN list. The base is made in any case, since reading the
        // whole log uses it even when there are arms.
        if (filter.cardsResolved && filter.cards.size() > 1 && filter.cards.size() <= MaxCardArms &&
            (filter.by == HolderFilter::By::Staff || filter.by == HolderFilter::By::Holder))
            for (qsizetype i = 0; i < filter.cards.size(); ++i)
                s.arms << holderSql(dialect, io, filter, i);
        break;
    case Member::DoorData:
        setOrdered(&s, eventSql(dialect, io, 30, 40), eventOrder(dialect, io));
        break;
    case Member::AlarmData:
        setOrdered(&s, eventSql(dialect, io, 40, 50), eventOrder(dialect, io));
        break;
    case Member::RemoteLog:
        // The left joins keep an entry whose type, user or emergency group is not found, with null
        // names in its place.
        setOrdered(&s, QStringLiteral(
            "SELECT RemoteControl.RemoteDate, RemoteControl.RemoteTime, SystemUser.UserId, SystemUser.UserName, "
            "%1, EmergencyGroup.EmergencyGroupName, RemoteType.RemoteTypeName, %2 AS RecordKey "
            "FROM ((RemoteControl LEFT JOIN RemoteType ON RemoteControl.RemoteTypeNo = RemoteType.RemoteTypeNo) "
            "LEFT JOIN SystemUser ON RemoteControl.UserNo = SystemUser.UserNo) "
            "LEFT JOIN EmergencyGroup ON RemoteControl.EmergencyGroupNo = EmergencyGroup.EmergencyGroupNo "
            "WHERE RemoteControl.RemoteDate Between :date1 and :date2")
                    .arg(controllerName(QStringLiteral("RemoteControl.ControllerID")),
                         recordKey(dialect, QStringLiteral("RemoteControl"), QStringLiteral("RemoteControl"))),
                   logOrder(dialect, QStringLiteral("RemoteControl"), QStringLiteral("RemoteDate"),
                            QStringLiteral("RemoteTime")));
        break;
    case Member::UserLog:
        setOrdered(&s,
                   QStringLiteral("SELECT UserRun.RunDate, UserRun.RunTime, SystemUser.UserId, SystemUser.UserName, "
                                  "RunType.RunTypeName, %1 AS RecordKey "
                                  "FROM (UserRun LEFT JOIN RunType ON UserRun.RunTypeNo = RunType.RunTypeNo) "
                                  "LEFT JOIN SystemUser ON UserRun.UserNo = SystemUser.UserNo "
                                  "WHERE UserRun.RunDate Between :date1 and :date2")
                       .arg(recordKey(dialect, QStringLiteral("UserRun"), QStringLiteral("UserRun"))),
                   logOrder(dialect, QStringLiteral("UserRun"), QStringLiteral("RunDate"), QStringLiteral("RunTime")));
        break;
    case Member::CommunicationError:
        // Ordered like the other logs: the view reads its rows page by page, which needs a fixed order.
        setOrdered(&s, QStringLiteral(
            "SELECT CommunicationError.CommunicationDate, CommunicationError.CommunicationTime, "
            "CommunicationError.ControllerID, %1, "
            "CommunicationErrorType.CommunicationErrorTypeName, %2 AS RecordKey "
            "FROM CommunicationError "
            "LEFT JOIN CommunicationErrorType ON CommunicationError.CommunicationErrorTypeNo = "
            "CommunicationErrorType.CommunicationErrorTypeNo "
            "WHERE CommunicationError.CommunicationDate Between :date1 and :date2")
                    .arg(controllerName(QStringLiteral("CommunicationError.ControllerID")),
                         recordKey(dialect, QStringLiteral("CommunicationError"), QStringLiteral("CommunicationError"))),
                   logOrder(dialect, QStringLiteral("CommunicationError"), QStringLiteral("CommunicationDate"),
                            QStringLiteral("CommunicationTime")));
        break;
    }
    // Names the bind that nextRows may raise to the day of the last row read. It must be the lower
    // bound of the date range in each statement above.
    s.rangeStart = QStringLiteral("date1");
    // All six statements use these two names, so they are bound before the members part ways.
    // Between includes both bounds.
    s.binds << qMakePair(QStringLiteral("date1"), dialect.dateTimeValue(DayStart(QDateTime(from, QTime(0, 0)))))
            << qMakePair(QStringLiteral("date2"), dialect.dateTimeValue(DayEndBound(QDateTime(to, QTime(0, 0)))));
    // The other logs have no further placeholders, so the filter must add no binds to them.
    if (member != Member::HolderInOut)
        return s;
    using By = HolderFilter::By;
    if (filter.timeFilter)
        s.binds << qMakePair(QStringLiteral("time1"), QVariant(filter.time1))
                << qMakePair(QStringLiteral("time2"), QVariant(filter.time2));
    switch (filter.by) {
    case By::All:
        break;
    case By::CardNo: {
        // The card number column is a number: a typed text that is not one selects nothing.
        bool ok = false;
        // " 0012 " gives 12, while "12a", an empty text or a number too large for an int gives -1.
        const int n = filter.cardNo.trimmed().toInt(&ok);
        s.binds << qMakePair(QStringLiteral("cardno"), QVariant(ok ? n : -1));
        break;
    }
    case By::Staff:
    case By::Holder:
        // Follows the branches of holderSql: up to one card goes to :cardno, more go to :card0,
        // :card1 and so on. If the two tests differed, a placeholder would be left without its
        // value.
        if (filter.cardsResolved) {
            // No card: a number no card has, so that nothing is selected.
            if (filter.cards.size() <= 1)
                s.binds << qMakePair(QStringLiteral("cardno"), QVariant(filter.cards.value(0, -1)));
            else
                for (qsizetype i = 0; i < filter.cards.size(); ++i)
                    s.binds << qMakePair(QStringLiteral("card%1").arg(i), QVariant(filter.cards[i]));
        } else if (filter.by == By::Staff) {
            // Trimmed just as in resolveCards, so that a typed name matches the same cards by
            // either way.
            s.binds << qMakePair(QStringLiteral("staff"), QVariant(filter.staff.trimmed()));
        } else {
            s.binds << qMakePair(QStringLiteral("holder"), QVariant(filter.holder.trimmed()));
        }
        break;
    case By::Department:
        s.binds << qMakePair(QStringLiteral("depano"), QVariant(filter.departmentNo));
        break;
    case By::Door:
        s.binds << qMakePair(QStringLiteral("door"), QVariant(filter.door.trimmed()));
        break;
    }
    return s;
}

// Keeps the base apart from the finished statement, because a later page needs its condition
// between the WHERE clause and the order. Arms, binds and rangeStart are left as they are.
void setOrdered(Selection* selection, const QString& base, const QList<OrderColumn>& order) {
    selection->base = base;
    selection->order = order;
    selection->sql = base + orderBy(order);
}

// Begins with a space so that it can follow a statement directly. The order must not be empty, or
// the words ORDER BY would stand alone; nextRows handles that case before it calls.
QString orderBy(const QList<OrderColumn>& order) {
    QStringList columns;
    for (const OrderColumn& c : order)
        columns << c.expression;
    return QStringLiteral(" ORDER BY ") + columns.join(QStringLiteral(", "));
}

// The condition for rows that come after last, whose values must stand in the sequence of the
// order's columns. For day, time and number with last (D, T, 7) it reads: day >= D And (day > D Or
// (day = D And (time > T Or (time = T And number > 7)))). New values are appended to binds.
QString after(const QList<OrderColumn>& order, const QList<QVariant>& last, QList<QPair<QString, QVariant>>* binds) {
    const auto bind = [binds](const QVariant& value) {
        // The list's length makes the name unique as long as the list only grows: with date1 and
        // date2 in it the first is seek2. A value used twice is bound twice, and since both are
        // equal it does not matter which is bound first.
        const QString name = QStringLiteral("seek%1").arg(binds->size());
        binds->append(qMakePair(name, value));
        return u':' + name;
    };
    // From the last column outwards: after(i) = c(i) > v(i) Or (c(i) = v(i) And after(i + 1)).
    QString rest;
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const QString& c = order[i].expression;
        // A missing value counts as null, and null is taken to sort before all values. After a
        // null come the non-null rows and the null rows further on; a plain comparison with null
        // is never true and would end the reading early.
        const QVariant& v = last.value(i);
        if (rest.isEmpty())
            rest = v.isNull() ? c + QStringLiteral(" IS NOT NULL") : c + QStringLiteral(" > ") + bind(v);
        else if (v.isNull())
            rest = QStringLiteral("(%1 IS NOT NULL Or (%1 IS NULL And %2))").arg(c, rest);
        else
            rest = QStringLiteral("(%1 > %2 Or (%1 = %3 And %4))").arg(c, bind(v), bind(v), rest);
    }
    // The first column's bound as a range of its own, so that the seek starts in the index there.
    if (!order.isEmpty() && !last.value(0).isNull())
        rest = order[0].expression + QStringLiteral(" >= ") + bind(last.value(0)) + QStringLiteral(" And ") + rest;
    return rest;
}

// An empty last reads from the start, and a count of 0 or less reads all that remains. The binds
// must already hold those of the selection, since the range's start is changed in place; pass a
// fresh copy for each page.
QString nextRows(const Selection& selection, const SqlDialect& dialect, const QList<QVariant>& last, int count,
                 QList<QPair<QString, QVariant>>* binds) {
    const bool whole = count <= 0;
    // Without an order there is no place to continue from, so last is not used.
    if (selection.order.isEmpty())
        return whole ? selection.sql : dialect.page(selection.sql, 0, count);
    // Also narrows the range itself: in 1 to 31 May with the last row on the 20th, the range's
    // start becomes the 20th, so the days already read are not gone through again. That day stays
    // included because more of its rows may follow. A null day leaves the start alone.
    QString seek;
    if (!last.isEmpty()) {
        // The brackets keep any Or of the condition from loosening the filters before it.
        seek = QStringLiteral(" And (") + after(selection.order, last, binds) + u')';
        if (!last.value(0).isNull())
            for (auto& [name, value] : *binds)
                if (name == selection.rangeStart)
                    value = last.value(0);
    }
    // Arms pay off only for a limited page; a read of everything takes the single statement.
    if (whole || selection.arms.isEmpty()) {
        const QString sql = selection.base + seek + orderBy(selection.order);
        return whole ? sql : dialect.page(sql, 0, count);
    }
    // Each arm's page in the index on its own, then the page of them all. The arms share the
    // binds: a name used in each of them is bound once.
    QStringList parts;
    // Each arm needs the full count, because one card alone may fill the page: 3 cards and a count
    // of 50 leave at most 150 rows to sort. UNION ALL repeats nothing as long as the filter's
    // cards are distinct, since a passage has one card number.
    for (qsizetype i = 0; i < selection.arms.size(); ++i)
        parts << QStringLiteral("SELECT * FROM (%1) Arm%2")
                     .arg(dialect.page(selection.arms[i] + seek + orderBy(selection.order), 0, count))
                     .arg(i);
    // Outside the arms the table names are unknown, so the union is ordered by field names.
    QStringList fields;
    for (const OrderColumn& c : selection.order)
        fields << c.field;
    // The offset stays 0 on later pages too, as the condition has already passed over the rows
    // read before.
    return dialect.page(parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY ") +
                            fields.join(QStringLiteral(", ")),
                        0, count);
}

// Looks up the card numbers of the filter's staff or holder. Other kinds of filter succeed
// untouched. On failure the filter also keeps its state, so a select made from it still works as
// before the call.
bool resolveCards(const QSqlDatabase& db, HolderFilter* filter, QString* error) {
    using By = HolderFilter::By;
    if (filter->by != By::Staff && filter->by != By::Holder)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool staff = filter->by == By::Staff;
    // The fixed order gives a card the same index, and so the same placeholder, each time the
    // cards are unchanged.
    bool ok = q.prepare(staff ? QStringLiteral("SELECT CardNo FROM Card WHERE Staff=:value ORDER BY CardNo")
                              : QStringLiteral("SELECT CardNo FROM Card WHERE Holder=:value ORDER BY CardNo"));
    if (ok) {
        q.bindValue(QStringLiteral(":value"), (staff ? filter->staff : filter->holder).trimmed());
        ok = q.exec();
    }
    QList<int> cards;
    while (ok && q.next())
        cards << q.value(0).toInt();
    // next also returns false when fetching breaks off, so the error is checked after the loop;
    // otherwise a partial list would pass for the complete one.
    if (!ok || q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // Finding no card is a success: the list is empty but resolved, and select then makes a
    // statement that matches nothing.
    filter->cards = cards;
    filter->cardsResolved = true;
    return true;
}

// Turns a typed hour and minute into the full form with seconds: " 8:05 " becomes "08:05:00". The
// minutes need two digits, so "8:5" is refused. On false the text is left unchanged.
bool timeText(const QString& typed, QString* text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\s*:\\s*(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(typed);
    if (!m.hasMatch())
        return false;
    // The pattern admits two digits at most, so neither conversion can overflow.
    const int h = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    // 24:00 is let through as the end of a day and comes out as "24:00:00"; 24:01 is refused.
    if (h > 24 || n > 59 || (h == 24 && n != 0))
        return false;
    *text = QStringLiteral("%1:%2:00").arg(h, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
    return true;
}

// Reads the number in front of the first colon: "12:Store" gives 12. Without a colon, with nothing
// before it or with something that is no number, the result is 0, so 0 cannot be told from an
// entry that really says 0.
int departmentOf(const QString& entry) {
    const qsizetype colon = entry.indexOf(u':');
    // Below 1 covers both no colon (-1) and a colon at the very start (0).
    if (colon < 1)
        return 0;
    bool ok = false;
    const int n = entry.left(colon).trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace Records
