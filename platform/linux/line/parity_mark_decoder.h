// Undoes the marking a Linux terminal device puts into its input with
// PARMRK (and INPCK, without IGNPAR or ISTRIP):
//   0xFF 0xFF     a received 0xFF
//   0xFF 0x00 X   X came with a parity or framing error (the two cannot be
//                 told apart): handed over with a parity error
//   0xFF 0x00 0x00  a break (or a NUL with an error): a framing error
// Fed one byte at a time, so a mark split across two reads decodes the
// same. 0xFF followed by anything else is never produced by the kernel; it
// is taken as a damaged mark and the byte after it is handed over with a
// parity error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "platform/devices/wire.h"

namespace tavlin {

class ParityMarkDecoder {
public:
    // True when `raw` completes a character, which is then in `out`.
    bool feed(uint8_t raw, RxChar& out);
    // True when `raw` stands for itself, with no mark before or in it: feed
    // would hand it over unchanged, so a reader may take it as it is.
    bool plain(uint8_t raw) const { return state_ == State::Plain && raw != kMark; }
    // How many of `size` bytes from the first stand for themselves: none
    // while a mark is half seen, else all up to the next mark.
    size_t plainRun(const uint8_t* bytes, size_t size) const
    {
        if (state_ != State::Plain) {
            return 0;
        }
        const void* mark = std::memchr(bytes, kMark, size);
        return mark != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - bytes) : size;
    }
    // Forgets a mark half seen (the device was closed).
    void reset() { state_ = State::Plain; }
    bool midMark() const { return state_ != State::Plain; }

private:
    static constexpr uint8_t kMark = 0xFF;

    enum class State : uint8_t {
        Plain,       // between characters
        AfterMark,   // 0xFF seen
        AfterMarkNul // 0xFF 0x00 seen: the marked byte comes next
    };

    State state_ = State::Plain;
};

} // namespace tavlin
