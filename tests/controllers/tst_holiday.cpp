// The holiday list: its rules (lowest free number, full list, duplicate and impossible dates,
// batch delete, renumbering), the GA command texts, the download to every controller (numbers
// without a holiday cleared) and the upload from controller 001 against the simulator (a
// cut-short upload keeps the list), the register's buttons and its printed list.
#include "ui_Holiday.h"

#include "FormWatch.h"
#include "TransferBench.h"
#include "comm/EngineChecks.h"
#include "support/DriverRows.h"
#include "support/PastedText.h"
#include "support/ScriptedEngine.h"

#include "comm/CommTime.h"
#include "common/UserLog.h"
#include "controllers/Holiday.h"
#include "controllers/HolidayReport.h"
#include "controllers/Holidays.h"
#include "reports/Preview.h"
#include "reports/ReportPreview.h"

using namespace TransferBench;

namespace {

using Rows = QList<HolidayRow>;

// Only a null name gets the generated one, so holiday(3, 5, 1) is called "H3". An empty but
// non-null string would be kept as it is. The last field, the description, is left empty.
HolidayRow holiday(int no, int month, int day, const QString& name = QString()) {
    return HolidayRow{no, name.isNull() ? QStringLiteral("H%1").arg(no) : name, month, day, QString()};
}

// Puts rows in place of the whole stored list. The reason for a failure goes to the test log, and
// the false return lets the caller's QVERIFY end the test before it checks a list that was never
// written.
bool seed(const Rows& rows) {
    QString error;
    if (!Holidays::Replace(rows, &error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

// Reads the list back through Holidays::List, so the checks compare what is stored and not what a
// form shows. A failed read only warns, and the caller's comparison then works on whatever rows
// came back.
Rows stored() {
    Rows rows;
    QString error;
    if (!Holidays::List(&rows, &error))
        qWarning() << error;
    return rows;
}

// Number, month and day of each stored holiday: "3:5/1".
QStringList dates(const Rows& rows) {
    QStringList out;
    for (const HolidayRow& r : rows)
        out << QStringLiteral("%1:%2/%3").arg(r.HolidayNo).arg(r.HolidayMonth).arg(r.HolidayDay);
    return out;
}

// Controllers 1..count, and their doors to read back.
QList<int> firstIds(int count) {
    QList<int> ids;
    for (int id = 1; id <= count; ++id)
        ids << id;
    return ids;
}

QList<ControllerListEntry> doors(const QList<int>& ids) {
    QList<ControllerListEntry> entries;
    for (int id : ids)
        entries << door(id);
    return entries;
}

// Gives each number its own date by filling 28 days per month, a length that every month has. 28
// becomes 1/28, 29 becomes 2/1 and 30 becomes 2/2, so with up to 30 rows there is no duplicate or
// impossible date.
Rows numbered(int from, int to) {
    Rows rows;
    for (int n = from; n <= to; ++n)
        rows << holiday(n, 1 + (n - 1) / 28, 1 + (n - 1) % 28);
    return rows;
}

} // namespace

class TestHoliday : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lowestFreeNumber_data();
    void lowestFreeNumber();
    void calendarDates_data();
    void calendarDates();
    void commandTexts();
    void unsendableListSendsNothing_data();
    void unsendableListSendsNothing();
    void downloadLineNotTaking();
    void downloadNamesControllersNotHoldingTheList();
    void registerDownloadNamesControllersNotAnswering_data();
    void registerDownloadNamesControllersNotAnswering();
    void downloadClearsFreedNumbers_data();
    void downloadClearsFreedNumbers();
    void readBackKeepsPolling_data();
    void readBackKeepsPolling();
    void networkDownloadKeepsPolling();
    void missedCopyIsNamed();
    void uploadReplacesTheList_data();
    void uploadReplacesTheList();
    void uploadCutShortKeepsTheList_data();
    void uploadCutShortKeepsTheList();
    void registerAdds_data();
    void registerAdds();
    void registerDeletesAndRenumbers_data();
    void registerDeletesAndRenumbers();
    void registerEditFields_data();
    void registerEditFields();
    void registerStoresWholeCharacters_data();
    void registerStoresWholeCharacters();
    void registerTransfers();
    void printedList();

private:
    std::unique_ptr<TfrmHoliday> openRegister(bool edit);

    ProgramFixture m_fx;
    FormWatch m_watch;
    // Null until openRegister sets it, and null again after cleanup. A test must have opened the
    // register before it reads the recorded sounds.
    RecordingPlayer* m_prompts = nullptr;
};

void TestHoliday::init() {
    m_watch.start();
}

// Qt Test calls this also after a failed check, since QVERIFY and QCOMPARE return from the test
// function early. That is why closing the fixture belongs here and not at the end of each test.
void TestHoliday::cleanup() {
    m_watch.stop();
    m_prompts = nullptr;
    m_fx.close();
}

// Opens the register with the right it needs, and in edit mode if asked. Callers open the program
// fixture first and check the result, which is null when the right could not be granted. The sound
// recorder is put in place before the form exists.
std::unique_ptr<TfrmHoliday> TestHoliday::openRegister(bool edit) {
    if (!grantRight("Holiday", 3))
        return nullptr;
    m_prompts = FormWatch::recordPrompts();
    auto f = std::make_unique<TfrmHoliday>();
    f->show();
    if (edit)
        f->ui->btnEdit->click();
    // Drops sounds recorded while the form opened or entered edit mode, so that tests can compare
    // the complete list of sounds caused by their own clicks.
    m_prompts->opened.clear();
    return f;
}

// The expected number is the first gap counted from 1. Repeated numbers and numbers below 1 must
// not shift it: {1, 1, 2} and {0, 1, 2} both give 3. With 1 to 30 taken the answer is 31, one past
// the last usable number, which is how a full list shows itself.
void TestHoliday::lowestFreeNumber_data() {
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("free");
    QTest::newRow("empty") << QList<int>{} << 1;
    QTest::newRow("1, 2, 4") << QList<int>{1, 2, 4} << 3;
    QTest::newRow("2 only") << QList<int>{2} << 1;
    QTest::newRow("a number stored twice") << QList<int>{1, 1, 2} << 3;
    QTest::newRow("a number below 1") << QList<int>{0, 1, 2} << 3;
    QList<int> all;
    for (int n = 1; n <= 30; ++n)
        all << n;
    QTest::newRow("1..30: full") << all << 31;
    // Index 29 holds number 30, so the list becomes 1 to 29 and the last usable number is free
    // again.
    all.removeAt(29);
    QTest::newRow("1..29: 30 is the last") << all << 30;
}

// The rows all share the date 1/1, so the result can depend on the numbers alone.
void TestHoliday::lowestFreeNumber() {
    QFETCH(QList<int>, numbers);
    QFETCH(int, free);
    Rows rows;
    for (int n : numbers)
        rows << holiday(n, 1, 1);
    QCOMPARE(Holidays::LowestFreeNo(rows), free);
}

// A holiday has a month and a day but no year, so 29 February has to be accepted although it does
// not exist in every year. 30 February never exists and is refused.
void TestHoliday::calendarDates_data() {
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("date");
    QTest::newRow("1 January") << 1 << 1 << true;
    QTest::newRow("29 February, in leap years") << 2 << 29 << true;
    QTest::newRow("30 February") << 2 << 30 << false;
    QTest::newRow("31 February") << 2 << 31 << false;
    QTest::newRow("30 April") << 4 << 30 << true;
    QTest::newRow("31 April") << 4 << 31 << false;
    QTest::newRow("31 December") << 12 << 31 << true;
    QTest::newRow("day 0") << 5 << 0 << false;
    QTest::newRow("month 0") << 0 << 5 << false;
    QTest::newRow("month 13") << 13 << 1 << false;
}

void TestHoliday::calendarDates() {
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, date);
    QCOMPARE(Holidays::IsCalendarDate(month, day), date);
}

// A download command is the address 000, "GA", a two-digit number, then month and day with two
// digits each. Holiday 3 on 5/1 becomes 000GA030501, which is 3 + 2 + 2 + 4 = 11 characters. The
// holidays are passed as 3, 30, 1 to show that the commands follow the number and not the order of
// the list.
void TestHoliday::commandTexts() {
    TransferSequence steps;
    RangeFault fault;
    QVERIFY(Holidays::Download({holiday(3, 5, 1), holiday(30, 12, 31), holiday(1, 2, 29)}, &steps, &fault));
    const QStringList texts = commandsOf(steps);
    // Three holidays still give 30 commands, one per number, because the unused numbers are sent
    // as 0000.
    QCOMPARE(texts.size(), 30);
    QCOMPARE(texts[0], QStringLiteral("000GA010229"));
    QCOMPARE(texts[1], QStringLiteral("000GA020000")); // no holiday: not in use
    QCOMPARE(texts[2], QStringLiteral("000GA030501"));
    QCOMPARE(texts[28], QStringLiteral("000GA290000"));
    QCOMPARE(texts[29], QStringLiteral("000GA301231"));
    for (const TransferStep& s : steps) {
        QCOMPARE(s.command.size(), 11);
        QCOMPARE(s.replyLength, 0); // a broadcast is not answered
    }
    Rows read;
    // A query stops after the number and carries no date, which makes it 7 characters long. It
    // goes to address 001, as a reply can only come from a single controller.
    const QStringList queries = commandsOf(Holidays::Upload(&read));
    QCOMPARE(queries.size(), 30);
    QCOMPARE(queries[0], QStringLiteral("001GA01"));
    QCOMPARE(queries[6], QStringLiteral("001GA07"));
    QCOMPARE(queries[29], QStringLiteral("001GA30"));
}

// The expected text is the column the fault names. A bad number is reported as "HolidayNo" alone,
// while a bad date also says which holiday it belongs to, as in "Holiday 4 HolidayDay". 31
// February counts as a fault of the day, since the month itself is in range.
void TestHoliday::unsendableListSendsNothing_data() {
    QTest::addColumn<HolidayRow>("row");
    QTest::addColumn<QString>("column");
    QTest::newRow("number 31") << holiday(31, 1, 1) << "HolidayNo";
    QTest::newRow("number 0") << holiday(0, 1, 1) << "HolidayNo";
    QTest::newRow("month 13") << holiday(4, 13, 1) << "Holiday 4 HolidayMonth";
    QTest::newRow("31 February") << holiday(4, 2, 31) << "Holiday 4 HolidayDay";
    QTest::newRow("day 0") << holiday(4, 6, 0) << "Holiday 4 HolidayDay";
}

void TestHoliday::unsendableListSendsNothing() {
    QFETCH(HolidayRow, row);
    QFETCH(QString, column);
    ScriptedEngine line;
    ControllerTransfer t(&line);
    t.setPacing(0, 0);
    // A valid holiday stands before the bad row. If rows were checked only as they were sent, its
    // command would already be out when the fault was found.
    const Programming::Outcome o = Holidays::DownloadAll(t, {holiday(1, 1, 1), row}, {});
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::OutOfRange));
    QCOMPARE(o.fault.column, column);
    QVERIFY(line.sent.isEmpty());
    // The fault is found before the transfer starts, so polling is not even paused.
    QCOMPARE(line.pauses, 0);
}

