// The record views and the transaction export over a big InOut table (--rows, default 1,000,000,
// spread over a year), on SQLite and, when ORVALE_MYSQL_SOCKET is set, on MariaDB: the query
// plans of the month selections, the time to the first rows of the holder passages of one month
// and to the whole month read, the same for the door events, and the export of one month.
// --holders: only the holder filters over the year (by holder, by a holder with two cards, by
// staff number, by card), each read three times.
// --rebuild-index: first, the time the start takes to rebuild the card index of an older version.
// --memory: only the memory a year's holder view holds at its start, scrolled to its end and after it
// closed; every row is then a valid passage, so the view holds --rows rows (e.g. --rows 2000000).
// --deep: only the deep pages of a year's holder view of --rows rows (every row a valid passage,
// e.g. --rows 5000000): the count on opening, Ctrl+End, jumps to rows anywhere (as the scroll bar
// is dragged) on a grid that knows only the days, and a page up and down from there.
#include "support/ProgramFixture.h"

#include "common/Schema.h"
#include "common/SqlDialect.h"
#include "records/RecordFamily.h"
#include "records/RecordModel.h"
#include "records/TransactionExport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QSqlError>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const QDate First(2025, 1, 1);

// passagesOnly: every row a valid card passage (codes 0 to 19), so the holder view holds them all.
bool fill(int rows, bool passagesOnly) {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    const QString head = QStringLiteral("INSERT INTO ") + dialect.quote(QStringLiteral("InOut")) +
                         QStringLiteral(" (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) VALUES ");
    QSqlQuery q(db);
    constexpr int batch = 1000;
    const bool lite = dialect.kind() == SqlDialect::Kind::SQLite;
    // The fill is the set-up, not what is measured: with room for the indexes in the page cache
    // the rows go in at once; the program's own cache size is back for the figures.
    if (lite)
        q.exec(QStringLiteral("PRAGMA cache_size=-1048576"));
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO Card (CardNo, Holder, Staff, DepartmentNo) VALUES (?, ?, ?, 1)"));
    for (int c = 1; c <= 2000; ++c) {
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("Holder %1").arg(c == 1062 ? 62 : c)); // holder 62 has two cards
        q.addBindValue(QStringLiteral("S%1").arg(c));
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    int prepared = 0; // rows of the prepared statement: one prepare for every full batch
    for (int i = 0; i < rows; i += batch) {
        const int n = std::min(batch, rows - i);
        QStringList marks;
        for (int j = 0; j < n && n != prepared; ++j)
            marks << QStringLiteral("(?, ?, 0, 0, ?, ?, ?)");
        if (n != prepared && !q.prepare(head + marks.join(u','))) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
        prepared = n;
        for (int j = i; j < i + n; ++j) {
            const qint64 second = qint64(j) * 365 * 86400 / rows; // time order over the year
            q.addBindValue(1 + j % 50);
            q.addBindValue(passagesOnly ? j % 20 : j % 50); // else 40 % card passages, 20 % door events, 20 % alarms
            q.addBindValue(1 + j % 2000);
            q.addBindValue(dialect.dayValue(First.addDays(second / 86400)));
            q.addBindValue(QTime(0, 0).addSecs(int(second % 86400)).toString(QStringLiteral("HH:mm:ss")));
        }
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    if (!db.commit())
        return false;
    if (lite) {
        q.exec(QStringLiteral("PRAGMA cache_size=-2000"));
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    if (dialect.kind() == SqlDialect::Kind::MySql)
        q.exec(QStringLiteral("ANALYZE TABLE ") + dialect.quote(QStringLiteral("InOut")) + QStringLiteral(", Card"));
    return true;
}

// The plan of the selection's first page, as the view reads it (held to the records it counted).
void plan(const Records::Selection& s) {
    QSqlDatabase db = frmSysLib->adoConn;
    const bool lite = SqlDialect(db).kind() == SqlDialect::Kind::SQLite;
    QSqlQuery q(db);
    QList<QPair<QString, QVariant>> binds = s.binds;
    q.prepare((lite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) +
              Records::nextRows(s, SqlDialect(db), {}, RecordModel::PageRows, &binds));
    for (const auto& [name, value] : binds)
        q.bindValue(u':' + name, value);
    if (!q.exec()) {
        std::printf("    plan: %s\n", qPrintable(q.lastError().text()));
        return;
    }
    while (q.next()) {
        QStringList cells;
        for (int c = 0; c < q.record().count(); ++c)
            cells << q.value(c).toString();
        std::printf("    plan: %s\n", qPrintable(cells.join(QStringLiteral(" | "))));
    }
}

// The whole selection in one forward statement, as a report reads it: its row count.
qint64 readWhole(const Records::Selection& s, QString* error) {
    QSqlQuery q(frmSysLib->adoConn);
    q.setForwardOnly(true);
    if (!q.prepare(s.sql)) {
        *error = q.lastError().text();
        return -1;
    }
    for (const auto& [name, value] : s.binds)
        q.bindValue(u':' + name, value);
    if (!q.exec()) {
        *error = q.lastError().text();
        return -1;
    }
    qint64 rows = 0;
    while (q.next())
        ++rows;
    return rows;
}

void month(const char* what, Records::Member member, const QDate& from, const QDate& to) {
    QSqlDatabase db = frmSysLib->adoConn;
    const Records::Selection s = Records::select(member, SqlDialect(db), from, to);
    std::printf("  %s, %s to %s\n", what, qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)));
    RecordModel model(db, s, Records::info(member).columns);
    QString error;
    QElapsedTimer t;
    t.start();
    if (!model.open(&error)) {
        std::printf("    error: %s\n", qPrintable(error));
        return;
    }
    const double first = t.nsecsElapsed() / 1e6;
    plan(model.selection());
    t.restart();
    const qint64 whole = readWhole(model.selection(), &error);
    const double all = t.nsecsElapsed() / 1e6;
    if (whole < 0)
        std::printf("    error: %s\n", qPrintable(error));
    std::printf("    opened (counted, %d rows, and the first %d read): %.1f ms; whole selection (%lld rows, as a "
                "report reads it): %.1f ms\n",
                model.rowCount(), RecordModel::PageRows, first, whole, all);
}

