/*
 * Finds a serial card reader and polls it on a worker thread, handing card IDs over by signals.
 * CardReaderPort sends one frame at a time and ReaderFrameCollector cuts the reply out of the
 * incoming bytes. start() gathers the candidate ports on the caller's thread, then run() probes
 * the remembered port and the others, and scan() polls the one that answered. m_run asks the
 * thread to leave, and m_threadActive tells when its work is over. StoreReaderCardId() writes an
 * ID to an existing card.
 */
#include "holders/CardReader.h"

#include "common/SysLib.h"
#include "holders/HoldersLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace {

constexpr uint8_t STX = 0x02;
constexpr int ProbeAttempts = 2;
constexpr int ProbeGapMs = 100;
const char* const LineSettings = "19200,e,8,1";

// QSettings cannot be copied; returning the temporary directly works because C++17 builds it in
// the caller's place.
QSettings nativeSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KELMA"), QStringLiteral("ORVALE"));
}

} // namespace

const QByteArray CardReaderPort::ProbeFrame = QByteArray::fromHex("02010D");
const QByteArray CardReaderPort::SetupFrame = QByteArray::fromHex("02030301020D");
const QByteArray CardReaderPort::PollFrame = QByteArray::fromHex("02020101");

// The position survives between calls, so a frame may arrive in pieces. Bytes after a completed
// frame in the same read are not looked at.
bool ReaderFrameCollector::feed(const uint8_t* data, size_t size, QString* replyText) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        // A frame begins at an STX; bytes before it are line noise. After a dropped frame the
        // collector also waits for the next STX, so that noise never passes for a reply.
        if (m_pos == 0 && b != STX)
            continue;
        m_buffer[m_pos++] = b;
        // Keeps m_pos inside the buffer for the next write.
        if (m_pos >= BufferSize) {
            m_pos = 0; // an endless frame: dropped
            continue;
        }
        if (m_pos < 2)
            continue;
        // The length byte counts what follows it: with length 6 the frame is complete at 8 bytes.
        const int length = m_buffer[1];
        if (m_pos < length + 2)
            continue;
        if (length < 3) {
            // A frame without data bytes: dropped with the rest of this read.
            m_pos = 0;
            return false;
        }
        // Data bytes start at index 4 and are written last to first. With length 6, bytes 11 22 33
        // 44 at indexes 4 to 7 give "44332211".
        QString text;
        text.reserve((length - 2) * 2);
        for (int k = length + 1; k >= 4; --k)
            text += QStringLiteral("%1").arg(m_buffer[k], 2, 16, QLatin1Char('0')).toUpper();
        m_pos = 0;
        if (replyText)
            *replyText = text;
        return true;
    }
    return false;
}

// Whatever was open is closed first, even when the new name is blank; a blank name returns false
// without setting an error.
bool CardReaderPort::open(const QString& device, QString* error) {
    m_line.close();
    if (device.trimmed().isEmpty())
        return false;
    m_line.setRestoreOnClose(true);
    return m_line.open(device, QString::fromLatin1(LineSettings), error);
}

void CardReaderPort::close() {
    m_line.close();
}

CardReaderPort::Result CardReaderPort::exchange(const QByteArray& frame) {
    if (!m_line.isOpen())
        return NoPort;
    // Old text, a half-collected frame and unread input are dropped, so a late reply to an earlier
    // frame is not taken for the answer to this one.
    m_replyText.clear();
    m_collector.reset();
    m_line.discard();
    QElapsedTimer clock;
    // Started before the write, so sending and waiting share the same m_replyWaitMs.
    clock.start();
    if (!m_line.write(frame.toStdString(), m_replyWaitMs))
        return PortLost;
    uint8_t buffer[256];
    for (;;) {
        const qint64 left = m_replyWaitMs - clock.elapsed();
        if (left <= 0)
            return NoReply;
        waitReadable(m_line.fd(), static_cast<int>(std::min<qint64>(left, 20)));
        for (;;) {
            const long n = m_line.read(buffer, sizeof buffer);
            if (n < 0)
                return PortLost;
            if (n == 0)
                break;
            if (m_collector.feed(buffer, static_cast<size_t>(n), &m_replyText))
                return Replied;
            // Without this check a port that keeps sending bytes but never a whole frame would
            // hold the loop past the limit.
            if (clock.elapsed() >= m_replyWaitMs)
                return NoReply;
        }
    }
}

