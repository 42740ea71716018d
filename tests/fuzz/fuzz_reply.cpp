// libFuzzer target: the reply judge and the frame reader, fed arbitrary controller bytes.
// Builds from comm/Frame.cpp alone (standard library only).
#include "comm/Frame.h"

#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void judgeAll(Frame::ReplyJudge::Mode mode, const uint8_t* data, size_t size, size_t chunk) {
    Frame::ReplyJudge judge(mode);
    size_t pos = 0;
    Frame::Judgement j = Frame::Judgement::Pending;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        size_t used = 0;
        j = judge.feed(data + pos, n, &used);
        check(used >= 1 && used <= n);
        pos += used;
        check(judge.count() >= 0 && judge.count() < Frame::BufferSize);
        if (j != Frame::Judgement::Pending) {
            if (j == Frame::Judgement::Good) {
                const std::string& r = judge.replyText();
                check(r.size() >= 1 + static_cast<size_t>(Frame::MinReplyText));
                check(r.size() < static_cast<size_t>(Frame::BufferSize));
                check(static_cast<uint8_t>(r[0]) == Frame::ETX);
                // A good reply re-framed is judged good again, with the same text.
                const std::string again = Frame::buildReply(r.substr(1));
                Frame::ReplyJudge second(mode);
                if (r.find(static_cast<char>(Frame::EOT), 1) == std::string::npos &&
                    r.find(static_cast<char>(Frame::ETX), 1) == std::string::npos &&
                    (mode == Frame::ReplyJudge::Mode::Tcp || r.find(static_cast<char>(Frame::CR)) == std::string::npos)) {
                    check(second.feed(reinterpret_cast<const uint8_t*>(again.data()), again.size()) ==
                          Frame::Judgement::Good);
                    check(second.replyText() == r);
                }
            }
            judge.reset(); // the next exchange starts clean
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = (data[0] % 17) + 1;
    judgeAll(Frame::ReplyJudge::Mode::Serial, data + 1, size - 1, chunk);
    judgeAll(Frame::ReplyJudge::Mode::Tcp, data + 1, size - 1, chunk);
    (void)Frame::checkReplyCrc(data, size);
    // Requests: any text that fits is framed with a CRC its reader accepts.
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1100));
    const std::string frame = Frame::buildRequest(text);
    if (text.size() <= static_cast<size_t>(Frame::MaxCommandLength)) {
        check(frame.size() == text.size() + 7);
        check(Frame::requestCrc(text) == Frame::crc16Arc(reinterpret_cast<const uint8_t*>(frame.data()), frame.size() - 5));
    } else {
        check(frame.empty());
    }
    return 0;
}
