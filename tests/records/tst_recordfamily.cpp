// The six record selections over one small set of records, on SQLite and on MariaDB: both end
// days included, the time-of-day rule, valid passages only, each holder filter, and records whose
// card, controller or operator has no row (shown with empty names, never dropped).
#include "RecordFixture.h"
#include "support/DriverRows.h"
#include "support/PastedText.h"

#include "records/RecordFamily.h"
#include "records/RecordModel.h"
#include "records/RecordPrint.h"
#include "reports/ReportData.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

using Records::HolderFilter;
using Records::Member;
using namespace RecordFixture;

Q_DECLARE_METATYPE(HolderFilter)

namespace {

const QDate D1(2026, 3, 3); // first day of the range
const QDate D3(2026, 3, 5); // last day

// Each row as "date time field3 field4 ..." of the member's view columns.
QStringList rowsOf(Member member, const HolderFilter& filter = HolderFilter(), QDate from = D1, QDate to = D3) {
    RecordModel model(frmSysLib->adoConn, Records::select(member, SqlDialect(frmSysLib->adoConn), from, to, filter),
                      Records::info(member).columns);
    QString error;
    if (!model.open(&error)) {
        qWarning("%s", qPrintable(error));
        return {QStringLiteral("<error>")};
    }
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        out << cells.join(u'|');
    }
    return out;
}

// Stores passages of day D1, many rows per statement (the set-up, not what is tested): row i at
// times[i] on controller and card of its own unless tied, where it is controller 1 and card 12.
bool storePassages(const QStringList& times, const QList<bool>& tied, int code = 1) {
    QSqlDatabase db = frmSysLib->adoConn;
    const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
    QSqlQuery q(db);
    for (qsizetype i = 0; i < times.size(); i += 500) {
        const qsizetype end = std::min(times.size(), i + 500);
        QStringList values;
        for (qsizetype j = i; j < end; ++j)
            values << QStringLiteral("(?, %1, 0, 0, ?, ?, ?)").arg(code);
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                      "VALUES ")
                           .arg(io) +
                       values.join(u',')))
            return false;
        for (qsizetype j = i; j < end; ++j) {
            q.addBindValue(tied[j] ? 1 : int(1 + j % 9));
            q.addBindValue(tied[j] ? 12 : int(100 + j % 50));
            q.addBindValue(day(D1));
            q.addBindValue(times[j]);
        }
        if (!q.exec()) {
            qWarning("%s", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// Whether a statement's plan reads InOut along the given index without sorting; *plan: the plan.
bool readsAlong(const QString& sql, const QList<QPair<QString, QVariant>>& binds, const QString& index, QString* plan) {
    QSqlDatabase db = frmSysLib->adoConn;
    const bool mysql = SqlDialect(db).kind() == SqlDialect::Kind::MySql;
    QSqlQuery q(db);
    if (!q.prepare((mysql ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + sql))
        return false;
    for (const auto& [name, value] : binds)
        q.bindValue(name, value);
    if (!q.exec()) {
        *plan = q.lastError().text();
        return false;
    }
    QString inOutIndex;
    bool sorted = false;
    while (q.next()) {
        if (mysql) {
            const QString table = q.value(QStringLiteral("table")).toString();
            const QString extra = q.value(QStringLiteral("Extra")).toString();
            *plan += table + u':' + q.value(QStringLiteral("key")).toString() + u':' + extra + u' ';
            if (table == QLatin1String("InOut"))
                inOutIndex = q.value(QStringLiteral("key")).toString();
            sorted = sorted || extra.contains(QLatin1String("filesort")) || extra.contains(QLatin1String("temporary"));
        } else {
            const QString detail = q.value(3).toString();
            *plan += detail + u';';
            if (detail.contains(QLatin1String(" InOut USING ")))
                inOutIndex = detail.section(QStringLiteral("INDEX "), 1).section(u' ', 0, 0);
            sorted = sorted || detail.contains(QLatin1String("TEMP B-TREE"));
        }
    }
    return inOutIndex == index && !sorted;
}

// A year of passages, 4000 rows at 20 a day, each with the controller, code and card `row` gives
// it, and the statistics brought up to date: a table the planner weighs as a real site's.
struct Passage {
    int controllerID, code, cardNo;
};
bool fillYear(QSqlDatabase db, const std::function<Passage(int)>& row, QString* error) {
    const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
    QSqlQuery fill(db);
    const auto failed = [&] {
        *error = fill.lastError().text();
        db.rollback();
        return false;
    };
    if (!db.transaction() ||
        !fill.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, IOTime) "
                                     "VALUES (?, ?, 0, 0, ?, ?, ?)").arg(io)))
        return failed();
    for (int i = 0; i < 4000; ++i) {
        const Passage p = row(i);
        fill.addBindValue(p.controllerID);
        fill.addBindValue(p.code);
        fill.addBindValue(p.cardNo);
        fill.addBindValue(day(D1.addDays(i / 20)));
        fill.addBindValue(QTime(8, 0).addSecs(i % 3600).toString(QStringLiteral("HH:mm:ss")));
        if (!fill.exec())
            return failed();
    }
    if (!db.commit())
        return failed();
    if (SqlDialect(db).kind() == SqlDialect::Kind::MySql && !fill.exec(QStringLiteral("ANALYZE TABLE %1, Card").arg(io)))
        return failed();
    return true;
}

} // namespace

class TestRecordFamily : public QObject {
    Q_OBJECT
    ProgramFixture m_program;