// The scripted line accepts GA01 to GA04 and does not take the fifth command. Number 5 has no
// holiday here, so its text is 000GA050000, which must match the silent entry exactly.
void TestHoliday::downloadLineNotTaking() {
    ScriptedEngine line;
    line.silent << QStringLiteral("000GA050000");
    ControllerTransfer t(&line);
    t.setPacing(0, 0);
    const Programming::Outcome o = Holidays::DownloadAll(t, {holiday(1, 1, 1)}, {});
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::NoReply));
    QCOMPARE(o.step, QStringLiteral("GA05"));
    QCOMPARE(line.sent.size(), 5); // nothing after the command the line did not take
    // Polling has to be resumed after a failed download too, and exactly once.
    QCOMPARE(line.resumes, 1);
    QVERIFY(line.pausedWhileSending);
    // Other transfers still refuse address 000 on this transfer.
    QCOMPARE(int(t.run({{QStringLiteral("DB1"), QStringLiteral("000DB1"), 7, {}, {}}}).outcome),
             int(TransferResult::Outcome::Refused));
}

// A controller that missed one copy (its holiday 5 stays) and one that holds the list: only the
// first is named, and the run is no success.
void TestHoliday::downloadNamesControllersNotHoldingTheList() {
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    QVERIFY(b.open(true, QList<int>{1, 2}));
    // Controller 2 starts with an old holiday on number 5 that the new list no longer has. It is
    // deaf to the GA05 command that should clear it, so 0704 stays and the read-back differs from
    // the expected 0000.
    b.sim.setSetting(2, "GA05", "0704");
    b.sim.setFaultFor(2, "GA05", ControllerSim::Fault::Deaf, 0, 1);
    const Programming::Outcome o =
        Holidays::DownloadAll(*b.transfer, {holiday(3, 5, 1), holiday(7, 12, 25)}, {door(1), door(2)});
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::NotTaken));
    QCOMPARE(o.missed, QStringList({"002 Door 2"}));
    QCOMPARE(b.sim.setting(2, "GA05"), std::string("0704")); // the copy it missed
    QCOMPARE(b.sim.setting(1, "GA05"), std::string("0000"));
    const QString text = Programming::Describe(o, CommonLanguageFile);
    QVERIFY2(text.contains(QStringLiteral("002 Door 2")) && !text.contains(QStringLiteral("001 Door 1")),
             qPrintable(text));
    // Polling must be running again even though the run ended with a controller named.
    QVERIFY(!b.rs485->Engine->PollingPaused());

    // Both hold the list: a success.
    const Programming::Outcome again =
        Holidays::DownloadAll(*b.transfer, {holiday(3, 5, 1), holiday(7, 12, 25)}, {door(1), door(2)});
    QVERIFY2(again.ok(), qPrintable(again.missed.join(u',')));
    QCOMPARE(b.sim.setting(2, "GA05"), std::string("0000"));
}

