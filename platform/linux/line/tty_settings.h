// What the tty device is given, worked out without touching one: the raw
// mode, the line format and the receiver enable as termios flags, and the
// modem lines to raise and drop. Kept apart from the ioctls because a
// pseudo-terminal, which the tests run on, forces 8 data bits without
// parity and has no modem lines: these functions show every value.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/line/format_fields.h"

namespace tavlin {

inline constexpr size_t kTermiosControlChars = 19;

// A termios2 record field by field (the kernel's layout, the C library's
// names stay out of it).
struct DeviceTermios {
    uint32_t inputFlags;
    uint32_t outputFlags;
    uint32_t controlFlags;
    uint32_t localFlags;
    uint8_t lineDiscipline;
    uint8_t controlChars[kTermiosControlChars];
    uint32_t inputSpeed;  // bit/s, read with the arbitrary-rate interface
    uint32_t outputSpeed; // bit/s

    bool operator==(const DeviceTermios&) const = default;
};

// How a rate is asked of the device: a standard constant where one exists
// (134.5 bit/s is B134), else the arbitrary-rate code with the rate itself.
struct RateSetting {
    uint32_t code; // the CBAUD field
    uint32_t bitsPerSecond;
};

// False for a rate no device can take (0 would mean "hang up").
bool rateSettingFor(uint32_t rateTenths, RateSetting& setting);

// Raw mode on top of what the device had: no flow control, modem status
// ignored, no input or output processing, errors and breaks marked in the
// byte stream, reads that give what there is. The device's rate and
// character format are kept.
DeviceTermios withRawMode(const DeviceTermios& current, bool receiverEnabled);

// The line format on top of `current`; everything else is kept. False (and
// `current` unchanged in `result`) for a rate no device can take.
bool withLineFormat(const DeviceTermios& current, const LineFormat& format, DeviceTermios& result);

// Only the `fields` (kField* bits) of the line format on top of `current`:
// the others stay as the device has them. False (and `current` unchanged in
// `result`) for a rate no device can take, where the rate is asked for.
bool withLineFields(const DeviceTermios& current, const LineFormat& format, uint8_t fields, DeviceTermios& result);

// The line format that `settings` stand for, in the device's terms: the
// rate in whole bits per second (the output's), 1.5 stop bits never. What
// withLineFormat asks and what the device then holds, read back, compare
// as they are.
LineFormat formatHeldBy(const DeviceTermios& settings);

DeviceTermios withReceiver(const DeviceTermios& current, bool receiverEnabled);

// The modem-control bits (TIOCM_*) to raise and to drop.
struct ModemLineChange {
    int raise;
    int drop;

    bool operator==(const ModemLineChange&) const = default;
};

ModemLineChange modemLinesFor(const ControlLines& lines);

} // namespace tavlin