// A year's view scrolled page by page from its first row to its last, as the grid reads it: the
// opening (count and first page), each later page, the slowest of them, and the rows held.
void yearPages(const char* what, Records::Member member, const Records::HolderFilter& filter = Records::HolderFilter(),
               bool showPlan = true) {
    QElapsedTimer t0;
    QSqlDatabase db = frmSysLib->adoConn;
    Records::HolderFilter resolved = filter;
    QString error;
    t0.start();
    if (!Records::resolveCards(db, &resolved, &error)) { // as the dialog does, counted in the opening
        std::printf("    error: %s\n", qPrintable(error));
        return;
    }
    const qint64 cardsNs = t0.nsecsElapsed();
    const Records::Selection s = Records::select(member, SqlDialect(db), First, First.addDays(364), resolved);
    std::printf("  %s over the year\n", what);
    RecordModel model(db, s, Records::info(member).columns);
    QElapsedTimer t;
    t.start();
    if (!model.open(&error)) {
        std::printf("    error: %s\n", qPrintable(error));
        return;
    }
    const double opened = (t.nsecsElapsed() + cardsNs) / 1e6;
    if (showPlan)
        plan(model.selection());
    double slowest = 0, total = 0;
    int pages = 1, held = model.heldRows();
    for (int r = RecordModel::PageRows; r < model.rowCount(); r += RecordModel::PageRows) {
        t.restart();
        model.raw(r, 0);
        const double ms = t.nsecsElapsed() / 1e6;
        total += ms;
        slowest = std::max(slowest, ms);
        held = std::max(held, model.heldRows());
        ++pages;
    }
    std::printf("    opened (counted, %d rows, first page read): %.1f ms; %d pages to the end: slowest %.1f ms, "
                "mean %.2f ms; at most %d rows held\n",
                model.rowCount(), opened, pages, slowest, pages > 1 ? total / (pages - 1) : 0.0, held);
}

// The process's resident size in MB.
double residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

// A view scrolled through a year of holder passages, then closed: what it holds and gives back.
void yearMemory() {
    QSqlDatabase db = frmSysLib->adoConn;
    const Records::Selection s =
        Records::select(Records::Member::HolderInOut, SqlDialect(db), First, First.addDays(364));
#ifdef __GLIBC__
    malloc_trim(0); // the fill's page cache is not the view's
#endif
    const double before = residentMB();
    RecordModel model(db, s, Records::info(Records::Member::HolderInOut).columns);
    QString error;
    if (!model.open(&error)) {
        std::printf("    error: %s\n", qPrintable(error));
        return;
    }
    const double opened = residentMB();
    // Its grid, as the view shows it (the grid's own header keeps a few bytes for every row).
    auto grid = std::make_unique<QTableView>();
    grid->verticalHeader()->hide();
    grid->setModel(&model);
    grid->resize(800, 540);
    grid->show();
    QCoreApplication::processEvents();
    const double start = residentMB();
    const int heldAtStart = model.heldRows();
    int held = heldAtStart;
    for (int r = 0; r < model.rowCount(); r += RecordModel::PageRows) {
        model.raw(r, 0);
        held = std::max(held, model.heldRows());
    }
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    const double scrolled = residentMB();
    const int rows = model.rowCount();
    grid.reset();
    model.release();
    std::printf("  memory of a year's holder view (%d rows): resident %.0f MB before it opened, %.0f MB opened, "
                "%.0f MB with its grid at the start (%d rows held), %.0f MB scrolled to the end (at most %d rows "
                "held), %.0f MB after the view closed\n",
                rows, before, opened, start, heldAtStart, scrolled, held, residentMB());
}

