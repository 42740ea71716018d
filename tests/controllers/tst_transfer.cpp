// The parameter and time-zone transfers between the stored rows and the controller simulator,
// over loopback TCP and the pseudo-terminal, on SQLite and MariaDB: what reaches the controller
// and what is stored after an upload.
#include "TransferBench.h"
#include "support/DriverRows.h"

using namespace TransferBench;

class TestTransfer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storeRoundTrip_data();
    void storeRoundTrip();
    void downloadThenUpload_data();
    void downloadThenUpload();
    void timeZoneGroups_data();
    void timeZoneGroups();
    void rowMissingColumns();
    void rowWriteWithoutItsTransactionWritesNothing_data();
    void rowWriteWithoutItsTransactionWritesNothing();

private:
    // Kept out of the slots section, because Qt Test would otherwise run it as a test of its own.
    void addBackends();
    ProgramFixture m_fx;
};

void TestTransfer::init() {}
// Qt Test calls this after each data row, even when a failed QVERIFY has returned early, so the
// next row can open the fixture afresh.
void TestTransfer::cleanup() { m_fx.close(); }

void TestTransfer::addBackends() {
    QTest::addColumn<bool>("mysql");
    QTest::addColumn<bool>("tcp");
    QTest::newRow("SQLite, TCP") << false << true;
    QTest::newRow("SQLite, pseudo-terminal") << false << false;
    QTest::newRow("MariaDB, TCP") << true << true;
    QTest::newRow("MariaDB, pseudo-terminal") << true << false;
}

void TestTransfer::storeRoundTrip_data() {
    // No tcp column is needed here, since this test never opens a line to a controller.
    AddDriverRows();
}

void TestTransfer::storeRoundTrip() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // Starts as true so that the read of the absent row has to clear it.
    bool found = true;
    storedSet(&found);
    QVERIFY(!found);
    QString error;
    const ControllerParameterSet s = sample();
    QVERIFY2(ParameterStore::write(s, &error), qPrintable(error)); // added
    QVERIFY(storedSet(&found) == s);
    QVERIFY(found);
    ControllerParameterSet changed = s;
    changed.FORCE = 0;
    changed.MasterCard[2] = QStringLiteral("12");
    QVERIFY2(ParameterStore::write(changed, &error), qPrintable(error)); // rewritten, not added
    QVERIFY(storedSet() == changed);
    // Counts the whole table, so it has to come before the second row is inserted below.
    QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")), 1);

    // A row inserted with the column defaults reads as the defaults of the set.
    QVERIFY(ProgramFixture::exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (9, 9)")));
    ControllerParameterSet d;
    QVERIFY(ParameterStore::read(9, 9, &d, &found, &error));
    // Column defaults and the initial values of the set must agree: a change to one without the
    // other fails here.
    ControllerParameterSet expected;
    expected.MapNo = expected.ControllerNo = 9;
    QVERIFY(d == expected);

    TimeZoneGroupSet t;
    t.MapNo = MapNo;
    t.ControllerNo = ControllerNo;
    t.Week[1] = QStringLiteral("0111110");
    t.InTimer[3] = 0;
    QVERIFY2(ParameterStore::write(t, &error), qPrintable(error));
    TimeZoneGroupSet back;
    QVERIFY(ParameterStore::read(MapNo, ControllerNo, &back, &found, &error));
    QVERIFY(found);
    QVERIFY(back == t);
}

void TestTransfer::downloadThenUpload_data() { addBackends(); }

