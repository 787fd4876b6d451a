// Rules on a whole session's records that hold whatever happened in it:
// how the line controller may be accessed, and how the program's intensity
// sequences follow each other on the screen. Each gives an empty string when
// the rule holds, else what broke it.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/software/recorders.h"

namespace tavlin::testing {

// The controller is written only as its driver writes it: mode registers in
// start-up's and the line format prompts' triple (a valid mode byte, a rate
// byte 0x30-0x3E, command 0x27), the command register otherwise only as the
// read-back with the error reset, the read-back with RTS set or cleared, or
// 0x00 as the very last write; data only after a status read with TxRDY;
// the data register read only after a status read that showed something.
// Nothing else is written, and no other port is read.
std::string checkControllerAccesses(const PortLog& log, uint16_t controllerBase, bool ended);

// ESC "(" and ESC ")" in what the program itself wrote with the display
// string service alternate, beginning with ESC ")": an intensity sequence
// goes out only when the intensity changes. Bytes received and shown raw
// are not the program's and are not counted.
std::string checkIntensitySequences(const ConsoleRecorder& screen);

} // namespace tavlin::testing
