#include "controllers/ParameterSet.h"

#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Accessor that returns a reference, so the same entry serves for reading and for assigning a
// field. It needs a set that is not const, which is why the functions below work on copies.
template <typename Set>
using Field = std::function<int&(Set&)>;

// The order of the entries is the order in which faults are looked for, so it decides which of
// several bad values is reported.
QList<ParameterColumn> makeParameterColumns() {
    QList<ParameterColumn> c;
    // An entry with checked false is still loaded and stored; only FindRangeFault passes over it.
    auto add = [&c](const QString& name, Field<ControllerParameterSet> f, int lo, int hi, bool checked = true) {
        c.append({name, std::move(f), lo, hi, checked});
    };
    for (size_t i = 0; i < 3; ++i)
        add(QStringLiteral("MasterPin%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.MasterPin[i]; },
            0, 9999);
    add(QStringLiteral("EnabledDuress"), [](ControllerParameterSet& s) -> int& { return s.EnabledDuress; }, 0, 1);
    for (size_t i = 0; i < 4; ++i)
        add(QStringLiteral("DuressPin%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.DuressPin[i]; },
            0, 9999);
    for (size_t i = 0; i < 8; ++i)
        add(QStringLiteral("DI%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.DI[i]; }, 0, 9);
    // Indexes 4 and 5 are DIS5 and DIS6, the contact types an upload does not take from the
    // controller. An odd value stored there must not block a download, which sends anything but 1
    // as off.
    for (size_t i = 0; i < 8; ++i)
        add(QStringLiteral("DIS%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.DIS[i]; }, 0, 1,
            i != 4 && i != 5);
    for (size_t i = 0; i < 4; ++i)
        add(QStringLiteral("K%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.K[i]; }, 0, 9);
    for (size_t i = 0; i < 4; ++i)
        add(QStringLiteral("KT%1").arg(i + 1), [i](ControllerParameterSet& s) -> int& { return s.KT[i]; }, 0, 999);
    add(QStringLiteral("StartHour"), [](ControllerParameterSet& s) -> int& { return s.StartHour; }, 0, 23);
    add(QStringLiteral("StartMinute"), [](ControllerParameterSet& s) -> int& { return s.StartMinute; }, 0, 59);
    add(QStringLiteral("EndHour"), [](ControllerParameterSet& s) -> int& { return s.EndHour; }, 0, 23);
    add(QStringLiteral("EndMinute"), [](ControllerParameterSet& s) -> int& { return s.EndMinute; }, 0, 59);
    // The zone columns share their names with the timer window and differ by the number: StartHour
    // belongs to the window, StartHour1 to the first zone.
    for (size_t z = 0; z < 4; ++z) {
        const QString n = QString::number(z + 1);
        add(QStringLiteral("StartHour") + n, [z](ControllerParameterSet& s) -> int& { return s.ZoneStartHour[z]; }, 0,
            23);
        add(QStringLiteral("StartMinute") + n,
            [z](ControllerParameterSet& s) -> int& { return s.ZoneStartMinute[z]; }, 0, 59);
        add(QStringLiteral("EndHour") + n, [z](ControllerParameterSet& s) -> int& { return s.ZoneEndHour[z]; }, 0, 23);
        add(QStringLiteral("EndMinute") + n, [z](ControllerParameterSet& s) -> int& { return s.ZoneEndMinute[z]; }, 0,
            59);
    }
    add(QStringLiteral("FORCE"), [](ControllerParameterSet& s) -> int& { return s.FORCE; }, 0, 1);
    add(QStringLiteral("TIMEOUT"), [](ControllerParameterSet& s) -> int& { return s.TIMEOUT; }, 0, 1);
    // Sent limited to 1..99, whatever is stored.
    add(QStringLiteral("TIMEOUT_TIME"), [](ControllerParameterSet& s) -> int& { return s.TIMEOUT_TIME; }, 0, 99,
        false);
    add(QStringLiteral("INOUT_MODE"), [](ControllerParameterSet& s) -> int& { return s.INOUT_MODE; }, 0, 1);
    add(QStringLiteral("INOUT_SWAP"), [](ControllerParameterSet& s) -> int& { return s.INOUT_SWAP; }, 0, 1);
    return c;
}

// Numbers only; the Week columns are text and are added by the functions that read and write the
// row.
QList<TimeZoneColumn> makeTimeZoneColumns() {
    QList<TimeZoneColumn> c;
    for (size_t g = 0; g < 4; ++g) {
        const QString n = QString::number(g + 1);
        c.append({QStringLiteral("DoorAccess") + n, [g](TimeZoneGroupSet& s) -> int& { return s.DoorAccess[g]; }, 0, 1});
        c.append({QStringLiteral("InTimer") + n, [g](TimeZoneGroupSet& s) -> int& { return s.InTimer[g]; }, 0, 9});
        c.append({QStringLiteral("OutTimer") + n, [g](TimeZoneGroupSet& s) -> int& { return s.OutTimer[g]; }, 0, 9});
        c.append({QStringLiteral("Holiday") + n, [g](TimeZoneGroupSet& s) -> int& { return s.Holiday[g]; }, 0, 1});
    }
    return c;
}

// Takes a 0-based index: 0 gives "MasterCard1".
QString cardColumn(int i) { return QStringLiteral("MasterCard%1").arg(i + 1); }
QString weekColumn(int g) { return QStringLiteral("Week%1").arg(g + 1); }

// Returns false in every case, so a caller can report and leave in one statement. A null error is
// allowed.
bool fail(const QSqlQuery& q, QString* error) {
    if (error)
        *error = q.lastError().text();
    return false;
}

// An integer of a stored value: NULL, empty or not a number reads as 0.
int storedInt(const QVariant& v) {
    // Goes through text so that a text column holding " 12 " reads as 12. The whole text must be
    // an integer: "3.5" gives 0.
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Selects the controller's row; found tells whether it has one. Missing columns are named.
bool selectRow(const QString& table, int mapNo, int controllerNo, const QStringList& columns, QSqlQuery* q,
               bool* found, QString* error) {
    *found = false;
    // *found was cleared first, so it is false on each error path as well.
    if (!ConnectionReady(error))
        return false;
    *q = frmSysLib->adoDB();
    q->setForwardOnly(true);
    // A table name cannot be a bound value, so it is put into the text; the callers pass fixed
    // names.
    q->prepare(QStringLiteral("SELECT * FROM %1 WHERE MapNo = :MapNo AND ControllerNo = :ControllerNo").arg(table));
    q->bindValue(QStringLiteral(":MapNo"), mapNo);
    q->bindValue(QStringLiteral(":ControllerNo"), controllerNo);
    if (!q->exec())
        return fail(*q, error);
    // The columns are compared before a row is fetched, so an incomplete table is reported even
    // when the controller has no row. Without this, value() on an unknown column would give an
    // empty value, which storedInt turns into a plausible 0. SELECT * is needed for it: listing a
    // missing column would fail the query before they could all be named.
    QStringList missing;
    const QSqlRecord rec = q->record();
    for (const QString& c : columns)
        if (rec.indexOf(c) < 0)
            missing << c;
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 lacks the columns %2").arg(table, missing.join(QStringLiteral(", ")));
        return false;
    }
    *found = q->next();
    // A controller without a row is a success with *found false. Otherwise the query stands on the
    // row, ready for value().
    return true;
}

// Rewrites or adds the row of (mapNo, controllerNo) with the given column values, in one
// transaction. Names go through the driver's quoting (FORCE is reserved on some servers).
bool writeRow(const QString& table, int mapNo, int controllerNo, const QList<QPair<QString, QVariant>>& values,
              QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    ScopedTransaction tx(db);
    if (!tx.began(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE MapNo = :MapNo AND ControllerNo = :ControllerNo").arg(table));
    q.bindValue(QStringLiteral(":MapNo"), mapNo);
    q.bindValue(QStringLiteral(":ControllerNo"), controllerNo);
    if (!q.exec() || !q.next())
        return fail(q, error);
    const bool exists = q.value(0).toInt() > 0;
    q.finish();

    QStringList names, params;
    for (int i = 0; i < values.size(); ++i) {
        names << dialect.quote(values[i].first);
        params << QStringLiteral(":v%1").arg(i);
    }
    QString sql;
    if (exists) {
        QStringList sets;
        for (int i = 0; i < names.size(); ++i)
            sets << names[i] + QStringLiteral(" = ") + params[i];
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE MapNo = :MapNo AND ControllerNo = :ControllerNo")
                  .arg(table, sets.join(QStringLiteral(", ")));
    } else {
        sql = QStringLiteral("INSERT INTO %1 (MapNo, ControllerNo, %2) VALUES (:MapNo, :ControllerNo, %3)")
                  .arg(table, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    }
    QSqlQuery w = frmSysLib->adoDB();
    w.prepare(sql);
    w.bindValue(QStringLiteral(":MapNo"), mapNo);
    w.bindValue(QStringLiteral(":ControllerNo"), controllerNo);
    for (int i = 0; i < values.size(); ++i)
        w.bindValue(params[i], values[i].second);
    if (!w.exec())
        return fail(w, error);
    if (!tx.commit(error))
        return false;
    return true;
}

} // namespace

// Built on the first call and kept until the program ends, so references to it stay valid. The
// accessors hold only an index and work on whichever set they are given.
const QList<ParameterColumn>& ParameterColumns() {
    static const QList<ParameterColumn> columns = makeParameterColumns();
    return columns;
}

const QList<TimeZoneColumn>& TimeZoneColumns() {
    static const QList<TimeZoneColumn> columns = makeTimeZoneColumns();
    return columns;
}

// group runs from 1 to 4; other numbers would index outside Week. A mask "11111" gives five days
// on and two off, and characters after the seventh are ignored.
std::array<bool, 7> TimeZoneGroupSet::days(int group) const {
    std::array<bool, 7> d{};
    const QString w = Week[static_cast<size_t>(group - 1)].trimmed();
    for (int i = 0; i < 7; ++i)
        d[static_cast<size_t>(i)] = i < w.size() && w.at(i) == QLatin1Char('1');
    return d;
}

// The reverse of days(): exactly seven characters, '1' for a day that is on.
QString TimeZoneGroupSet::mask(const std::array<bool, 7>& days) {
    QString s;
    for (bool d : days)
        s += d ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// The empty text matches too, so a setting card may be left out. Length is not tested here, and a
// blank inside the number fails.
bool ValidSettingCard(const QString& card) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    return hex.match(card.trimmed()).hasMatch();
}

// Looks at the cards first, then at the table, and stops at the first fault. *fault is written
// only when the result is true and must not be null. A card fault carries the text itself and no
// range, marked by the last member.
bool FindRangeFault(const ControllerParameterSet& set, RangeFault* fault) {
    ControllerParameterSet s = set;
    for (int i = 0; i < 3; ++i) {
        if (!ValidSettingCard(s.MasterCard[static_cast<size_t>(i)])) {
            *fault = {cardColumn(i), s.MasterCard[static_cast<size_t>(i)], 0, 0, true};
            return true;
        }
    }
    for (const ParameterColumn& c : ParameterColumns()) {
        const int v = c.field(s);
        // A MasterPin1 of 10000 is reported with its range 0 to 9999, while a TIMEOUT_TIME of 150
        // passes because it is not checked.
        if (c.checked && (v < c.minimum || v > c.maximum)) {
            *fault = {c.name, QString::number(v), c.minimum, c.maximum, false};
            return true;
        }
    }
    return false;
}

// The week masks are not part of this check.
bool FindRangeFault(const TimeZoneGroupSet& set, RangeFault* fault) {
    TimeZoneGroupSet s = set;
    for (const TimeZoneColumn& c : TimeZoneColumns()) {
        const int v = c.field(s);
        if (v < c.minimum || v > c.maximum) {
            *fault = {c.name, QString::number(v), c.minimum, c.maximum, false};
            return true;
        }
    }
    return false;
}

// Accepts "8:05", "8.05" and "0805". "805" is refused: without a separator all four digits are
// required. *hour and *minute are set only on success.
bool ParseTimeText(const QString& text, int* hour, int* minute) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})[:.](\\d{2})$|^(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    // Only one half of the pattern can match. Groups 1 and 2 are empty when the four-digit form
    // did, and 3 and 4 hold the parts instead.
    const int h = (m.captured(1).isEmpty() ? m.captured(3) : m.captured(1)).toInt();
    const int n = (m.captured(2).isEmpty() ? m.captured(4) : m.captured(2)).toInt();
    // Midnight is 00:00; "24:00" is refused.
    if (h > 23 || n > 59)
        return false;
    *hour = h;
    *minute = n;
    return true;
}

// Pads both parts to two digits, 8 and 5 giving "08:05", a form ParseTimeText reads back.
QString TimeText(int hour, int minute) {
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

namespace ParameterStore {

namespace {
// A settings table's text columns (the cards, the week masks) and its number columns are read and
// written alike for either table.
template <typename Set, typename Column, size_t Texts>
bool readSet(const QString& table, std::array<QString, Texts> Set::*texts, QString (*textColumn)(int),
             const QList<Column>& numbers, int mapNo, int controllerNo, Set* set, bool* found, QString* error) {
    QStringList columns;
    for (int i = 0; i < int(Texts); ++i)
        columns << textColumn(i);
    for (const Column& c : numbers)
        columns << c.name;
    QSqlQuery q;
    if (!selectRow(table, mapNo, controllerNo, columns, &q, found, error))
        return false;
    if (!*found)
        return true;
    Set s;
    s.MapNo = mapNo;
    s.ControllerNo = controllerNo;
    for (int i = 0; i < int(Texts); ++i)
        (s.*texts)[static_cast<size_t>(i)] = q.value(textColumn(i)).toString().trimmed();
    for (const Column& c : numbers)
        c.field(s) = storedInt(q.value(c.name));
    *set = s;
    return true;
}

template <typename Set, typename Column, size_t Texts>
bool writeSet(const QString& table, std::array<QString, Texts> Set::*texts, QString (*textColumn)(int),
              const QList<Column>& numbers, const Set& set, QString* error) {
    Set s = set;
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < int(Texts); ++i)
        values.append({textColumn(i), (s.*texts)[static_cast<size_t>(i)].trimmed()});
    for (const Column& c : numbers)
        values.append({c.name, c.field(s)});
    return writeRow(table, s.MapNo, s.ControllerNo, values, error);
}

const QString ParameterTable = QStringLiteral("ControllerParameter");
const QString TimeZoneTable = QStringLiteral("ControllerTimeZoneGroup");
} // namespace

bool read(int mapNo, int controllerNo, ControllerParameterSet* set, bool* found, QString* error) {
    return readSet(ParameterTable, &ControllerParameterSet::MasterCard, cardColumn, ParameterColumns(), mapNo,
                   controllerNo, set, found, error);
}

bool write(const ControllerParameterSet& set, QString* error) {
    return writeSet(ParameterTable, &ControllerParameterSet::MasterCard, cardColumn, ParameterColumns(), set, error);
}

bool read(int mapNo, int controllerNo, TimeZoneGroupSet* set, bool* found, QString* error) {
    return readSet(TimeZoneTable, &TimeZoneGroupSet::Week, weekColumn, TimeZoneColumns(), mapNo, controllerNo, set,
                   found, error);
}

bool write(const TimeZoneGroupSet& set, QString* error) {
    return writeSet(TimeZoneTable, &TimeZoneGroupSet::Week, weekColumn, TimeZoneColumns(), set, error);
}

} // namespace ParameterStore