    void fill() {
        QVERIFY(controller(1, 1, 1, QStringLiteral("Front")));
        QVERIFY(controller(1, 2, 2, QStringLiteral("Back")));
        QVERIFY(department(11, QStringLiteral("Sales")));
        QVERIFY(department(12, QStringLiteral("Works")));
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Ann"), 11));
        QVERIFY(card(13, QStringLiteral("S13"), QStringLiteral("Bob"), 12));
        const QDate before = D1.addDays(-1), d2 = D1.addDays(1), after = D3.addDays(1);
        // Holder passages.
        QVERIFY(inOut(1, 1, 12, before, QStringLiteral("23:59:59")));
        QVERIFY(inOut(1, 0, 12, D1, QStringLiteral("00:00:00")));
        QVERIFY(inOut(2, 1, 13, d2, QStringLiteral("17:00:30")));
        QVERIFY(inOut(2, 1, 12, d2, QStringLiteral("17:00:00")));
        QVERIFY(inOut(1, 1, 12, D3, QStringLiteral("23:59:59")));
        QVERIFY(inOut(7, 25, 99, D3, QStringLiteral("09:00:00"))); // unregistered card, unknown controller
        QVERIFY(inOut(1, 21, 12, D3, QStringLiteral("10:00:00")));
        QVERIFY(inOut(1, 1, 12, after, QStringLiteral("00:00:00")));
        // Door and alarm events.
        QVERIFY(inOut(1, 31, 0, D1, QStringLiteral("06:00:00")));
        QVERIFY(inOut(1, 39, 0, D3, QStringLiteral("23:00:00")));
        QVERIFY(inOut(1, 31, 0, after, QStringLiteral("06:00:00")));
        QVERIFY(inOut(2, 41, 0, d2, QStringLiteral("12:00:00")));
        QVERIFY(inOut(2, 40, 0, d2, QStringLiteral("12:05:00")));
        QVERIFY(inOut(9, 49, 0, D3, QStringLiteral("01:00:00")));
        QVERIFY(inOut(2, 41, 0, before, QStringLiteral("12:00:00")));
        // Operators, remote control, communication errors.
        QVERIFY(row(QStringLiteral("SystemUser"), {{QStringLiteral("UserNo"), 77},
                                                   {QStringLiteral("UserId"), QStringLiteral("zed")},
                                                   {QStringLiteral("UserName"), QStringLiteral("Zed")}}));
        QVERIFY(row(QStringLiteral("RunType"), {{QStringLiteral("RunTypeNo"), 90},
                                                {QStringLiteral("RunTypeTag"), QStringLiteral("RunTest")},
                                                {QStringLiteral("RunTypeName"), QStringLiteral("Test")}}));
        for (const auto& [user, d, t] : {std::tuple{77, D1, "08:00:00"}, std::tuple{78, D3, "09:00:00"},
                                         std::tuple{77, after, "08:00:00"}})
            QVERIFY(row(QStringLiteral("UserRun"), {{QStringLiteral("UserNo"), user},
                                                    {QStringLiteral("RunTypeNo"), 90},
                                                    {QStringLiteral("RunDate"), day(d)},
                                                    {QStringLiteral("RunTime"), QLatin1String(t)}}));
        QVERIFY(row(QStringLiteral("RemoteType"),
                    {{QStringLiteral("RemoteTypeNo"), 90}, {QStringLiteral("RemoteTypeName"), QStringLiteral("Open")}}));
        for (const auto& [user, id, d] : {std::tuple{77, 1, D3}, std::tuple{78, 5, D1}, std::tuple{77, 1, before}})
            QVERIFY(row(QStringLiteral("RemoteControl"), {{QStringLiteral("UserNo"), user},
                                                          {QStringLiteral("ControllerID"), id},
                                                          {QStringLiteral("EmergencyGroupNo"), 0},
                                                          {QStringLiteral("RemoteDate"), day(d)},
                                                          {QStringLiteral("RemoteTime"), QStringLiteral("10:00:00")},
                                                          {QStringLiteral("RemoteTypeNo"), 90}}));
        for (const auto& [id, d, type] : {std::tuple{2, D3, 2}, std::tuple{2, D1, 1}, std::tuple{8, d2, 1},
                                          std::tuple{2, after, 1}})
            QVERIFY(row(QStringLiteral("CommunicationError"),
                        {{QStringLiteral("ControllerID"), id},
                         {QStringLiteral("CommunicationDate"), day(d)},
                         {QStringLiteral("CommunicationTime"), QStringLiteral("11:00:00")},
                         {QStringLiteral("CommunicationErrorTypeNo"), type}}));
    }

    void open(bool mysql) {
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        fill();
    }

private slots:
    void cleanup() { m_program.close(); }