void TestTransfer::downloadThenUpload() {
    QFETCH(bool, mysql);
    QFETCH(bool, tcp);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    // Declared after the fixture is opened and destroyed on return, so the bench is gone before
    // cleanup() closes the database.
    Bench b;
    QVERIFY(b.open(tcp));
    QString error;
    QVERIFY(ParameterStore::write(sample(), &error));

    Programming::Outcome o = Programming::DownloadParameters(*b.transfer, Id, MapNo, ControllerNo);
    QVERIFY2(o.ok(), qPrintable(Programming::Describe(o, CommonLanguageFile)));
    QCOMPARE(b.sim.setting(Id, "DB1"), std::string("11"));
    QCOMPARE(b.sim.setting(Id, "DB5"), std::string("50"));
    QCOMPARE(b.sim.setting(Id, "DC3"), std::string("3300"));
    QCOMPARE(b.sim.setting(Id, "BA1"), std::string("000000AB121234"));
    QCOMPARE(b.sim.setting(Id, "DG4"), std::string("11451540"));
    QCOMPARE(b.sim.setting(Id, "BE"), std::string("145"));
    QVERIFY(!b.rs485->Engine->PollingPaused()); // polling resumed

    // The controller is changed by hand; the upload brings its values into the row.
    b.sim.setSetting(Id, "DC3", "2123");
    b.sim.setSetting(Id, "BA3", "0000C0FFEE0042");
    b.sim.setSetting(Id, "DB5", "91");
    ControllerParameterSet stored;
    o = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo, &stored);
    QVERIFY2(o.ok(), qPrintable(Programming::Describe(o, CommonLanguageFile)));
    ControllerParameterSet expected = sample();
    // DC3 carries K in its first digit and KT in the other three: 2123 gives 2 and 123.
    expected.K[2] = 2;
    expected.KT[2] = 123;
    expected.MasterCard[1] = QStringLiteral("FFFF0000FF");
    // BA3 is ten characters of card followed by four of PIN, so 0000C0FFEE0042 splits into
    // 0000C0FFEE and 0042, which is stored as the number 42.
    expected.MasterCard[2] = QStringLiteral("0000C0FFEE");
    expected.MasterPin[2] = 42;
    expected.MasterCard[0] = QStringLiteral("000000AB12"); // the controller reports ten characters
    // DB5 came back as 91: the 9 is taken, while the 1 must not reach the row.
    expected.DI[4] = 9; // DIS5 keeps its stored value
    QCOMPARE(storedSet().MasterCard, expected.MasterCard);
    QVERIFY(storedSet() == expected);
    QVERIFY(stored == expected);

    if (mysql || !tcp)
        return; // what follows does not depend on the database or the line
    // Firmware before 3.2: no zones either way; the stored zones stay.
    b.sim.setFirmware(Id, "V3.1");
    b.sim.setSetting(Id, "DG1", "01020304");
    o = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo);
    QVERIFY(o.ok());
    // Skipped commands are listed in the outcome but do not turn it into a failure.
    QCOMPARE(o.transfer.skipped, QStringList({"DG1", "DG2", "DG3", "DG4"}));
    QCOMPARE(storedSet().ZoneStartHour[0], 8);

    // An upload for a controller without a row adds one under its own keys.
    o = Programming::UploadParameters(*b.transfer, Id, 5, 6);
    QVERIFY(o.ok());
    ControllerParameterSet added;
    bool found = false;
    QVERIFY(ParameterStore::read(5, 6, &added, &found, &error));
    QVERIFY(found);
    // The simulator still holds the DC3 value 2123 set earlier, so 123 shows that the new row was
    // filled from the controller.
    QCOMPARE(added.KT[2], 123);
}

void TestTransfer::timeZoneGroups_data() { addBackends(); }