// Supplies the rows with the mysql column, so the test runs against the database drivers listed
// there.
void TestHoliday::registerDownloadNamesControllersNotAnswering_data() {
    AddDriverRows();
}

// The register's download over the line reads every enabled controller back: a silent one is
// named with the error sound, never the OK sound; a disabled one is not asked.
void TestHoliday::registerDownloadNamesControllersNotAnswering() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(seed({holiday(3, 5, 1, "Labour")}));
    QVERIFY(addControllerUnit(1, true) && addControllerUnit(2, true) && addControllerUnit(3, false));
    Bench b;
    // The simulator holds controller 3 as well, although it is disabled in the program. That it
    // receives no query further down is therefore due to the disabled flag and not to its absence
    // from the line.
    QVERIFY(b.open(false, QList<int>{1, 2, 3}));
    auto f = openRegister(true);
    QVERIFY(f);
    f->setEngine(b.line.get());
    f->ui->btnDownload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(m_prompts->opened, QStringList({"Start.wav", "Ok.wav"}));
    QCOMPARE(b.sim.setting(2, "GA03"), std::string("0501"));
    // Counts the read-back queries a controller received. "002GA03" has 7 characters and counts,
    // while the download command "000GA030501" has 11 and does not. The length is tested first, so
    // compare never starts beyond the end of a shorter text.
    auto queried = [&](int id) {
        int n = 0;
        for (const std::string& t : b.sim.received(id))
            n += t.size() == 7 && t.compare(3, 2, "GA") == 0; // a query: address, GA, number
        return n;
    };
    QCOMPARE(queried(1), 30);
    QCOMPARE(queried(2), 30);
    QCOMPARE(queried(3), 0); // disabled: not read back

    // The fault is set for "GA" without a number. The earlier sounds are cleared next, so the
    // second list starts with this download's own Start.wav.
    b.sim.setFaultFor(2, "GA", ControllerSim::Fault::Silent);
    m_prompts->opened.clear();
    f->ui->btnDownload->click();
    // QTRY_COMPARE keeps the event loop running until the box has been seen, so the check does not
    // depend on it being there when click returns.
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(m_prompts->opened, QStringList({"Start.wav", "Error.wav"}));
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("002 Door 2")) &&
                 !m_watch.boxes.first().contains(QStringLiteral("001 Door 1")),
             qPrintable(m_watch.boxes.first()));
    QVERIFY(f->ui->btnDownload->isEnabled() && f->ui->btnClose->isEnabled());
    QVERIFY(!b.rs485->Engine->PollingPaused());
}

void TestHoliday::downloadClearsFreedNumbers_data() {
    QTest::addColumn<QList<int>>("lineIds");
    QTest::addColumn<QList<int>>("tcpIds");
    QTest::newRow("TCP") << QList<int>{} << QList<int>{1};
    QTest::newRow("line") << QList<int>{1} << QList<int>{};
    QTest::newRow("line and TCP") << QList<int>{1} << QList<int>{2, 3};
}

// The line takes one broadcast frame per number, each network controller a copy of its own; every
// controller then holds the list, the numbers without a holiday cleared.
void TestHoliday::downloadClearsFreedNumbers() {
    QFETCH(QList<int>, lineIds);
    QFETCH(QList<int>, tcpIds);
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    QVERIFY(b.open(lineIds, tcpIds));
    for (int id : lineIds + tcpIds) {
        b.sim.setSetting(id, "GA05", "0704"); // a holiday deleted here since the last download
        b.sim.setSetting(id, "GA30", "1231");
    }
    const Programming::Outcome o = Holidays::DownloadAll(*b.transfer, {holiday(3, 5, 1), holiday(7, 12, 25)}, {});
    QVERIFY(o.ok());
    for (int id : lineIds + tcpIds) {
        QCOMPARE(b.sim.setting(id, "GA03"), std::string("0501"));
        QCOMPARE(b.sim.setting(id, "GA07"), std::string("1225"));
        QCOMPARE(b.sim.setting(id, "GA05"), std::string("0000"));
        QCOMPARE(b.sim.setting(id, "GA30"), std::string("0000"));
        const std::string own = QStringLiteral("%1GA030501").arg(id, 3, 10, QLatin1Char('0')).toStdString();
        QCOMPARE(countOf(b.sim, id, "000GA030501"), lineIds.contains(id) ? 1 : 0);
        QCOMPARE(countOf(b.sim, id, own), lineIds.contains(id) ? 0 : 1);
    }
    QVERIFY(!b.rs485->Engine->PollingPaused());
}

