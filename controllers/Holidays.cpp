/*
 * Stores the holiday list in table Holiday and turns it into command sequences for the
 * controllers. Add and Update check the date and text lengths first, then test the date against
 * the stored list and write in one transaction, so the check and the write cannot be split by
 * another station. Remove and RemoveBelow are single statements and need no transaction of their
 * own. Download, Upload and Confirm only build steps; DownloadAll and UploadFirst hand those to a
 * ControllerTransfer, and UploadFirst stores what was read through Replace once the run has
 * succeeded. Functions that touch the database test ConnectionReady before they use the common
 * connection.
 */
#include "controllers/Holidays.h"

#include "comm/Commands.h"
#include "common/Language.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"
#include "common/TextWidth.h"
#include "controllers/ControllersLog.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace Holidays {

namespace {

// The order matters twice: rowOf reads these columns by position 0 to 4, and insert lists its
// placeholders in the same order. A column added or moved here has to be changed in both.
const QString Columns = QStringLiteral("HolidayNo, HolidayName, HolidayMonth, HolidayDay, Description");

HolidayRow rowOf(const QSqlQuery& q) {
    return HolidayRow{q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toInt(), q.value(3).toInt(),
                      q.value(4).toString().trimmed()};
}

// Copies the whole result into memory, so the caller can reuse q for further statements once this
// returns. On a failed query *rows is left empty.
bool readRows(QSqlQuery& q, const QString& sql, QList<HolidayRow>* rows, QString* error) {
    rows->clear();
    // Has to be set before exec to take effect; the rows are read once from front to back, so the
    // driver need not cache them.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return QueryFailed(q, error);
    while (q.next())
        rows->append(rowOf(q));
    return true;
}

// The name and description without the half character that a field's length limit can leave.
void bindTexts(QSqlQuery& q, const HolidayRow& r) {
    q.bindValue(QStringLiteral(":name"), TextWidth::whole(r.HolidayName));
    q.bindValue(QStringLiteral(":text"), TextWidth::whole(r.Description));
}

bool insert(QSqlQuery& q, const HolidayRow& r, QString* error) {
    q.prepare(QStringLiteral("INSERT INTO Holiday (") + Columns +
              QStringLiteral(") VALUES (:n, :name, :m, :d, :text)"));
    q.bindValue(QStringLiteral(":n"), r.HolidayNo);
    bindTexts(q, r);
    q.bindValue(QStringLiteral(":m"), r.HolidayMonth);
    q.bindValue(QStringLiteral(":d"), r.HolidayDay);
    return q.exec() || QueryFailed(q, error);
}

// Reads the list into *rows under the transaction's write lock, so that a second station cannot take
// the same number or date meanwhile; false with *decided DateTaken when a holiday other than number
// self is on month/day, or with Failed when the list cannot be read.
bool dateFree(QSqlQuery& q, const SqlDialect& dialect, int month, int day, int self, QList<HolidayRow>* rows,
              Refusal* decided, QString* error) {
    *decided = Refusal::Failed;
    // While the list is being read *decided stays Failed, so a query error is reported as a
    // database failure and not as a refused date.
    if (!readRows(q,
                  QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Holiday ORDER BY HolidayNo") +
                      dialect.lockingRead(),
                  rows, error))
        return false;
    // Update passes the row's own number as self, so a holiday may keep its date while its name
    // changes. Add passes 0, which matches none of the numbers from 1 up, so every one of those
    // rows counts.
    for (const HolidayRow& r : *rows)
        if (r.HolidayNo != self && r.HolidayMonth == month && r.HolidayDay == day) {
            *decided = Refusal::DateTaken;
            return false;
        }
    *decided = Refusal::None;
    return true;
}

// Runs work inside one transaction on the common connection: committed when it succeeds,
// rolled back otherwise.
bool inTransaction(QString* error, const std::function<bool(QSqlQuery&, const SqlDialect&)>& work) {
    QSqlDatabase db = frmSysLib->adoConn;
    ScopedTransaction tx(db);
    if (!tx.active()) {
        if (error)
            *error = tx.errorText();
        return false;
    }
    QSqlQuery q(db);
    const SqlDialect dialect(db);
    // work reports failure by returning false; commit is then not called, and the transaction is
    // rolled back when tx goes out of scope.
    const bool done = work(q, dialect);
    // Closes a result that may still be open, because on some databases an active query can make
    // the commit or the rollback fail.
    q.finish();
    return done && tx.commit(error);
}

// A refusal decided inside a transaction, or Failed when the transaction itself failed.
Refusal refusalOf(bool committed, Refusal decided) {
    // dateFree sets decided to None before the write happens. If the INSERT, the UPDATE or the
    // commit then fails, None would read as success, so it is turned into Failed here; DateTaken
    // and Full pass through unchanged.
    if (committed)
        return Refusal::None;
    return decided == Refusal::None ? Refusal::Failed : decided;
}

QString message(const char* key, const QString& file) {
    return GetMessageText(QLatin1String(key), file);
}

} // namespace

