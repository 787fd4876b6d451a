// What a host line tells the machine about itself, for the host's notices:
// that the device went away, that it is back, and that it did not keep a
// format asked of it. A serial device or pseudo-terminal reports all three;
// a network line reports a lost and a regained connection the same way,
// and what an rfc2217 server answers to a setting as the format kept.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin {

// The parts of a line format a device keeps or not, as bits. Data bits and
// parity go together: a device that forces one forces the other with it.
inline constexpr uint8_t kFormatRate = 0x01;
inline constexpr uint8_t kFormatCharacter = 0x02; // data bits and parity
inline constexpr uint8_t kFormatStopBits = 0x04;
inline constexpr uint8_t kAllFormatParts = kFormatRate | kFormatCharacter | kFormatStopBits;

class LineReport {
public:
    // Called from inside the line's own calls, even from inside a port
    // access: the machine only notes them (the host's notices wait for the
    // program's main loop). `fault` names a fault of the far end's that made
    // the line drop it (a constant text), or is null where the far end went
    // away by itself.
    virtual void lineGone(const char* fault) = 0;
    virtual void lineBack() = 0;
    // The device holds `held` (in its own terms: 134.5 bit/s as 134, 1.5
    // stop bits as 2 where it has no 1.5), which differs from what was
    // asked in `parts`.
    virtual void formatKept(const LineFormat& held, uint8_t parts) = 0;

protected:
    ~LineReport() = default;
};

} // namespace tavlin
