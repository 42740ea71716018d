/*
 * Simulates a serial card reader on the master end of a pseudo-terminal, with one background
 * thread doing the I/O. Each turn of that thread reads bytes, cuts request frames out of them,
 * queues the replies with a due time and writes those that have come due, so a late reply never
 * stalls reading. Tests steer it from their own thread by queuing cards, choosing a fault or
 * closing the pair; m_lock guards that shared state, while the counters are atomics.
 */
#include "ReaderSim.h"

#include <chrono>
#include <poll.h>

namespace {

// Steady time, so a change of the system clock cannot shift the due times.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const std::string Probe("\x02\x01\x0D", 3);
const std::string Setup("\x02\x03\x03\x01\x02\x0D", 6);
const std::string Poll("\x02\x02\x01\x01", 4);

} // namespace

// The pair is opened before the thread starts, because run() takes the master descriptor from it.
ReaderSim::ReaderSim(bool answersProbe, unsigned seed) : m_answersProbe(answersProbe), m_random(seed) {
    m_pty.open();
    m_thread = std::thread([this] { run(); });
}

// The thread is joined before the pair is closed, so it cannot use a closed descriptor.
ReaderSim::~ReaderSim() {
    m_stop = true;
    m_thread.join();
    m_pty.close();
}

// Queues one copy per poll, as handle() takes one entry off for each poll.
void ReaderSim::holdCard(const std::vector<uint8_t>& dataBytes, int polls) {
    std::lock_guard lock(m_lock);
    for (int i = 0; i < polls; ++i)
        m_cards.push_back(dataBytes);
}

void ReaderSim::setFault(Fault fault, int count, int lateMs) {
    std::lock_guard lock(m_lock);
    m_fault = fault;
    m_faultCount = count;
    m_lateMs = lateMs;
}

// Setting m_gone under the lock lets run() notice, before it touches its copied descriptor, that
// the pair was closed.
void ReaderSim::vanish() {
    std::lock_guard lock(m_lock);
    m_gone = true;
    m_pty.close();
}

// The length byte counts the two unused bytes as well: data {0x06} gives 02 03 00 00 06. It is a
// single byte, so data must stay within 253 bytes.
std::string ReaderSim::replyFrame(const std::vector<uint8_t>& data) const {
    // STX, length, two bytes the program does not use, the data bytes.
    std::string f;
    f += '\x02';
    f += static_cast<char>(data.size() + 2);
    f += '\x00';
    f += '\x00';
    for (uint8_t b : data)
        f += static_cast<char>(b);
    return f;
}

// Only queues the bytes; run() writes them. The caller holds m_lock.
void ReaderSim::send(const std::string& bytes, int lateMs) {
    m_pending.push_back({nowMs() + lateMs, bytes});
}

void ReaderSim::handle(const std::string& frame) {
    if (frame == Probe) {
        m_probes++;
        if (m_answersProbe)
            send(replyFrame({0x06}), 0);
        return;
    }
    if (frame == Setup) {
        m_setups++;
        if (m_answersProbe)
            send(replyFrame({0x06}), 0);
        return;
    }
    // A poll uses up its card even when the fault below loses or spoils the reply.
    m_polls++;
    std::vector<uint8_t> data;
    if (!m_cards.empty()) {
        data = m_cards.front();
        m_cards.pop_front();
    }
    // No card at the reader: a frame without data.
    std::string reply = data.empty() ? std::string("\x02\x02\x00\x00", 4) : replyFrame(data);
    Fault fault = Fault::None;
    // 0 means no fault, a positive count runs down by one per poll, and a negative one never ends.
    if (m_faultCount != 0) {
        fault = m_fault;
        if (m_faultCount > 0)
            m_faultCount--;
    }
    std::uniform_int_distribution<int> byte(0x03, 0xFF);
    switch (fault) {
    case Fault::None:
        send(reply, 0);
        break;
    case Fault::Late:
        send(reply, m_lateMs);
        break;
    case Fault::Silent:
        break;
    case Fault::Cut:
        // The four-byte reply without a card shrinks to 02 02.
        send(reply.substr(0, reply.size() > 2 ? reply.size() - 2 : 0), 0);
        break;
    case Fault::NoiseBefore: {
        std::string noise;
        for (int i = 0; i < 40; ++i)
            noise += static_cast<char>(byte(m_random));
        send(noise + reply, 0);
        break;
    }
    case Fault::ShortFirst:
        // The explicit length keeps the two zero bytes, at which a plain C string would end.
        send(std::string("\x02\x02\x00\x00", 4), 0);
        send(reply, 30);
        break;
    case Fault::Noise:
        // The reply is discarded; run() writes noise until this time.
        m_noiseUntil = nowMs() + m_lateMs;
        break;
    case Fault::NoiseFrame: {
        std::uniform_int_distribution<int> length(1, 12);
        std::uniform_int_distribution<int> any(0x00, 0xFF);
        const int l = length(m_random);
        std::string noise("\x02", 1);
        noise += static_cast<char>(l);
        for (int i = 0; i < l; ++i)
            noise += static_cast<char>(any(m_random));
        send(noise, 0);
        break;
    }
    }
}

void ReaderSim::run() {
    std::uniform_int_distribution<int> byte(0x03, 0xFF);
    while (!m_stop.load()) {
        int fd;
        {
            // Held only to copy the descriptor, so that callers are not blocked during the wait
            // below.
            std::lock_guard lock(m_lock);
            fd = m_gone ? -1 : m_pty.master;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 2);
        // vanish() may have closed the descriptor during the wait, so m_gone is checked again
        // under the lock.
        std::lock_guard lock(m_lock);
        if (m_gone)
            continue;
        char buf[256];
        // The master is non-blocking, so this returns at once when nothing is waiting.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            m_in.append(buf, static_cast<size_t>(n));
        else
            ++m_quietReads;
        // Requests are the three known frames; anything else before them is dropped.
        for (;;) {
            const size_t stx = m_in.find('\x02');
            if (stx == std::string::npos) {
                m_in.clear();
                break;
            }
            m_in.erase(0, stx);
            bool matched = false, partial = false;
            for (const std::string* f : {&Probe, &Setup, &Poll}) {
                if (m_in.compare(0, f->size(), *f) == 0) {
                    m_in.erase(0, f->size());
                    handle(*f);
                    matched = true;
                    break;
                }
                if (m_in.size() < f->size() && f->compare(0, m_in.size(), m_in) == 0)
                    partial = true;
            }
            if (matched)
                continue;
            // The start of a known frame, such as 02 02, stays in m_in until more bytes arrive.
            if (partial)
                break;
            // This STX starts no known frame (02 05, say): drop it and search on from the next
            // byte.
            m_in.erase(0, 1);
        }
        const long long t = nowMs();
        for (size_t i = 0; i < m_pending.size();) {
            if (m_pending[i].due <= t) {
                (void)!::write(fd, m_pending[i].bytes.data(), m_pending[i].bytes.size());
                m_pending.erase(m_pending.begin() + static_cast<long>(i));
            } else {
                // Advances only when nothing was erased, as erasing moves the next entry to index
                // i.
                ++i;
            }
        }
        if (m_noiseUntil > t) {
            char noise[16];
            for (char& c : noise)
                c = static_cast<char>(byte(m_random));
            (void)!::write(fd, noise, sizeof noise);
        }
    }
}
