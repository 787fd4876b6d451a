// What stands between a transport's bytes and a queued line's queues:
// nothing (a plain byte stream), the marks a tty puts on bytes with errors,
// or a telnet session with the COM-PORT option. A filter turns what is read
// into received characters and what the controller sends into bytes for
// the transport, and may add bytes of its own (telnet's answers). Where
// the far port's settings travel in-band (RFC 2217), the filter also sets
// them (port_settings.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/line/line_sink.h"

namespace tavlin {

class LineFilter {
public:
    virtual ~LineFilter() = default;

    // The far side has come up: the filter starts afresh (a telnet session
    // negotiates its options).
    virtual void start() {}
    // The far side has gone, or the line closes.
    virtual void stop() {}
    // The most one read may take now, given the room in the receive queue
    // and in the transmit queue (for the answers what is read may bring).
    virtual size_t readLimit(size_t receiveRoom, size_t transmitRoom) const
    {
        (void)transmitRoom;
        return receiveRoom;
    }
    // `size` bytes read from the transport, at most readLimit() of them.
    virtual void received(const uint8_t* bytes, size_t size) = 0;
    // The byte the controller sends, into the transmit queue (the line has
    // made room for it).
    virtual void send(uint8_t byte) = 0;
    // Room the transmit queue keeps for the filter's own bytes.
    virtual size_t sendReserve() const { return 0; }
    // True while the far side asks that nothing be sent (flow control).
    virtual bool holdsSending() const { return false; }
};

} // namespace tavlin