void TestHoliday::readBackKeepsPolling_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("TCP") << true;
    QTest::newRow("line") << false;
}

// A download over several controllers: after the broadcast, while every controller is read back,
// the line keeps polling: no stretch without a poll, and no controller without one, reaches 5 s;
// the controllers that do not hold the list (one lost a holiday, one went silent) are still named.
void TestHoliday::readBackKeepsPolling() {
    QFETCH(bool, tcp);
    QVERIFY(m_fx.open(false).isEmpty());
    constexpr int Controllers = 5;
    const QList<int> ids = firstIds(Controllers);
    const QList<ControllerListEntry> confirmAt = doors(ids);
    Bench b;
    QVERIFY(b.open(tcp, ids));
    b.transfer->setPacing(10, 30); // the register's own pacing
    // Every controller answered a poll before the run.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ids.begin(), ids.end(), [&](int id) { return b.sim.polls(id) > 0; }), 15000);

    const Rows rows{holiday(3, 5, 1), holiday(7, 12, 25)};
    TransferSequence broadcast;
    RangeFault fault;
    QVERIFY(Holidays::Download(rows, &broadcast, &fault));
    QElapsedTimer clock;
    clock.start();
    // The read-back begins when the progress has passed the broadcast: the network copies, the
    // settling and the serial frames.
    qint64 readBackAt = -1;
    b.transfer->progress = [&](int position, int) {
        if (readBackAt < 0 && position > b.transfer->settleRounds() + 2 * broadcast.size()) {
            readBackAt = clock.elapsed();
            b.sim.setSetting(3, "GA05", "0704");
            b.sim.setFault(5, ControllerSim::Fault::Silent);
        }
    };
    QList<std::pair<qint64, int>> polls; // (ms, controller) of every answered poll in the read-back
    const QMetaObject::Connection seen =
        connect(b.rs485->Engine, &CommEngine::eventHandover, this, [&](int, int id, const QString&, bool) {
            if (readBackAt >= 0)
                polls.append({clock.elapsed(), id});
        });
    const Programming::Outcome o = Holidays::DownloadAll(*b.transfer, rows, confirmAt);
    const qint64 end = clock.elapsed();
    disconnect(seen);
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::NotTaken));
    QCOMPARE(o.missed, QStringList({"003 Door 3", "005 Door 5"}));
    QVERIFY(readBackAt >= 0);

    // The broadcast goes out with polling paused, and the engine rests after it as after every
    // blocking command; from the first poll after that to the end of the run the line is shared.
    // Without a poll in the read-back, the whole read-back is one gap.
    const qint64 from = polls.isEmpty() ? readBackAt : polls.first().first;
    qint64 lineGap = polls.isEmpty() ? end - readBackAt : 0, controllerGap = lineGap;
    QHash<int, qint64> last;
    for (const auto& [at, id] : std::as_const(polls)) {
        if (id == 5)
            continue;
        controllerGap = qMax(controllerGap, at - last.value(id, from));
        last[id] = at;
    }
    for (qsizetype k = 1; k < polls.size(); ++k)
        lineGap = qMax(lineGap, polls.at(k).first - polls.at(k - 1).first);
    if (!polls.isEmpty())
        lineGap = qMax(lineGap, end - polls.last().first);
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        controllerGap = qMax(controllerGap, end - it.value());
    qInfo("run %lld ms, read-back from %lld ms, first poll in it at %lld ms, longest gap between polls %lld ms, "
          "longest a controller went unpolled %lld ms",
          static_cast<long long>(end), static_cast<long long>(readBackAt), static_cast<long long>(from),
          static_cast<long long>(lineGap), static_cast<long long>(controllerGap));
    QVERIFY2(from - readBackAt < 6000, "polling did not resume after the broadcast");
    QCOMPARE(last.size(), Controllers - 1); // every controller but the silent one answered polls meanwhile
    QVERIFY2(lineGap < 5000, qPrintable(QString::number(lineGap)));
    QVERIFY2(controllerGap < 5000, qPrintable(QString::number(controllerGap)));
    QVERIFY(!b.rs485->Engine->PollingPaused());
}

