// The three switches that steer the terminal loop; 1 is on, 0 is off.
#pragma once

#include <stdint.h>

namespace tavlin {

struct TerminalFlags {
    uint8_t echoMode = 0;     // send every received character back
    uint8_t printMode = 0;    // show every typed character that is sent
    uint8_t autoLineFeed = 1; // follow every received CR with a LF
};

} // namespace tavlin
