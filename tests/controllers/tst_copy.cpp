// The controller settings copy: which rows of a range take the source's values, which columns
// travel and which stay, the refusals, and a failure late in the run that must leave every
// target as it was. On SQLite and on MariaDB.
#include "ui_ControllerCopy.h"

#include "FormWatch.h"
#include "support/DriverRows.h"
#include "support/ProgramFixture.h"

#include "common/Schema.h"
#include "common/SysLib.h"
#include "controllers/ControllerCopy.h"
#include "controllers/SettingsCopy.h"

#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// Plan and controller number together identify the stored rows, while the ControllerID sets the
// order of the positions.
struct Unit {
    int id;
    int map;
    int no;
};

// Inserted out of ID order; positions follow the ControllerID (IDs 1..5 are positions 0..4),
// and ControllerNo 1 and 2 each exist on two plans.
const QList<Unit> Site = {{4, 3, 7}, {2, 2, 1}, {5, 2, 2}, {1, 1, 1}, {3, 1, 2}};

// The 16 zone times and the 5 columns below belong to the parameter row but are not copied. The
// list is used both to fill them with values and to check that the copy leaves them out.
const QStringList Untouched = [] {
    QStringList c;
    for (int z = 1; z <= 4; ++z)
        for (const char* part : {"StartHour", "StartMinute", "EndHour", "EndMinute"})
            c << QLatin1String(part) + QString::number(z);
    c << QStringLiteral("FORCE") << QStringLiteral("TIMEOUT") << QStringLiteral("TIMEOUT_TIME")
      << QStringLiteral("INOUT_MODE") << QStringLiteral("INOUT_SWAP");
    return c;
}();

const SettingsCopy::Columns& params() {
    return SettingsCopy::ColumnsOf(SettingsCopy::Stage::Parameter);
}
const SettingsCopy::Columns& zones() {
    return SettingsCopy::ColumnsOf(SettingsCopy::Stage::TimeZoneGroup);
}

bool insertRow(const QString& table, const Unit& u, const QList<QPair<QString, QVariant>>& values) {
    QStringList names{QStringLiteral("MapNo"), QStringLiteral("ControllerNo")},
        marks{QStringLiteral("?"), QStringLiteral("?")};
    // DBType 2 is the MariaDB connection, which quotes column names with backticks; SQLite takes
    // double quotes.
    const bool mysql = DBType == 2;
    for (const auto& v : values) {
        names << (mysql ? QLatin1Char('`') + v.first + QLatin1Char('`')
                        : QLatin1Char('"') + v.first + QLatin1Char('"'));
        marks << QStringLiteral("?");
    }
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    // The placeholders are filled by position, so the binding order must match the name list:
    // plan, controller number, then the values in the order given.
    q.addBindValue(u.map);
    q.addBindValue(u.no);
    for (const auto& v : values)
        q.addBindValue(v.second);
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return false;
    }
    return true;
}

// Every controller gets values of its own in every column; the source's texts carry blanks.
bool addSite(bool parameterRows = true, bool zoneRows = true, int withoutRows = 0) {
    // The default of 0 for withoutRows matches no controller, so every one gets its rows.
    for (const Unit& u : Site) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare(QStringLiteral("INSERT INTO ControllerUnit (MapNo, ControllerNo, ControllerName, ControllerEnabled, "
                                 "Activate, ControllerID) VALUES (?, ?, ?, 1, 1, ?)"));
        q.addBindValue(u.map);
        q.addBindValue(u.no);
        q.addBindValue(QStringLiteral("Door %1").arg(u.id));
        q.addBindValue(u.id);
        if (!q.exec())
            return false;
        // The controller is listed in ControllerUnit by now; it only lacks its parameter and
        // time-zone rows.
        if (u.id == withoutRows)
            continue;
        QList<QPair<QString, QVariant>> p, z;
        int i = 0;
        // ID 3 gets " 3C1 " in its first text column. The blanks on both sides show later whether
        // the copy trims.
        for (const QString& c : params().texts)
            p.append({c, QStringLiteral(" %1C%2 ").arg(u.id).arg(++i)});
        // The counter runs on from the texts, so a number tells both its controller and its
        // column. In one column two controllers differ by a multiple of 100, and a value taken
        // from the wrong row is noticed.
        for (const QString& c : params().numbers)
            p.append({c, u.id * 100 + ++i});
        // The columns that stay get distinct values too; if all controllers held the same ones,
        // copying them by mistake would go unseen.
        for (const QString& c : Untouched)
            p.append({c, u.id * 100 + 50 + ++i});
        i = 0;
        for (const QString& c : zones().texts)
            z.append({c, QStringLiteral(" %1%2").arg(u.id).arg(++i)});
        for (const QString& c : zones().numbers)
            z.append({c, u.id * 100 + ++i});
        if (parameterRows && !insertRow(QStringLiteral("ControllerParameter"), u, p))
            return false;
        if (zoneRows && !insertRow(QStringLiteral("ControllerTimeZoneGroup"), u, z))
            return false;
    }
    return true;
}

