// What a line shows of itself to a record of the session (the --log file in
// its text and hex forms): the characters as they enter the receive queue,
// each read's at once with the time the read returned; the bytes the
// controller sends, as they enter the line's filter; and what happens to
// the line. The characters are the serial line's: after telnet on an
// rfc2217 line, with the error marks the line puts on them.
//
// The machine sets one tap on its line. Without one a line pays a pointer
// test per read and per byte sent, and nothing per character.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin {

// The characters of one read as they lie in the receive queue: one run, or
// two where the queue wraps.
struct ReceivedRuns {
    const RxChar* first;
    size_t firstCount;
    const RxChar* second;
    size_t secondCount;
};

struct LineEvent {
    enum class Kind : uint8_t {
        // The controller's format reaches the line: `format`; `settable` is
        // false where nobody sets the far port (it stays in the controller).
        FormatSet,
        // The far port holds `format`; `notKept`: the parts of what was
        // asked that it did not keep (kFormat* bits of line_report.h).
        FormatHeld,
        // A command write reached the pins: `control`; `settable` is false
        // where the line has no modem lines.
        Control,
        Gone, // the far side went away; `reason` says why, or is null
        Back,
        // Characters were lost before the next one received: `lost` of
        // them, 0 where nobody counted.
        Overrun,
    };
    Kind kind;
    uint64_t atNanos; // CLOCK_MONOTONIC
    LineFormat format{};
    uint8_t notKept = 0;
    bool settable = true;
    ControlLines control{};
    const char* reason = nullptr; // valid during the call
    uint32_t lost = 0;
};

class LineTap {
public:
    // What one read put into the receive queue; it returned at atNanos.
    virtual void received(const ReceivedRuns& runs, uint64_t atNanos) = 0;
    // A byte the controller sent, as the line takes it.
    virtual void sent(uint8_t byte, uint64_t atNanos) = 0;
    virtual void happened(const LineEvent& event) = 0;

protected:
    ~LineTap() = default;
};

} // namespace tavlin