// Keeps the last six digits and pads to eight: "44332211" becomes "00332211", and "1A2B" becomes
// "00001A2B".
QString CardReaderPort::cardIdOf(const QString& replyText) {
    return replyText.right(6).rightJustified(8, QLatin1Char('0'));
}

// Two hex digits stand for one byte, so an odd length fails. cardId may be null and is written
// only on success.
bool CardReaderPort::cardReply(const QString& replyText, QString* cardId) {
    const qsizetype bytes = replyText.size() / 2;
    if (replyText.size() % 2 != 0 || bytes < MinCardDataBytes || bytes > MaxCardDataBytes)
        return false;
    static const QString hex = QStringLiteral("0123456789ABCDEFabcdef");
    for (const QChar c : replyText)
        if (!hex.contains(c))
            return false;
    if (cardId)
        *cardId = cardIdOf(replyText);
    return true;
}


CardReader::CardReader(QObject* parent)
    : QObject(parent), m_lister(&CardReader::systemPorts) {}

// Resolved paths are compared, so another name for the same port is removed as well. With no
// device to exclude, the list comes back unchanged.
QStringList CardReader::withoutDevice(const QStringList& ports, const QString& device) {
    const QString own = SerialLine::resolvedPath(device);
    if (own.isEmpty())
        return ports;
    QStringList out;
    for (const QString& p : ports)
        if (SerialLine::resolvedPath(p) != own)
            out << p;
    return out;
}

// Destroying a joinable std::thread ends the program, and the join returns only because m_run is
// cleared first.
CardReader::~CardReader() {
    m_run = false;
    if (m_thread.joinable())
        m_thread.join();
}

QStringList CardReader::systemPorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation().trimmed();
        if (!path.isEmpty() && !ports.contains(path))
            ports << path;
    }
    ports.sort();
    return ports;
}

QString CardReader::storedPort() {
    return nativeSettings().value(QStringLiteral("MT650PORT")).toString().trimmed();
}

void CardReader::storePort(const QString& device) {
    QSettings s = nativeSettings();
    s.setValue(QStringLiteral("MT650PORT"), device);
    // sync() writes at once, so that status() can show a failed write.
    s.sync();
    if (s.status() != QSettings::NoError)
        qCWarning(lcHolders) << "the card reader's port could not be remembered";
}

// Keeps absolute paths only. The reversed order tries /dev/ttyUSB0 before /dev/ttyS2, and that
// before /dev/ttyS10.
QStringList CardReader::searchOrder(const QStringList& ports) {
    QStringList names;
    for (const QString& p : ports) {
        const QString name = p.trimmed();
        if (name.startsWith(QLatin1Char('/')) && name.size() > 1)
            names << name;
    }
    names.sort(); // as text: /dev/ttyS10 comes before /dev/ttyS2
    std::reverse(names.begin(), names.end());
    return names;
}

QString CardReader::port() const {
    return m_port;
}

// Returns false until the previous thread has finished its work, also after requestStop().
bool CardReader::start() {
    if (m_run.load() || m_threadActive.load())
        return false;
    // A finished thread stays joinable, and assigning a new one over it would end the program.
    if (m_thread.joinable())
        m_thread.join();
    m_port.clear();
    m_run = true;
    m_threadActive = true;
    // The engine's line is never probed: probe frames there would go into the controller traffic.
    const QString engine = m_engineDevice ? m_engineDevice() : QString();
    // Put in a list to pass through the same filter; if it is removed, value(0) gives an empty
    // name and run() skips it.
    const QStringList stored = withoutDevice({storedPort()}, engine);
    m_thread = std::thread(&CardReader::run, this, stored.value(0),
                           withoutDevice(searchOrder(m_lister ? m_lister() : QStringList()), engine));
    return true;
}

// Returns at once; the thread ends later with stopped(), or with notFound() if it was still
// searching.
void CardReader::requestStop() {
    m_run = false;
}