void TestTransfer::timeZoneGroups() {
    QFETCH(bool, mysql);
    QFETCH(bool, tcp);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    Bench b;
    QVERIFY(b.open(tcp));
    TimeZoneGroupSet t;
    t.MapNo = MapNo;
    t.ControllerNo = ControllerNo;
    // InTimer and OutTimer run in opposite directions, so swapping them would send EA1 as 031
    // instead of 301.
    t.InTimer = {3, 2, 1, 0};
    t.OutTimer = {0, 1, 2, 3};
    t.DoorAccess = {1, 0, 1, 0};
    t.Week = {QStringLiteral("0111110"), QStringLiteral("1000001"), QStringLiteral("1111111"), QStringLiteral("0000000")};
    t.Holiday = {0, 1, 0, 1};
    QString error;
    QVERIFY(ParameterStore::write(t, &error));
    Programming::Outcome o = Programming::DownloadTimeZoneGroups(*b.transfer, Id, MapNo, ControllerNo);
    QVERIFY(o.ok());
    // One digit each from InTimer[0], OutTimer[0] and DoorAccess[0]: 3, 0, 1.
    QCOMPARE(b.sim.setting(Id, "EA1"), std::string("301"));
    // The seven characters of Week[1], 1000001, with Holiday[1] appended as the eighth.
    QCOMPARE(b.sim.setting(Id, "EB2"), std::string("10000011"));

    b.sim.setSetting(Id, "EB4", "11000110");
    b.sim.setSetting(Id, "EA3", "330");
    TimeZoneGroupSet stored;
    o = Programming::UploadTimeZoneGroups(*b.transfer, Id, MapNo, ControllerNo, &stored);
    QVERIFY(o.ok());
    TimeZoneGroupSet expected = t;
    // EB4 is split the same way in reverse: 11000110 gives the week 1100011 and the holiday 0.
    expected.Week[3] = QStringLiteral("1100011");
    expected.Holiday[3] = 0;
    expected.InTimer[2] = 3;
    expected.OutTimer[2] = 3;
    expected.DoorAccess[2] = 0;
    TimeZoneGroupSet back;
    bool found = false;
    QVERIFY(ParameterStore::read(MapNo, ControllerNo, &back, &found, &error));
    QVERIFY(back == expected);

    // A cut EB3 reply: nothing of the groups is stored.
    b.sim.setSetting(Id, "EA1", "000");
    b.sim.setFaultFor(Id, "EB", ControllerSim::Fault::ShortData);
    o = Programming::UploadTimeZoneGroups(*b.transfer, Id, MapNo, ControllerNo);
    QCOMPARE(o.kind, Programming::Outcome::Kind::BadReply);
    QCOMPARE(o.step, QStringLiteral("EB1"));
    QVERIFY(ParameterStore::read(MapNo, ControllerNo, &back, &found, &error));
    // The controller's EA1 is now 000, so storing the groups piecemeal would have turned
    // InTimer[0] from 3 to 0 and DoorAccess[0] from 1 to 0.
    QVERIFY(back == expected);
}

void TestTransfer::rowMissingColumns() {
    OPEN_PROGRAM_FIXTURE(m_fx, false);
    // A table as an older version made it, without the option columns.
    QVERIFY(ProgramFixture::exec(QStringLiteral("DROP TABLE ControllerParameter")));
    QVERIFY(ProgramFixture::exec(QStringLiteral("CREATE TABLE ControllerParameter (MapNo SMALLINT NOT NULL, "
                                                "ControllerNo SMALLINT NOT NULL, MasterCard1 CHAR(10))")));
    QVERIFY(ProgramFixture::exec(QStringLiteral("INSERT INTO ControllerParameter (MapNo, ControllerNo) VALUES (2, 3)")));
    Bench b;
    QVERIFY(b.open(true));
    const Programming::Outcome o = Programming::DownloadParameters(*b.transfer, Id, MapNo, ControllerNo);
    QCOMPARE(o.kind, Programming::Outcome::Kind::ReadFailed);
    // The detail has to name the missing column, so that the table can be repaired from the
    // message.
    QVERIFY(o.detail.contains(QStringLiteral("FORCE")));
    QVERIFY(b.sim.received(Id).empty()); // nothing was sent
    // An upload needs the stored row as well, because values it does not take from the controller,
    // such as DIS5, are kept from there.
    const Programming::Outcome u = Programming::UploadParameters(*b.transfer, Id, MapNo, ControllerNo);
    QCOMPARE(u.kind, Programming::Outcome::Kind::ReadFailed);
}

void TestTransfer::rowWriteWithoutItsTransactionWritesNothing_data() {
    AddDriverRows();
}

// A row write whose transaction cannot begin is told as failed and writes nothing, neither a new
// row nor a rewrite, not even into the transaction that is open on the connection.
void TestTransfer::rowWriteWithoutItsTransactionWritesNothing() {
    QFETCH(bool, mysql);
    OPEN_PROGRAM_FIXTURE(m_fx, mysql);
    const ControllerParameterSet s = sample();
    ControllerParameterSet changed = s;
    changed.FORCE = 0;
    QString error;
    QVERIFY(ProgramFixture::holdTransaction());
    QVERIFY(!ParameterStore::write(s, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(ProgramFixture::commitHeldTransaction());
    QCOMPARE(ProgramFixture::count(QStringLiteral("SELECT COUNT(*) FROM ControllerParameter")), 0);

    QVERIFY2(ParameterStore::write(s, &error), qPrintable(error));
    QVERIFY(ProgramFixture::holdTransaction());
    error.clear();
    QVERIFY(!ParameterStore::write(changed, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(ProgramFixture::commitHeldTransaction());
    QVERIFY(storedSet() == s);
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
