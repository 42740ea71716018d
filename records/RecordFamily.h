#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlQuery;
class SqlDialect;

// The six record logs that the Report menu shows by date range: card-holder passages, door
// events, alarm events, remote-control actions, the operator log and communication errors.
// One date-range dialog and one record view serve them all; a member differs only in the data
// below and, for the holder passages, in the filters of its dialog.
namespace Records {

enum class Member { HolderInOut, DoorData, AlarmData, RemoteLog, UserLog, CommunicationError };

// A view column: the result field it shows and the language key of its title.
struct Column {
    QString field;
    QString titleKey;
};

struct MemberInfo {
    Member member;
    QString name;          // "HolderInOut": form names are "frm" + name + "Day" / "View"
    QString dayCaption;    // design-time titles, before translation
    QString viewCaption;
    QString logTag;        // LogUserRun tag of the dialog
    QString section;       // language section of the view and of the report texts
    QStringList reportKeys; // ReportField1.. keys, in order
    QList<Column> columns;
    QString templateName;
    bool dayAuthor = false;  // whether the dialog's print sets the template's author
    bool viewAuthor = false; // the same for the view's print
};

const MemberInfo& info(Member member);
const QList<Member>& members();

// The holder-passage dialog's choices.
struct HolderFilter {
    enum class By { All, CardNo, Staff, Holder, Department, Door };
    bool validOnly = true;   // codes below 20 only; otherwise below 30
    bool timeFilter = false; // restrict the time of day
    QString time1;           // "hh:nn:00" texts, compared with IOTime as text
    QString time2;
    By by = By::All;
    QString cardNo; // trimmed texts as typed
    QString staff;
    QString holder;
    QString door;
    int departmentNo = 0;
    // The card numbers of the chosen staff number or holder, once resolveCards() has read them:
    // the passages are then sought card by card in the card index, in the views' order, instead
    // of being gathered through the card table and sorted before the first row shows.
    bool cardsResolved = false;
    QList<int> cards;
};

// A column of a selection's order: the expression sorted by and the result field it is read from.
struct OrderColumn {
    QString expression;
    QString field;
};

// One statement with its bound values, ready for a query.
struct Selection {
    QString sql;                           // the whole statement, ordered (what a report reads)
    QList<QPair<QString, QVariant>> binds; // names without the colon
    // For reading page by page: the statement up to its conditions (it has a WHERE) and its order,
    // which is total (the record's own number last), so that a page goes on after the last row
    // read instead of counting rows off. Empty: pages are counted off.
    QString base;
    QList<OrderColumn> order;
    // The bound value (a name of binds) that holds the order's first column from below: a later
    // page raises it to that column's value in the last row read, so that the page starts in the
    // index there (SQLite seeks by one lower bound only, and would read the range from its start).
    QString rangeStart;
    // The same from above: a page read backwards lowers it to the first column's value there.
    QString rangeEnd;
    // The statement's FROM and WHERE without the joins that only fetch names: what its rows are
    // counted over (each such join meets one row at most, so the count is the statement's).
    QString from;
    // When set, base's rows are these statements' rows together (like base, each up to its
    // conditions, with the same binds): a holder's cards one by one. A page is then read from
    // each in the order's index and merged, so that it reads a page's worth per card instead of
    // every remaining row of all the cards, sorted.
    QStringList arms;
    bool isValid() const { return !sql.isEmpty(); }
};

// Sets base and order and the whole statement they make.
void setOrdered(Selection* selection, const QString& base, const QList<OrderColumn>& order);
// The " ORDER BY ..." of an order, every column ascending (or every column descending).
QString orderBy(const QList<OrderColumn>& order, bool descending = false);
// The condition that selects the rows after `last` (the values of the order's fields in the last
// row read) in that order, with its values appended to *binds. A value may be NULL (sorted first
// on every driver).
QString after(const QList<OrderColumn>& order, const QList<QVariant>& last, QList<QPair<QString, QVariant>>* binds);
// The rows before `first` in that order, likewise. The order's first column is never NULL in an
// ordered selection (its range holds it), so the first column's bound is a plain range.
QString before(const QList<OrderColumn>& order, const QList<QVariant>& first, QList<QPair<QString, QVariant>>* binds);

// Where a read of an ordered selection starts. Forward: at its first row, at the first row of the
// day `day` (a value of the order's first column, as the database gave it), or after the row whose
// order values are `row`. Backward (the rows in the reverse order): at its last row, at the last
// row of the day `day`, or before the row `row`. `skip` rows are passed over first.
struct Seek {
    enum class From { Edge, Day, Row };
    From from = From::Edge;
    bool backward = false;
    QVariant day;
    QList<QVariant> row;
    qint64 skip = 0;
};

// The statement of `count` rows of a selection from where `seek` says (count 0: every row from
// there, forward only). *binds holds the selection's values on entry and gets the statement's own
// (names without the colon). A selection without an order is read forward, skipping rows off.
QString readRows(const Selection& selection, const SqlDialect& dialect, const Seek& seek, int count,
                 QList<QPair<QString, QVariant>>* binds);
// The statement of the next `count` rows of an ordered selection after `last` (the order's values
// in the last row read; empty: from its first row), as readRows. count 0: every row after last.
QString nextRows(const Selection& selection, const SqlDialect& dialect, const QList<QVariant>& last, int count,
                 QList<QPair<QString, QVariant>>* binds);

// The statement that counts an ordered selection's rows by day (the order's first column): one
// row per day in order, with the day's value, its row count and its newest record's number (the
// order's last column). Empty for a selection without an order or a range.
QString dayCounts(const Selection& selection);
// The selection held to the records that were written up to record number `newest` (the order's
// last column is the record's own number, which grows as records are written): a view goes on
// showing what it counted while live events are stored. A NULL `newest` holds it to no record.
Selection upTo(const Selection& selection, const QVariant& newest);

// The member's statement for the days from..to, both whole. Every value the operator chose is a
// bound parameter; the statement text depends only on the member and the filter's choices.
Selection select(Member member, const SqlDialect& dialect, const QDate& from, const QDate& to,
                 const HolderFilter& filter = HolderFilter());

// Prepares and runs a statement of the record queries with its bound values (names without the
// colon); false with the driver's text (a lost connection starts its reopening).
bool run(QSqlQuery& query, const QString& sql, const QList<QPair<QString, QVariant>>& binds, QString* error);

// Reads the card numbers of a By Staff or By Holder filter into filter->cards (the other
// choices need none and are left alone); false with the driver's text when Card cannot be read.
bool resolveCards(const QSqlDatabase& db, HolderFilter* filter, QString* error);

// A typed time of day ("8:30", "08:30", "24:00") as the text compared with IOTime ("08:30:00");
// false when it is not a time from 00:00 to 24:00.
bool timeText(const QString& typed, QString* text);

// The department number before the first ":" of a department-list entry ("12:Sales"); 0 when the
// colon is missing or first.
int departmentOf(const QString& entry);

} // namespace Records
