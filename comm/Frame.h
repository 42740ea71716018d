#pragma once

// Controller frames: the request and reply layouts, their CRC-16/ARC and the judgement of a
// received byte stream. Plain C++ on purpose: the fuzz targets build this file on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Frame {

constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t CR = 0x0D;

// The engine's frame and reply buffers hold 1024 bytes; a request adds 7 bytes to its text.
constexpr int BufferSize = 1024;
constexpr int MaxCommandLength = BufferSize - 7;
// A good reply carries at least this many text characters between ETX and EOT.
constexpr int MinReplyText = 5;

// CRC-16/ARC (reflected 0xA001, initial 0, no final XOR), table-driven, continuing from crc.
uint16_t crc16Arc(const uint8_t* data, size_t length, uint16_t crc = 0);
inline uint16_t crc16Arc(std::string_view data, uint16_t crc = 0) {
    return crc16Arc(reinterpret_cast<const uint8_t*>(data.data()), data.size(), crc);
}

// Two upper-case hexadecimal characters, high nibble first.
void byteToHex(uint8_t value, char out[2]);

// CRC of SOH, the text and STX: the checksum a request frame carries.
uint16_t requestCrc(std::string_view text);

// SOH text STX CRC(4 hex, high byte first) CR. Empty when the text does not fit the buffer.
std::string buildRequest(std::string_view text);

// The same layout as a controller sends it (ETX text EOT CRC CR); the simulator and tests use it.
std::string buildReply(std::string_view text);

// Recomputes the CRC from the buffer's first byte through its first EOT and compares it with the
// four characters after that EOT. False when there is no EOT or fewer than four characters follow
// it within count (nothing past the received bytes is read).
bool checkReplyCrc(const uint8_t* buffer, size_t count);

// Outcome of an exchange as the rest of the engine reports it.
enum class Judgement { Pending, Good, Malformed, CrcError, Overflow };

// CommStatus value of an ended exchange: 1 good, 2 malformed / time-out, 3 CRC error / overflow.
int commStatusOf(Judgement j);

// Judges received bytes one at a time, in arrival order. The serial line keeps every byte
// (noise before the ETX is covered by the CRC and fails it); a TCP stream drops bytes until an
// ETX, restarts at each ETX and takes a CR as data until an ETX and an EOT have been seen. On
// either, 1024 bytes without a complete frame end the exchange (on TCP whether kept or dropped).
class ReplyJudge {
public:
    enum class Mode { Serial, Tcp };

    explicit ReplyJudge(Mode mode = Mode::Serial) : m_mode(mode) {}

    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    void reset();

    // Feeds one byte; anything but Pending ends the exchange (further bytes are not wanted).
    Judgement feed(uint8_t byte);
    // Feeds bytes until the exchange ends; consumed (optional) tells how many were taken.
    Judgement feed(const uint8_t* data, size_t length, size_t* consumed = nullptr);

    // After Good: ETX followed by the reply text (the engine's ReplyText).
    const std::string& replyText() const { return m_reply; }
    int count() const { return m_count; }
    int etxPosition() const { return m_etx; }
    int eotPosition() const { return m_eot; }

private:
    Judgement judgeEnd();

    Mode m_mode;
    uint8_t m_buffer[BufferSize] = {};
    int m_count = 0;
    int m_etx = 0; // 1-based position of the last ETX, 0 = none yet
    int m_eot = 0; // 1-based position of the last EOT, 0 = none yet
    int m_received = 0; // TCP: every byte taken since the reset, stored or not
    std::string m_reply;
};

} // namespace Frame
