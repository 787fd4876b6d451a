// Start-up of the Linux host, shared by tavlin60 and tavlin70: the command
// line, the checks, the line (a device, or the loopback plug without one),
// drive A: in the working directory, the signals and the user's terminal in
// raw mode; then the machine the program runs on, kept for the whole run.
//
// --help and --version print and exit 0, or 1 where standard output does
// not take what they print. A usage error, or a failure before
// the program starts, prints one line on standard error, such as
// "tavlin60: /dev/ttyUSB0: Permission denied", and exits 2 with the user's
// terminal untouched.
#pragma once

#include <stdint.h>

#include "platform/linux/host_machine.h"

namespace tavlin {

inline constexpr int kUsageStatus = 2;

HostMachine& startHost(int argc, char** argv, uint16_t controllerBase, const char* version);

} // namespace tavlin
