// What a queued line offers the pieces it sits on: its filter
// (line_filter.h) and whoever sets the far port (port_settings.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin {

class ReceiveQueue;
struct AskedSettings;

// The queued line as its filter and its port settings see it.
class LineSink {
public:
    // Where received characters go; a filter never appends more than
    // room(), which readLimit() bounds.
    virtual ReceiveQueue& receiveQueue() = 0;
    // Bytes of the filter's own for the far side (answers, commands),
    // behind what waits; the line writes out to make room and drops the
    // far side where there is none.
    virtual void queueOut(const uint8_t* bytes, size_t size) = 0;
    // The far side is of no more use: `reason` says why; `fault` names a
    // fault of the far end's for the user's notice (or is null).
    virtual void lose(const char* reason, const char* fault) = 0;
    // The far port holds `held` where `asked` was asked, both in its own
    // terms, and `fields` (kField*) were given to it; `framed`: a character
    // length and parity it does not keep matter (not on a pseudo-terminal).
    virtual void formatHeld(const LineFormat& asked, const LineFormat& held, bool framed, uint8_t fields) = 0;
    virtual const AskedSettings& asked() const = 0;
    // The device's driver counted `lost` characters lost to overruns
    // before what is read next.
    virtual void overran(uint32_t lost) = 0;

protected:
    ~LineSink() = default;
};

} // namespace tavlin
