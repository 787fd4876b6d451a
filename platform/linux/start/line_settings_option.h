// The value of --line-settings: RATE,FORMAT, such as 115200,8N1. RATE is
// in bit/s, a whole number or with one decimal (134.5); FORMAT is the data
// bits (5 to 8), the parity (N, O or E, either case) and the stop bits (1,
// 1.5 or 2), as in 7E1, 8N2, 5N1.5.
#pragma once

#include "platform/devices/wire.h"

namespace tavlin {

// False for anything else, and for a rate of 0 or one too large to hold.
bool parseLineSettings(const char* text, LineFormat& format);

// What a usage error says the value is (--help words it in the table of
// options).
inline constexpr char kLineSettingsForm[] =
    "RATE,FORMAT such as 115200,8N1 (data bits 5-8, parity N, O or E, stop bits 1, 1.5 or 2)";

} // namespace tavlin