using Row = QMap<QString, QString>;

// Every column of the controller's row as stored (texts untrimmed); empty when it has none.
Row stored(const QString& table, int id) {
    // The ID must be one of Site, since the result of the search is used without a check.
    const Unit u = *std::find_if(Site.begin(), Site.end(), [id](const Unit& x) { return x.id == id; });
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE MapNo = ? AND ControllerNo = ?").arg(table));
    q.addBindValue(u.map);
    q.addBindValue(u.no);
    Row r;
    // A failed query and a missing row both give an empty map, which is how the tests recognise a
    // controller without a row.
    if (!q.exec() || !q.next())
        return r;
    const QSqlRecord rec = q.record();
    // Names are stored in upper case, so lookups do not depend on the spelling a database returns.
    for (int i = 0; i < rec.count(); ++i)
        r.insert(rec.fieldName(i).toUpper(), q.value(i).toString());
    return r;
}

// Both tables for all five controllers, keyed by ControllerID. Comparing a snapshot from before a
// run with one from after it also shows changes to rows the run should not have touched.
struct Snapshot {
    QMap<int, Row> parameter;
    QMap<int, Row> zone;
    static Snapshot take() {
        Snapshot s;
        for (const Unit& u : Site) {
            s.parameter.insert(u.id, stored(QStringLiteral("ControllerParameter"), u.id));
            s.zone.insert(u.id, stored(QStringLiteral("ControllerTimeZoneGroup"), u.id));
        }
        return s;
    }
};

// What a target holds after taking the source's columns: the copied ones equal the source's
// (texts trimmed), every other column is the target's own.
Row copiedOnto(const Row& target, const Row& source, const SettingsCopy::Columns& columns) {
    // Starting from the target's own row keeps every column that is not listed, including the plan
    // and controller number.
    Row r = target;
    for (const QString& c : columns.texts)
        r[c.toUpper()] = source.value(c.toUpper()).trimmed();
    for (const QString& c : columns.numbers)
        r[c.toUpper()] = source.value(c.toUpper());
    return r;
}

// The right goes to the user level of operator 1, who is also made the current one. The tests use
// 3 for an operator who may copy and 1 for one who may only view, and call this before the form is
// opened.
bool grant(int right) {
    CurrentUserNo = 1;
    QSqlQuery q = frmSysLib->adoDB();
    q.prepare(QStringLiteral("UPDATE SystemUserLevel SET ControllerCopy = ? WHERE "
                             "UserLevelNo = (SELECT UserLevelNo FROM SystemUser WHERE UserNo = 1)"));
    q.addBindValue(right);
    return q.exec();
}

} // namespace

// Qt Test calls init and cleanup around every data row, so each row has its own message list and
// database. The form is local to the test function and is gone before cleanup closes the fixture.
class TestCopy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void columnsExistInTheSchema();
    void copies_data();
    void copies();
    void endBeforeStart_data();
    void endBeforeStart();
    void sourceWithoutRowIsRefused_data();
    void sourceWithoutRowIsRefused();
    void targetsWithoutRowAreCounted_data();
    void targetsWithoutRowAreCounted();
    void lateFailureRollsBack_data();
    void lateFailureRollsBack();
    void viewRightCannotCopy();

