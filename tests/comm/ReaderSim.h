#pragma once

// A desktop card reader (MT650) behind a pseudo-terminal: it answers the probe and the set-up
// frame, and answers each poll with the next card held to it (or a frame without a card). It can
// misbehave on purpose, with a fixed seed: late, silent, cut or noisy replies, and it can vanish
// (both ends of the pair closed, as when a USB adapter is pulled).

#include "PtyPair.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class ReaderSim {
public:
    enum class Fault {
        None,
        Late,        // the reply comes lateMs after the request
        Silent,      // no reply
        Cut,         // the reply loses its last two bytes
        NoiseBefore, // random bytes (never an STX) before the reply
        ShortFirst,  // a frame without data (length 2) before the reply
        Noise,       // random bytes without an STX for lateMs, and no reply
        NoiseFrame,  // in place of the reply, line noise that happens to form a frame: STX, a length
                     // of 1 to 12 and that many random bytes
    };

    explicit ReaderSim(bool answersProbe = true, unsigned seed = 16);
    ~ReaderSim();

    const std::string& path() const { return m_pty.path; }
    void setAnswersProbe(bool on) { m_answersProbe = on; }
    // A card held to the reader: its data bytes, first to last, as the reply carries them. A hand
    // holds a card for a while: the reader answers `polls` polls in a row with it.
    void holdCard(const std::vector<uint8_t>& dataBytes, int polls = 2);
    // Faults for the next `count` poll replies (-1: for ever).
    void setFault(Fault fault, int count = -1, int lateMs = 0);
    // Closes both ends of the pair: the device is gone.
    void vanish();

    int probes() const { return m_probes.load(); }
    int setups() const { return m_setups.load(); }
    int polls() const { return m_polls.load(); }
    // Reads that found nothing waiting: two more than at some moment mean that everything written
    // to the reader before that moment has been read (and counted).
    int quietReads() const { return m_quietReads.load(); }

private:
    void run();
    void handle(const std::string& frame);
    std::string replyFrame(const std::vector<uint8_t>& data) const;
    void send(const std::string& bytes, int lateMs);

    PtyPair m_pty;
    std::atomic<bool> m_answersProbe;
    std::mt19937 m_random;
    mutable std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_cards;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    int m_lateMs = 0;
    std::string m_in;
    struct Pending {
        long long due;
        std::string bytes;
    };
    std::vector<Pending> m_pending;
    long long m_noiseUntil = 0;
    std::atomic<int> m_probes{0};
    std::atomic<int> m_setups{0};
    std::atomic<int> m_polls{0};
    std::atomic<int> m_quietReads{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gone{false};
    std::thread m_thread;
};