// Month 2, day 29 passes, while 2/30, 4/31 and 0/0 do not. As 0/0 is what a controller holds for
// an unused number, Upload tests for that before it calls this.
bool IsCalendarDate(int month, int day) {
    return QDate(2000, month, day).isValid();
} // 2000 is a leap year

// Needs the rows in ascending HolidayNo order, since it stops at the first gap. For 1, 2, 2, 4 n
// goes to 2, then 3, the second 2 is skipped, and 4 ends the loop with 3 as the result. An empty
// list gives 1.
int LowestFreeNo(const QList<HolidayRow>& byNumber) {
    int n = 1;
    for (const HolidayRow& r : byNumber) {
        if (r.HolidayNo < n)
            continue; // a number stored twice, or one below 1
        if (r.HolidayNo != n)
            break;
        ++n;
    }
    return n;
}

bool List(QList<HolidayRow>* rows, QString* error) {
    rows->clear();
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    return readRows(q, QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Holiday ORDER BY HolidayNo"), rows,
                    error);
}

Refusal Add(int month, int day, const QString& name, int* no, QString* error) {
    *no = 0;
    // The checks that need no database come first, so a bad date or an overlong name is refused
    // even without a connection.
    if (!IsCalendarDate(month, day))
        return Refusal::NotADate;
    // The trimmed name is measured because that is what gets stored; blanks around it do not count
    // towards the 20.
    if (name.trimmed().size() > NameWidth)
        return Refusal::TooLong;
    if (!ConnectionReady(error))
        return Refusal::Failed;
    Refusal decided = Refusal::Failed;
    int n = 0;
    const bool committed = inTransaction(error, [&](QSqlQuery& q, const SqlDialect& dialect) {
        QList<HolidayRow> rows;
        if (!dateFree(q, dialect, month, day, 0, &rows, &decided, error))
            return false;
        // Picked from the rows that dateFree read under the lock, so the number is still free when
        // the row is inserted. With 1 to 30 all taken n is 31 and the list is Full.
        n = LowestFreeNo(rows);
        if (n > MaxHolidays) {
            decided = Refusal::Full;
            return false;
        }
        return insert(q, HolidayRow{n, name.trimmed(), month, day, QString()}, error);
    });
    // *no stays 0 unless the commit went through, so a caller cannot pick up the number of a row
    // that was rolled back.
    if (committed)
        *no = n;
    return refusalOf(committed, decided);
}

Refusal Update(const HolidayRow& row, QString* error) {
    if (!IsCalendarDate(row.HolidayMonth, row.HolidayDay))
        return Refusal::NotADate;
    if (row.HolidayName.size() > NameWidth || row.Description.size() > DescriptionWidth)
        return Refusal::TooLong;
    if (!ConnectionReady(error))
        return Refusal::Failed;
    Refusal decided = Refusal::Failed;
    const bool committed = inTransaction(error, [&](QSqlQuery& q, const SqlDialect& dialect) {
        QList<HolidayRow> rows;
        if (!dateFree(q, dialect, row.HolidayMonth, row.HolidayDay, row.HolidayNo, &rows, &decided, error))
            return false;
        q.prepare(QStringLiteral("UPDATE Holiday SET HolidayName = :name, HolidayMonth = :m, HolidayDay = :d, "
                                 "Description = :text WHERE HolidayNo = :n"));
        bindTexts(q, row);
        q.bindValue(QStringLiteral(":m"), row.HolidayMonth);
        q.bindValue(QStringLiteral(":d"), row.HolidayDay);
        q.bindValue(QStringLiteral(":n"), row.HolidayNo);
        return q.exec() || QueryFailed(q, error);
    });
    return refusalOf(committed, decided);
}