private:
    std::unique_ptr<TfrmControllerCopy> openForm();
    void press(TfrmControllerCopy* f, int source, int start, int end, bool parameter, bool zone);

    ProgramFixture m_fx;
    FormWatch m_watch;
    // Not owned here: the recorder's parent is frmSysLib. It is set by openForm, which therefore
    // has to run before press.
    RecordingPlayer* m_sound = nullptr;
    // The buttons' state seen while the run moved its progress bar.
    QList<bool> m_enabledWhileRunning;
};

void TestCopy::init() {
    m_enabledWhileRunning.clear();
    m_watch.start();
}

void TestCopy::cleanup() {
    // The message box driver is stopped and sounds are switched off before the fixture closes.
    m_watch.stop();
    m_fx.close();
}

std::unique_ptr<TfrmControllerCopy> TestCopy::openForm() {
    m_sound = FormWatch::recordPrompts();
    auto f = std::make_unique<TfrmControllerCopy>();
    f->show();
    // The form pointer is captured raw. That holds because the signal comes from the form's own
    // progress bar, which does not outlive it.
    connect(f->ui->pbProcess, &QProgressBar::valueChanged, this, [this, form = f.get()] {
        // Changes outside a run are ignored, since the controls are meant to be usable then.
        // During a run one entry is added per step, true if at least one of the four controls is
        // enabled.
        if (form->running())
            m_enabledWhileRunning << (form->ui->btnStart->isEnabled() || form->ui->btnClose->isEnabled() ||
                                      form->ui->navController->isEnabled() || form->ui->gbCopy->isEnabled());
    });
    return f;
}

void TestCopy::press(TfrmControllerCopy* f, int source, int start, int end, bool parameter, bool zone) {
    f->setPositions(source, start, end);
    f->ui->chkControllerParameter->setChecked(parameter);
    f->ui->chkTimeZoneGroup->setChecked(zone);
    // Cleared just before the click, so that the list holds only the prompts of this run.
    m_sound->opened.clear();
    // A click on a disabled button does nothing, so pressing only has an effect for an operator
    // whose right enables Start.
    f->ui->btnStart->click();
}

void TestCopy::columnsExistInTheSchema() {
    // Every copied column is one the schema creates, and none of the kept ones is copied.
    for (auto stage : {SettingsCopy::Stage::Parameter, SettingsCopy::Stage::TimeZoneGroup}) {
        const SettingsCopy::Columns& c = SettingsCopy::ColumnsOf(stage);
        const Schema::Table* t = Schema::table(c.table);
        // Checked first, because the column lookups below go through this pointer.
        QVERIFY(t);
        for (const QString& name : c.texts + c.numbers)
            QVERIFY2(t->column(name), qPrintable(c.table + u'.' + name));
        // MapNo and ControllerNo identify the target's row; copying them would turn it into the
        // source's. Case is ignored, as column names do not depend on it in the database either.
        for (const QString& kept : Untouched + QStringList{QStringLiteral("MapNo"), QStringLiteral("ControllerNo")})
            QVERIFY2(!(c.texts + c.numbers).contains(kept, Qt::CaseInsensitive), qPrintable(kept));
    }
    // The sum is 39. A column added to or dropped from the copy changes it, even when the new name
    // exists in the schema.
    QCOMPARE(params().texts.size() + params().numbers.size(), 3 + 3 + 1 + 4 + 8 + 8 + 4 + 4 + 4);
    QCOMPARE(zones().texts.size() + zones().numbers.size(), 20);
}

void TestCopy::copies_data() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("parameter");
    QTest::addColumn<bool>("zone");
    // Source, start and end are positions counted from 0, while this list holds IDs, which are one
    // higher: source 2 is ID 3, so the range 0 to 4 changes IDs 1, 2, 4 and 5.
    QTest::addColumn<QList<int>>("changed"); // ControllerIDs
    for (bool mysql : {false, true}) {
        const char* db = mysql ? "MariaDB" : "SQLite";
        QTest::addRow("%s: the range holds the source", db)
            << mysql << 2 << 0 << 4 << true << true << QList<int>{1, 2, 4, 5};
        QTest::addRow("%s: a range of one that is the source", db)
            << mysql << 2 << 2 << 2 << true << true << QList<int>{};
        QTest::addRow("%s: parameters over part of the range", db)
            << mysql << 0 << 1 << 3 << true << false << QList<int>{2, 3, 4};
        QTest::addRow("%s: time zones, source outside", db)
            << mysql << 4 << 0 << 1 << false << true << QList<int>{1, 2};
        // With no part chosen the run still ends normally, but writes nothing.
        QTest::addRow("%s: nothing ticked", db) << mysql << 0 << 0 << 4 << false << false << QList<int>{};
    }
}

