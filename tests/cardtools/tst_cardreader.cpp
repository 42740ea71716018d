// The desktop card reader: reply frames, the port search, scanning over a pseudo-terminal with a
// reader that misbehaves, and the port disappearing.
#include "comm/ControllerSim.h"
#include "comm/ReaderSim.h"
#include "common/Globals.h"
#include "holders/CardReader.h"
#include "support/LoopbackSettings.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ReaderSim::Fault)
Q_DECLARE_METATYPE(QStringList)

namespace {

QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

constexpr int TestWaitMs = 250; // the reply wait in these tests (900 ms in the program)

} // namespace

class TestCardReader : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void initTestCase() {
        // The stored port lives in the user's native settings: keep it inside the test.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        CardReader::storePort("/dev/ttyTEST");
        QVERIFY(QFile::exists(m_config.filePath("KELMA/ORVALE.conf")));
        QCOMPARE(CardReader::storedPort(), QString("/dev/ttyTEST"));
    }
    void init() { QSettings(QSettings::NativeFormat, QSettings::UserScope, "KELMA", "ORVALE").clear(); }

    void collector_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("reply");
        QTest::newRow("four data bytes, last first")
            << QList<QByteArray>{bytes("02060000C3B2A107")} << true << "07A1B2C3";
        QTest::newRow("two data bytes") << QList<QByteArray>{bytes("020400003412")} << true << "1234";
        QTest::newRow("noise before the STX") << QList<QByteArray>{bytes("FF1133020400003412")} << true << "1234";
        QTest::newRow("byte by byte") << QList<QByteArray>{bytes("02"), bytes("04"), bytes("00"),
                                                           bytes("00"), bytes("34"), bytes("12")}
                                      << true << "1234";
        QTest::newRow("cut frame") << QList<QByteArray>{bytes("02060000C3B2")} << false << "";
        QTest::newRow("no STX at all") << QList<QByteArray>{bytes("0406000011223344")} << false << "";
        QTest::newRow("length 2 frame, then a good one later")
            << QList<QByteArray>{bytes("02020000"), bytes("020400003412")} << true << "1234";
        QTest::newRow("length 2 frame drops the rest of its read")
            << QList<QByteArray>{bytes("02020000020400003412")} << false << "";
        QTest::newRow("length 1 frame") << QList<QByteArray>{bytes("02010D"), bytes("020300000A")} << true << "0A";
        QTest::newRow("noise after a dropped frame never passes for a reply")
            << QList<QByteArray>{bytes("02020000"), bytes("55040000AABB")} << false << "";
    }
    void collector() {
        QFETCH(QList<QByteArray>, reads);
        ReaderFrameCollector c;
        QString text;
        bool done = false;
        for (const QByteArray& r : reads)
            if (!done)
                done = c.feed(reinterpret_cast<const uint8_t*>(r.constData()), size_t(r.size()), &text);
        QTEST(done, "complete");
        if (done)
            QTEST(text, "reply");
    }

    void longestFrame() {
        // The length byte allows at most 253 data bytes; all of them come back, last first.
        ReaderFrameCollector c;
        QByteArray frame = bytes("02FF0000");
        for (int i = 0; i < 253; ++i)
            frame += char(i == 0 ? 0xAB : 0x11);
        QString text;
        QVERIFY(c.feed(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size()), &text));
        QCOMPARE(text.size(), 506);
        QVERIFY(text.endsWith("11AB"));
        QCOMPARE(CardReaderPort::cardIdOf(text), QString("001111AB"));
        // A frame of that length is collected, but it is no card reply.
        QVERIFY(!CardReaderPort::cardReply(text, nullptr));
    }

    void cardReply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("cardId");
        QTest::newRow("four data bytes") << "07A1B2C3" << true << "00A1B2C3";
        QTest::newRow("two data bytes") << "1234" << true << "00001234";
        QTest::newRow("eight data bytes") << "0102030405A1B2C3" << true << "00A1B2C3";
        QTest::newRow("one data byte") << "06" << false << "";
        QTest::newRow("nine data bytes") << "010203040506A1B2C3" << false << "";
        QTest::newRow("odd length") << "1A2B3" << false << "";
        QTest::newRow("not hexadecimal") << "12G4" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void cardReply() {
        QFETCH(QString, reply);
        QString id;
        QTEST(CardReaderPort::cardReply(reply, &id), "card");
        if (CardReaderPort::cardReply(reply, nullptr))
            QTEST(id, "cardId");
    }

    void cardId_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("cardId");
        QTest::newRow("long reply: its last six digits") << "07A1B2C3"
                                                         << "00A1B2C3";
        QTest::newRow("two bytes") << "1234"
                                   << "00001234";
        QTest::newRow("exactly six") << "ABCDEF"
                                     << "00ABCDEF";
        QTest::newRow("one byte") << "0A"
                                  << "0000000A";
    }
    void cardId() {
        QFETCH(QString, reply);
        QTEST(CardReaderPort::cardIdOf(reply), "cardId");
    }

    void searchOrder() {
        const QStringList order =
            CardReader::searchOrder({"/dev/ttyS1", " /dev/ttyS10 ", "/dev/ttyS2", "COM3", "", "/dev/ttyUSB0"});
        QCOMPARE(order, QStringList({"/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyS1"}));
    }

    void exchange_data() {
        QTest::addColumn<ReaderSim::Fault>("fault");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("result");
        QTest::newRow("clean") << ReaderSim::Fault::None << 0 << int(CardReaderPort::Replied);
        QTest::newRow("late, inside the wait") << ReaderSim::Fault::Late << 60 << int(CardReaderPort::Replied);
        QTest::newRow("late, after the wait") << ReaderSim::Fault::Late << 700 << int(CardReaderPort::NoReply);
        QTest::newRow("silent") << ReaderSim::Fault::Silent << 0 << int(CardReaderPort::NoReply);
        QTest::newRow("cut") << ReaderSim::Fault::Cut << 0 << int(CardReaderPort::NoReply);
        QTest::newRow("noise before") << ReaderSim::Fault::NoiseBefore << 0 << int(CardReaderPort::Replied);
        QTest::newRow("short frame first") << ReaderSim::Fault::ShortFirst << 0 << int(CardReaderPort::Replied);
        QTest::newRow("endless noise") << ReaderSim::Fault::Noise << 5000 << int(CardReaderPort::NoReply);
    }
    void exchange() {
        QFETCH(ReaderSim::Fault, fault);
        QFETCH(int, lateMs);
        ReaderSim sim;
        QVERIFY(!sim.path().empty());
        CardReaderPort port;
        port.setReplyWaitMs(TestWaitMs);
        QCOMPARE(int(port.exchange(CardReaderPort::PollFrame)), int(CardReaderPort::NoPort));
        QVERIFY(port.open(QString::fromStdString(sim.path())));
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        sim.setFault(fault, 1, lateMs);
        QElapsedTimer t;
        t.start();
        const int r = port.exchange(CardReaderPort::PollFrame);
        QTEST(r, "result");
        // The wait is one deadline: noise that goes on for seconds does not hold the exchange.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        if (r == CardReaderPort::Replied)
            QCOMPARE(port.replyText(), QString("07A1B2C3"));
        QCOMPARE(sim.polls(), 1);
        port.close();
    }

    void probeOrderOverSeveralPorts() {
        // Three ports; the reader sits on the middle one in text order. The search goes from the
        // last name to the first and stops at the reader; the first port is never touched.
        std::vector<std::unique_ptr<ReaderSim>> sims;
        for (int i = 0; i < 3; ++i)
            sims.push_back(std::make_unique<ReaderSim>(false));
        std::sort(sims.begin(), sims.end(), [](auto& a, auto& b) { return a->path() < b->path(); });
        sims[1]->setAnswersProbe(true);
        QStringList paths;
        for (auto& s : sims)
            paths << QString::fromStdString(s->path());
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([paths] { return paths; });
        QSignalSpy searching(&reader, &CardReader::searching);
        QSignalSpy found(&reader, &CardReader::found);
        QVERIFY(reader.start());
        QVERIFY(found.wait(10000));
        const QString device = found.at(0).at(0).toString();
        QCOMPARE(device, paths.at(1));
        const int answering = 1;
        // Every port after the answering one in text order was tried first, last to first.
        QStringList expected;
        for (int i = 2; i >= answering; --i)
            expected << paths.at(i);
        QStringList tried;
        for (const auto& args : searching)
            tried << args.at(0).toString();
        QCOMPARE(tried, expected);
        QCOMPARE(sims[0]->probes(), 0);
        QCOMPARE(sims[2]->probes(), 2); // a silent port gets two probes
        QCOMPARE(sims[1]->setups(), 1);
        reader.stop();
        QVERIFY(!reader.busy());
        QTRY_COMPARE(CardReader::storedPort(), device);

        // The next start tries the stored port first and searches no further.
        searching.clear();
        found.clear();
        QVERIFY(reader.start());
        QVERIFY(found.wait(10000));
        QCOMPARE(found.at(0).at(0).toString(), device);
        QVERIFY(searching.isEmpty());
        reader.stop();
    }

    void noReaderAnywhere() {
        ReaderSim a(false), b(false);
        const QStringList paths{QString::fromStdString(a.path()), QString::fromStdString(b.path())};
        CardReader::storePort("/nonexistent/ttyUSB9"); // a stored port that is gone
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([paths] { return paths; });
        QSignalSpy notFound(&reader, &CardReader::notFound);
        QSignalSpy found(&reader, &CardReader::found);
        QVERIFY(reader.start());
        QVERIFY(notFound.wait(10000));
        QVERIFY(found.isEmpty());
        QTRY_VERIFY(!reader.busy());
        QVERIFY(!reader.running());
        QCOMPARE(a.probes(), 2);
        QCOMPARE(b.probes(), 2);
        // A stored port that does not answer stays stored.
        QCOMPARE(CardReader::storedPort(), QString("/nonexistent/ttyUSB9"));
    }

    void cardsCarryTheHolderTheyWereReadFor() {
        ReaderSim sim;
        const QString path = QString::fromStdString(sim.path());
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([path] { return QStringList{path}; });
        reader.setTarget(12);
        QSignalSpy found(&reader, &CardReader::found);
        QSignalSpy cards(&reader, &CardReader::cardRead);
        QSignalSpy activity(&reader, &CardReader::activity);
        QVERIFY(reader.start());
        QVERIFY(!reader.start()); // one scan at a time
        QVERIFY(found.wait(5000));
        QCOMPARE(reader.port(), path);
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_COMPARE_WITH_TIMEOUT(cards.size(), 1, 5000);
        QCOMPARE(cards.at(0).at(0).toString(), QString("00A1B2C3"));
        QCOMPARE(cards.at(0).at(1).toInt(), 12);
        // The operator moves to another holder: the next card belongs to that one.
        reader.setTarget(13);
        const int pollsBefore = sim.polls();
        QTRY_VERIFY(sim.polls() > pollsBefore + 1); // a poll that began after the change
        sim.holdCard({0x34, 0x12});
        QTRY_COMPARE_WITH_TIMEOUT(cards.size(), 2, 5000);
        QCOMPARE(cards.at(1).at(0).toString(), QString("00001234"));
        QCOMPARE(cards.at(1).at(1).toInt(), 13);
        // The indicator alternates, one change per cycle.
        QVERIFY(activity.size() >= 2);
        QVERIFY(activity.at(0).at(0).toBool() != activity.at(1).at(0).toBool());
        reader.stop();
        QVERIFY(!reader.busy());
        QVERIFY(!reader.running());
    }

    void noiseAndSilenceKeepScanning() {
        ReaderSim sim;
        const QString path = QString::fromStdString(sim.path());
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([path] { return QStringList{path}; });
        QSignalSpy found(&reader, &CardReader::found);
        QSignalSpy cards(&reader, &CardReader::cardRead);
        QVERIFY(reader.start());
        QVERIFY(found.wait(5000));
        sim.setFault(ReaderSim::Fault::Noise, 1, 3000);
        const int before = sim.polls();
        // Polling goes on through the noise (each exchange ends at its deadline) ...
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls() >= before + 3, 2500);
        QVERIFY(cards.isEmpty());
        sim.setFault(ReaderSim::Fault::Silent, 2);
        const int silent = sim.polls();
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls() >= silent + 2, 5000);
        // ... and through silence; then a card is read again.
        sim.holdCard({0x0A, 0x0B, 0x0C});
        QTRY_VERIFY_WITH_TIMEOUT(!cards.isEmpty(), 5000);
        QCOMPARE(cards.at(0).at(0).toString(), QString("000C0B0A"));
        QVERIFY(reader.running());
        reader.stop();
    }

    void noiseFramesAndSingleReadsNeverPassForACard() {
        ReaderSim sim(true, 37);
        const QString path = QString::fromStdString(sim.path());
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([path] { return QStringList{path}; });
        QSignalSpy found(&reader, &CardReader::found);
        QSignalSpy cards(&reader, &CardReader::cardRead);
        QVERIFY(reader.start());
        QVERIFY(found.wait(5000));
        // 37 polls answered by noise that forms frames of every length.
        int before = sim.polls();
        sim.setFault(ReaderSim::Fault::NoiseFrame, 37);
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls() >= before + 38, 30000);
        // A card seen on one poll only (no second read to confirm it).
        before = sim.polls();
        sim.holdCard({0x11, 0x22, 0x33}, 1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls() >= before + 3, 5000);
        QVERIFY2(cards.isEmpty(), qPrintable(cards.isEmpty() ? QString() : cards.first().at(0).toString()));
        // A card held for two polls is read once, with its own ID.
        sim.holdCard({0xC3, 0xB2, 0xA1, 0x07});
        QTRY_COMPARE_WITH_TIMEOUT(cards.size(), 1, 5000);
        QCOMPARE(cards.at(0).at(0).toString(), QString("00A1B2C3"));
        reader.stop();
    }

    void stopWaitsForTheExchangeInProgress() {
        ReaderSim sim;
        const QString path = QString::fromStdString(sim.path());
        CardReader reader;
        reader.setReplyWaitMs(600);
        reader.setPortLister([path] { return QStringList{path}; });
        QSignalSpy found(&reader, &CardReader::found);
        QSignalSpy stopped(&reader, &CardReader::stopped);
        QVERIFY(reader.start());
        QVERIFY(found.wait(5000));
        sim.setFault(ReaderSim::Fault::Silent);
        const int polls = sim.polls();
        QTRY_VERIFY(sim.polls() > polls); // an exchange is waiting now
        reader.stop();
        // When stop() returns the thread has ended and closed the port.
        QVERIFY(!reader.busy());
        QCOMPARE(stopped.size(), 1);
        const int after = sim.polls();
        // The port is free again, and all the reader wrote into it before has been read: no poll
        // was left on its way.
        CardReaderPort port;
        QVERIFY(port.open(path));
        port.close();
        const int quiet = sim.quietReads();
        QTRY_VERIFY(sim.quietReads() >= quiet + 2);
        QCOMPARE(sim.polls(), after);
    }

    void secondOpenerIsRefused() {
        PtyPair pty;
        QVERIFY(pty.open());
        const QString path = QString::fromStdString(pty.path);
        SerialLine first, second;
        QVERIFY(first.open(path, "19200,e,8,1"));
        QString error;
        QVERIFY(!second.open(path, "19200,e,8,1", &error));
        QVERIFY(second.heldElsewhere());
        QVERIFY(error.contains(path));
        CardReaderPort reader;
        QVERIFY(!reader.open(path));
        // Released at close: the next opener gets it.
        first.close();
        QVERIFY(second.open(path, "19200,e,8,1"));
        QVERIFY(!second.heldElsewhere());
        second.close();
        pty.close();
    }

    void engineRefusesAHeldLine() {
        const QString language = qEnvironmentVariable("ORVALE_SOURCE_DIR") + "/Language/";
        QVERIFY2(QFile::exists(language + "CommonENG.TXT"), "ORVALE_SOURCE_DIR must name the source tree");
        CommonLanguageFile = language + "CommonENG.TXT";
        ControllerSim sim;
        sim.addLineController(1);
        const QString device = QString::fromStdString(sim.openLine());
        SerialLine other;
        QVERIFY(other.open(device, "19200,e,8,1"));
        CommEngine e(LoopbackCommSettings(device));
        e.setWorkerAutoStart(false);
        QSignalSpy status(&e, &CommEngine::statusText);
        e.AddController(1);
        e.OpenComm();
        QVERIFY(!e.SerialPortOpen());
        QTRY_VERIFY(std::any_of(status.begin(), status.end(), [&](const QList<QVariant>& args) {
            return args.at(0).toString().contains(device) && args.at(0).toString().contains("in use");
        }));
        e.CloseComm();
        other.close();
        CommonLanguageFile.clear();
    }

    // The engine polls its controller on a pseudo-terminal while the reader searches every port
    // it is given, the engine's line among them (by its own name and through a link): no byte of
    // the search reaches the line, and no reader is found there. With the engine's device known
    // the search leaves it out; without, the engine's hold on the line keeps the search out.
    void searchNeverTouchesTheEngineLine_data() {
        QTest::addColumn<bool>("engineDeviceKnown");
        QTest::newRow("by path") << true;
        QTest::newRow("by lock") << false;
    }
    void searchNeverTouchesTheEngineLine() {
        QFETCH(bool, engineDeviceKnown);
        ControllerSim sim;
        sim.addLineController(1);
        const QString device = QString::fromStdString(sim.openLine());
        QVERIFY(!device.isEmpty());
        QTemporaryDir links;
        const QString link = links.filePath("ttyRS485");
        QVERIFY(QFile::link(device, link));
        CommEngine e(LoopbackCommSettings(device));
        e.AddController(1);
        e.OpenComm();
        QVERIFY(e.SerialPortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= 2, 5000);

        ReaderSim other(false); // a silent port beside the line, so the search has work to do
        const QString otherPath = QString::fromStdString(other.path());
        CardReader::storePort(link);
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([=] { return QStringList{device, link, otherPath}; });
        reader.setEngineDevice([&] { return engineDeviceKnown ? e.settings().Device : QString(); });
        QSignalSpy searching(&reader, &CardReader::searching);
        QSignalSpy notFound(&reader, &CardReader::notFound);
        QVERIFY(reader.start());
        QVERIFY(notFound.wait(10000));
        QCOMPARE(other.probes(), 2); // the search did run
        const int polls = sim.polls(1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.polls(1) >= polls + 2, 5000); // the engine polls on
        QCOMPARE(sim.lineStrayBytes(), 0);
        for (const std::string& text : sim.received(1))
            QVERIFY2(text.rfind("001", 0) == 0, text.c_str());
        QStringList tried;
        for (const auto& args : searching)
            tried << args.at(0).toString();
        if (engineDeviceKnown)
            QCOMPARE(tried, QStringList{otherPath});
        e.CloseComm();
    }

    void portVanishesWhileScanning() {
        auto sim = std::make_unique<ReaderSim>();
        const QString path = QString::fromStdString(sim->path());
        CardReader reader;
        reader.setReplyWaitMs(TestWaitMs);
        reader.setPortLister([path] { return QStringList{path}; });
        QSignalSpy found(&reader, &CardReader::found);
        QSignalSpy lost(&reader, &CardReader::portLost);
        QSignalSpy stopped(&reader, &CardReader::stopped);
        QVERIFY(reader.start());
        QVERIFY(found.wait(5000));
        sim->vanish();
        QVERIFY(lost.wait(5000));
        QCOMPARE(lost.at(0).at(0).toString(), path);
        QTRY_COMPARE(stopped.size(), 1);
        QTRY_VERIFY(!reader.busy());
        QVERIFY(!reader.running());
        reader.stop(); // nothing left to stop
        // A new scan can start after the loss. It must not go to the lost path: its pseudo-terminal
        // number is free again and may already be another test program's line.
        CardReader::storePort("/nonexistent/ttyUSB8");
        reader.setPortLister([] { return QStringList{"/nonexistent/ttyUSB7"}; });
        QSignalSpy notFound(&reader, &CardReader::notFound);
        QVERIFY(reader.start());
        QVERIFY(notFound.wait(5000));
        reader.stop();
    }
};

QTEST_GUILESS_MAIN(TestCardReader)
#include "tst_cardreader.moc"