// A number that no holiday holds is not an error: the DELETE then matches no row and still
// succeeds.
bool Remove(int holidayNo, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("DELETE FROM Holiday WHERE HolidayNo = :n"));
    q.bindValue(QStringLiteral(":n"), holidayNo);
    return q.exec() || QueryFailed(q, error);
}

bool RemoveBelow(int n, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("DELETE FROM Holiday WHERE HolidayNo < :n"));
    q.bindValue(QStringLiteral(":n"), n);
    return q.exec() || QueryFailed(q, error);
}

// Holidays on the same date keep their relative order through HolidayNo, the last sort key. For
// example 3 on 12/25 and 5 on 01/01 become 2 on 12/25 and 1 on 01/01.
bool Renumber(QString* error) {
    if (!ConnectionReady(error))
        return false;
    return inTransaction(error, [&](QSqlQuery& q, const SqlDialect& dialect) {
        QList<HolidayRow> rows;
        if (!readRows(q,
                      QStringLiteral("SELECT ") + Columns +
                          QStringLiteral(" FROM Holiday ORDER BY HolidayMonth, HolidayDay, HolidayNo") +
                          dialect.lockingRead(),
                      &rows, error))
            return false;
        // Rewritten whole: updating numbers in place would meet a number not yet given up.
        if (!q.exec(QStringLiteral("DELETE FROM Holiday")))
            return QueryFailed(q, error);
        int n = 0;
        // r is a copy on purpose, as its number is overwritten before the insert.
        for (HolidayRow r : rows) {
            r.HolidayNo = ++n;
            if (!insert(q, r, error))
                return false;
        }
        return true;
    });
}

// The rows go in as given, without a check of number, date or length, so the caller has to have
// checked them. An empty rows empties the table.
bool Replace(const QList<HolidayRow>& rows, QString* error) {
    if (!ConnectionReady(error))
        return false;
    return inTransaction(error, [&](QSqlQuery& q, const SqlDialect&) {
        if (!q.exec(QStringLiteral("DELETE FROM Holiday")))
            return QueryFailed(q, error);
        for (const HolidayRow& r : rows)
            if (!insert(q, r, error))
                return false;
        return true;
    });
}

// Both parts are padded to two digits: 3 and 7 give "03/07".
QString DateText(int month, int day) {
    return QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
}

QString DescribeRefusal(Refusal refusal, const QString& date, const QString& detail, const QString& file) {
    switch (refusal) {
    case Refusal::None:
        return QString();
    case Refusal::NotADate:
        return message("HolidayNotDate", file).arg(date);
    case Refusal::DateTaken:
        return message("HolidayDateTaken", file).arg(date);
    case Refusal::Full:
        return message("HolidayListFull", file).arg(MaxHolidays);
    case Refusal::TooLong:
        return message("TextTooLong", file) + QStringLiteral(" %1 / %2").arg(NameWidth).arg(DescriptionWidth);
    case Refusal::Failed:
        return message("RecordNotSaved", file) + QLatin1Char('\n') + detail;
    }
    return QString();
}

bool Download(const QList<HolidayRow>& rows, TransferSequence* steps, RangeFault* fault) {
    steps->clear();
    // One entry more than there are holidays, so that a number is its own index; entry 0 stays
    // unused. The pointers refer into rows, which outlives them.
    QList<const HolidayRow*> byNumber(MaxHolidays + 1, nullptr);
    for (const HolidayRow& r : rows) {
        const QString name = QStringLiteral("Holiday %1").arg(r.HolidayNo);
        if (r.HolidayNo < 1 || r.HolidayNo > MaxHolidays) {
            *fault = {QStringLiteral("HolidayNo"), QString::number(r.HolidayNo), 1, MaxHolidays, false};
            return false;
        }
        // Tested before the day, because the day's upper limit comes from daysInMonth, which is 0
        // for a month that does not exist.
        if (r.HolidayMonth < 1 || r.HolidayMonth > 12) {
            *fault = {name + QStringLiteral(" HolidayMonth"), QString::number(r.HolidayMonth), 1, 12, false};
            return false;
        }
        if (!IsCalendarDate(r.HolidayMonth, r.HolidayDay)) {
            // The last day in leap year 2000, matching IsCalendarDate: a holiday on 4/31 is
            // reported with the range 1 to 30, one on 2/30 with 1 to 29.
            const int last = QDate(2000, r.HolidayMonth, 1).daysInMonth();
            *fault = {name + QStringLiteral(" HolidayDay"), QString::number(r.HolidayDay), 1, last, false};
            return false;
        }
        byNumber[r.HolidayNo] = &r;
    }
    // Steps are added only after every row has passed, so a fault leaves *steps empty.
    for (int n = 1; n <= MaxHolidays; ++n) {
        const HolidayRow* r = byNumber[n];
        steps->append({QStringLiteral("GA%1").arg(n, 2, 10, QLatin1Char('0')),
                       Cmd::setHoliday(n, r ? r->HolidayMonth : 0, r ? r->HolidayDay : 0),
                       0,
                       {},
                       {}});
    }
    return true;
}

