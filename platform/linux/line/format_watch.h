// Which parts of a line format that a device did not keep are worth a
// notice. Asked after every format written to the device, with what was
// asked and what the device holds, both in the device's terms.
//
// The first look (the program's start-up format) tells of nothing, so that
// the help screen is all there is at start; where the program's start-up
// format never reaches the device, the first look tells as every other.
// After it, a part the device holds other than asked is told of when it was
// just asked for another value, or when the device held it before (a
// device that came back as another one); a part asked again as before, and
// not kept as before, is not told of again. Only the parts a look judges
// count: the others stay as the looks before left them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {

class FormatWatch {
public:
    // The parts to tell of (kFormat* bits), 0 for none, of the parts
    // judged (those of the fields given to the device).
    uint8_t look(const LineFormat& asked, const LineFormat& held, uint8_t judged = kAllFormatParts);
    // The first look tells what it finds not kept.
    void tellFromTheFirst() { looked_ = true; }

private:
    bool looked_ = false;
    LineFormat asked_{};
    uint8_t notHeld_ = 0;
};

// The parts of `asked` that `held` differs in (kFormat* bits).
uint8_t formatPartsDiffering(const LineFormat& asked, const LineFormat& held);

// "kept 8 data bits, no parity": the parts of `held` named, rate first,
// then data bits and parity, then stop bits. The text's size, at most
// room - 1 (it is always terminated).
size_t keptText(const LineFormat& held, uint8_t parts, char* into, size_t room);

} // namespace tavlin
