// Received characters waiting for the controller: a bounded ring that a
// host line fills from its device in blocks and the controller empties one
// character at a time. What does not fit stays where it came from (the
// kernel's buffer, a socket), so nothing is dropped here.
//
// Bytes from a device that marks its errors in the stream (a tty with
// PARMRK) are decoded on the way in: a run up to the next mark is copied as
// it is, and only a mark goes through the decoder byte by byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/line/parity_mark_decoder.h"

namespace tavlin {

class ReceiveQueue {
public:
    static constexpr size_t kCapacity = 16384;

    size_t count() const { return count_; }
    size_t room() const { return kCapacity - count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }

    // Before a fill: an empty ring starts again at its front, so a steady
    // stream keeps to its first pages and the rest is touched only when
    // characters pile up (while a prompt waits, say).
    void restartIfEmpty()
    {
        if (count_ == 0) {
            head_ = 0;
        }
    }

    // `size` bytes that came with no error, at most room().
    void appendPlain(const uint8_t* from, size_t size)
    {
        // Kept in locals: the stores into the ring could otherwise be taken
        // for stores into the count.
        size_t count = count_;
        const size_t head = head_;
        while (size != 0) {
            // Up to the end of the bytes or of the ring, whichever is first.
            const size_t at = (head + count) & kMask;
            const size_t toEnd = kCapacity - at;
            const size_t run = size < toEnd ? size : toEnd;
            RxChar* into = ring_ + at;
            for (size_t k = 0; k < run; ++k) {
                into[k] = RxChar{from[k], 0};
            }
            from += run;
            size -= run;
            count += run;
        }
        count_ = count;
    }

    // `size` bytes as a marking device gave them, at most room(). `errors`
    // go with the first character they complete (what the driver counted
    // lost before them); returned when none was completed, else 0.
    uint8_t appendMarked(const uint8_t* raw, size_t size, uint8_t errors);
    // Forgets a mark half seen: the device it came from was closed.
    void forgetMark() { marks_.reset(); }

    // One character, at most room() times.
    void append(RxChar character)
    {
        ring_[(head_ + count_) & kMask] = character;
        ++count_;
    }

    // The characters from the `index`-th oldest on (index at most count()),
    // as far as they lie in one piece of the ring: where they start, and
    // how many.
    size_t runFrom(size_t index, const RxChar*& from) const
    {
        const size_t at = (head_ + index) & kMask;
        from = ring_ + at;
        const size_t toEnd = kCapacity - at;
        const size_t left = count_ - index;
        return left < toEnd ? left : toEnd;
    }

    // The oldest character, if there is one.
    bool take(RxChar& oldest)
    {
        if (count_ == 0) {
            return false;
        }
        oldest = ring_[head_];
        head_ = (head_ + 1) & kMask;
        --count_;
        return true;
    }

private:
    static_assert((kCapacity & (kCapacity - 1)) == 0, "the ring wraps by masking");
    static constexpr size_t kMask = kCapacity - 1;

    // ring_[head_] is the oldest of count_.
    RxChar ring_[kCapacity];
    size_t head_ = 0;
    size_t count_ = 0;
    ParityMarkDecoder marks_;
};

} // namespace tavlin
