/*
 * Reads stored InOut rows joined with their type and card, and appends a text line for each
 * accepted one. The run takes one of two paths: exportRange streams the whole range from a single
 * query, while exportDay loads one day at a time to pick each card's first and last row. Both
 * convert rows with readRecord and end in write, which filters, builds the line and counts it. All
 * steps share one Result: the step that fails fills it in and returns false, which ends the run.
 */
#include "records/TransactionExport.h"

#include "common/ExportLine.h"
#include "common/SqlDialect.h"
#include "common/SysLib.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

// One joined row, already converted. The number in code serves the filter; the text in typeCode
// goes into the line.
struct TransactionExport::Record {
    QDate day;
    QTime time;
    int cardNo = 0;
    int controllerID = 0;
    int code = 0;
    QString typeCode, staff, holder, userText;
};

namespace {

// readRecord reads these columns by position, 0 to 9, so both must change together. The joins are
// LEFT so that a record without a matching type or card is still exported; the last column is null
// exactly when no type row matched.
QString selectList(const QString& io) {
    return QStringLiteral("SELECT %1.IODate, %1.IOTime, %1.CardNo, %1.ControllerID, %1.InOutTypeNo, "
                          "InOutType.InOutTypeCode, Card.Staff, Card.Holder, Card.UserDefinable1, "
                          "InOutType.InOutTypeNo "
                          "FROM (%1 LEFT JOIN InOutType ON %1.InOutTypeNo = InOutType.InOutTypeNo) "
                          "LEFT JOIN Card ON %1.CardNo = Card.CardNo ")
        .arg(io);
}

// IOTime is stored as "hh:nn:ss"; a garbled text reads as the start of the day.
QTime timeOf(const QString& text) {
    // The text "08:15:30" gives 8, 15 and 30; "25:00:00" is no valid time and becomes midnight.
    const QString t = text.trimmed();
    const QTime time(t.mid(0, 2).toInt(), t.mid(3, 2).toInt(), t.mid(6, 2).toInt());
    return time.isValid() ? time : QTime(0, 0);
}

// A template because Record is a private nested type, which a free function cannot name; the
// member functions pass it in.
template <typename Record>
Record readRecord(const QSqlQuery& q) {
    Record r;
    r.day = SqlDialect::toDate(q.value(0));
    r.time = timeOf(q.value(1).toString());
    r.cardNo = q.value(2).toInt();
    r.controllerID = q.value(3).toInt();
    r.code = q.value(4).toInt();
    // A code without its InOutType row is written as the live export writes it.
    r.typeCode = q.value(9).isNull() ? QStringLiteral("00") : q.value(5).toString().trimmed();
    r.staff = q.value(6).toString().trimmed();
    r.holder = q.value(7).toString().trimmed();
    r.userText = q.value(8).toString().trimmed();
    return r;
}

bool failed(const QSqlQuery& q, TransactionExport::Result* r) {
    r->ok = false;
    r->failure = TransactionExport::Result::Failure::Database;
    r->error = q.lastError().text();
    return false;
}

} // namespace

TransactionExport::TransactionExport(const QSqlDatabase& db, const TExportSettings& settings, Options options)
    : m_db(db), m_settings(settings), m_options(std::move(options)), m_out(settings) {}

QString TransactionExport::rangeSql(const QSqlDatabase& db) {
    const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
    return selectList(io) + QStringLiteral("WHERE %1.IODate Between :date1 and :date2 ORDER BY %1.IODate, %1.IOTime").arg(io);
}

// Sorted by card before time, because exportDay finds a card's records by comparing neighbouring
// rows.
QString TransactionExport::daySql(const QSqlDatabase& db) {
    const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
    return selectList(io) + QStringLiteral("WHERE %1.IODate = :date1 ORDER BY %1.CardNo, %1.IOTime").arg(io);
}

