// A plug wiring TxD to RxD. A character handed to the wire is on it for one
// character time (start bit, data bits, parity bit, stop bits at the rate in
// force) and then stands at RxD, masked to the data bits. The wire carries
// one character at a time; it cannot hold a character back, so one that
// arrives before the last was read overruns the controller.
#pragma once

#include <stdint.h>

#include "platform/devices/clock.h"
#include "platform/devices/wire.h"

namespace tavlin {

class LoopbackPlug final : public Wire {
public:
    explicit LoopbackPlug(Clock& clock);

    void applyFormat(const LineFormat& format) override;
    bool applyControl(const ControlLines& lines) override;
    bool readyToSend() override;
    void send(uint8_t byte) override;
    bool receive(RxChar& received, bool holdingFull) override;
    bool holdsBack() const override { return false; }
    bool nextEvent(uint64_t& atNanos) override;

    // Nanoseconds one character takes in a format.
    static uint64_t characterNanos(const LineFormat& format);

    const ControlLines& control() const { return control_; }
    const LineFormat& format() const { return format_; }

private:
    struct InFlight {
        uint8_t byte;
        uint64_t arrivesAt;
    };
    // One character on the wire plus one that has arrived but was not yet
    // taken: two suffice, four leave room.
    static constexpr uint8_t kInFlightLimit = 4;

    Clock& clock_;
    LineFormat format_;
    ControlLines control_{};
    uint64_t characterNanos_;
    uint64_t busyUntil_ = 0;
    InFlight inFlight_[kInFlightLimit]{};
    uint8_t head_ = 0;
    uint8_t count_ = 0;
};

} // namespace tavlin