// A download over many network controllers: each controller's copy of a holiday is an exchange of
// its own that takes its turn with the polls, so over the whole run, as the controllers saw it, the
// line never goes long without a poll (it went without one for the whole broadcast, 14 s here);
// and afterwards every controller holds every holiday, the numbers without one cleared.
void TestHoliday::networkDownloadKeepsPolling() {
    QVERIFY(m_fx.open(false).isEmpty());
    constexpr int Controllers = 10;
    const QList<int> ids = firstIds(Controllers);
    const QList<ControllerListEntry> confirmAt = doors(ids);
    Bench b;
    QVERIFY(b.open(true, ids));
    for (int id = 1; id <= Controllers; id += 3) { // holidays deleted here since the last download
        b.sim.setSetting(id, "GA05", "0704");
        b.sim.setSetting(id, "GA30", "1231");
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ids.begin(), ids.end(), [&](int id) { return b.sim.polls(id) > 0; }), 15000);

    const Rows rows{holiday(1, 1, 1), holiday(3, 5, 1), holiday(7, 12, 25), holiday(29, 2, 29)};
    const long long from = static_cast<long long>(CommTime::steadyMs()); // the simulator's clock
    const Programming::Outcome o = Holidays::DownloadAll(*b.transfer, rows, confirmAt);
    const long long end = static_cast<long long>(CommTime::steadyMs());
    QVERIFY2(o.ok(), qPrintable(o.missed.join(u',')));
    long long last = from, longest = 0;
    int polls = 0;
    for (const ControllerSim::Arrival& a : b.sim.arrivals()) {
        if (a.atMs < from || a.text.compare(3, 2, "IE") != 0)
            continue;
        longest = qMax(longest, a.atMs - last);
        last = a.atMs;
        ++polls;
    }
    longest = qMax(longest, end - last);
    qInfo("download over %d network controllers in %lld ms, %d polls in it, the longest stretch without one %lld ms",
          Controllers, end - from, polls, longest);
    // While lines wait a poll goes out at least every second; the rest is room for a loaded machine.
    QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
    for (int id = 1; id <= Controllers; ++id)
        for (int n = 1; n <= Holidays::MaxHolidays; ++n) {
            const auto r =
                std::find_if(rows.begin(), rows.end(), [n](const HolidayRow& h) { return h.HolidayNo == n; });
            const QString date = r == rows.end() ? QStringLiteral("0000")
                                                 : QStringLiteral("%1%2")
                                                       .arg(r->HolidayMonth, 2, 10, QLatin1Char('0'))
                                                       .arg(r->HolidayDay, 2, 10, QLatin1Char('0'));
            const std::string key = QStringLiteral("GA%1").arg(n, 2, 10, QLatin1Char('0')).toStdString();
            QCOMPARE(QString::fromStdString(b.sim.setting(id, key)), date);
        }
    QVERIFY(!b.rs485->Engine->PollingPaused());
}

// A copy that a controller missed is told even when no controller is read back: the run is no
// success, and only that controller is named.
void TestHoliday::missedCopyIsNamed() {
    QVERIFY(m_fx.open(false).isEmpty());
    Bench b;
    QVERIFY(b.open(true, QList<int>{1, 2}));
    b.sim.setFaultFor(2, "GA03", ControllerSim::Fault::Deaf, 0, 1);
    const Programming::Outcome o = Holidays::DownloadAll(*b.transfer, {holiday(3, 5, 1)}, {});
    QCOMPARE(int(o.kind), int(Programming::Outcome::Kind::NotTaken));
    QCOMPARE(o.missed, QStringList({"002"}));
    QCOMPARE(b.sim.setting(1, "GA03"), std::string("0501"));
    QVERIFY(b.sim.setting(2, "GA03") != "0501");
}

// Two rows use each database and each kind of connection once, not all four combinations.
void TestHoliday::uploadReplacesTheList_data() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<bool>("tcp");
    QTest::newRow("SQLite, TCP") << false << true;
    QTest::newRow("MariaDB, line") << true << false;
}

void TestHoliday::uploadReplacesTheList() {
    QFETCH(bool, mysql);
    QFETCH(bool, tcp);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // Neither row may survive: number 1 is also on the controller but with another date, and
    // number 9 is not in use there.
    QVERIFY(seed({holiday(1, 3, 3, "Kept?"), holiday(9, 9, 9)}));
    Bench b;
    QVERIFY(b.open(tcp, Holidays::ReadController));
    b.sim.setSetting(1, "GA01", "0101");
    b.sim.setSetting(1, "GA02", "1225");
    b.sim.setSetting(1, "GA03", "0005"); // month 0: not in use
    b.sim.setSetting(1, "GA04", "0400"); // day 0: not in use
    b.sim.setSetting(1, "GA30", "0229");
    Rows read;
    const Programming::Outcome o = Holidays::UploadFirst(*b.transfer, &read);
    QVERIFY(o.ok());
    const Rows now = stored();
    QCOMPARE(dates(now), QStringList({"1:1/1", "2:12/25", "30:2/29"}));
    // The controller's answer holds only month and day, so the name is made from the number. This
    // also shows that the old name "Kept?" was not carried over to number 1.
    QCOMPARE(now[0].HolidayName, QStringLiteral("Holiday #1"));
    QCOMPARE(now[1].HolidayName, QStringLiteral("Holiday #2"));
    QCOMPARE(now[2].HolidayName, QStringLiteral("Holiday #30"));
    QVERIFY(now[0].Description.isEmpty());
    // The list handed back to the caller has to be the same as the stored one, names included.
    QCOMPARE(read, now);
}

// The faults are spread over the first, middle and last queries. A failure at GA30 is the hardest
// case, as 29 good answers have been read by then and still nothing may be stored.
void TestHoliday::uploadCutShortKeepsTheList_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("fault"); // -1: a well-formed reply that is no date
    using F = ControllerSim::Fault;
    QTest::newRow("silent, TCP") << true << "GA01" << int(F::Silent);
    QTest::newRow("the last query cut, line") << false << "GA30" << int(F::Cut);
    QTest::newRow("a letter in the day, TCP") << true << "GA10" << int(F::BadData);
    QTest::newRow("one character short, line") << false << "GA02" << int(F::ShortData);
    QTest::newRow("bad CRC, TCP") << true << "GA15" << int(F::BadCrc);
    QTest::newRow("31 February, line") << false << "GA06" << -1;
}

