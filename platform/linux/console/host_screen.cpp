#include "platform/linux/console/host_screen.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/ascii.h"

namespace tavlin {

void HostScreen::append(const ScreenBytes& bytes)
{
    if (bytes.count == 0 || count_ + bytes.count > kBufferSize) {
        return; // no room only once the terminal has failed: nothing to lose
    }
    if (count_ == 0) {
        oldestAt_ = clock_.nowNanos();
        clockAt_ = kClockEvery;
    }
    for (uint8_t i = 0; i < bytes.count; ++i) {
        buffer_[count_++] = bytes.bytes[i];
    }
    refreshFast();
}

void HostScreen::drop(size_t written)
{
    // What went out last tells where the cursor is.
    const size_t keep = written < kRecent ? written : kRecent;
    const size_t old = recentCount_ + keep > kRecent ? kRecent - keep : recentCount_;
    for (size_t i = 0; i < old; ++i) {
        recent_[i] = recent_[recentCount_ - old + i];
    }
    for (size_t i = 0; i < keep; ++i) {
        recent_[old + i] = buffer_[written - keep + i];
    }
    recentCount_ = old + keep;

    for (size_t i = written; i < count_; ++i) {
        buffer_[i - written] = buffer_[i];
    }
    count_ -= written;
    // What is left keeps its place in the count towards the next look.
    clockAt_ = clockAt_ > written ? clockAt_ - written : 0;
    refreshFast();
}

void HostScreen::refreshFast()
{
    if (count_ == 0 || !translator_.transparent() || clockAt_ == 0) {
        fastUntil_ = 0;
        return;
    }
    constexpr size_t kRoomUntil = kBufferSize - ScreenBytes::kLimit;
    fastUntil_ = clockAt_ - 1 < kRoomUntil ? clockAt_ - 1 : kRoomUntil;
}

bool HostScreen::putAny(uint8_t byte)
{
    // As put() does, but any byte: the first of a gathering takes the long
    // way, which notes its time.
    if (count_ != 0 && count_ < kBufferSize && translator_.passes(byte)) {
        buffer_[count_++] = byte;
    } else {
        append(translator_.put(byte));
    }
    bool due = count_ > kBufferSize - ScreenBytes::kLimit;
    if (count_ >= clockAt_) {
        clockAt_ = count_ + kClockEvery;
        due = due || clock_.nowNanos() - oldestAt_ >= kFlushAfterNanos;
    }
    refreshFast();
    return due;
}

void HostScreen::appendRenditions(bool on)
{
    if (translator_.halfIntensity()) {
        append(ScreenTranslator::halfIntensitySequence(on));
    }
    if (translator_.reverseVideo()) {
        append(ScreenTranslator::reverseVideoSequence(on));
    }
}

HostScreen::FlushResult HostScreen::flush()
{
    size_t done = 0;
    FlushResult result = FlushResult::Done;
    while (done < count_) {
        const ssize_t wrote = write(fd_, buffer_ + done, count_ - done);
        if (wrote > 0) {
            if (tap_ != nullptr) {
                tap_->shown(buffer_ + done, static_cast<size_t>(wrote));
            }
            done += static_cast<size_t>(wrote);
            // A blocking write that a signal cut short returns what it wrote.
            if (done < count_ && stopping_()) {
                result = FlushResult::Interrupted;
                break;
            }
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            result = FlushResult::Blocked;
            break;
        }
        if (wrote < 0 && errno == EINTR) {
            result = FlushResult::Interrupted;
            break;
        }
        error_ = wrote < 0 ? errno : EIO;
        result = FlushResult::Failed;
        break;
    }
    drop(done); // what is left waits, in order, for the next try
    return result;
}

void HostScreen::giveBackFromSignal() const
{
    // What is gathered is dropped: the fault may have come in the middle of
    // a flush. Where something was still gathered, the terminal may not
    // have the renditions the translator knows of, so both are switched off.
    const bool unsure = count_ != 0;
    const ScreenBytes off[2] = {
        unsure || translator_.halfIntensity() ? ScreenTranslator::halfIntensitySequence(false) : ScreenBytes{},
        unsure || translator_.reverseVideo() ? ScreenTranslator::reverseVideoSequence(false) : ScreenBytes{}};
    uint8_t bytes[2 * ScreenBytes::kLimit + ScreenTranslator::kTidyEndLimit];
    size_t count = 0;
    for (const ScreenBytes& sequence : off) {
        for (uint8_t i = 0; i < sequence.count; ++i) {
            bytes[count++] = sequence.bytes[i];
        }
    }
    count += translator_.tidyEnd(reinterpret_cast<char*>(bytes + count));
    (void)!write(fd_, bytes, count);
}

void HostScreen::finish(bool early, uint64_t limitNanos)
{
    append(translator_.release());
    if (early && translator_.halfIntensity()) {
        append(ScreenTranslator::halfIntensitySequence(false));
    }
    // Both ways out leave the same state behind.
    char end[ScreenTranslator::kTidyEndLimit];
    appendRaw(end, translator_.tidyEnd(end));
    const uint64_t until = clock_.nowNanos() + limitNanos;
    while (count_ != 0) {
        const uint64_t now = clock_.nowNanos();
        if (now >= until) {
            return;
        }
        const int ready = EventLoop::waitFor(fd_, POLLOUT, static_cast<int>((until - now + 999'999) / 1'000'000));
        if (ready < 0) {
            return;
        }
        if (ready == 0) {
            continue;
        }
        if ((ready & POLLOUT) == 0) {
            return; // hung up or broken
        }
        // A terminal that polls writable takes this much without blocking.
        const size_t take = count_ < kFinishChunk ? count_ : kFinishChunk;
        const ssize_t wrote = write(fd_, buffer_, take);
        if (wrote < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return;
        }
        if (wrote > 0) {
            if (tap_ != nullptr) {
                tap_->shown(buffer_, static_cast<size_t>(wrote));
            }
            drop(static_cast<size_t>(wrote));
        }
    }
}

void HostScreen::appendRaw(const char* bytes, size_t size)
{
    ScreenBytes chunk{0, {}};
    for (size_t i = 0; i < size; ++i) {
        chunk.bytes[chunk.count++] = static_cast<uint8_t>(bytes[i]);
        if (chunk.count == ScreenBytes::kLimit || i + 1 == size) {
            append(chunk);
            chunk.count = 0;
        }
    }
}

bool HostScreen::atLineStart() const
{
    // After the last LF only CRs and escape sequences, which move nothing
    // (the screen's intensity switches among them).
    size_t at = recentCount_;
    while (at > 0 && recent_[at - 1] != kLf) {
        --at;
    }
    if (at == 0) {
        return recentCount_ == 0; // nothing written yet, or too much since an LF
    }
    for (size_t i = at; i < recentCount_; ++i) {
        if (recent_[i] == kCr) {
            continue;
        }
        if (recent_[i] != kEsc || i + 1 == recentCount_) {
            return false;
        }
        ++i;
        if (recent_[i] == '[') {
            while (i + 1 < recentCount_ && isParameterOrIntermediate(recent_[i + 1])) {
                ++i;
            }
            ++i;
            if (i == recentCount_) {
                return false;
            }
        }
    }
    return true;
}

void HostScreen::notice(const char* text, size_t size)
{
    if (!translator_.transparent()) {
        append(translator_.abandon());
    }
    const bool half = translator_.halfIntensity();
    if (!atLineStart()) {
        appendRaw("\r\n", 2);
    }
    if (half) {
        append(ScreenTranslator::halfIntensitySequence(false));
    }
    appendRaw(text, size < kNoticeLimit ? size : kNoticeLimit);
    appendRaw("\r\n", 2);
    if (half) {
        append(ScreenTranslator::halfIntensitySequence(true));
    }
}

} // namespace tavlin
