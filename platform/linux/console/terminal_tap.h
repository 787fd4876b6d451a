// What passes between the host and the user's terminal, for a record of the
// session (the --record file): what the terminal took of each write to it,
// and what each read from it gave. The screen and the keyboard each pay a
// pointer test per write or read without one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

class TerminalTap {
public:
    // The terminal has taken these bytes: the write has just returned.
    virtual void shown(const uint8_t* bytes, size_t size) = 0;
    // A read from the terminal gave these bytes, as typed.
    virtual void typed(const uint8_t* bytes, size_t size) = 0;

protected:
    ~TerminalTap() = default;
};

} // namespace tavlin