void TestHoliday::uploadCutShortKeepsTheList() {
    QFETCH(bool, tcp);
    QFETCH(QString, step);
    QFETCH(int, fault);
    QVERIFY(m_fx.open(false).isEmpty());
    const Rows before{holiday(1, 1, 1, "New Year"), holiday(4, 12, 25, "Christmas")};
    QVERIFY(seed(before));
    Bench b;
    QVERIFY(b.open(tcp, Holidays::ReadController));
    // 5/1 is a valid date that differs from the stored 1/1 of holiday 1. In the rows that fail
    // after GA01, a partial answer written to the list would show up in the comparison with
    // before.
    b.sim.setSetting(1, "GA01", "0501");
    // With -1 the reply itself is well formed, but its content 0231 is 31 February. For GA01 the
    // fault is set for the whole controller, and for the other steps only for the named query, so
    // the queries before it are answered normally.
    if (fault < 0) {
        b.sim.setSetting(1, step.toStdString(), "0231");
    } else if (step == "GA01") {
        b.sim.setFault(1, ControllerSim::Fault(fault));
    } else {
        b.sim.setFaultFor(1, step.toStdString(), ControllerSim::Fault(fault));
    }
    // Number 99 cannot come from a controller, whose numbers end at 30. Finding it unchanged
    // afterwards proves that a failed upload leaves the caller's list alone.
    Rows read{holiday(99, 1, 1)};
    const Programming::Outcome o = Holidays::UploadFirst(*b.transfer, &read);
    QVERIFY(!o.ok());
    QCOMPARE(o.step, step);
    QCOMPARE(stored(), before); // not one holiday of the partial answer
    QCOMPARE(read, Rows{holiday(99, 1, 1)});
    QVERIFY(!b.rs485->Engine->PollingPaused());
    const QString text = Programming::Describe(o, CommonLanguageFile);
    QVERIFY(text.contains(GetMessageText(QStringLiteral("CommunicationError"), CommonLanguageFile)));
    QVERIFY(text.contains(GetMessageText(QStringLiteral("TransferNothingStored"), CommonLanguageFile)));
}

void TestHoliday::registerAdds_data() {
    AddDriverRows();
}

void TestHoliday::registerAdds() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(seed({holiday(1, 1, 1), holiday(2, 2, 2), holiday(4, 12, 25, "Christmas")}));
    auto f = openRegister(false);
    QVERIFY(f);
    QCOMPARE(f->windowTitle(), QStringLiteral("Holiday"));
    QCOMPARE(f->Rows().size(), 3);

    // Outside edit mode: the error sound and nothing added.
    f->ui->dtDate->setDate(QDate(2031, 7, 4));
    // The slot is called directly because click() on a disabled button does nothing. This way the
    // refusal comes from the slot itself, whatever state the button is in.
    f->btnAddClick();
    QCOMPARE(m_prompts->opened, QStringList({"Error.wav"}));
    QCOMPARE(stored().size(), 3);

    f->ui->btnEdit->click();
    QVERIFY(f->ui->btnDownload->isEnabled() && f->ui->btnUpload->isEnabled() && f->ui->btnDelete->isEnabled());
    f->ui->edAddName->setText(QStringLiteral("Independence"));
    f->ui->btnAdd->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    // Numbers 1, 2 and 4 were taken, so the new holiday fills the gap at 3. The year 2031 of the
    // date field is not part of what is stored.
    QCOMPARE(dates(stored()), QStringList({"1:1/1", "2:2/2", "3:7/4", "4:12/25"}));
    QCOMPARE(f->ui->edName->text(), QStringLiteral("Independence")); // the new holiday is selected
    QCOMPARE(f->ui->edMonth->text(), QStringLiteral("7"));
    QCOMPARE(f->ui->edDay->text(), QStringLiteral("4"));

    // 25 December again, under another name: refused with a message and the error sound.
    m_prompts->opened.clear();
    f->ui->dtDate->setDate(QDate(2031, 12, 25));
    f->ui->edAddName->setText(QStringLiteral("Other"));
    f->ui->btnAdd->click();
    QCOMPARE(m_watch.boxes.size(), 1);
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("12/25")), qPrintable(m_watch.boxes.first()));
    QCOMPARE(m_prompts->opened, QStringList({"Error.wav"}));
    QCOMPARE(stored().size(), 4);
    QVERIFY(f->ui->btnAdd->isEnabled());

    // 29 February is a date; with 1..30 taken nothing more is added.
    f->ui->dtDate->setDate(QDate(2028, 2, 29));
    f->ui->btnAdd->click();
    // Still the one box from the refused 25 December, so this add went through without a message.
    QCOMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(stored().size(), 5);
    QCOMPARE(stored()[4].HolidayNo, 5);
    // The stored list is replaced while the register is open. The seeded dates end at 2/2, so 30
    // November is no duplicate and the refusal that follows can only come from the full list.
    QVERIFY(seed(numbered(1, 30)));
    f->ui->dtDate->setDate(QDate(2031, 11, 30));
    f->ui->btnAdd->click();
    QCOMPARE(m_watch.boxes.size(), 2);
    QVERIFY2(m_watch.boxes.last().contains(QStringLiteral("30")), qPrintable(m_watch.boxes.last()));
    QCOMPARE(stored().size(), 30);
    // Rows count from 0, so 29 is the row of number 30. The register showed five rows before,
    // which means the refusal also made it load the list again.
    QCOMPARE(f->CurrentRow(), 29); // the last row after a refusal
    QVERIFY(f->ui->btnAdd->isEnabled());
}

void TestHoliday::registerDeletesAndRenumbers_data() {
    registerAdds_data();
}

void TestHoliday::registerDeletesAndRenumbers() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(seed(numbered(1, 7)));
    auto f = openRegister(true);
    QVERIFY(f);

    // A text that is no number: "1" is shown, a message says why, nothing is deleted.
    f->ui->pcAdd->setCurrentWidget(f->ui->tsDelete);
    f->ui->edNo->setText(QStringLiteral("x5"));
    f->ui->btnDelete->click();
    QCOMPARE(f->ui->edNo->text(), QStringLiteral("1"));
    QCOMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(stored().size(), 7);

    // The number entered is the first one kept: 5 deletes 1 to 4 and leaves 5, 6 and 7 with their
    // numbers. The box count stays at 1, as a valid number brings no message.
    f->ui->edNo->setText(QStringLiteral("5"));
    f->ui->btnDelete->click();
    QCOMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(dates(stored()), QStringList({"5:1/5", "6:1/6", "7:1/7"}));
    f->ui->dtDate->setDate(QDate(2031, 3, 1));
    f->ui->btnAdd->click();
    QCOMPARE(stored().first().HolidayNo, 1); // the next add takes number 1

    // Delete one: the holiday that followed is selected, the others keep their numbers.
    f->ui->dgHoliday->setCurrentIndex(f->ui->dgHoliday->model()->index(1, 0)); // number 5
    f->ui->btnDel->click();
    QCOMPARE(dates(stored()), QStringList({"1:3/1", "6:1/6", "7:1/7"}));
    // Number 6 on 1/6 has moved up into the deleted row, and its day is now in the edit field.
    QCOMPARE(f->ui->edDay->text(), QStringLiteral("6"));

    // Renumbering goes by calendar order.
    QVERIFY(seed({holiday(1, 12, 25, "Christmas"), holiday(2, 1, 1, "New Year"), holiday(3, 5, 1, "Labour")}));
    f->ui->btnSort->click();
    const Rows now = stored();
    QCOMPARE(dates(now), QStringList({"1:1/1", "2:5/1", "3:12/25"}));
    QCOMPARE(now[0].HolidayName, QStringLiteral("New Year"));
    QCOMPARE(now[2].HolidayName, QStringLiteral("Christmas"));
    QCOMPARE(f->CurrentRow(), 0);
    QVERIFY(f->ui->btnSort->isEnabled());
}