// The deep pages of a year's holder view: the opening, Ctrl+End, and jumps to rows anywhere on a
// grid that knows only its days (each on a model just opened), then a page up and down from there.
void deepPages() {
    QSqlDatabase db = frmSysLib->adoConn;
    const Records::Selection s =
        Records::select(Records::Member::HolderInOut, SqlDialect(db), First, First.addDays(364));
    const QList<Records::Column> columns = Records::info(Records::Member::HolderInOut).columns;
    QString error;
    {
        QSqlQuery q(db);
        q.prepare((SqlDialect(db).kind() == SqlDialect::Kind::SQLite ? QStringLiteral("EXPLAIN QUERY PLAN ")
                                                                     : QStringLiteral("EXPLAIN ")) +
                  Records::dayCounts(s));
        for (const auto& [name, value] : s.binds)
            q.bindValue(u':' + name, value);
        if (q.exec())
            while (q.next()) {
                QStringList cells;
                for (int c = 0; c < q.record().count(); ++c)
                    cells << q.value(c).toString();
                std::printf("    count plan: %s\n", qPrintable(cells.join(QStringLiteral(" | "))));
            }
    }
    QElapsedTimer t;
    double opens = 0, worst = 0;
    int opened = 0;
    const auto open = [&](RecordModel& model) {
        t.restart();
        if (!model.open(&error)) {
            std::printf("    error: %s\n", qPrintable(error));
            return false;
        }
        const double ms = t.nsecsElapsed() / 1e6;
        opens += ms;
        ++opened;
        return true;
    };
    RecordModel first(db, s, columns);
    if (!open(first))
        return;
    const int count = first.rowCount();
    std::printf("  deep pages of a year's holder view, %d rows: opened (counted, first page read) in %.1f ms\n", count,
                opens);
    const auto jump = [&](RecordModel& model, int row) {
        t.restart();
        model.raw(row, 0);
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        return ms;
    };
    std::printf("    Ctrl+End (row %d): %.1f ms\n", count, jump(first, count - 1));
    QList<int> rows{count / 2, count / 4, 3 * (count / 4), count / 2 + RecordModel::PageRows / 2, count - 2000};
    QRandomGenerator random(5);
    for (int i = 0; i < 20; ++i)
        rows << int(random.bounded(quint32(count)));
    QList<double> times;
    qint64 skipped = 0;
    for (const int row : rows) {
        RecordModel model(db, s, columns);
        if (!open(model))
            return;
        const double ms = jump(model, row);
        const qint64 skip = model.lastSkip();
        times << ms;
        skipped = std::max(skipped, skip);
        const double up = jump(model, std::max(0, row - RecordModel::PageRows));
        const double down = jump(model, std::min(count - 1, row + RecordModel::PageRows));
        if (times.size() <= 5)
            std::printf("    jump to row %d: %.1f ms (%lld rows passed over); a page up %.1f ms, down %.1f ms\n",
                        row + 1, ms, skip, up, down);
    }
    std::sort(times.begin(), times.end());
    std::printf("    %lld jumps to rows anywhere (as the scroll bar is dragged, on a grid just opened): median %.1f "
                "ms, slowest %.1f ms, at most %lld rows passed over; slowest read of all %.1f ms; opening (count) "
                "%.0f ms on average\n",
                qint64(times.size()), times[times.size() / 2], times.last(), skipped, worst, opens / opened);
}

void exportMonth(const QDate& from, const QDate& to, bool fast) {
    QTemporaryDir out;
    TExportSettings settings;
    settings.Path = out.path() + u'/';
    TransactionExport::Options options;
    options.from = from;
    options.to = to;
    options.firstAndLast = fast;
    TransactionExport job(frmSysLib->adoConn, settings, options);
    QElapsedTimer t;
    t.start();
    const TransactionExport::Result r = job.run();
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("  export of one month (%s): %lld lines in %.2f s, %.0f lines/s%s%s\n",
                fast ? "first and last of each card's day" : "every record", r.lines, s, r.lines / s,
                r.ok ? "" : ", error: ", qPrintable(r.error));
}

