#pragma once

// The desktop enrolment reader (MT650) on a serial port: its short byte protocol, the search for
// its port, and the reading thread that polls it while the operator scans cards.
//
// Threads. start() and stop() are called on the GUI thread. One reading thread exists from
// start() until it has left its loop; it owns the serial port for all that time (it opens, probes,
// polls and closes it) and touches nothing else. Everything it finds reaches the GUI thread as a
// queued signal, in order.

#include "comm/Transports.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Collects one reply frame (STX, length L, L bytes) out of whatever the line delivers.
class ReaderFrameCollector {
public:
    static constexpr int BufferSize = 1024;

    void reset() { m_pos = 0; }
    // Feeds the bytes of one read. True when a frame is complete; its reply text is then in
    // *replyText: the data bytes (positions 4 to L + 1) as "%02X" each, last byte first.
    bool feed(const uint8_t* data, size_t size, QString* replyText);

private:
    uint8_t m_buffer[BufferSize] = {};
    int m_pos = 0;
};

// The reader's serial port and its exchange of one frame for one reply.
class CardReaderPort {
public:
    enum Result {
        NoPort = 0,   // no port is open
        Replied = 1,  // a complete reply arrived (replyText() holds it)
        NoReply = 2,  // no complete reply within the reply wait
        PortLost = 3, // the device failed or disappeared
    };

    static const QByteArray ProbeFrame;
    static const QByteArray SetupFrame;
    static const QByteArray PollFrame;
    static constexpr int DefaultReplyWaitMs = 900;

    bool open(const QString& device, QString* error = nullptr);
    void close();
    bool isOpen() const { return m_line.isOpen(); }

    // Writes the frame and collects the reply. The wait is one overall deadline from the write:
    // bytes that never form a frame (noise) end the wait as surely as silence does.
    Result exchange(const QByteArray& frame);
    const QString& replyText() const { return m_replyText; }
    void setReplyWaitMs(int ms) { m_replyWaitMs = ms; }

    // The card ID of a reply text: its last 6 characters, padded on the left with "0" to 8.
    static QString cardIdOf(const QString& replyText);

    // The reader's card reply carries 2 to 8 data bytes. A frame has no check of its own, so
    // line noise that happens to form one of these is told apart only by a second identical read.
    static constexpr int MinCardDataBytes = 2;
    static constexpr int MaxCardDataBytes = 8;
    // True when the reply text can be a card: its length and characters; *cardId is then set.
    static bool cardReply(const QString& replyText, QString* cardId);

private:
    SerialLine m_line;
    ReaderFrameCollector m_collector;
    QString m_replyText;
    int m_replyWaitMs = DefaultReplyWaitMs;
};

class CardReader : public QObject {
    Q_OBJECT
public:
    static constexpr int CycleDelayMs = 50;

    // The serial devices of the system, trimmed and sorted as text (QSerialPortInfo).
    using PortLister = std::function<QStringList()>;

    explicit CardReader(QObject* parent = nullptr);
    ~CardReader() override; // stops a running scan and waits for the thread

    void setPortLister(PortLister lister) { m_lister = std::move(lister); }
    // The communication engine's serial device; the search never tries it, under any of its
    // names, whether or not the engine holds it at the moment.
    using DeviceSource = std::function<QString()>;
    void setEngineDevice(DeviceSource source) { m_engineDevice = std::move(source); }
    void setReplyWaitMs(int ms) { m_replyWaitMs = ms; }
    static QStringList systemPorts();

    // The port remembered in the user's native settings (organisation "KELMA", application
    // "ORVALE", value "MT650PORT", a device path); empty when none.
    static QString storedPort();
    static void storePort(const QString& device);
    // The order in which the search tries the listed ports: sorted as text, from the last to the
    // first; entries that are not device paths are left out.
    static QStringList searchOrder(const QStringList& ports);
    // The ports of a search order, less those that are the given device under another name.
    static QStringList withoutDevice(const QStringList& ports, const QString& device);

    // Starts the search and, once the reader answers, scanning. False when a scan already runs.
    bool start();
    // Clears the run flag; the thread leaves after the exchange in progress. Returns at once.
    void requestStop();
    // Clears the run flag and waits, with window messages processed, until the thread has ended.
    void stop();
    bool running() const { return m_run.load(); }
    bool busy() const { return m_threadActive.load(); }
    QString port() const;

    // The holder whose card ID the next read belongs to; every card read carries it back, so that
    // an ID read for one holder is never written into another after the row changed.
    void setTarget(int cardNo) { m_target.store(cardNo); }
    int target() const { return m_target.load(); }

signals:
    void searching(const QString& device);
    // The reader answered on this device (remembered as the stored port); scanning runs.
    void found(const QString& device);
    void notFound();
    // One reading cycle began: the activity indicator shows `on`.
    void activity(bool on);
    // A card read twice in a row with the same reply (targetCardNo: the holder when it was first read).
    void cardRead(const QString& cardId, int targetCardNo);
    // The port failed while scanning; scanning has ended.
    void portLost(const QString& device);
    // The thread has left its loop and closed the port.
    void stopped();

private:
    void run(QString stored, QStringList order);
    bool probe(CardReaderPort& port, const QString& device);
    void scan(CardReaderPort& port, const QString& device);

    PortLister m_lister;
    DeviceSource m_engineDevice;
    int m_replyWaitMs = CardReaderPort::DefaultReplyWaitMs;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_threadActive{false};
    std::atomic<int> m_target{0};
    QString m_port; // GUI thread: the device of the running scan
    std::thread m_thread;
};

// Writes a card ID read from the reader into card `cardNo` (a bound statement on the common
// connection). False with the error when the statement fails.
bool StoreReaderCardId(int cardNo, const QString& cardId, QString* error);
