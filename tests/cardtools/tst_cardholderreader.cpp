// The desktop card reader in the card-holder register, with a reader simulator behind a
// pseudo-terminal.
#include "ui_CardHolder.h" // before the form's header: its global would shadow uic's parameter

#include "CardToolsRig.h"
#include "comm/ReaderSim.h"
#include "common/Globals.h"
#include "common/Language.h"
#include "holders/BatchOperations.h"
#include "holders/CardHolder.h"
#include "holders/CardReader.h"
#include "holders/CardToolHooks.h"
#include "support/DriverRows.h"
#include "support/ModalDriver.h"
#include "support/ScriptedEngine.h"
#include "support/RecordingPlayer.h"

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestCardHolderReader : public QObject {
    Q_OBJECT
    CardToolsRig m_rig;
    QTemporaryDir m_config;
    RecordingPlayer* m_player = nullptr;

    static QString cardId(int no) {
        QSqlQuery q = frmSysLib->adoDB();
        q.prepare("SELECT CardID FROM Card WHERE CardNo = ?");
        q.addBindValue(no);
        return q.exec() && q.next() ? q.value(0).toString().trimmed() : QString("<none>");
    }
    static void selectCard(TfrmCardHolder& f, int row) {
        f.ui->dgCard->setCurrentIndex(f.ui->dgCard->model()->index(row, 0));
        f.ShowCurrentHolder();
    }
    // The register shown in edit mode, its reader search finding only the simulator's port.
    std::unique_ptr<TfrmCardHolder> openInEditMode(const ReaderSim& sim) {
        const QString path = QString::fromStdString(sim.path());
        SetCardReaderPortLister([path] { return QStringList{path}; });
        auto f = std::make_unique<TfrmCardHolder>();
        f->setEngine(m_rig.engine());
        f->show();
        if (!QTest::qWaitForWindowExposed(f.get()))
            return nullptr;
        f->ui->btnEdit->click();
        return f;
    }
    // Starts the scan; true once the reader answered and the buttons read Stop.
    static bool startScan(TfrmCardHolder& f) {
        f.ui->btnMT650_1->click();
        return QTest::qWaitFor([&f] { return f.ui->btnMT650_1->text() == QLatin1String("Stop"); }, 5000);
    }

private slots:
    void initTestCase_data() {
        AddDriverRows();
    }
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        SetCardReaderReplyWait(250);
    }
    void init() {
        // A port stored by an earlier test is a pseudo-terminal that is gone; its number may be
        // another test program's device by now, and must not be probed.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "KELMA", "ORVALE").clear();
        QFETCH_GLOBAL(bool, mysql);
        OPEN_CARD_RIG(m_rig, mysql);
        SystemSound = 1;
        m_player = new RecordingPlayer(frmSysLib);
        frmSysLib->setPlayer(m_player);
        CurrentUserNo = 1;
        TfrmCardHolder::hooks = TfrmCardHolder::Hooks();
        InstallCardToolHooks();
        QVERIFY(CardToolsRig::addCard(1, "0000000001", 1, 1));
        QVERIFY(CardToolsRig::addCard(2, "0000000002", 2, 1));
    }
    void cleanup() {
        TfrmCardHolder::hooks = TfrmCardHolder::Hooks();
        m_rig.close();
    }

    void aCardIsReadIntoTheCurrentHolder() {
        ReaderSim sim;
        auto f = openInEditMode(sim);
        QVERIFY(f);
        QCOMPARE(f->FormMode, 2);
        selectCard(*f, 0);
        QCOMPARE(f->currentCardNo(), 1);
        QVERIFY(startScan(*f));
        QCOMPARE(f->ui->btnMT650_2->text(), QString("Stop"));
        QVERIFY(f->ui->edtCardID->isVisible());
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_COMPARE_WITH_TIMEOUT(cardId(1), QString("00A1B2C3"), 5000);
        QCOMPARE(f->ui->edtCardID->text(), QString("00A1B2C3"));
        QCOMPARE(f->CardIDUpdated, uint8_t(1));
        QCOMPARE(cardId(2), QString("0000000002"));
        // Another holder becomes current: the next card is his.
        selectCard(*f, 1);
        const int polls = sim.polls();
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls() > polls + 1, 3000);
        sim.holdCard({0x34, 0x12});
        QTRY_COMPARE_WITH_TIMEOUT(cardId(2), QString("00001234"), 5000);
        QCOMPARE(cardId(1), QString("00A1B2C3"));
        // Stop: the buttons read MT650 again, the overlay field goes.
        f->ui->btnMT650_1->click();
        QCOMPARE(f->ui->btnMT650_1->text(), QString("MT650"));
        QVERIFY(!f->ui->edtCardID->isVisible());
        QVERIFY(f->ui->pnCard->isEnabled());
        // The reader remembered its port.
        QCOMPARE(CardReader::storedPort(), QString::fromStdString(sim.path()));
    }

    void theIdReadIsTheOneStoredAndSent() {
        // The edit page is written back when the operator downloads, leaves edit mode or closes
        // the register: none of these puts the old card ID back over the one read.
        QVERIFY(m_rig.addController(1, 1, true, "Door 1"));
        m_rig.startEngine();
        ReaderSim sim;
        auto f = openInEditMode(sim);
        QVERIFY(f);
        selectCard(*f, 0);
        QVERIFY(startScan(*f));
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_COMPARE_WITH_TIMEOUT(cardId(1), QString("00A1B2C3"), 5000);
        QCOMPARE(f->RecordChanged, uint8_t(1));
        f->ui->btnDownload->click();
        QCOMPARE(QString::fromStdString(m_rig.sim->card(1, 1)).left(10), QString("0000A1B2C3"));
        QCOMPARE(cardId(1), QString("00A1B2C3"));
        f->ui->btnEdit->click(); // view mode: the scan stops and the page is written back
        QCOMPARE(f->ui->btnMT650_1->text(), QString("MT650"));
        QCOMPARE(cardId(1), QString("00A1B2C3"));
        QCOMPARE(f->ui->edCardID->text(), QString("00A1B2C3"));
        // Again, and this time the register is closed while it scans.
        f->ui->btnEdit->click();
        QVERIFY(startScan(*f));
        sim.holdCard({0x34, 0x12});
        QTRY_COMPARE_WITH_TIMEOUT(cardId(1), QString("00001234"), 5000);
        f->close();
        QCOMPARE(cardId(1), QString("00001234"));
        QCOMPARE(cardId(2), QString("0000000002"));
    }

    void aReadForAHolderNoLongerSelectedIsDroppedAndTold() {
        ReaderSim sim;
        auto f = openInEditMode(sim);
        QVERIFY(f);
        selectCard(*f, 0);
        QVERIFY(startScan(*f));
        m_player->opened.clear();
        // The card is first read for holder 1; the operator selects holder 2 before it is confirmed.
        sim.setFault(ReaderSim::Fault::Late, 2, 150);
        const int before = sim.polls();
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_VERIFY(sim.polls() > before);
        selectCard(*f, 1);
        const auto told = [&f] {
            for (QLabel* l : f->ui->sbMain->findChildren<QLabel*>())
                if (l->text().contains("not stored"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), 5000);
        QVERIFY(m_player->opened.contains("Error.wav"));
        QCOMPARE(cardId(1), QString("0000000001"));
        QCOMPARE(cardId(2), QString("0000000002"));
        f->ui->btnMT650_1->click();
    }

    void aCardReadOnTheAddPageFillsItsFieldAndTheStatusBarFollowsTheScan() {
        ReaderSim sim;
        auto f = openInEditMode(sim);
        QVERIFY(f);
        const auto statusWidgets = [&f] { return f->ui->sbMain->findChildren<QWidget*>().size(); };
        const auto statusText = [&f](const QString& text) {
            for (QLabel* l : f->ui->sbMain->findChildren<QLabel*>())
                if (l->text().contains(text))
                    return true;
            return false;
        };
        const qsizetype idle = statusWidgets();
        f->ui->pcCard->setCurrentWidget(f->ui->tsAdd);
        f->RecordChanged = 0;
        f->ui->btnMT650_2->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->ui->btnMT650_2->text(), QString("Stop"), 5000);
        // The indicator and the status line stand on the status bar while the reader scans.
        QCOMPARE(statusWidgets(), idle + 2);
        QVERIFY(statusText("please punch card"));
        QVERIFY(!f->ui->edtCardID->isVisible());
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_COMPARE_WITH_TIMEOUT(f->ui->edAddCardID->text(), QString("00A1B2C3"), 5000);
        QCOMPARE(f->RecordChanged, uint8_t(1));
        QCOMPARE(f->CardIDUpdated, uint8_t(0));
        QCOMPARE(cardId(1), QString("0000000001"));
        QCOMPARE(cardId(2), QString("0000000002"));
        f->ui->btnMT650_2->click();
        QCOMPARE(f->ui->btnMT650_2->text(), QString("MT650"));
        QCOMPARE(statusWidgets(), idle);
        QVERIFY(!statusText("please punch card"));
        QCOMPARE(f->ui->sbMain->currentMessage(), GetMessageText("Edit_Mode", CommonLanguageFile));
        QVERIFY(f->ui->pnCard->isEnabled());
        QVERIFY(f->ui->pnCtrl->isEnabled());
    }

    void leavingEditModeStopsTheScan() {
        ReaderSim sim;
        auto f = openInEditMode(sim);
        QVERIFY(f);
        QVERIFY(startScan(*f));
        f->ui->btnEdit->click(); // back to view mode
        QCOMPARE(f->ui->btnMT650_1->text(), QString("MT650"));
        const int polls = sim.polls();
        // The scan has let go of the port (the test can take it), and all it wrote into it before
        // has been read: no poll after it.
        CardReaderPort port;
        QVERIFY(port.open(QString::fromStdString(sim.path())));
        port.close();
        const int quiet = sim.quietReads();
        QTRY_VERIFY(sim.quietReads() >= quiet + 2);
        QCOMPARE(sim.polls(), polls);
    }

    // The register's engine drives controllers over a serial line: the scan never probes that
    // line, not even when it is the port the reader was last found on.
    void theEngineLineIsNeverProbed() {
        ReaderSim engineLine(false);
        ReaderSim sim;
        const QString enginePath = QString::fromStdString(engineLine.path());
        const QString path = QString::fromStdString(sim.path());
        CardReader::storePort(enginePath);
        SetCardReaderPortLister([enginePath, path] { return QStringList{enginePath, path}; });
        ScriptedEngine engine;
        engine.serialDevice = enginePath;
        auto f = std::make_unique<TfrmCardHolder>();
        f->setEngine(&engine);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->ui->btnEdit->click();
        QVERIFY(startScan(*f));
        QCOMPARE(CardReader::storedPort(), path);
        QCOMPARE(engineLine.probes(), 0);
        f->ui->btnMT650_1->click();
    }

    void noReaderIsReported() {
        ReaderSim silent(false);
        const QString path = QString::fromStdString(silent.path());
        CardReader::storePort("/nonexistent/ttyUSB7");
        SetCardReaderPortLister([path] { return QStringList{path}; });
        auto f = std::make_unique<TfrmCardHolder>();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->ui->btnEdit->click();
        ModalDriver driver([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->accept();
        });
        f->ui->btnMT650_1->click();
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 1, 5000);
        QVERIFY(driver.seen.first().contains("can not find MT650"));
        QCOMPARE(f->ui->btnMT650_1->text(), QString("MT650"));
        QVERIFY(f->ui->pnCard->isEnabled());
    }
};

QTEST_MAIN(TestCardHolderReader)
#include "tst_cardholderreader.moc"