// The card index put back as an older version made it, then rebuilt as the start does.
void rebuildCardIndex() {
    QSqlDatabase db = frmSysLib->adoConn;
    const SqlDialect dialect(db);
    const Schema::Table& inOut = *Schema::table(QStringLiteral("InOut"));
    const QString name = QStringLiteral("IX_InOut_CardNo");
    for (const Schema::Index& index : inOut.indexes) {
        if (index.name != name)
            continue;
        const QStringList wanted = Schema::indexColumns(inOut, index, dialect);
        if (wanted == index.columns) {
            std::printf("  card index: the older form is today's on this driver, nothing to rebuild\n");
            return;
        }
        const auto rebuild = [&](const QStringList& columns) {
            QStringList quoted;
            for (const QString& c : columns)
                quoted << dialect.quote(c);
            QSqlQuery q(db);
            for (const QString& sql : dialect.rebuildIndex(inOut.name, name, quoted.join(QStringLiteral(", "))))
                if (!q.exec(sql)) {
                    std::printf("    error: %s\n", qPrintable(q.lastError().text()));
                    return false;
                }
            return true;
        };
        if (!rebuild(index.columns))
            return;
        QElapsedTimer t;
        t.start();
        if (rebuild(wanted))
            std::printf("  card index rebuilt from the older form: %.1f s\n", t.nsecsElapsed() / 1e9);
    }
}

void holderFilters(int times) {
    for (int n = 0; n < times; ++n) {
        Records::HolderFilter byHolder;
        byHolder.by = Records::HolderFilter::By::Holder;
        byHolder.holder = QStringLiteral("Holder 61");
        yearPages("holder passages by holder", Records::Member::HolderInOut, byHolder, n == 0);
        byHolder.holder = QStringLiteral("Holder 62");
        yearPages("holder passages by a holder with two cards", Records::Member::HolderInOut, byHolder, n == 0);
        Records::HolderFilter byStaff;
        byStaff.by = Records::HolderFilter::By::Staff;
        byStaff.staff = QStringLiteral("S61");
        yearPages("holder passages by staff number", Records::Member::HolderInOut, byStaff, n == 0);
        Records::HolderFilter byCard;
        byCard.by = Records::HolderFilter::By::CardNo;
        byCard.cardNo = QStringLiteral("61");
        yearPages("holder passages by card", Records::Member::HolderInOut, byCard, n == 0);
    }
}

void run(bool mysql, int rows, bool holdersOnly, bool rebuildIndex, bool memoryOnly, bool deepOnly) {
    ProgramFixture program;
    const QString why = program.open(mysql);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return;
    }
    std::printf("%s, %d InOut rows over a year\n", mysql ? "MariaDB" : "SQLite", rows);
    QElapsedTimer t;
    t.start();
    if (!fill(rows, memoryOnly || deepOnly))
        return;
    std::printf("  fill: %.1f s\n", t.nsecsElapsed() / 1e9);
    if (rebuildIndex)
        rebuildCardIndex();
    if (holdersOnly) {
        holderFilters(3);
        return;
    }
    if (memoryOnly) {
        yearMemory();
        return;
    }
    if (deepOnly) {
        deepPages();
        return;
    }
    const QDate from(2025, 6, 1), to(2025, 6, 30);
    month("holder passages of one month", Records::Member::HolderInOut, from, to);
    month("door events of one month", Records::Member::DoorData, from, to);
    month("alarms of one month", Records::Member::AlarmData, from, to);
    month("holder passages of the whole year", Records::Member::HolderInOut, First, First.addDays(364));
    yearPages("holder passages", Records::Member::HolderInOut);
    yearPages("door events", Records::Member::DoorData);
    holderFilters(1);
    exportMonth(from, to, false);
    exportMonth(from, to, true);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("ORVALE_PROGRAM_DIR"))
        qputenv("ORVALE_PROGRAM_DIR",
                (QCoreApplication::applicationDirPath() + QStringLiteral("/../program")).toUtf8());
    int rows = 1000000;
    const QStringList args = app.arguments();
    const qsizetype i = args.indexOf(QStringLiteral("--rows"));
    if (i >= 0 && i + 1 < args.size())
        rows = args[i + 1].toInt();
    const bool holdersOnly = args.contains(QStringLiteral("--holders"));
    const bool rebuildIndex = args.contains(QStringLiteral("--rebuild-index"));
    const bool memoryOnly = args.contains(QStringLiteral("--memory"));
    const bool deepOnly = args.contains(QStringLiteral("--deep"));
    run(false, rows, holdersOnly, rebuildIndex, memoryOnly, deepOnly);
    if (ProgramFixture::mysqlAvailable())
        run(true, rows, holdersOnly, rebuildIndex, memoryOnly, deepOnly);
    return 0;
}
