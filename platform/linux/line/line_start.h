// How a line's far port starts, from the command line: with the format the
// program asks for (its built-in 300 bit/s 7E1 first, then every answer
// whole), as it was found (--noinit), or as given (--line-settings). In
// the last two the program's start-up format is not passed on: the port
// keeps what it had (or was given) until an answer changes a field, and
// then that field alone changes on the port.
#pragma once

#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin {

struct LineStart {
    enum class Format : uint8_t { Program, AsFound, Given };
    Format format = Format::Program;
    LineFormat given{}; // for Given
};

} // namespace tavlin