// Holiday 2 on 3/3 is edited and holiday 1 on 1/1 is the neighbour it may not collide with. Each
// row gives the text typed for month and day, the date of holiday 2 afterwards and whether a
// message is expected.
void TestHoliday::registerEditFields_data() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("kept"); // the date stored afterwards
    QTest::addColumn<bool>("refused");
    QTest::newRow("31 February, SQLite") << false << "2"
                                         << "31"
                                         << "2:3/3" << true;
    QTest::newRow("month 13, SQLite") << false << "13"
                                      << "1"
                                      << "2:3/3" << true;
    QTest::newRow("day left empty, SQLite") << false << "3"
                                            << ""
                                            << "2:3/3" << true;
    QTest::newRow("the other holiday's date, SQLite") << false << "1"
                                                      << "1"
                                                      << "2:3/3" << true;
    QTest::newRow("29 February, SQLite") << false << "2"
                                         << "29"
                                         << "2:2/29" << false;
    QTest::newRow("31 February, MariaDB") << true << "2"
                                          << "31"
                                          << "2:3/3" << true;
    QTest::newRow("29 February, MariaDB") << true << "2"
                                          << "29"
                                          << "2:2/29" << false;
}

void TestHoliday::registerEditFields() {
    QFETCH(bool, mysql);
    QFETCH(QString, month);
    QFETCH(QString, day);
    QFETCH(QString, kept);
    QFETCH(bool, refused);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(seed({holiday(1, 1, 1, "New Year"), holiday(2, 3, 3, "Spring")}));
    auto f = openRegister(true);
    QVERIFY(f);
    f->ui->dgHoliday->setCurrentIndex(f->ui->dgHoliday->model()->index(1, 0));
    QVERIFY(!f->ui->edMonth->isReadOnly());
    // The name is changed together with the date. After a refused date it must still be "Spring",
    // or half of the edit would have been stored.
    f->ui->edName->setText(QStringLiteral("Leap"));
    f->ui->edMonth->setText(month);
    f->ui->edDay->setText(day);
    // Setting a text from code sends neither textEdited nor editingFinished, unlike typing and
    // leaving the field. The handlers for changing and for leaving are therefore called here, in
    // that order.
    f->edYearChange();
    f->edNameExit();
    QCOMPARE(m_watch.boxes.size(), refused ? 1 : 0);
    const Rows now = stored();
    QCOMPARE(dates(now).last(), kept);
    QCOMPARE(now.last().HolidayName,
             refused ? QStringLiteral("Spring") : QStringLiteral("Leap")); // nothing half-stored
    QCOMPARE(f->ui->edName->text(), now.last().HolidayName);               // the fields show what is stored
    if (refused)
        QVERIFY(m_prompts->opened.contains(QStringLiteral("Error.wav")));

    // The calendar's double-click moves the selected holiday, unless another holiday is on that day.
    f->ui->dtSet->setSelectedDate(QDate(2031, 10, 31));
    f->dtSetClick();
    QCOMPARE(dates(stored()).last(), QStringLiteral("2:10/31"));
    // 1 January belongs to holiday 1, so the move is refused and holiday 2 stays on 10/31.
    f->ui->dtSet->setSelectedDate(QDate(2031, 1, 1));
    f->dtSetClick();
    QCOMPARE(dates(stored()).last(), QStringLiteral("2:10/31"));
    // The refused move adds one box to those of the edit above: 1 + 1 after a refused edit, 0 + 1
    // after an accepted one.
    QCOMPARE(m_watch.boxes.size(), refused ? 2 : 1);
    QVERIFY(f->ui->dtSet->isEnabled());
}

void TestHoliday::registerStoresWholeCharacters_data() {
    AddDriverRows();
}

// A name or description pasted at its field's limit, which leaves half an emoji, is stored as the
// whole characters before it, on adding and on editing.
void TestHoliday::registerStoresWholeCharacters() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(seed({holiday(1, 1, 1, "New Year")}));
    auto f = openRegister(true);
    QVERIFY(f);
    using namespace PastedText;
    f->ui->dtDate->setDate(QDate(2031, 7, 4));
    paste(f->ui->edAddName, acrossLimit(20));
    QCOMPARE(f->ui->edAddName->text(), cutAtLimit(20));
    f->ui->btnAdd->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(stored(QStringLiteral("HolidayName"), QStringLiteral("Holiday WHERE HolidayNo = 2")), wholeWithin(20));

    f->ui->dgHoliday->setCurrentIndex(f->ui->dgHoliday->model()->index(0, 0));
    paste(f->ui->edName, acrossLimit(20));
    paste(f->ui->edDescription, acrossLimit(40));
    f->edNameExit();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(stored(QStringLiteral("HolidayName"), QStringLiteral("Holiday WHERE HolidayNo = 1")), wholeWithin(20));
    QCOMPARE(stored(QStringLiteral("Description"), QStringLiteral("Holiday WHERE HolidayNo = 1")), wholeWithin(40));
    QCOMPARE(f->ui->edName->text(), wholeWithin(20)); // the fields show what is stored
}

