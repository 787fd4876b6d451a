/*
 * Reads the terminal's bytes, has the decoder make key codes of them and keeps these in a ring,
 * from which takeKey() gives the oldest first. readTerminal() and expire() both fill the ring
 * through push().
 */
#include "platform/linux/host_keyboard.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

namespace tavlin {

// Only for a queue that holds a key: the count is lowered unchecked.
uint8_t HostKeyboard::takeKey()
{
    const uint8_t code = queue_[head_];
    head_ = static_cast<uint8_t>((head_ + 1) % kQueueLimit);
    --count_;
    return code;
}

void HostKeyboard::push(const DecodedKeys& keys)
{
    for (uint8_t i = 0; i < keys.count; ++i) {
        queue_[(head_ + count_) % kQueueLimit] = keys.codes[i];
        ++count_;
    }
}

HostKeyboard::ReadResult HostKeyboard::readTerminal(uint64_t nowNanos, int& error)
{
    // Each byte gives two codes at most (the ESC key and the byte after it).
    uint8_t bytes[kQueueLimit / 2];
    // Halved because push() checks no bound: with five places free, two bytes are read and give
    // four codes at most.
    const size_t room = static_cast<size_t>(kQueueLimit - count_) / 2;
    const size_t want = room < sizeof(bytes) ? room : sizeof(bytes);
    if (want == 0) {
        return ReadResult::Nothing;
    }
    const ssize_t got = read(fd_, bytes, want);
    if (got < 0) {
        error = errno;
        return errno == EINTR || errno == EAGAIN ? ReadResult::Nothing : ReadResult::Gone;
    }
    if (got == 0) {
        error = 0;
        return ReadResult::Gone; // raw mode reads at least one byte until a hang-up
    }
    for (ssize_t i = 0; i < got; ++i) {
        push(decoder_.feed(bytes[i], nowNanos));
    }
    return ReadResult::Read;
}

void HostKeyboard::expire(uint64_t nowNanos)
{
    if (count_ < kQueueLimit) {
        push(decoder_.expire(nowNanos));
    }
}

void HostKeyboard::flush()
{
    head_ = 0;
    count_ = 0;
    // A sequence begun before the flush must not join with bytes typed after it.
    decoder_.reset();
    tcflush(fd_, TCIFLUSH);
}

} // namespace tavlin
