/*
 * Fills a ring of key codes from a file descriptor and hands them out one at a time. In a wait,
 * want() asks for input and a deadline; woken() then lets readTerminal() feed the decoder and
 * expires what has waited too long, both by one clock reading. takeArrival() dates each byte by
 * the marks markWaiting() left when the ring was full, or else by now. type() writes into the same
 * ring past the decoder.
 */
#include "platform/linux/console/host_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/monotonic_clock.h"

namespace tavlin {

uint8_t HostKeyboard::takeKey()
{
    const uint8_t code = queue_[head_];
    head_ = static_cast<uint8_t>((head_ + 1) % kQueueLimit);
    --count_;
    if (beforeTyped_ != 0) {
        --beforeTyped_;
    } else if (typedLeft_ != 0) {
        --typedLeft_;
    }
    return code;
}

// Does not check for room: wantsInput() and mayExpire() keep its callers from overwriting codes
// not yet taken.
void HostKeyboard::push(const DecodedKeys& keys)
{
    for (uint8_t i = 0; i < keys.count; ++i) {
        queue_[(head_ + count_) % kQueueLimit] = keys.codes[i];
        ++count_;
    }
}

HostKeyboard::ReadResult HostKeyboard::readTerminal(uint64_t nowNanos, int& error)
{
    ReadResult result = ReadResult::Nothing;
    for (;;) {
        // Each byte gives two codes at most (the ESC key and the byte after it).
        uint8_t bytes[kQueueLimit / 2];
        // Rounds down: with 61 codes queued, 3 places are free and 1 byte is read; with 63, none.
        const size_t room = static_cast<size_t>(kQueueLimit - count_) / 2;
        const size_t want = room < sizeof(bytes) ? room : sizeof(bytes);
        if (want == 0) {
            return result;
        }
        const ssize_t got = read(fd_, bytes, want);
        if (got < 0) {
            error = errno;
            if (errno == EINTR || errno == EAGAIN) {
                return result;
            }
            return ReadResult::Gone;
        }
        if (got == 0) {
            error = 0;
            if (source_ == Source::Script) {
                end();
                return ReadResult::Ended;
            }
            return ReadResult::Gone; // raw mode reads at least one byte until a hang-up
        }
        result = ReadResult::Read;
        if (tap_ != nullptr) {
            tap_->typed(bytes, static_cast<size_t>(got));
        }
        for (ssize_t i = 0; i < got; ++i) {
            push(decoder_.feed(bytes[i], takeArrival(nowNanos)));
        }
        if (static_cast<size_t>(got) < want) {
            return result; // all there was
        }
        // The read took all it asked for: more may wait, come by now.
        int more = 0;
        // read() blocks on an emptied terminal, so another pass is made only when bytes are known
        // to wait.
        if (ioctl(fd_, FIONREAD, &more) != 0 || more <= 0) {
            return result;
        }
        if (kQueueLimit - count_ < 2) {
            markWaiting(more, nowNanos);
            return result;
        }
    }
}

// With marks of 5 and 2 bytes, five calls give the first time, two the second, and later ones
// nowNanos.
uint64_t HostKeyboard::takeArrival(uint64_t nowNanos)
{
    if (heldMarks_ == 0) {
        return nowNanos;
    }
    const uint64_t cameAt = held_[0].sinceNanos;
    if (--held_[0].bytes == 0) {
        for (uint8_t i = 1; i < heldMarks_; ++i) {
            held_[i - 1] = held_[i];
        }
        --heldMarks_;
    }
    return cameAt;
}

void HostKeyboard::markWaiting(int waiting, uint64_t nowNanos)
{
    int marked = 0;
    for (uint8_t i = 0; i < heldMarks_; ++i) {
        marked += held_[i].bytes;
    }
    // Marked bytes are still among those waiting: with 10 marked and 14 waiting, only 4 are new.
    if (waiting <= marked) {
        return;
    }
    if (heldMarks_ == kHeldMarkLimit) {
        held_[heldMarks_ - 1].bytes += waiting - marked;
        return;
    }
    held_[heldMarks_++] = HeldMark{waiting - marked, nowNanos};
}

void HostKeyboard::expire(uint64_t nowNanos)
{
    if (mayExpire()) {
        push(decoder_.expire(nowNanos));
    }
}

void HostKeyboard::end()
{
    ended_ = true;
    // No byte can follow: every wait is over, as if its time had run out.
    heldMarks_ = 0;
    // Comes before reset(), which would discard a waiting ESC.
    push(decoder_.expire(UINT64_MAX));
    decoder_.reset();
}

void HostKeyboard::flush()
{
    if (source_ == Source::Script) {
        reading_ = true;
        return;
    }
    head_ = 0;
    count_ = 0;
    typedLeft_ = 0;
    beforeTyped_ = 0;
    // The marks count bytes that tcflush() discards; kept, they would date later keys too early
    // and hold back a lone ESC.
    heldMarks_ = 0;
    decoder_.reset();
    tcflush(fd_, TCIFLUSH);
}

void HostKeyboard::type(const KeyCode* codes, uint8_t count)
{
    // Only a new run notes what stands before it: with 3 codes waiting and 2 typed, typedWaiting()
    // turns false at the fifth takeKey().
    if (typedLeft_ == 0) {
        beforeTyped_ = count_;
    }
    for (uint8_t i = 0; i < count && count_ < kQueueLimit; ++i) {
        queue_[(head_ + count_) % kQueueLimit] = codes[i];
        ++count_;
        ++typedLeft_;
    }
}

EventSource::Want HostKeyboard::want(const WaitKind& kind)
{
    Want want;
    if (wantsInput() && reading_ && !gone_ && !ended_) {
        want.fd = fd_;
        want.events = POLLIN;
    }
    want.timed = kind.why != WaitKind::Why::Peek && deadline(want.atNanos);
    return want;
}

void HostKeyboard::woken(const WaitKind&, short revents)
{
    if ((revents & POLLNVAL) != 0) {
        failure_ = EBADF;
        return;
    }
    // A hang-up or error goes through the read too, so bytes that still wait are taken before the
    // end is noted.
    const bool came = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    uint64_t due = 0;
    if (!came && !decoder_.deadline(due)) {
        return; // nothing to stamp and nothing to expire: no look at the clock
    }
    const uint64_t now = monotonicNanos();
    if (came) {
        int error = 0;
        if (readTerminal(now, error) == ReadResult::Gone) {
            // A script that cannot be read has failed; a terminal has hung up.
            if (source_ == Source::Script) {
                failure_ = error != 0 ? error : EIO;
            } else {
                gone_ = true;
            }
        }
    }
    // Follows the read, so that bytes already there reach the decoder before the clock decides a
    // lone ESC.
    expire(now);
}

} // namespace tavlin
