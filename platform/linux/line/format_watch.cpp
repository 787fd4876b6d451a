/*
 * Compares formats as masks of parts and puts what a device holds into words. Each look weighs the
 * new mask against the format and mask stored by earlier looks, then updates both, so results
 * depend on call order. The text building keeps no state.
 */
#include "platform/linux/line/format_watch.h"

#include <stdio.h>

#include "platform/linux/line/format_fields.h"
#include "platform/linux/line/format_text.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {

namespace {

const char* parityName(Parity parity)
{
    switch (parity) {
    case Parity::Odd:
        return "odd";
    case Parity::Even:
        return "even";
    case Parity::None:
        break;
    }
    return "no";
}

const char* stopBitsName(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::OneAndHalf:
        return "1.5 stop bits";
    case StopBits::Two:
        return "2 stop bits";
    case StopBits::One:
        break;
    }
    return "1 stop bit";
}

} // namespace

uint8_t formatPartsDiffering(const LineFormat& asked, const LineFormat& held)
{
    return partsOfFields(fieldsDiffering(asked, held));
}

uint8_t FormatWatch::look(const LineFormat& asked, const LineFormat& held, uint8_t judged)
{
    const uint8_t notHeld = formatPartsDiffering(asked, held) & judged;
    uint8_t told = 0;
    if (looked_) {
        const uint8_t askedAnew = formatPartsDiffering(asked_, asked);
        // With 7E1 asked and 8N1 held, notHeld is 0x02. Repeating that look gives 0, as notHeld_
        // already has the bit and nothing was asked anew; asking 7O1 next gives 0x02 again.
        told = notHeld & (askedAnew | static_cast<uint8_t>(~notHeld_));
    }
    looked_ = true;
    // What is known of the parts judged now replaces what was; the others
    // keep what the looks before found.
    asked_ = withFields(asked_, asked, fieldsOfParts(judged));
    // Runs after a silent first look too, so a mismatch found there stays untold while the same
    // value is asked.
    notHeld_ = static_cast<uint8_t>((notHeld_ & ~judged) | notHeld);
    return told;
}

size_t keptText(const LineFormat& held, uint8_t parts, char* into, size_t room)
{
    if (room == 0) {
        return 0;
    }
    size_t size = 0;
    // snprintf returns the untruncated length, so size is clamped to keep room - size at least 1.
    // With room 8, "kept" and " 9600 bit/s" count 15, clamped to 7.
    const auto add = [&](int written) {
        if (written > 0) {
            size += static_cast<size_t>(written);
            size = size < room ? size : room - 1;
        }
    };
    add(snprintf(into, room, "kept"));
    const char* separator = " ";
    if ((parts & kFormatRate) != 0) {
        add(snprintf(into + size, room - size, "%s%s bit/s", separator, rateText(held.rateTenths).text));
        separator = ", ";
    }
    if ((parts & kFormatCharacter) != 0) {
        add(snprintf(into + size, room - size, "%s%u data bits, %s parity", separator,
                     static_cast<unsigned>(held.dataBits), parityName(held.parity)));
        separator = ", ";
    }
    if ((parts & kFormatStopBits) != 0) {
        add(snprintf(into + size, room - size, "%s%s", separator, stopBitsName(held.stopBits)));
    }
    return size;
}

} // namespace tavlin