TransactionExport::Result TransactionExport::run() {
    Result r;
    if (m_options.firstAndLast) {
        for (QDate day = m_options.from; day.isValid() && day <= m_options.to; day = day.addDays(1)) {
            if (onDay)
                onDay(day);
            if (!exportDay(day, &r))
                break;
        }
    } else {
        exportRange(&r);
    }
    return r;
}

bool TransactionExport::exportRange(Result* r) {
    const QDateTime from(m_options.from, QTime(0, 0));
    const QDateTime to(m_options.to, QTime(0, 0));
    const QString io = SqlDialect(m_db).quote(QStringLiteral("InOut"));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The count first, for the progress; the rows then come one at a time, never all at once.
    if (!OpenQueryByDateRange(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IODate Between :date1 and :date2").arg(io),
                              from, to) ||
        !q.next())
        return failed(q, r);
    const qint64 total = q.value(0).toLongLong();
    q.finish();
    if (!OpenQueryByDateRange(q, rangeSql(m_db), from, to))
        return failed(q, r);
    qint64 done = 0;
    while (q.next()) {
        // Filtered records also return true, so progress counts records read, not lines: of 10
        // rows with 3 filtered out, it ends at 10 of 10 with 7 lines.
        if (!write(readRecord<Record>(q), r))
            return false;
        if (onProgress)
            onProgress(++done, total);
    }
    // The loop ends both after the last row and on a read error; only lastError tells a broken
    // read from a complete one.
    if (q.lastError().isValid())
        return failed(q, r);
    return true;
}

bool TransactionExport::exportDay(const QDate& day, Result* r) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!OpenQueryFromDate(q, daySql(m_db), QDateTime(day, QTime(0, 0))))
        return failed(q, r);
    QVector<Record> rows;
    while (q.next())
        rows << readRecord<Record>(q);
    if (q.lastError().isValid())
        return failed(q, r);
    q.finish();
    // First and last are chosen among the records the export writes: a card whose earliest record
    // is an invalid code or at a filtered controller keeps its first valid passage.
    rows.removeIf([this](const Record& rec) { return !included(rec); });
    // Rows come by card, each card's by time: the first and the last of each card; a card with a
    // single record gives that record once.
    const qint64 total = rows.size();
    // For cards 5, 5, 5, 7 the first pass has i = 0 and last = 2 and writes rows 0 and 2; the
    // second has i = last = 3 and writes row 3 once. Progress is reported per card, here 3 of 4
    // and then 4 of 4.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype last = i;
        while (last + 1 < rows.size() && rows[last + 1].cardNo == rows[i].cardNo)
            ++last;
        if (!write(rows[i], r))
            return false;
        if (last != i && !write(rows[last], r))
            return false;
        i = last + 1;
        if (onProgress)
            onProgress(i, total);
    }
    return true;
}

// With ValidExport set, code 19 passes and code 20 does not; with 0, the controller filter alone
// decides.
bool TransactionExport::included(const Record& record) const {
    if (m_settings.ValidExport != 0 && record.code >= 20)
        return false;
    return ExportLine::FilterAccepts(m_settings.Filter, record.controllerID);
}

bool TransactionExport::write(const Record& record, Result* r) {
    if (!included(record))
        return true;
    ExportLine::Fields f;
    f.controllerID = record.controllerID;
    f.cardNo = record.cardNo;
    f.stamp = QDateTime(record.day, record.time);
    f.code = record.typeCode;
    f.staff = record.staff;
    f.holder = record.holder;
    f.userText = record.userText;
    const QString line = ExportLine::Build(m_settings, f);
    QString error;
    const bool ok = m_options.fileName.isEmpty() ? m_out.toDay(record.day, line, &error)
                                                 : m_out.toFile(m_options.fileName, line, &error);
    if (!ok) {
        r->ok = false;
        r->failure = Result::Failure::File;
        r->error = error;
        return false;
    }
    // Counted only after the append succeeded, so the number holds even when a later line fails.
    ++r->lines;
    return true;
}
