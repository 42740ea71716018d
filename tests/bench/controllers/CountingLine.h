#pragma once

#include "support/ScriptedEngine.h"

#include "comm/Frame.h"

#include <cstddef>

// The bytes of every request frame a recording engine passed on, and of every reply frame that
// came back.
inline size_t FrameBytes(const ScriptedEngine& line) {
    size_t bytes = 0;
    for (qsizetype i = 0; i < line.sent.size(); ++i) {
        bytes += Frame::buildRequest(line.sent.at(i).toStdString()).size();
        if (line.answered.at(i))
            bytes += Frame::buildReply(line.answers.at(i).toStdString()).size();
    }
    return bytes;
}