void TestHoliday::registerTransfers() {
    QVERIFY(m_fx.open(false).isEmpty());
    QVERIFY(seed({holiday(3, 5, 1, "Labour")}));
    Bench b;
    QVERIFY(b.open(true, Holidays::ReadController));
    b.sim.setSetting(1, "GA05", "0704");
    auto f = openRegister(false);
    QVERIFY(f);
    f->setEngine(b.line.get());
    QVERIFY(!f->ui->btnDownload->isEnabled() && !f->ui->btnUpload->isEnabled()); // only in edit mode
    f->ui->btnEdit->click();
    m_prompts->opened.clear();

    // While the transfer runs nothing can start a second one.
    QList<bool> startable;
    // The timer fires while click() is still running, because the transfer lets events through.
    // Without that the list would still be empty at the comparison and the test would fail. With
    // the form as context, the callback is dropped if the form is destroyed first.
    QTimer::singleShot(0, f.get(), [&] {
        startable << f->ui->btnDownload->isEnabled() << f->ui->btnUpload->isEnabled() << f->ui->btnAdd->isEnabled()
                  << f->ui->btnClose->isEnabled();
    });
    f->ui->btnDownload->click();
    QCOMPARE(startable, QList<bool>({false, false, false, false}));
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(m_prompts->opened, QStringList({"Start.wav", "Ok.wav"}));
    QCOMPARE(b.sim.setting(1, "GA03"), std::string("0501"));
    QCOMPARE(b.sim.setting(1, "GA05"), std::string("0000"));
    QVERIFY(f->ui->btnDownload->isEnabled() && f->ui->btnClose->isEnabled());

    // Answered in full: the list is what controller 001 holds.
    b.sim.setSetting(1, "GA01", "0101");
    b.sim.setSetting(1, "GA02", "0202");
    f->ui->btnUpload->click();
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join('\n')));
    QCOMPARE(dates(stored()), QStringList({"1:1/1", "2:2/2", "3:5/1"}));
    // The first row is selected after an upload. Labour's name is lost as well, since uploaded
    // holidays are named by their number.
    QCOMPARE(f->ui->edName->text(), QStringLiteral("Holiday #1"));

    // Controller 001 stops answering: the list stays and the operator is told.
    b.sim.setSetting(1, "GA03", "0909");
    b.sim.setFaultFor(1, "GA04", ControllerSim::Fault::Silent);
    m_prompts->opened.clear();
    f->ui->btnUpload->click();
    QCOMPARE(m_watch.boxes.size(), 1);
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("GA04")), qPrintable(m_watch.boxes.first()));
    QCOMPARE(m_prompts->opened, QStringList({"Start.wav", "Error.wav"}));
    QCOMPARE(dates(stored()), QStringList({"1:1/1", "2:2/2", "3:5/1"}));
    QCOMPARE(f->Rows().size(), 3);
    QVERIFY(f->ui->btnUpload->isEnabled() && f->ui->btnClose->isEnabled());
    QVERIFY(!b.rs485->Engine->PollingPaused());
}

void TestHoliday::printedList() {
    QVERIFY(m_fx.open(false).isEmpty());
    // The square brackets have to come out in the title as plain text, as the first printed row is
    // compared with the whole string.
    ReportTitle = QStringLiteral("ACME [Works]");
    TfrmHolidayReport report;
    TPreparedReport pages;
    QString error;
    // An empty list is no error for the report: Prepare succeeds and just makes no pages. It is
    // the register that turns this into a message below.
    QVERIFY(report.Prepare({}, &pages, &error));
    QVERIFY(pages.pages.isEmpty()); // an empty list prints no page

    // The register's Print with an empty list: told, no preview.
    auto f = openRegister(false);
    QVERIFY(f);
    f->ui->btnPrint->click();
    QCOMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(frmPreview, nullptr);
    QVERIFY(f->ui->btnPrint->isEnabled());

    // Stored with number 2 first, while the printed rows are expected in number order. The
    // register was opened on an empty list, so Print also has to pick up holidays added since.
    QVERIFY(seed({holiday(2, 12, 25, "Christmas"), holiday(1, 1, 1, "New Year")}));
    f->ui->btnPrint->click();
    QCOMPARE(m_watch.boxes.size(), 1);
    QVERIFY(frmPreview);
    // QPointer becomes null by itself when the preview is destroyed, which makes the check at the
    // end possible. The report reference below belongs to the preview and must not be used after
    // close.
    QPointer<TfrmPreview> preview(frmPreview);
    const TPreparedReport& r = frmPreview->qrPreview->Report();
    QCOMPARE(r.pages.size(), 1);
    const QList<QStringList> rows = r.pages[0].TextRows();
    QCOMPARE(rows[0], QStringList({QStringLiteral("ACME [Works]")}));
    QCOMPARE(rows[1], QStringList({QStringLiteral("Holiday List")}));
    QVERIFY(rows[2].at(0).startsWith(QStringLiteral("Print Date : ")));
    QCOMPARE(rows[3], QStringList({QStringLiteral("Page : 1")}));
    QCOMPARE(rows[4], QStringList({QStringLiteral("No"), QStringLiteral("Name"), QStringLiteral("Date"),
                                   QStringLiteral("Description")}));
    // Five rows of headings, from the title to the column names, and one row for each of the two
    // holidays.
    QCOMPARE(rows.size(), 7);
    // Month, slash and day are separate texts on the page, so a date takes up three entries. Only
    // the first five entries are compared, which leaves the description out.
    QCOMPARE(rows[5].mid(0, 5), QStringList({"1", "New Year", "1", "/", "1"}));
    QCOMPARE(rows[6].mid(0, 5), QStringList({"2", "Christmas", "12", "/", "25"}));
    frmPreview->close();
    // The preview may be destroyed only once the event loop runs again after close, so the check
    // waits for it.
    QTRY_VERIFY(preview.isNull());
}

QTEST_MAIN(TestHoliday)
#include "tst_holiday.moc"
