// What the command line asks of the session's files besides --log FILE:
// the log's form, its stamps and its rotation, and the recording.
#pragma once

#include <stdint.h>

#include "platform/linux/files/log_stamps.h"

namespace tavlin {

// --log-format: the raw characters the program takes (receive_log.h), or
// the line both ways in text or hex (line_log.h).
enum class LogForm : uint8_t { Raw, Text, Hex };

struct SessionFileOptions {
    static constexpr unsigned kDefaultRotateCount = 5;

    LogForm logForm = LogForm::Raw;
    StampForm stamps = StampForm::Iso;
    uint64_t rotateSize = 0; // 0: never rotated
    unsigned rotateCount = kDefaultRotateCount;
    const char* recordPath = nullptr; // null: no recording
    bool recordInput = false;
};

} // namespace tavlin