void CardReader::stop() {
    m_run = false;
    // Hand-overs still queued are delivered meanwhile; the port closes only after the thread left.
    while (m_threadActive.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(CycleDelayMs);
    }
    // m_threadActive falls before the thread's last signal, so only the join proves that it has
    // left. The events handled afterwards deliver that signal.
    if (m_thread.joinable())
        m_thread.join();
    QCoreApplication::processEvents();
}

// On success the port stays open for scan(); on failure it is closed. Any complete frame counts as
// an answer.
bool CardReader::probe(CardReaderPort& port, const QString& device) {
    if (!port.open(device))
        return false;
    for (int attempt = 0; attempt < ProbeAttempts && m_run.load(); ++attempt) {
        if (attempt > 0)
            QThread::msleep(ProbeGapMs);
        const CardReaderPort::Result r = port.exchange(CardReaderPort::ProbeFrame);
        if (r == CardReaderPort::Replied) {
            port.exchange(CardReaderPort::SetupFrame); // its reply means nothing to us
            return true;
        }
        if (r == CardReaderPort::PortLost)
            break;
    }
    port.close();
    return false;
}

void CardReader::run(QString stored, QStringList order) {
    CardReaderPort port;
    port.setReplyWaitMs(m_replyWaitMs);
    QString device;
    if (!stored.isEmpty() && m_run.load() && probe(port, stored))
        device = stored;
    for (int i = 0; device.isEmpty() && i < order.size() && m_run.load(); ++i) {
        emit searching(order.at(i));
        if (probe(port, order.at(i)))
            device = order.at(i);
    }
    // A stop during the search ends here too, even if a port has just answered; that port is then
    // not remembered. The flags fall before the signal, so its receiver can start again.
    if (device.isEmpty() || !m_run.load()) {
        port.close();
        m_run = false;
        m_threadActive = false;
        emit notFound();
        return;
    }
    // m_port is written on the object's own thread, so port() needs no lock. Queued ahead of
    // found(), it is already set when a slot on that thread handles the signal.
    QMetaObject::invokeMethod(
        this,
        [this, device] {
            m_port = device;
            storePort(device); // a port that answered is tried first next time
        },
        Qt::QueuedConnection);
    emit found(device);
    scan(port, device);
    port.close();
    m_run = false;
    m_threadActive = false;
    emit stopped();
}

void CardReader::scan(CardReaderPort& port, const QString& device) {
    bool on = false;
    // The first of two reads: a card counts only when the next poll brings the same reply.
    QString pending;
    int pendingTarget = 0;
    while (m_run.load()) {
        on = !on;
        emit activity(on);
        // Taken before the poll: the card goes to the target that was set when its first read
        // began, even if the target changes before the second.
        const int target = m_target.load();
        const CardReaderPort::Result r = port.exchange(CardReaderPort::PollFrame);
        QString cardId;
        if (r == CardReaderPort::Replied && CardReaderPort::cardReply(port.replyText(), &cardId)) {
            // Replies A, B, B report B once. The match clears pending, so a card left on the
            // reader is reported again on every second poll.
            if (port.replyText() == pending) {
                pending.clear();
                emit cardRead(cardId, pendingTarget);
            } else {
                pending = port.replyText();
                pendingTarget = target;
            }
        } else if (r != CardReaderPort::PortLost) {
            pending.clear(); // no card, silence or a frame that is no card reply
        } else {
            qCWarning(lcHolders) << "card reader port lost:" << device;
            emit portLost(device);
            return;
        }
        // Slept in 10 ms slices so that a stop request is noticed quickly.
        for (int waited = 0; waited < CycleDelayMs && m_run.load(); waited += 10)
            QThread::msleep(10);
    }
}

// True means the statement ran: a card number not in the table changes no row and still returns
// true.
bool StoreReaderCardId(int cardNo, const QString& cardId, QString* error) {
    if (!ConnectionReady(error))
        return false;
    QSqlQuery q(frmSysLib->adoConn);
    q.prepare(QStringLiteral("UPDATE Card SET CardID = ? WHERE CardNo = ?"));
    q.addBindValue(cardId);
    q.addBindValue(cardNo);
    return q.exec() || QueryFailed(q, error);
}
