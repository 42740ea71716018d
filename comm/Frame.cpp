/*
 * Builds checksummed request and reply frames and judges received bytes against the same layout. A
 * request's checksum is summed over marker, text and marker and appended as hex. On the receiving
 * side, ReplyJudge stores bytes and marker positions until a CR or a full buffer ends the
 * exchange, then has the checksum recomputed from its buffer. One judge serves one exchange at a
 * time: reset() must come before the next.
 */
#include "comm/Frame.h"

#include <array>
#include <cstring>

namespace Frame {

namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        // Eight shift steps, one per bit of the index. Entry 1 starts as 0001, becomes A001 after
        // the first step and C0C1 after the eighth.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = makeTable();

void appendCrc(std::string& out, uint16_t crc) {
    char hex[2];
    byteToHex(static_cast<uint8_t>(crc >> 8), hex);
    out.append(hex, 2);
    byteToHex(static_cast<uint8_t>(crc & 0xFF), hex);
    out.append(hex, 2);
}

} // namespace

uint16_t crc16Arc(const uint8_t* data, size_t length, uint16_t crc) {
    // From 0, the single byte 01 picks entry 1 and gives C0C1. Passing a result back in as crc
    // continues the sum, so data may be split.
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ CrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

void byteToHex(uint8_t value, char out[2]) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out[0] = Digits[value >> 4];
    out[1] = Digits[value & 0x0F];
}

uint16_t requestCrc(std::string_view text) {
    const uint8_t soh = SOH, stx = STX;
    uint16_t crc = crc16Arc(&soh, 1);
    crc = crc16Arc(text, crc);
    return crc16Arc(&stx, 1, crc);
}

std::string buildRequest(std::string_view text) {
    // Two markers, four hex characters and the CR make the 7 extra bytes, so 1017 characters of
    // text fill the 1024 exactly. Callers must take an empty result as a refusal.
    if (text.size() > static_cast<size_t>(MaxCommandLength))
        return {};
    std::string frame;
    frame.reserve(text.size() + 7);
    frame.push_back(static_cast<char>(SOH));
    frame.append(text);
    frame.push_back(static_cast<char>(STX));
    appendCrc(frame, requestCrc(text));
    frame.push_back(static_cast<char>(CR));
    return frame;
}

std::string buildReply(std::string_view text) {
    std::string frame;
    frame.reserve(text.size() + 7);
    frame.push_back(static_cast<char>(ETX));
    frame.append(text);
    frame.push_back(static_cast<char>(EOT));
    // The sum is taken before anything is appended, so it covers ETX through EOT and not itself.
    appendCrc(frame, crc16Arc(frame));
    frame.push_back(static_cast<char>(CR));
    return frame;
}

bool checkReplyCrc(const uint8_t* buffer, size_t count) {
    const void* hit = std::memchr(buffer, EOT, count);
    if (!hit)
        return false;
    const size_t eot = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer); // 0-based
    // With EOT at index 6 the checksum sits at 7 to 10, so at least 11 bytes must be there.
    if (eot + 4 >= count)
        return false;
    const uint16_t crc = crc16Arc(buffer, eot + 1);
    char expect[4];
    byteToHex(static_cast<uint8_t>(crc >> 8), expect);
    byteToHex(static_cast<uint8_t>(crc & 0xFF), expect + 2);
    return std::memcmp(expect, buffer + eot + 1, 4) == 0;
}

int commStatusOf(Judgement j) {
    switch (j) {
    case Judgement::Good:
        return 1;
    case Judgement::Malformed:
        return 2;
    case Judgement::CrcError:
    case Judgement::Overflow:
        return 3;
    case Judgement::Pending:
        break;
    }
    return 0;
}

void ReplyJudge::reset() {
    m_count = 0;
    m_received = 0;
    m_etx = 0;
    m_eot = 0;
    m_reply.clear();
}

Judgement ReplyJudge::judgeEnd() {
    // Positions are 1-based: ETX at 1 and five text characters put EOT at 7, the smallest value
    // accepted.
    if (m_etx > 0 && m_eot > 0 && m_eot >= m_etx + MinReplyText + 1) {
        if (!checkReplyCrc(m_buffer, static_cast<size_t>(m_count)))
            return Judgement::CrcError;
        // Copies from the ETX up to, but without, the EOT: positions 1 and 7 give six characters.
        m_reply.assign(reinterpret_cast<const char*>(m_buffer + m_etx - 1), static_cast<size_t>(m_eot - m_etx));
        return Judgement::Good;
    }
    return Judgement::Malformed;
}

Judgement ReplyJudge::feed(uint8_t byte) {
    if (m_mode == Mode::Tcp) {
        // Dropped noise and restarted replies count as well: a peer that streams without ever
        // finishing a frame must not keep the exchange reading.
        if (++m_received >= BufferSize) {
            m_count = 0;
            m_received = 0;
            return Judgement::Overflow;
        }
        if (byte == ETX) {
            m_count = 0; // a new reply starts: whatever came before it is dropped
            // The old EOT must go too, or a CR inside the new text would end the exchange early.
            m_eot = 0;
        } else if (m_etx == 0) {
            return Judgement::Pending; // noise before the reply starts
        }
    }
    m_buffer[m_count++] = byte;
    // The byte that fills the buffer overflows even if it is a CR. Setting the index back keeps a
    // further feed inside the array.
    if (m_count >= BufferSize) {
        m_count = 0;
        return Judgement::Overflow;
    }
    if (byte == ETX)
        m_etx = m_count;
    else if (byte == EOT)
        m_eot = m_count;
    else if (byte == CR && (m_mode == Mode::Serial || m_eot > 0))
        return judgeEnd();
    return Judgement::Pending;
}

Judgement ReplyJudge::feed(const uint8_t* data, size_t length, size_t* consumed) {
    Judgement j = Judgement::Pending;
    size_t i = 0;
    while (i < length && j == Judgement::Pending)
        j = feed(data[i++]);
    if (consumed)
        *consumed = i;
    return j;
}

} // namespace Frame
