/*
 * Turns queued events into lines to show. Line events come in through the header's inline
 * callbacks, file events when takeFromFiles() polls the watched files, and next() walks the one
 * array they share from front to back. The array is no ring: its room comes back only once next()
 * has reached the end and returned 0, so a caller has to go on until then.
 */
#include "platform/linux/notices.h"

#include <stdio.h>
#include <string.h>

#include "platform/linux/files/gathered_file.h"
#include "platform/linux/line/format_watch.h"

namespace tavlin {

void Notices::queue(const Notice& notice)
{
    // Entries already shown still count here: with six queued and four shown, a seventh is
    // dropped.
    if (count_ < kHeld) {
        queue_[count_++] = notice;
    }
}

void Notices::takeFromFiles()
{
    for (size_t i = 0; i < fileCount_; ++i) {
        int error = 0;
        if (files_[i]->takeFailure(error)) {
            queue(Notice{Kind::LogStopped, LineFormat{}, 0, nullptr, error, files_[i]});
        }
        if (files_[i]->takeFallingBehind()) {
            queue(Notice{Kind::LogBehind, LineFormat{}, 0, nullptr, 0, files_[i]});
        }
    }
}

size_t Notices::next(char* into)
{
    if (shown_ == count_) {
        shown_ = count_ = 0;
        return 0;
    }
    const Notice& notice = queue_[shown_++];
    char text[256];
    const char* what = lineName_;
    switch (notice.kind) {
    case Kind::FormatKept:
        keptText(notice.held, notice.parts, text, sizeof(text));
        break;
    case Kind::LineGone:
        snprintf(text, sizeof(text), "%s%sgone, waiting for it", notice.fault != nullptr ? notice.fault : "",
                 notice.fault != nullptr ? "; " : "");
        break;
    case Kind::LineBack:
        snprintf(text, sizeof(text), "back");
        break;
    case Kind::LogStopped:
        what = notice.file->path();
        snprintf(text, sizeof(text), "%s; %s", strerror(notice.error), notice.file->wording().stopped);
        break;
    case Kind::LogBehind:
        // Counted up to now: the notice is given once, the count may still
        // grow.
        what = notice.file->path();
        snprintf(text, sizeof(text), "its reader fell behind: %llu %s",
                 static_cast<unsigned long long>(notice.file->dropped()), notice.file->wording().notKept);
        break;
    }
    // snprintf returns the length the whole line would have had: if that is 1500, only 1023 bytes
    // and the NUL are in `into`, so 1023 is returned.
    const int size = snprintf(into, kTextLimit, "%s: %s: %s", programName_, what, text);
    if (size <= 0) {
        return 0;
    }
    return static_cast<size_t>(size) < kTextLimit ? static_cast<size_t>(size) : kTextLimit - 1;
}

} // namespace tavlin