void TestCopy::copies() {
    QFETCH(bool, mysql);
    QFETCH(int, source);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, parameter);
    QFETCH(bool, zone);
    QFETCH(QList<int>, changed);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addSite());
    QVERIFY(grant(3));
    // Taken after the site is filled and before the form opens, so that anything opening the form
    // might change would show as well.
    const Snapshot before = Snapshot::take();
    auto f = openForm();
    QCOMPARE(f->endPosition(), 4); // the range ends on the last controller when the form opens
    press(f.get(), source, start, end, parameter, zone);
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join(u'|')));
    QCOMPARE(f->ui->edMsg->text(), QStringLiteral("Process OK."));
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Start.wav")}); // no sound at the end
    // The source's own position is counted too.
    const int span = end - start + 1;
    // One step is fixed, and each ticked part adds the length of the range. Positions 0 to 4 with
    // both parts give 1 + 5 + 5 = 11; with nothing ticked the maximum is 1.
    QCOMPARE(f->ui->pbProcess->maximum(), 1 + (parameter ? span : 0) + (zone ? span : 0));
    QCOMPARE(f->ui->pbProcess->value(), f->ui->pbProcess->maximum());
    // With nothing ticked no progress is seen during the run, so the list stays empty. In the
    // other rows it must hold entries, or the check below would pass without having observed
    // anything.
    QCOMPARE(m_enabledWhileRunning.isEmpty(), !parameter && !zone);
    QVERIFY(!m_enabledWhileRunning.contains(true));
    QVERIFY(f->ui->btnStart->isEnabled());

    const Snapshot after = Snapshot::take();
    const int sourceId = source + 1;
    // All five controllers are compared, the source and those outside the range included; for them
    // the expected row is the one from before.
    for (const Unit& u : Site) {
        const bool takes = changed.contains(u.id);
        // Both conditions are needed: a controller in the range keeps its parameters when only the
        // time zones were ticked.
        const Row p = takes && parameter ? copiedOnto(before.parameter[u.id], before.parameter[sourceId], params())
                                         : before.parameter[u.id];
        const Row z = takes && zone ? copiedOnto(before.zone[u.id], before.zone[sourceId], zones()) : before.zone[u.id];
        QCOMPARE(after.parameter[u.id], p);
        QCOMPARE(after.zone[u.id], z);
    }
    if (!changed.isEmpty() && parameter) {
        // Stored trimmed, and the kept columns are the target's own.
        const int target = changed.first();
        // ID 3 stores " 3C1 " in this column, so its targets must hold "3C1".
        QCOMPARE(after.parameter[target][QStringLiteral("MASTERCARD1")], QStringLiteral("%1C1").arg(sourceId));
        QCOMPARE(after.parameter[target][QStringLiteral("FORCE")], before.parameter[target][QStringLiteral("FORCE")]);
        // A second check that does not rely on copiedOnto: the start hour of the target must still
        // differ from the source's.
        QVERIFY(after.parameter[target][QStringLiteral("STARTHOUR1")] !=
                before.parameter[sourceId][QStringLiteral("STARTHOUR1")]);
    }
    // The source's first week text is " 31" for ID 3 and must arrive as "31".
    if (!changed.isEmpty() && zone)
        QCOMPARE(after.zone[changed.first()][QStringLiteral("WEEK1")], QStringLiteral("%1%2").arg(sourceId).arg(1));
}

void TestCopy::endBeforeStart_data() {
    // Runs the test once per database through the mysql flag it fetches.
    AddDriverRows();
}