// *read is emptied when the sequence is built, but filled only while it runs. The list must
// therefore outlive the run, and running the same sequence twice would append the holidays twice.
TransferSequence Upload(QList<HolidayRow>* read) {
    read->clear();
    TransferSequence steps;
    for (int n = 1; n <= MaxHolidays; ++n) {
        steps.append(
            {QStringLiteral("GA%1").arg(n, 2, 10, QLatin1Char('0')),
             Cmd::queryHoliday(n),
             9,
             [read, n](const QString& reply) {
                 const auto h = Cmd::readHoliday(reply);
                 if (!h)
                     return false;
                 if (!h->inUse())
                     return true; // month or day 0: the number holds no holiday
                 if (!IsCalendarDate(h->month, h->day))
                     return false; // no day of the calendar: the reply is not trusted
                 // The reply supplies just a month and a day, so the name is made up from the
                 // number and the description stays empty.
                 read->append(HolidayRow{n, QStringLiteral("Holiday #%1").arg(n), h->month, h->day, QString()});
                 return true;
             },
             {}});
    }
    return steps;
}

TransferSequence Confirm(int controllerID, const QList<HolidayRow>& rows) {
    // Starts every number at 0/0, the date Download sends for a number without a holiday, so a
    // controller still holding an old date there fails that step.
    QList<std::pair<int, int>> sent(MaxHolidays + 1, {0, 0});
    for (const HolidayRow& r : rows)
        if (r.HolidayNo >= 1 && r.HolidayNo <= MaxHolidays)
            sent[r.HolidayNo] = {r.HolidayMonth, r.HolidayDay};
    TransferSequence steps;
    for (int n = 1; n <= MaxHolidays; ++n) {
        const auto [month, day] = sent[n];
        steps.append({QStringLiteral("GA%1").arg(n, 2, 10, QLatin1Char('0')),
                      Cmd::queryHoliday(controllerID, n),
                      9,
                      [month, day](const QString& reply) {
                          const auto h = Cmd::readHoliday(reply);
                          return h && h->month == month && h->day == day;
                      },
                      {}});
    }
    return steps;
}

Programming::Outcome DownloadAll(ControllerTransfer& transfer, const QList<HolidayRow>& rows,
                                 const QList<ControllerListEntry>& confirmAt) {
    TransferSequence steps;
    RangeFault fault;
    const bool built = Download(rows, &steps, &fault);
    // The lambda keeps its own copy of rows and builds a fresh set of queries for each controller
    // id it is called with.
    return Programming::RunBroadcast(transfer, built, steps, fault, confirmAt,
                                     [rows](int id) { return Confirm(id, rows); });
}

Programming::Outcome UploadFirst(ControllerTransfer& transfer, QList<HolidayRow>* read) {
    // Collected in a local list, so neither the table nor *read is touched while replies are still
    // coming in.
    QList<HolidayRow> got;
    Programming::Outcome o = Programming::FromTransfer(transfer.run(Upload(&got)), true);
    if (!o.ok())
        return o; // a partial answer is dropped whole: the stored list stays
    QString error;
    if (!Replace(got, &error)) {
        qCWarning(lcControllers) << "uploaded holidays not stored:" << error;
        o.kind = Programming::Outcome::Kind::StoreFailed;
        o.detail = error;
        return o;
    }
    if (read)
        *read = got;
    return o;
}

} // namespace Holidays
