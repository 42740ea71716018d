#include "records/RecordFamily.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"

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

// The conditions of the door and alarm logs: codes low up to but not including high.
QString eventWhere(const QString& io, int low, int high) {
    return QStringLiteral("WHERE %1.InOutTypeNo >= %2 And %1.InOutTypeNo < %3 And %1.IODate Between :date1 and :date2")
        .arg(io)
        .arg(low)
        .arg(high);
}

// The event statement of the door and alarm logs.
QString eventSql(const SqlDialect& d, const QString& io, int low, int high) {
    return QStringLiteral("SELECT %1.IODate, %1.IOTime, %1.ControllerID, %2, "
                          "InOutType.InOutTypeName, %1.InOutTypeNo, %1.CardNo, %3 AS RecordKey "
                          "FROM %1 LEFT JOIN InOutType ON %1.InOutTypeNo = InOutType.InOutTypeNo ")
               .arg(io, controllerName(io + QStringLiteral(".ControllerID")),
                    recordKey(d, io, QStringLiteral("InOut"))) +
           eventWhere(io, low, high);
}

// The FROM and WHERE that count a statement of a log without joins: the table and its conditions.
QString plainFrom(const QString& table, const QString& where) {
    return QStringLiteral(" FROM ") + table + u' ' + where;
}

// A holder's cards are read one statement per card for a page up to this many cards; beyond it
// (a name many cards share) the page is sorted from all of them at once.
constexpr qsizetype MaxCardArms = 16;

// A typed staff number or name as the register stores the same text: trimmed, without the half
// character that the field's length limit can leave.
QString typedKey(const QString& text) {
    return TextWidth::whole(text).trimmed();
}

// The conditions of the holder passages; with onlyCard >= 0, of the resolved card of that index alone.
QString holderWhere(const QString& io, const HolderFilter& f, qsizetype onlyCard = -1) {
    using By = HolderFilter::By;
    QString sql = f.validOnly ? QStringLiteral("WHERE %1.InOutTypeNo < 20").arg(io)
                              : QStringLiteral("WHERE %1.InOutTypeNo < 30").arg(io);
    sql += QStringLiteral(" And %1.IODate Between :date1 and :date2").arg(io);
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
                sql += QStringLiteral(" And %1.CardNo=:cardno").arg(io);
            } else if (onlyCard >= 0) {
                sql += QStringLiteral(" And %1.CardNo=:card%2").arg(io).arg(onlyCard);
            } else {
                QStringList marks;
                for (qsizetype i = 0; i < f.cards.size(); ++i)
                    marks << QStringLiteral(":card%1").arg(i);
                sql += QStringLiteral(" And %1.CardNo IN (%2)").arg(io, marks.join(QStringLiteral(", ")));
            }
        } else if (f.by == By::Staff) {
            sql += QStringLiteral(" And %1.CardNo IN (SELECT Card.CardNo FROM Card WHERE Card.Staff=:staff)").arg(io);
        } else {
            sql += QStringLiteral(" And %1.CardNo IN (SELECT Card.CardNo FROM Card WHERE Card.Holder=:holder)").arg(io);
        }
        break;
    case By::Department:
        sql += QStringLiteral(" And Card.DepartmentNo=:depano");
        break;
    case By::Door:
        sql += QStringLiteral(" And %1.ControllerID IN (SELECT ControllerUnit.ControllerID FROM ControllerUnit"
                              " WHERE ControllerUnit.ControllerName=:door)")
                   .arg(io);
        break;
    }
    return sql;
}

// The holder-passage statement; with onlyCard >= 0, of the resolved card of that index alone.
QString holderSql(const SqlDialect& d, const QString& io, const HolderFilter& f, qsizetype onlyCard = -1) {
    QString sql = QStringLiteral("SELECT %1.IODate, %1.IOTime, %1.CardNo, %2, Card.Staff, Card.Holder")
                      .arg(io, controllerName(io + QStringLiteral(".ControllerID")));
    if (f.by == HolderFilter::By::Department)
        sql += QStringLiteral(", Card.DepartmentNo");
    sql += QStringLiteral(", %1.InOutTypeNo, InOutType.InOutTypeName, %1.ControllerID, %2 AS RecordKey"
                          " FROM (%1 LEFT JOIN InOutType ON %1.InOutTypeNo=InOutType.InOutTypeNo)"
                          " LEFT JOIN Card ON %1.CardNo=Card.CardNo ")
               .arg(io, recordKey(d, io, QStringLiteral("InOut")));
    return sql + holderWhere(io, f, onlyCard);
}