    void holder_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<HolderFilter>("filter");
        QTest::addColumn<QStringList>("rows");
        using By = HolderFilter::By;
        const QString ann1 = QStringLiteral("2026/03/03|00:00:00|Front|12|S12|Ann|");
        const QString ann2 = QStringLiteral("2026/03/04|17:00:00|Back|12|S12|Ann|");
        const QString bob = QStringLiteral("2026/03/04|17:00:30|Back|13|S13|Bob|");
        const QString ann3 = QStringLiteral("2026/03/05|23:59:59|Front|12|S12|Ann|");
        const QString stray = QStringLiteral("2026/03/05|09:00:00||99|||");
        const QString expired = QStringLiteral("2026/03/05|10:00:00|Front|12|S12|Ann|");
        struct Case {
            const char* name;
            HolderFilter filter;
            QStringList rows;
        };
        QList<Case> cases;
        HolderFilter f;
        cases << Case{"all valid", f, {ann1, ann2, bob, ann3}};
        f.validOnly = false;
        cases << Case{"all card events", f, {ann1, ann2, bob, stray, expired, ann3}};
        f = HolderFilter();
        f.timeFilter = true;
        f.time1 = QStringLiteral("08:00:00");
        f.time2 = QStringLiteral("17:00:00");
        cases << Case{"08:00 to 17:00 leaves 17:00:30 out", f, {ann2}};
        f.time1 = QStringLiteral("00:00:00");
        f.time2 = QStringLiteral("24:00:00");
        cases << Case{"00:00 to 24:00 keeps the whole day", f, {ann1, ann2, bob, ann3}};
        f = HolderFilter();
        f.by = By::CardNo;
        f.cardNo = QStringLiteral("12");
        cases << Case{"card 12", f, {ann1, ann2, ann3}};
        f.validOnly = false;
        f.cardNo = QStringLiteral("99");
        cases << Case{"unregistered card 99", f, {stray}};
        f = HolderFilter();
        f.by = By::Staff;
        f.staff = QStringLiteral(" S13 ");
        cases << Case{"staff S13", f, {bob}};
        f = HolderFilter();
        f.by = By::Holder;
        f.holder = QStringLiteral("Ann");
        cases << Case{"holder Ann", f, {ann1, ann2, ann3}};
        f.holder = QStringLiteral("An");
        cases << Case{"part of a name selects nothing", f, {}};
        f.holder = QStringLiteral("x' OR '1'='1");
        cases << Case{"typed quotes are a value", f, {}};
        f = HolderFilter();
        f.by = By::Department;
        f.departmentNo = 12;
        cases << Case{"department 12", f, {bob}};
        f.departmentNo = 0;
        cases << Case{"department 0", f, {}};
        f = HolderFilter();
        f.by = By::Door;
        f.door = QStringLiteral("Back");
        cases << Case{"door Back", f, {ann2, bob}};
        for (bool mysql : {false, true})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QLatin1String(mysql ? "mariadb: " : "sqlite: ") + QLatin1String(c.name)))
                    << mysql << c.filter << c.rows;
    }

    void holder() {
        QFETCH(bool, mysql);
        QFETCH(HolderFilter, filter);
        QFETCH(QStringList, rows);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        // The view's status column shows the code's name; this fixture's codes have seeded names or
        // none, so compare everything before it.
        QStringList got = rowsOf(Member::HolderInOut, filter);
        for (QString& r : got)
            r = r.left(r.lastIndexOf(u'|') + 1);
        QCOMPARE(got, rows);
        // The same rows once the staff number's or holder's cards are read first (as the dialog does).
        HolderFilter resolved = filter;
        QString error;
        QVERIFY2(Records::resolveCards(frmSysLib->adoConn, &resolved, &error), qPrintable(error));
        got = rowsOf(Member::HolderInOut, resolved);
        for (QString& r : got)
            r = r.left(r.lastIndexOf(u'|') + 1);
        QCOMPARE(got, rows);
    }

    void holderWithSeveralCards_data() { AddDriverRows(); }

    // A holder's second card: the passages of both cards, in the views' order.
    void holderWithSeveralCards() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return;
        QVERIFY(card(14, QStringLiteral("S14"), QStringLiteral("Ann"), 11));
        QVERIFY(inOut(2, 1, 14, D1, QStringLiteral("12:00:00")));
        HolderFilter f;
        f.by = HolderFilter::By::Holder;
        f.holder = QStringLiteral("Ann");
        QString error;
        QVERIFY2(Records::resolveCards(frmSysLib->adoConn, &f, &error), qPrintable(error));
        QCOMPARE(f.cards, (QList<int>{12, 14}));
        QStringList got = rowsOf(Member::HolderInOut, f);
        for (QString& r : got)
            r = r.section(u'|', 0, 3);
        QCOMPARE(got, (QStringList{QStringLiteral("2026/03/03|00:00:00|Front|12"),
                                   QStringLiteral("2026/03/03|12:00:00|Back|14"),
                                   QStringLiteral("2026/03/04|17:00:00|Back|12"),
                                   QStringLiteral("2026/03/05|23:59:59|Front|12")}));
    }

    void keyPastedAtItsFieldsLimit_data() { byHolderSeeksTheCardIndex_data(); }
    // A staff number or name pasted at the dialog's field limit (16 and 20, as the register's)
    // finds the holder the register stored from the same paste, with or without its cards read
    // first.
    void keyPastedAtItsFieldsLimit() {
        QFETCH(bool, mysql);
        QFETCH(bool, staff);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return;
        QVERIFY(card(14, PastedText::wholeWithin(16), PastedText::wholeWithin(20), 11));
        QVERIFY(inOut(2, 1, 14, D1, QStringLiteral("12:00:00")));
        HolderFilter f;
        f.by = staff ? HolderFilter::By::Staff : HolderFilter::By::Holder;
        f.staff = PastedText::cutAtLimit(16);
        f.holder = PastedText::cutAtLimit(20);
        QCOMPARE(rowsOf(Member::HolderInOut, f).size(), 1);
        QString error;
        QVERIFY2(Records::resolveCards(frmSysLib->adoConn, &f, &error), qPrintable(error));
        QCOMPARE(f.cards, (QList<int>{14}));
        QCOMPARE(rowsOf(Member::HolderInOut, f).size(), 1);
    }

    void byHolderSeeksTheCardIndex_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<bool>("staff");
        for (const bool mysql : {false, true})
            for (const bool staff : {false, true})
                QTest::addRow("%s: by %s", mysql ? "MariaDB" : "SQLite", staff ? "staff" : "holder") << mysql << staff;
    }

    // A holder's passages over a long range come from the card index in the views' order: no sort
    // of all the holder's rows before the first page shows.
    void byHolderSeeksTheCardIndex() {
        QFETCH(bool, mysql);
        QFETCH(bool, staff);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return;
        QSqlDatabase db = frmSysLib->adoConn;
        // A site's worth of other cards' passages.
        QString error;
        QVERIFY2(fillYear(db, [](int i) { return Passage{1, 1, 100 + i % 400}; }, &error), qPrintable(error));
        HolderFilter f;
        f.by = staff ? HolderFilter::By::Staff : HolderFilter::By::Holder;
        f.staff = QStringLiteral("S12");
        f.holder = QStringLiteral("Ann");
        QVERIFY2(Records::resolveCards(db, &f, &error), qPrintable(error));
        const Records::Selection s = Records::select(Member::HolderInOut, SqlDialect(db), D1, D3.addDays(365), f);
        QList<QPair<QString, QVariant>> binds;
        for (const auto& [name, value] : s.binds)
            binds.append({u':' + name, value});
        QString plan;
        QVERIFY2(readsAlong(SqlDialect(db).page(s.sql, 0, RecordModel::PageRows), binds,
                            QStringLiteral("IX_InOut_CardNo"), &plan),
                 qPrintable(plan));
    }

    void cardPagesAreReadFromTheIndex_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("cards");
        using By = HolderFilter::By;
        for (const bool mysql : {false, true}) {
            const char* driver = mysql ? "MariaDB" : "SQLite";
            QTest::addRow("%s: by holder", driver) << mysql << int(By::Holder) << QStringLiteral("Bob") << 1;
            QTest::addRow("%s: by a holder with two cards", driver)
                << mysql << int(By::Holder) << QStringLiteral("Ann") << 2;
            QTest::addRow("%s: by staff", driver) << mysql << int(By::Staff) << QStringLiteral("S12") << 1;
            QTest::addRow("%s: by card", driver) << mysql << int(By::CardNo) << QStringLiteral("12") << 1;
        }
    }

    // A page of a holder's, a staff number's or a card's passages is sought card by card in the
    // card index, a page's worth of each card and only those few rows sorted (not every remaining
    // row of the holder's cards), and, where the index carries the record key and the code
    // (MariaDB), read from the index alone: a page spread over a year of history then reads no
    // table rows. The same for a page read backwards, as the grid scrolls up or jumps to the end.
    void cardPagesAreReadFromTheIndex() {
        QFETCH(bool, mysql);
        QFETCH(int, by);
        QFETCH(QString, value);
        QFETCH(int, cards);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return;
        QSqlDatabase db = frmSysLib->adoConn;
        QVERIFY(card(14, QStringLiteral("S14"), QStringLiteral("Ann"), 11));
        QString error;
        QVERIFY2(fillYear(db,
                          [](int i) {
                              return Passage{1 + i % 2, i % 7 == 0 ? 31 : 1,
                                             i % 10 == 0 ? 12 : i % 10 == 5 ? 14 : i % 10 == 7 ? 13 : 100 + i % 400};
                          },
                          &error),
                 qPrintable(error));
        HolderFilter f;
        f.by = HolderFilter::By(by);
        f.holder = f.staff = f.cardNo = value;
        QVERIFY2(Records::resolveCards(db, &f, &error), qPrintable(error));
        // As a view holds it: to the records it counted.
        const Records::Selection s = Records::upTo(
            Records::select(Member::HolderInOut, SqlDialect(db), D1, D3.addDays(365), f), QVariant(qint64(1) << 40));
        // The first page, a page that goes on after a row of the range, one read back before that
        // row, and one read back from the end of a day, passing over some of its rows.
        using From = Records::Seek::From;
        Records::Seek afterRow{From::Row, false, {}, {day(D1.addDays(50)), QStringLiteral("08:10:00"), 1, 12, 1}, 0};
        Records::Seek beforeRow = afterRow;
        beforeRow.backward = true;
        const Records::Seek dayEnd{From::Day, true, day(D1.addDays(50)), {}, 3};
        for (const Records::Seek& seek : {Records::Seek(), afterRow, beforeRow, dayEnd}) {
            QList<QPair<QString, QVariant>> binds = s.binds;
            const QString sql = Records::readRows(s, SqlDialect(db), seek, RecordModel::PageRows, &binds);
            QSqlQuery q(db);
            QVERIFY(q.prepare((mysql ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + sql));
            for (const auto& [name, bound] : binds)
                q.bindValue(u':' + name, bound);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QString plan;
            int fromTheIndex = 0, otherReads = 0, sortsInsideACard = 0;
            QHash<int, QString> steps; // SQLite: the plan's steps by id, to tell a step's parent
            while (q.next()) {
                QStringList cells;
                for (int c = 0; c < q.record().count(); ++c)
                    cells << q.value(c).toString();
                plan += cells.join(u'|') + u'\n';
                if (mysql) {
                    if (q.value(QStringLiteral("table")).toString() != QLatin1String("InOut"))
                        continue;
                    // "Using index" alone: "Using index condition" still reads each row.
                    const QString extraText = q.value(QStringLiteral("Extra")).toString();
                    const QStringList extra = extraText.split(QStringLiteral("; "));
                    if (q.value(QStringLiteral("key")).toString() == QLatin1String("IX_InOut_CardNo") &&
                        extra.contains(QLatin1String("Using index")))
                        ++fromTheIndex;
                    else
                        ++otherReads;
                    if (extraText.contains(QLatin1String("filesort")) || extraText.contains(QLatin1String("temporary")))
                        ++sortsInsideACard;
                } else {
                    // SQLite's index entries end with the rowid, which no index can name before a
                    // carried code: each card's page is a seek in the card index, its rows read by rowid.
                    const QString detail = q.value(3).toString();
                    steps.insert(q.value(0).toInt(), detail);
                    if (detail.contains(QLatin1String(" InOut USING INDEX IX_InOut_CardNo (CardNo=? AND")))
                        ++fromTheIndex;
                    else if (detail.contains(QLatin1String(" InOut ")))
                        ++otherReads;
                    // Sorting the cards' pages together (read from their arms) is fine; sorting
                    // inside an arm, or all the rows at once, is what this avoids.
                    if (detail.contains(QLatin1String("TEMP B-TREE")) &&
                        !steps.value(q.value(1).toInt()).startsWith(QLatin1String("LEFT")) &&
                        !steps.value(q.value(1).toInt()).startsWith(QLatin1String("RIGHT")))
                        ++sortsInsideACard;
                }
            }
            QVERIFY2(fromTheIndex == cards && otherReads == 0, qPrintable(plan));
            QVERIFY2(sortsInsideACard == 0, qPrintable(plan));
        }
    }

    void otherLogs_data() {
        QTest::addColumn<bool>("mysql");
        for (bool mysql : {false, true})
            QTest::newRow(mysql ? "mariadb" : "sqlite") << mysql;
    }

    void otherLogs() {
        QFETCH(bool, mysql);
        open(mysql);
        if (QTest::currentTestFailed() || !frmSysLib)
            return; // skipped (no MariaDB server) or not opened
        const auto firstColumns = [](const QStringList& rows, int n) {
            QStringList out;
            for (const QString& r : rows)
                out << r.section(u'|', 0, n - 1);
            return out;
        };
        QCOMPARE(firstColumns(rowsOf(Member::DoorData), 4),
                 QStringList({QStringLiteral("2026/03/03|06:00:00|1|Front"), QStringLiteral("2026/03/05|23:00:00|1|Front")}));
        QCOMPARE(firstColumns(rowsOf(Member::AlarmData), 4),
                 QStringList({QStringLiteral("2026/03/04|12:00:00|2|Back"), QStringLiteral("2026/03/04|12:05:00|2|Back"),
                              QStringLiteral("2026/03/05|01:00:00|9|")}));
        QCOMPARE(rowsOf(Member::UserLog), QStringList({QStringLiteral("2026/03/03|08:00:00|zed|Zed|Test"),
                                                       QStringLiteral("2026/03/05|09:00:00|||Test")}));
        QCOMPARE(rowsOf(Member::RemoteLog), QStringList({QStringLiteral("2026/03/03|10:00:00||||Open"),
                                                         QStringLiteral("2026/03/05|10:00:00|Front||Zed|Open")}));
        QCOMPARE(firstColumns(rowsOf(Member::CommunicationError), 4),
                 QStringList({QStringLiteral("2026/03/03|11:00:00|2|Back"), QStringLiteral("2026/03/04|11:00:00|8|"),
                              QStringLiteral("2026/03/05|11:00:00|2|Back")}));
        // One day alone: both bounds on the same day.
        QCOMPARE(rowsOf(Member::DoorData, HolderFilter(), D3, D3).size(), 1);
        // An end before the start selects nothing here; the dialogs refuse it before selecting.
        QCOMPARE(rowsOf(Member::DoorData, HolderFilter(), D3, D1).size(), 0);
    }

    void scrolledToTheEndAndBack_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<bool>("byHolder"); // a holder with two cards: each page merged from both
        for (const bool mysql : {false, true})
            for (const bool byHolder : {false, true})
                QTest::addRow("%s: %s", mysql ? "MariaDB" : "SQLite", byHolder ? "by a holder with two cards" : "all")
                    << mysql << byHolder;
    }

    // 24,000 passages over three days, 600 of each day alike in every column the view sorts by
    // but the record's own number, and one in seven of them an invalid card event: the grid
    // scrolled row by row from the first record to the last and back, a fresh grid from its last
    // record up, and jumps to rows anywhere show each row of the selection at its place, in order,
    // none twice, while the rows held stay within the model's window. A record stored after the
    // view opened is not part of it.
    void scrolledToTheEndAndBack() {
        QFETCH(bool, mysql);
        QFETCH(bool, byHolder);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QSqlDatabase db = frmSysLib->adoConn;
        QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Ann"), 11));
        QVERIFY(card(13, QStringLiteral("S13"), QStringLiteral("Bob"), 11));
        QVERIFY(card(14, QStringLiteral("S14"), QStringLiteral("Ann"), 11));
        const int perDay = 8000;
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        const QString io = SqlDialect(db).quote(QStringLiteral("InOut"));
        for (int i = 0; i < 3 * perDay; i += 500) {
            QStringList values;
            for (int j = i; j < i + 500; ++j) {
                const int n = j % perDay;
                const bool tied = n >= 3000 && n < 3600; // across pages' ends
                values << QStringLiteral("(%1, %2, 0, 0, %3, ?, '%4')")
                              .arg(tied ? 1 : 1 + j % 9)
                              .arg(j % 7 == 3 ? 25 : 1)
                              .arg(tied ? 12 : 12 + j % 3)
                              .arg(tied ? QStringLiteral("10:00:00")
                                        : QTime(0, 0).addSecs(n * 10).toString(QStringLiteral("HH:mm:ss")));
            }
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1 (ControllerID, InOutTypeNo, No1, No2, CardNo, IODate, "
                                             "IOTime) VALUES ")
                                  .arg(io) +
                              values.join(u',')));
            for (int j = i; j < i + 500; ++j)
                q.addBindValue(day(D1.addDays(j / perDay)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        HolderFilter filter;
        if (byHolder) {
            filter.by = HolderFilter::By::Holder;
            filter.holder = QStringLiteral("Ann");
        }
        QString error;
        QVERIFY2(Records::resolveCards(db, &filter, &error), qPrintable(error));
        const Records::Selection s = Records::select(Member::HolderInOut, SqlDialect(db), D1, D3, filter);
        // The selection in one statement, as a report reads it: the record numbers in order.
        QList<qint64> expected;
        QVERIFY(q.prepare(s.sql));
        for (const auto& [name, value] : s.binds)
            q.bindValue(u':' + name, value);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        while (q.next())
            expected << q.value(QStringLiteral("RecordKey")).toLongLong();
        QVERIFY(expected.size() > 10 * RecordModel::PageRows);
        QCOMPARE(QSet<qint64>(expected.cbegin(), expected.cend()).size(), expected.size());
        QList<Records::Column> columns = Records::info(Member::HolderInOut).columns;
        columns << Records::Column{QStringLiteral("RecordKey"), QString()};
        const int key = int(columns.size()) - 1;
        const int bound = RecordModel::HeldPages * RecordModel::PageRows;

        RecordModel model(db, s, columns), fromTheEnd(db, s, columns), jumps(db, s, columns);
        for (RecordModel* each : {&model, &fromTheEnd, &jumps}) {
            QVERIFY2(each->open(&error), qPrintable(error));
            QCOMPARE(each->rowCount(), int(expected.size()));
        }
        // Stored after the views opened, ahead of every row: not shown, nothing moves.
        QVERIFY(inOut(0, 1, 12, D1, QStringLiteral("00:00:00")));
        int held = 0;
        for (int r = 0; r < model.rowCount(); ++r) {
            QCOMPARE(model.raw(r, key).toLongLong(), expected[r]);
            held = std::max(held, model.heldRows());
        }
        for (int r = model.rowCount() - 1; r >= 0; --r) {
            QCOMPARE(model.raw(r, key).toLongLong(), expected[r]);
            held = std::max(held, model.heldRows());
        }
        QVERIFY2(held <= bound, qPrintable(QString::number(held)));
        QVERIFY2(model.lastError().isEmpty(), qPrintable(model.lastError()));

        // From the last record up, as after Ctrl+End: read backwards from the end, nothing passed over.
        QCOMPARE(fromTheEnd.raw(fromTheEnd.rowCount() - 1, key).toLongLong(), expected.last());
        QCOMPARE(fromTheEnd.lastSkip(), 0);
        for (int r = fromTheEnd.rowCount() - 1; r >= 0; --r)
            QCOMPARE(fromTheEnd.raw(r, key).toLongLong(), expected[r]);
        QVERIFY(fromTheEnd.heldRows() <= bound);

        // Jumps, as the scroll bar is dragged: each row at its place, at most half a day passed over.
        QRandomGenerator random(37);
        for (int n = 0; n < 60; ++n) {
            const int r = int(random.bounded(quint32(expected.size())));
            QCOMPARE(jumps.raw(r, key).toLongLong(), expected[r]);
            QVERIFY2(jumps.lastSkip() <= perDay / 2, qPrintable(QString::number(jumps.lastSkip())));
            if (r + 1 < expected.size())
                QCOMPARE(jumps.raw(r + 1, key).toLongLong(), expected[r + 1]);
            if (r > 0)
                QCOMPARE(jumps.raw(r - 1, key).toLongLong(), expected[r - 1]);
        }
        QVERIFY(jumps.heldRows() <= bound);
        // Opened again: the record stored meanwhile is its first row.
        QVERIFY2(jumps.open(&error), qPrintable(error));
        QCOMPARE(jumps.rowCount(), int(expected.size()) + 1);
        QCOMPARE(jumps.index(0, 1).data().toString(), QStringLiteral("00:00:00"));
        QCOMPARE(jumps.raw(1, key).toLongLong(), expected.first());
    }

    void tiesAtPageBoundaries_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<int>("member");
        QTest::addColumn<int>("holderCards"); // 0: no holder chosen; else the holder's cards, read first
        for (const bool mysql : {false, true}) {
            for (const Member m : {Member::DoorData, Member::HolderInOut, Member::RemoteLog})
                QTest::addRow("%s: %s", mysql ? "MariaDB" : "SQLite", qPrintable(Records::info(m).name))
                    << mysql << int(m) << 0;
            for (const int cards : {1, 2})
                QTest::addRow("%s: HolderInOut by a holder with %d card(s)", mysql ? "MariaDB" : "SQLite", cards)
                    << mysql << int(Member::HolderInOut) << cards;
        }
    }

    // 500 records, 100 of them alike in every column the view sorts by (one second) across the first
    // page's end, and a record written between two pages with a day before the rows read: every
    // stored record is shown exactly once.
    void tiesAtPageBoundaries() {
        QFETCH(bool, mysql);
        QFETCH(int, member);
        QFETCH(int, holderCards);
        const Member m = Member(member);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QSqlDatabase db = frmSysLib->adoConn;
        QVERIFY(db.transaction());
        HolderFilter filter;
        if (holderCards > 0) {
            // Ann's cards 12 and (with two) 14 hold the 500 records; Bob's card 13 holds as many
            // that must not show.
            QVERIFY(card(12, QStringLiteral("S12"), QStringLiteral("Ann"), 11));
            QVERIFY(card(13, QStringLiteral("S13"), QStringLiteral("Bob"), 11));
            if (holderCards > 1)
                QVERIFY(card(14, QStringLiteral("S14"), QStringLiteral("Ann"), 11));
            filter.by = HolderFilter::By::Holder;
            filter.holder = QStringLiteral("Ann");
        }
        const auto store = [m, holderCards](int i, const QDate& d, const QString& time) {
            if (m == Member::RemoteLog)
                return row(QStringLiteral("RemoteControl"), {{QStringLiteral("UserNo"), 1},
                                                             {QStringLiteral("ControllerID"), 1},
                                                             {QStringLiteral("EmergencyGroupNo"), 0},
                                                             {QStringLiteral("RemoteDate"), day(d)},
                                                             {QStringLiteral("RemoteTime"), time},
                                                             {QStringLiteral("RemoteTypeNo"), 1}});
            const int cardNo = m == Member::DoorData ? 0 : holderCards > 1 && i % 2 ? 14 : 12;
            if (holderCards > 0 && !inOut(1, 1, 13, d, time))
                return false;
            return inOut(1, m == Member::DoorData ? 31 : 1, cardNo, d,
                         time.isEmpty() ? QTime(0, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss")) : time);
        };
        for (int i = 0; i < 500; ++i) {
            const bool tied = i >= 200 && i < 300;
            QVERIFY(store(i, D1.addDays(1), tied ? QStringLiteral("10:00:00")
                                                 : QTime(0, 0).addSecs(i < 200 ? i : 40000 + i).toString(
                                                       QStringLiteral("HH:mm:ss"))));
        }
        QVERIFY(db.commit());
        QList<Records::Column> columns = Records::info(m).columns;
        columns << Records::Column{QStringLiteral("RecordKey"), QString()};
        QString error;
        QVERIFY2(Records::resolveCards(db, &filter, &error), qPrintable(error));
        QCOMPARE(filter.cards.size(), qsizetype(holderCards));
        const int key = int(columns.size()) - 1;
        int cardColumn = -1;
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c].field == QLatin1String("CardNo"))
                cardColumn = c;
        RecordModel forwards(db, Records::select(m, SqlDialect(db), D1, D3, filter), columns);
        RecordModel backwards(db, Records::select(m, SqlDialect(db), D1, D3, filter), columns);
        for (RecordModel* model : {&forwards, &backwards}) {
            QVERIFY2(model->open(&error), qPrintable(error));
            QCOMPARE(model->rowCount(), 500);
            QCOMPARE(model->heldRows(), RecordModel::PageRows); // the first page ends inside the tied second
        }
        // Written while the views are open, before every row read so far: each goes on with the
        // records it counted (no row again, none left out).
        QVERIFY(store(0, D1, QStringLiteral("08:00:00")));
        for (RecordModel* model : {&forwards, &backwards}) {
            // Backwards: the pages read from the end, each before the first row of the one after it.
            const bool up = model == &backwards;
            QList<qint64> keys;
            for (int n = 0; n < model->rowCount(); ++n)
                keys.insert(up ? 0 : keys.size(), model->raw(up ? model->rowCount() - 1 - n : n, key).toLongLong());
            QVERIFY2(model->lastError().isEmpty(), qPrintable(model->lastError()));
            QCOMPARE(model->rowCount(), 500);
            QCOMPARE(QSet<qint64>(keys.cbegin(), keys.cend()).size(), 500);
            std::tuple<QString, int, qint64> last;
            for (int r = 0; r < model->rowCount(); ++r) {
                const std::tuple<QString, int, qint64> now{
                    model->index(r, 0).data().toString() + model->index(r, 1).data().toString(),
                    cardColumn >= 0 ? model->raw(r, cardColumn).toInt() : 0, keys[r]};
                QVERIFY(now > last); // in the order, ties by card and the record's own number
                last = now;
            }
        }
        // Read again from the start: the new record first, then the same 500.
        RecordModel again(db, Records::select(m, SqlDialect(db), D1, D3, filter), columns);
        QVERIFY2(again.open(&error), qPrintable(error));
        QCOMPARE(again.rowCount(), 501);
        QCOMPARE(again.index(0, 1).data().toString(), QStringLiteral("08:00:00"));
    }

    void reportSlicesAtTies_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<bool>("streamed"); // read as a print reads it, or whole (the designer, a re-print)
        for (const bool mysql : {false, true})
            for (const bool streamed : {true, false})
                QTest::addRow("%s: %s", mysql ? "MariaDB" : "SQLite", streamed ? "streamed" : "whole")
                    << mysql << streamed;
    }

    // A report reads a long selection in slices, each going on after the last row of the one
    // before: 4500 passages, 1000 alike in every column of the order but the record's own number
    // across the first slice's end and 400 across the second's, and one written after the first
    // slice was read, ahead of it: each stored row is read exactly once, in order.
    void reportSlicesAtTies() {
        QFETCH(bool, mysql);
        QFETCH(bool, streamed);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QSqlDatabase db = frmSysLib->adoConn;
        const SqlDialect d(db);
        const int slice = TReportQuery::SliceRows;
        QStringList times;
        QList<bool> tied;
        // In the order: 1500 from 00:00:00 on, 1000 at 10:00:00, 1300 from 12:00:00, 400 at 20:00:00,
        // 300 from 21:00:00.
        const auto timeOf = [](int i) {
            const auto from = [i](int hour, int first) {
                return QTime(hour, 0).addSecs(i - first).toString(QStringLiteral("HH:mm:ss"));
            };
            if (i < 1500)
                return from(0, 0);
            if (i < 2500)
                return QStringLiteral("10:00:00");
            if (i < 3800)
                return from(12, 2500);
            if (i < 4200)
                return QStringLiteral("20:00:00");
            return from(21, 4200);
        };
        for (int i = 0; i < 4500; ++i) {
            tied << ((i >= 1500 && i < 2500) || (i >= 3800 && i < 4200));
            times << timeOf(i);
        }
        QVERIFY(db.transaction());
        QVERIFY(storePassages(times, tied));
        QVERIFY(db.commit());
        const Records::Selection s = Records::select(Member::HolderInOut, d, D1, D1);
        TReportQuery dataset;
        SetReportSelection(&dataset, s, d);
        // Only where the server would sort the whole selection first; SQLite reads its one
        // statement as it goes, and is read in slices here so that the slices are tested on both.
        QCOMPARE(dataset.Sliced(), mysql);
        if (!mysql)
            dataset.SetSlices(ReportSlices(s, d));
        QVERIFY(dataset.Sliced());
        QString error;
        QVERIFY2(dataset.Open(&error), qPrintable(error));
        if (mysql)
            QCOMPARE(dataset.Query()->size(), slice); // the first slice alone, not the whole selection
        TReportDataSources sources;
        sources.RegisterDataset(QStringLiteral("frDSHolderInOut"), &dataset);
        const QString name = QStringLiteral("frdsholderinout");
        QList<QVector<QVariant>> rows;
        TReportTable whole;
        QStringList fields;
        if (streamed) {
            QHash<QString, std::shared_ptr<const TReportTable>> tables;
            QVERIFY2(sources.ReadSome({name}, &tables, &error, {}, name, slice), qPrintable(error));
            const std::shared_ptr<const TReportTable> t = tables.value(name);
            QVERIFY(t && t->more);
            QCOMPARE(t->rows.size(), slice);
            // Ahead of every row read so far: it was not there when the report was asked for.
            QVERIFY(inOut(1, 1, 12, D1, QStringLiteral("08:00:00")));
            QTRY_VERIFY(t->more->Finished());
            QVERIFY2(t->more->Error().isEmpty(), qPrintable(t->more->Error()));
            rows = t->rows;
            for (qsizetype r = 0; const QVector<QVariant>* row = t->more->Row(r); ++r)
                rows << *row;
            fields = t->fields;
        } else {
            QVERIFY2(sources.Read(name, &whole, &error), qPrintable(error));
            QVERIFY(!whole.more);
            rows = whole.rows;
            fields = whole.fields;
        }
        QCOMPARE(rows.size(), qsizetype(4500));
        const auto at = [&fields](const char* field) { return int(fields.indexOf(QLatin1String(field))); };
        const int time = at("IOTime"), id = at("ControllerID"), cardNo = at("CardNo"), key = at("RecordKey");
        QVERIFY(time >= 0 && id >= 0 && cardNo >= 0 && key >= 0);
        QSet<qint64> keys;
        std::tuple<QString, int, int, qint64> last;
        for (const QVector<QVariant>& row : rows) {
            keys.insert(row[key].toLongLong());
            const std::tuple<QString, int, int, qint64> now{row[time].toString(), row[id].toInt(), row[cardNo].toInt(),
                                                            row[key].toLongLong()};
            QVERIFY(now > last);
            last = now;
        }
        QCOMPARE(keys.size(), qsizetype(4500));
    }

    void reportSlicesReadTheDateIndex_data() {
        QTest::addColumn<bool>("mysql");
        QTest::addColumn<int>("member");
        for (const bool mysql : {false, true})
            for (const Member m : {Member::HolderInOut, Member::DoorData})
                QTest::addRow("%s: %s", mysql ? "MariaDB" : "SQLite", qPrintable(Records::info(m).name))
                    << mysql << int(m);
    }

    // What a report of a long selection asks the server is read along the date index, with no
    // sort before the first row: on SQLite its one statement; elsewhere its first slice and a slice
    // going on after a row. So is every page the grid reads, forwards or backwards.
    void reportSlicesReadTheDateIndex() {
        QFETCH(bool, mysql);
        QFETCH(int, member);
        const Member m = Member(member);
        OPEN_PROGRAM_FIXTURE(m_program, mysql);
        QSqlDatabase db = frmSysLib->adoConn;
        const SqlDialect d(db);
        QStringList times;
        QList<bool> tied;
        // A long selection, many slices of it: what the planner weighs for a report of thousands of pages.
        for (int i = 0; i < 40000; ++i) {
            times << QTime(0, 0).addSecs(i * 2).toString(QStringLiteral("HH:mm:ss"));
            tied << false;
        }
        QVERIFY(db.transaction());
        QVERIFY(storePassages(times, tied, m == Member::DoorData ? 31 : 1));
        QVERIFY(db.commit());
        if (mysql) {
            QSqlQuery analyze(db);
            QVERIFY(analyze.exec(QStringLiteral("ANALYZE TABLE %1").arg(d.quote(QStringLiteral("InOut")))));
        }
        {
            const Records::Selection s = Records::select(m, d, D1, D1.addDays(365));
            QList<QPair<QString, QList<QPair<QString, QVariant>>>> statements;
            if (!d.readsLongResultsInSlices()) {
                QList<QPair<QString, QVariant>> binds;
                for (const auto& [name, value] : s.binds)
                    binds.append({u':' + name, value});
                statements.append({s.sql, binds});
            } else {
                const TReportSlices slices = ReportSlices(s, d);
                QList<QPair<QString, QVariant>> first, next;
                statements.append({slices.statement({}, TReportQuery::SliceRows, &first), first});
                const QList<QVariant> after{day(D1), QStringLiteral("05:00:00"), 3, 120, 1500};
                statements.append({slices.statement(after, TReportQuery::SliceRows, &next), next});
            }
            // The grid's pages of the selection held to its records: from either end, after and
            // before a row, from a day's start and back from its end, passing over some rows.
            // A row's order values and its day as the database gives them (a day column reads
            // back as a date on MariaDB, as text on SQLite), as the grid's reads go on from them.
            QSqlQuery q(db);
            QVERIFY(q.prepare(d.page(s.sql, 1500, 1)));
            for (const auto& [name, value] : s.binds)
                q.bindValue(u':' + name, value);
            QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
            QList<QVariant> row;
            for (const Records::OrderColumn& c : s.order)
                row << q.value(c.field);
            using From = Records::Seek::From;
            // Held to every record, and to the oldest few: never read as a range of record numbers.
            for (const qint64 newest : {40000, 100})
                for (const Records::Seek& seek :
                     {Records::Seek(), Records::Seek{From::Edge, true, {}, {}, 0},
                      Records::Seek{From::Row, false, {}, row, 0}, Records::Seek{From::Row, true, {}, row, 0},
                      Records::Seek{From::Day, false, row[0], {}, 900},
                      Records::Seek{From::Day, true, row[0], {}, 900}}) {
                    const Records::Selection held = Records::upTo(s, QVariant(newest));
                    QList<QPair<QString, QVariant>> binds = held.binds;
                    const QString sql = Records::readRows(held, d, seek, RecordModel::PageRows, &binds);
                    for (auto& [name, value] : binds)
                        name.prepend(u':');
                    statements.append({sql, binds});
                }
            for (const auto& [sql, binds] : statements) {
                QString plan;
                QVERIFY2(readsAlong(sql, binds, QStringLiteral("IX_InOut_IODate"), &plan),
                         qPrintable(Records::info(m).name + u' ' + plan + u'\n' + sql));
            }
        }
    }

    void failedSelectionReportsTheError_data() {
        QTest::addColumn<QString>("broken"); // the text made wrong, in the statement or its conditions
        QTest::newRow("a name the rows show") << "ControllerUnit.ControllerName";
        QTest::newRow("a condition the rows are counted by") << "InOutTypeNo";
    }

    void failedSelectionReportsTheError() {
        QFETCH(QString, broken);
        OPEN_PROGRAM_FIXTURE(m_program, false);
        QVERIFY(inOut(1, 31, 0, D1, QStringLiteral("06:00:00")));
        Records::Selection s = Records::select(Member::DoorData, SqlDialect(frmSysLib->adoConn), D1, D3);
        for (QString* text : {&s.sql, &s.base, &s.from})
            text->replace(broken, QStringLiteral("NoSuch"));
        RecordModel model(frmSysLib->adoConn, s, Records::info(Member::DoorData).columns);
        QString error;
        QVERIFY(!model.open(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.heldRows(), 0);
    }

    // A page that cannot be read once the view is open (the table gone under it): told once, after
    // the grid's drawing, and the rows not read show empty; the rows held still show.
    void failedPageIsToldOnce() {
        OPEN_PROGRAM_FIXTURE(m_program, false);
        QStringList times;
        QList<bool> tied;
        for (int i = 0; i < 3 * RecordModel::PageRows; ++i) {
            times << QTime(0, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss"));
            tied << false;
        }
        QVERIFY(storePassages(times, tied));
        RecordModel model(frmSysLib->adoConn,
                          Records::select(Member::HolderInOut, SqlDialect(frmSysLib->adoConn), D1, D1),
                          Records::info(Member::HolderInOut).columns);
        QString error;
        QVERIFY2(model.open(&error), qPrintable(error));
        QSignalSpy told(&model, &RecordModel::fetchFailed);
        QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE InOut")));
        QCOMPARE(model.index(RecordModel::PageRows + 1, 1).data().toString(), QString());
        QCOMPARE(told.count(), 0); // not while the grid draws
        QTRY_COMPARE(told.count(), 1);
        QVERIFY(!told.first().first().toString().isEmpty());
        QCOMPARE(model.index(2 * RecordModel::PageRows + 1, 1).data().toString(), QString());
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("00:00:01"));
        QCoreApplication::processEvents();
        QCOMPARE(told.count(), 1);
        QCOMPARE(model.rowCount(), 3 * RecordModel::PageRows);
    }

    void typedTimes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text"); // empty: refused
        QTest::newRow("08:30") << "08:30" << "08:30:00";
        QTest::newRow("8:30") << "8:30" << "08:30:00";
        QTest::newRow(" 8:30") << " 8:30" << "08:30:00";
        QTest::newRow("24:00") << "24:00" << "24:00:00";
        QTest::newRow("24:01") << "24:01" << "";
        QTest::newRow("23:60") << "23:60" << "";
        QTest::newRow("25:00") << "25:00" << "";
        QTest::newRow("blank") << "  :  " << "";
    }

    void typedTimes() {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QString got;
        QCOMPARE(Records::timeText(typed, &got), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(got, text);
    }

    void departmentEntries() {
        QCOMPARE(Records::departmentOf(QStringLiteral("12:Sales")), 12);
        QCOMPARE(Records::departmentOf(QStringLiteral(":Sales")), 0);
        QCOMPARE(Records::departmentOf(QStringLiteral("Sales")), 0);
        QCOMPARE(Records::departmentOf(QString()), 0);
    }
};

QTEST_MAIN(TestRecordFamily)
#include "tst_recordfamily.moc"
