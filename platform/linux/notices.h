// The host's own words: what the program cannot know (the line gone or back,
// a format the line did not keep, a log or recording that stopped or whose
// reader fell behind), each as one line "tavlin60: WHAT: TEXT". Whatever
// happens, inside a port access, a send, a display or a prompt, is only
// queued here; the machine shows the queue where the program next waits in
// its main loop, so that no notice splits the program's output.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {

class GatheredFile;

class Notices final : public LineReport {
public:
    static constexpr size_t kTextLimit = 1024;
    static constexpr size_t kFileLimit = 2;

    // `programName` and `lineName` live as long as the run.
    Notices(const char* programName, const char* lineName) : programName_(programName), lineName_(lineName) {}

    // A file of the session's (the log, the recording) whose failure and
    // whose reader falling behind are told; it lives as long as the run.
    void watchFile(GatheredFile& file)
    {
        if (fileCount_ < kFileLimit) {
            files_[fileCount_++] = &file;
        }
    }

    // LineReport
    void lineGone(const char* fault) override { queue(Notice{Kind::LineGone, LineFormat{}, 0, fault, 0, nullptr}); }
    void lineBack() override { queue(Notice{Kind::LineBack, LineFormat{}, 0, nullptr, 0, nullptr}); }
    void formatKept(const LineFormat& held, uint8_t parts) override
    {
        queue(Notice{Kind::FormatKept, held, parts, nullptr, 0, nullptr});
    }

    // What the files have to tell (a failure, a reader fallen behind), once.
    void takeFromFiles();

    // The next notice's line into `into` (kTextLimit bytes), without a line
    // end: its size, or 0 when none waits.
    size_t next(char* into);

private:
    enum class Kind : uint8_t { LineGone, LineBack, FormatKept, LogStopped, LogBehind };
    struct Notice {
        Kind kind;
        LineFormat held;          // FormatKept
        uint8_t parts;            // FormatKept
        const char* fault;        // LineGone: the far end's fault, or null
        int error;                // LogStopped
        const GatheredFile* file; // LogStopped, LogBehind
    };
    // A line is lost only while connected and found again only in a wait,
    // and each file stops once, so a few suffice; more are dropped.
    static constexpr size_t kHeld = 6;

    void queue(const Notice& notice);

    const char* programName_;
    const char* lineName_;
    GatheredFile* files_[kFileLimit]{};
    size_t fileCount_ = 0;
    Notice queue_[kHeld]{};
    size_t count_ = 0;
    size_t shown_ = 0;
};

} // namespace tavlin
