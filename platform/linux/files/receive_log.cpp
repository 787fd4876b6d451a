/*
 * Gathers single bytes in a fixed buffer and writes them to a descriptor in batches: when the
 * buffer fills, when its oldest byte has waited long enough, or when the caller drains it. want()
 * tells the event loop what to wait for and woken() acts on it; both lead to writeOut(), which
 * alone moves bytes to the file. A write that would block leaves the rest in the buffer, while any
 * other error stops the log for good. The caller learns of failure and of loss once each.
 */
#include "platform/linux/files/receive_log.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

namespace tavlin {

void ReceiveLog::take(uint8_t byte)
{
    if (failed_) {
        return;
    }
    // The buffer is still full here only if the write made on filling it could not finish. One
    // more try is made, then the new byte is lost and the older ones stay.
    if (count_ == kBufferSize) {
        writeOut();
        if (count_ == kBufferSize) {
            ++dropped_; // the reader has fallen behind by a whole buffer
            return;
        }
    }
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
    // While blocked, the descriptor turning writable is what matters; a deadline already past
    // would wake the loop at once, again and again.
    if (count_ == 0 || blocked() || failed_) {
        return false;
    }
    atNanos = oldestAt_ + kWriteAfterNanos;
    return true;
}

void ReceiveLog::writeIfDue(uint64_t nowNanos)
{
    if (count_ != 0 && (blocked_ || nowNanos - oldestAt_ >= kWriteAfterNanos)) {
        writeOut();
    }
}

void ReceiveLog::writeOut()
{
    // Counts what went out over several partial writes: with 10 bytes held and 6 taken, the last 4
    // move to the front.
    size_t done = 0;
    blocked_ = false;
    while (done < count_ && !failed_) {
        const ssize_t wrote = write(fd_, buffer_ + done, count_ - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            blocked_ = true;
            break;
        } else {
            failed_ = true;
            // A write of 0 bytes sets no errno, so EIO stands in for it.
            error_ = wrote < 0 ? errno : EIO;
        }
    }
    if (failed_) {
        // What was held is given up, and with failed_ set take() ignores further bytes.
        count_ = 0;
        return;
    }
    // What is left waits, in order; it keeps the time of its oldest.
    memmove(buffer_, buffer_ + done, count_ - done);
    count_ -= done;
}

void ReceiveLog::drain(uint64_t limitNanos)
{
    const uint64_t until = clock_.nowNanos() + limitNanos;
    writeOut();
    while (blocked()) {
        const uint64_t now = clock_.nowNanos();
        if (now >= until) {
            break;
        }
        // Rounded up to whole milliseconds: 1500000 ns left waits 2 ms, and 1 ns waits 1 ms.
        // Rounding down would give 0 and spin through the last millisecond.
        if (EventLoop::waitFor(fd_, POLLOUT, static_cast<int>((until - now + 999'999) / 1'000'000)) < 0) {
            break;
        }
        writeOut();
    }
}

EventSource::Want ReceiveLog::want(const WaitKind& kind)
{
    Want want;
    if (kind.why == WaitKind::Why::Peek) {
        return want;
    }
    if (blocked()) {
        want.fd = fd_;
        want.events = POLLOUT;
    }
    want.timed = deadline(want.atNanos);
    return want;
}

void ReceiveLog::woken(const WaitKind& kind, short)
{
    if (kind.why != WaitKind::Why::Peek && count_ != 0) {
        writeIfDue(clock_.nowNanos());
    }
}

bool ReceiveLog::takeFailure(int& error)
{
    if (!failed_ || failureTold_) {
        return false;
    }
    // Marks it told, so that later calls return false though failed_ stays set.
    failureTold_ = true;
    error = error_;
    return true;
}

bool ReceiveLog::takeFallingBehind()
{
    if (dropped_ == 0 || fallingBehindTold_) {
        return false;
    }
    fallingBehindTold_ = true;
    return true;
}

} // namespace tavlin