// The holder passages counted: the card table only where a department is chosen.
QString holderFrom(const QString& io, const HolderFilter& f) {
    if (f.by != HolderFilter::By::Department)
        return plainFrom(io, holderWhere(io, f));
    return QStringLiteral(" FROM %1 LEFT JOIN Card ON %1.CardNo=Card.CardNo ").arg(io) + holderWhere(io, f);
}

// The conditions of the other logs: the day column in the chosen range.
QString dayWhere(const QString& table, const QString& date) {
    return QStringLiteral("WHERE %1.%2 Between :date1 and :date2").arg(table, date);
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

Selection select(Member member, const SqlDialect& dialect, const QDate& from, const QDate& to,
                 const HolderFilter& filter) {
    const QString io = dialect.quote(QStringLiteral("InOut"));
    Selection s;
    switch (member) {
    case Member::HolderInOut:
        setOrdered(&s, holderSql(dialect, io, filter), eventOrder(dialect, io));
        s.from = holderFrom(io, filter);
        if (filter.cardsResolved && filter.cards.size() > 1 && filter.cards.size() <= MaxCardArms &&
            (filter.by == HolderFilter::By::Staff || filter.by == HolderFilter::By::Holder))
            for (qsizetype i = 0; i < filter.cards.size(); ++i)
                s.arms << holderSql(dialect, io, filter, i);
        break;
    case Member::DoorData:
    case Member::AlarmData: {
        const int low = member == Member::DoorData ? 30 : 40;
        setOrdered(&s, eventSql(dialect, io, low, low + 10), eventOrder(dialect, io));
        s.from = plainFrom(io, eventWhere(io, low, low + 10));
        break;
    }
    case Member::RemoteLog: {
        const QString where = dayWhere(QStringLiteral("RemoteControl"), QStringLiteral("RemoteDate"));
        setOrdered(
            &s,
            QStringLiteral(
                "SELECT RemoteControl.RemoteDate, RemoteControl.RemoteTime, SystemUser.UserId, SystemUser.UserName, "
                "%1, EmergencyGroup.EmergencyGroupName, RemoteType.RemoteTypeName, %2 AS RecordKey "
                "FROM ((RemoteControl LEFT JOIN RemoteType ON RemoteControl.RemoteTypeNo = RemoteType.RemoteTypeNo) "
                "LEFT JOIN SystemUser ON RemoteControl.UserNo = SystemUser.UserNo) "
                "LEFT JOIN EmergencyGroup ON RemoteControl.EmergencyGroupNo = EmergencyGroup.EmergencyGroupNo ")
                    .arg(controllerName(QStringLiteral("RemoteControl.ControllerID")),
                         recordKey(dialect, QStringLiteral("RemoteControl"), QStringLiteral("RemoteControl"))) +
                where,
            logOrder(dialect, QStringLiteral("RemoteControl"), QStringLiteral("RemoteDate"),
                     QStringLiteral("RemoteTime")));
        s.from = plainFrom(QStringLiteral("RemoteControl"), where);
        break;
    }
    case Member::UserLog: {
        const QString where = dayWhere(QStringLiteral("UserRun"), QStringLiteral("RunDate"));
        setOrdered(&s,
                   QStringLiteral("SELECT UserRun.RunDate, UserRun.RunTime, SystemUser.UserId, SystemUser.UserName, "
                                  "RunType.RunTypeName, %1 AS RecordKey "
                                  "FROM (UserRun LEFT JOIN RunType ON UserRun.RunTypeNo = RunType.RunTypeNo) "
                                  "LEFT JOIN SystemUser ON UserRun.UserNo = SystemUser.UserNo ")
                           .arg(recordKey(dialect, QStringLiteral("UserRun"), QStringLiteral("UserRun"))) +
                       where,
                   logOrder(dialect, QStringLiteral("UserRun"), QStringLiteral("RunDate"), QStringLiteral("RunTime")));
        s.from = plainFrom(QStringLiteral("UserRun"), where);
        break;
    }
    case Member::CommunicationError: {
        const QString where = dayWhere(QStringLiteral("CommunicationError"), QStringLiteral("CommunicationDate"));
        // Ordered like the other logs: the view reads its rows page by page, which needs a fixed order.
        setOrdered(&s,
                   QStringLiteral("SELECT CommunicationError.CommunicationDate, CommunicationError.CommunicationTime, "
                                  "CommunicationError.ControllerID, %1, "
                                  "CommunicationErrorType.CommunicationErrorTypeName, %2 AS RecordKey "
                                  "FROM CommunicationError "
                                  "LEFT JOIN CommunicationErrorType ON CommunicationError.CommunicationErrorTypeNo = "
                                  "CommunicationErrorType.CommunicationErrorTypeNo ")
                           .arg(controllerName(QStringLiteral("CommunicationError.ControllerID")),
                                recordKey(dialect, QStringLiteral("CommunicationError"),
                                          QStringLiteral("CommunicationError"))) +
                       where,
                   logOrder(dialect, QStringLiteral("CommunicationError"), QStringLiteral("CommunicationDate"),
                            QStringLiteral("CommunicationTime")));
        s.from = plainFrom(QStringLiteral("CommunicationError"), where);
        break;
    }
    }
    s.rangeStart = QStringLiteral("date1");
    s.rangeEnd = QStringLiteral("date2");
    s.binds << qMakePair(QStringLiteral("date1"), dialect.dateTimeValue(DayStart(QDateTime(from, QTime(0, 0)))))
            << qMakePair(QStringLiteral("date2"), dialect.dateTimeValue(DayEndBound(QDateTime(to, QTime(0, 0)))));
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
        const int n = filter.cardNo.trimmed().toInt(&ok);
        s.binds << qMakePair(QStringLiteral("cardno"), QVariant(ok ? n : -1));
        break;
    }
    case By::Staff:
    case By::Holder:
        if (filter.cardsResolved) {
            // No card: a number no card has, so that nothing is selected.
            if (filter.cards.size() <= 1)
                s.binds << qMakePair(QStringLiteral("cardno"), QVariant(filter.cards.value(0, -1)));
            else
                for (qsizetype i = 0; i < filter.cards.size(); ++i)
                    s.binds << qMakePair(QStringLiteral("card%1").arg(i), QVariant(filter.cards[i]));
        } else if (filter.by == By::Staff) {
            s.binds << qMakePair(QStringLiteral("staff"), QVariant(typedKey(filter.staff)));
        } else {
            s.binds << qMakePair(QStringLiteral("holder"), QVariant(typedKey(filter.holder)));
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

QString orderBy(const QList<OrderColumn>& order, bool descending) {
    QStringList columns;
    for (const OrderColumn& c : order)
        columns << (descending ? c.expression + QStringLiteral(" DESC") : c.expression);
    return QStringLiteral(" ORDER BY ") + columns.join(QStringLiteral(", "));
}

namespace {

// The rows beyond `key` in the order (after it, or before it when descending). NULL sorts first on
// every driver: nothing is before a NULL, every value is after it.
QString beyond(const QList<OrderColumn>& order, const QList<QVariant>& key, bool descending,
               QList<QPair<QString, QVariant>>* binds) {
    const auto bind = [binds](const QVariant& value) {
        const QString name = QStringLiteral("seek%1").arg(binds->size());
        binds->append(qMakePair(name, value));
        return u':' + name;
    };
    const QString past = descending ? QStringLiteral(" < ") : QStringLiteral(" > ");
    // From the last column outwards: beyond(i) = c(i) past v(i) Or (c(i) = v(i) And beyond(i + 1)).
    QString rest;
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const QString& c = order[i].expression;
        const QVariant& v = key.value(i);
        if (!descending) {
            if (rest.isEmpty())
                rest = v.isNull() ? c + QStringLiteral(" IS NOT NULL") : c + past + bind(v);
            else if (v.isNull())
                rest = QStringLiteral("(%1 IS NOT NULL Or (%1 IS NULL And %2))").arg(c, rest);
            else
                rest = QStringLiteral("(%1 > %2 Or (%1 = %3 And %4))").arg(c, bind(v), bind(v), rest);
        } else if (rest.isEmpty()) {
            rest = v.isNull() ? QStringLiteral("1 = 0") : QStringLiteral("(%1 < %2 Or %1 IS NULL)").arg(c, bind(v));
        } else if (v.isNull()) {
            rest = QStringLiteral("(%1 IS NULL And %2)").arg(c, rest);
        } else {
            rest = QStringLiteral("(%1 < %2 Or %1 IS NULL Or (%1 = %3 And %4))").arg(c, bind(v), bind(v), rest);
        }
    }
    // The first column's bound as a range of its own, so that the seek starts in the index there.
    if (!order.isEmpty() && !key.value(0).isNull())
        rest = order[0].expression + (descending ? QStringLiteral(" <= ") : QStringLiteral(" >= ")) +
               bind(key.value(0)) + QStringLiteral(" And ") + rest;
    return rest;
}

void setBind(QList<QPair<QString, QVariant>>* binds, const QString& name, const QVariant& value) {
    for (auto& [each, bound] : *binds)
        if (each == name)
            bound = value;
}

} // namespace

QString after(const QList<OrderColumn>& order, const QList<QVariant>& last, QList<QPair<QString, QVariant>>* binds) {
    return beyond(order, last, false, binds);
}

QString before(const QList<OrderColumn>& order, const QList<QVariant>& first, QList<QPair<QString, QVariant>>* binds) {
    return beyond(order, first, true, binds);
}

QString readRows(const Selection& selection, const SqlDialect& dialect, const Seek& seek, int count,
                 QList<QPair<QString, QVariant>>* binds) {
    const bool whole = count <= 0;
    if (selection.order.isEmpty())
        return whole ? selection.sql : dialect.page(selection.sql, seek.skip, count);
    // The range's bound moves to where the read starts, so that it starts in the index there.
    const QString& bound = seek.backward ? selection.rangeEnd : selection.rangeStart;
    QString condition;
    if (seek.from == Seek::From::Row && !seek.row.isEmpty()) {
        condition =
            QStringLiteral(" And (") +
            (seek.backward ? before(selection.order, seek.row, binds) : after(selection.order, seek.row, binds)) + u')';
        if (!seek.row.value(0).isNull())
            setBind(binds, bound, seek.row.value(0));
    } else if (seek.from == Seek::From::Day) {
        setBind(binds, bound, seek.day);
    }
    const QString order = orderBy(selection.order, seek.backward);
    if (whole || selection.arms.isEmpty()) {
        const QString sql = selection.base + condition + order;
        return whole ? sql : dialect.page(sql, seek.skip, count);
    }
    // Each arm's rows in the index on its own, then the page of them all. The arms share the
    // binds: a name used in each of them is bound once.
    QStringList parts;
    for (qsizetype i = 0; i < selection.arms.size(); ++i)
        parts << QStringLiteral("SELECT * FROM (%1) Arm%2")
                     .arg(dialect.page(selection.arms[i] + condition + order, 0, int(seek.skip + count)))
                     .arg(i);
    QStringList fields;
    for (const OrderColumn& c : selection.order)
        fields << (seek.backward ? c.field + QStringLiteral(" DESC") : c.field);
    return dialect.page(parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY ") +
                            fields.join(QStringLiteral(", ")),
                        seek.skip, count);
}

QString nextRows(const Selection& selection, const SqlDialect& dialect, const QList<QVariant>& last, int count,
                 QList<QPair<QString, QVariant>>* binds) {
    Seek seek;
    if (!last.isEmpty()) {
        seek.from = Seek::From::Row;
        seek.row = last;
    }
    return readRows(selection, dialect, seek, count, binds);
}

QString dayCounts(const Selection& selection) {
    if (selection.order.isEmpty() || selection.from.isEmpty() || selection.rangeStart.isEmpty() ||
        selection.rangeEnd.isEmpty())
        return {};
    const QString& day = selection.order.first().expression;
    return QStringLiteral("SELECT %1, COUNT(*), MAX(%2)").arg(day, selection.order.last().expression) + selection.from +
           QStringLiteral(" GROUP BY ") + day + QStringLiteral(" ORDER BY ") + day;
}

Selection upTo(const Selection& selection, const QVariant& newest) {
    if (selection.order.isEmpty())
        return selection;
    Selection s = selection;
    // As arithmetic, so that no server takes it for a range of record numbers to read (the
    // selection's range of days leads; the number is checked on the way).
    const QString held = QStringLiteral(" And %1 + 0 <= :newest").arg(selection.order.last().expression);
    s.base += held;
    for (QString& arm : s.arms)
        arm += held;
    if (!s.from.isEmpty())
        s.from += held;
    s.sql = s.base + orderBy(s.order);
    s.binds << qMakePair(QStringLiteral("newest"),
                         newest.isNull() ? QVariant(std::numeric_limits<qint64>::min()) : newest);
    return s;
}

bool run(QSqlQuery& query, const QString& sql, const QList<QPair<QString, QVariant>>& binds, QString* error) {
    if (!query.prepare(sql))
        return QueryFailed(query, error);
    for (const auto& [name, value] : binds)
        query.bindValue(u':' + name, value);
    return query.exec() || QueryFailed(query, error);
}

bool resolveCards(const QSqlDatabase& db, HolderFilter* filter, QString* error) {
    using By = HolderFilter::By;
    if (filter->by != By::Staff && filter->by != By::Holder)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool staff = filter->by == By::Staff;
    bool ok = q.prepare(staff ? QStringLiteral("SELECT CardNo FROM Card WHERE Staff=:value ORDER BY CardNo")
                              : QStringLiteral("SELECT CardNo FROM Card WHERE Holder=:value ORDER BY CardNo"));
    if (ok) {
        q.bindValue(QStringLiteral(":value"), typedKey(staff ? filter->staff : filter->holder));
        ok = q.exec();
    }
    QList<int> cards;
    while (ok && q.next())
        cards << q.value(0).toInt();
    if (!ok || q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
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