void TestCopy::endBeforeStart() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addSite());
    QVERIFY(grant(3));
    const Snapshot before = Snapshot::take();
    auto f = openForm();
    press(f.get(), 0, 3, 2, true, true);
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(m_watch.boxes.first(), QStringLiteral("The end of the range lies before its start: nothing was copied."));
    // Start.wav is missing from the list: the range is checked before the run begins, so only the
    // error prompt plays.
    QCOMPARE(m_sound->opened, QStringList{QStringLiteral("Error.wav")});
    const Snapshot after = Snapshot::take();
    QCOMPARE(after.parameter, before.parameter);
    QCOMPARE(after.zone, before.zone);
    // One apart from the other way round is a range of two.
    press(f.get(), 0, 2, 3, true, false);
    // The box from the first attempt is still in the list, so a count of 1 means that no second
    // one appeared.
    QCOMPARE(m_watch.boxes.size(), 1);
    // Position 2 is ID 3 and the source at position 0 is ID 1.
    QCOMPARE(Snapshot::take().parameter[3], copiedOnto(before.parameter[3], before.parameter[1], params()));
}

void TestCopy::sourceWithoutRowIsRefused_data() {
    AddDriverRows();
}

void TestCopy::sourceWithoutRowIsRefused() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addSite());
    QVERIFY(grant(3));
    // Plan 1 with controller 2 is ID 3, the source used below. The snapshot comes after the
    // deletion, so it already holds an empty time-zone row for that ID.
    QVERIFY(ProgramFixture::exec(
        QStringLiteral("DELETE FROM ControllerTimeZoneGroup WHERE MapNo = 1 AND ControllerNo = 2")));
    const Snapshot before = Snapshot::take();
    auto f = openForm();
    press(f.get(), 2, 0, 4, true, true); // source ID 3 has parameters but no time-zone row
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QCOMPARE(m_watch.boxes.first(),
             QStringLiteral("Time Zone Group: the source controller has no stored row, so this part was not copied."));
    // The run does begin here, unlike with a reversed range, since the missing row concerns only
    // one of the two parts.
    QCOMPARE(m_sound->opened, QStringList({QStringLiteral("Start.wav"), QStringLiteral("Error.wav")}));
    QVERIFY(!f->ui->edMsg->text().contains(QStringLiteral("Process OK.")));
    const Snapshot after = Snapshot::take();
    QCOMPARE(after.zone, before.zone); // no zeros, no empty week masks
    // The parameter part is kept although the time zones were refused. A missing source row is not
    // treated as a failure that undoes the whole run.
    QCOMPARE(after.parameter[5], copiedOnto(before.parameter[5], before.parameter[3], params()));
    QVERIFY(f->lastResult().timeZoneGroup.noSourceRow);
    // The range has five positions and the source is not written, which leaves 4.
    QCOMPARE(f->lastResult().parameter.written, 4);
}

void TestCopy::targetsWithoutRowAreCounted_data() {
    AddDriverRows();
}

void TestCopy::targetsWithoutRowAreCounted() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // ID 4 is inside the range and is not the source, so both parts come across it.
    QVERIFY(addSite(true, true, 4)); // ID 4 has neither row
    QVERIFY(grant(3));
    auto f = openForm();
    press(f.get(), 0, 0, 4, true, true);
    // A target without a row is no error: the run ends with OK, and only the message line mentions
    // it.
    QVERIFY2(m_watch.boxes.isEmpty(), qPrintable(m_watch.boxes.join(u'|')));
    QCOMPARE(f->ui->edMsg->text(),
             QStringLiteral("Process OK. Controller Parameter: one controller of the range has no stored row and "
                            "was left as it is. Time Zone Group: one controller of the range has no stored row and "
                            "was left as it is."));
    // Five positions less the source (ID 1) and ID 4 leave 3 written rows.
    QCOMPARE(f->lastResult().parameter.written, 3);
    QCOMPARE(f->lastResult().timeZoneGroup.withoutRow, 1);
    // No row was made for it.
    QVERIFY(stored(QStringLiteral("ControllerParameter"), 4).isEmpty());
    QVERIFY(stored(QStringLiteral("ControllerTimeZoneGroup"), 4).isEmpty());
}

void TestCopy::lateFailureRollsBack_data() {
    AddDriverRows();
}

