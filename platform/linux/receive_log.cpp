/*
 * Gathers bytes in a buffer and appends them to the descriptor in batches, when the buffer is
 * full, its oldest byte is old enough or the caller asks.
 */
#include "platform/linux/receive_log.h"

#include <errno.h>
#include <unistd.h>

namespace tavlin {

void ReceiveLog::take(uint8_t byte)
{
    if (failed_) {
        return;
    }
    // Only a batch's first byte sets the time, so a steady stream cannot keep putting the write
    // off.
    if (count_ == 0) {
        oldestAt_ = clock_.nowNanos();
    }
    buffer_[count_++] = byte;
    if (count_ == kBufferSize) {
        writeOut();
    }
}

bool ReceiveLog::deadline(uint64_t& atNanos) const
{
    if (count_ == 0) {
        return false;
    }
    atNanos = oldestAt_ + kWriteAfterNanos;
    return true;
}

void ReceiveLog::writeIfDue(uint64_t nowNanos)
{
    if (count_ != 0 && nowNanos - oldestAt_ >= kWriteAfterNanos) {
        writeOut();
    }
}

void ReceiveLog::writeOut()
{
    size_t done = 0;
    while (done < count_ && !failed_) {
        const ssize_t wrote = write(fd_, buffer_ + done, count_ - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            failed_ = true;
            error_ = wrote < 0 ? errno : EIO;
        }
    }
    // Emptied after a failure too, so that deadline() stops asking for wake-ups.
    count_ = 0;
}

bool ReceiveLog::takeFailure(int& error)
{
    if (!failed_ || failureTold_) {
        return false;
    }
    failureTold_ = true;
    error = error_;
    return true;
}

} // namespace tavlin