// The time zones are written after the parameters, and ID 5 has the last position. All earlier
// updates have therefore succeeded when the trigger refuses. The refusal cancels only its own
// statement in both databases, so the unchanged rows below depend on the copy rolling back the
// whole transaction.
void TestCopy::lateFailureRollsBack() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    QVERIFY(addSite());
    QVERIFY(grant(3));
    // The last statement of the run (time zones of ID 5, map 2 controller 2) is refused.
    QVERIFY(ProgramFixture::exec(
        mysql ? QStringLiteral("CREATE TRIGGER refuse_copy BEFORE UPDATE ON ControllerTimeZoneGroup FOR EACH ROW "
                               "BEGIN IF NEW.MapNo = 2 AND NEW.ControllerNo = 2 THEN SIGNAL SQLSTATE '45000' SET "
                               "MESSAGE_TEXT = 'refused by the test'; END IF; END")
              : QStringLiteral("CREATE TRIGGER refuse_copy BEFORE UPDATE ON ControllerTimeZoneGroup WHEN NEW.MapNo = 2 "
                               "AND NEW.ControllerNo = 2 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));
    // The trigger acts on updates only, and the snapshot just reads, so it can be taken with the
    // trigger in place.
    const Snapshot before = Snapshot::take();
    auto f = openForm();
    press(f.get(), 0, 0, 4, true, true);
    QTRY_COMPARE(m_watch.boxes.size(), 1);
    QVERIFY2(m_watch.boxes.first().startsWith(
                 QStringLiteral("The copy failed and was undone: no controller was changed.\n")),
             qPrintable(m_watch.boxes.first()));
    // The box carries the database's own text after the first line, while the message line of the
    // form shows the first line alone.
    QVERIFY2(m_watch.boxes.first().contains(QStringLiteral("refused by the test")), qPrintable(m_watch.boxes.first()));
    QCOMPARE(m_sound->opened, QStringList({QStringLiteral("Start.wav"), QStringLiteral("Error.wav")}));
    QCOMPARE(f->ui->edMsg->text(), QStringLiteral("The copy failed and was undone: no controller was changed."));
    const Snapshot after = Snapshot::take();
    QCOMPARE(after.parameter, before.parameter);
    QCOMPARE(after.zone, before.zone);
    // The controls locked for the run must come back after a failure too.
    QVERIFY(f->ui->btnStart->isEnabled());
    // The connection is usable afterwards: the same run without the refusal goes through.
    QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TRIGGER refuse_copy")));
    m_watch.boxes.clear();
    press(f.get(), 0, 0, 4, true, true);
    QVERIFY(m_watch.boxes.isEmpty());
    // The snapshot from before the failed run still serves as the starting state, since that run
    // left every row as it was. ID 5 is the controller the trigger had refused.
    QCOMPARE(Snapshot::take().zone[5], copiedOnto(before.zone[5], before.zone[1], zones()));
}

void TestCopy::viewRightCannotCopy() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    QVERIFY(addSite());
    // With right 1 only Start is blocked. Closing the form and moving through the controllers
    // still work, as the steps below show.
    QVERIFY(grant(1));
    auto f = openForm();
    QVERIFY(!f->ui->btnStart->isEnabled());
    QVERIFY(f->ui->btnClose->isEnabled());
    QCOMPARE(f->windowTitle(), QStringLiteral("Controller Copy"));
    QCOMPARE(f->ui->gbController->title(), QStringLiteral("Form Controller"));
    QCOMPARE(f->ui->edEndID->text(), QStringLiteral("005"));
    // The end of the range opens on the last controller, position 4 with ID 5, so one step back
    // shows ID 4. The navigator's buttons are found by object name, so renaming one breaks this
    // lookup.
    f->ui->navEndController->findChild<QToolButton*>(QStringLiteral("navEndControllerPrior"))->click();
    QCOMPARE(f->ui->edEndID->text(), QStringLiteral("004"));
    QCOMPARE(f->ui->edEndName->text(), QStringLiteral("Door 4"));
    f->ui->navController->findChild<QToolButton*>(QStringLiteral("navControllerLast"))->click();
    QCOMPARE(f->sourcePosition(), 4);
}

// The test opens real widgets and message boxes, so it needs the full application and not the core
// one.
QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
