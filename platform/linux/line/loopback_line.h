// The loopback plug as a host line: TxD wired to RxD on the host's clock.
// There is nothing to poll; each character's arrival, and the end of each
// character time on the wire, is a timer the machine sleeps until.
#pragma once

#include <stdint.h>

#include "platform/devices/loopback_plug.h"
#include "platform/linux/line/host_line.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

class LoopbackLine final : public HostLine {
public:
    LoopbackLine() : plug_(clock_) {}

    // Wire
    void applyFormat(const LineFormat& format) override { plug_.applyFormat(format); }
    bool applyControl(const ControlLines& lines) override { return plug_.applyControl(lines); }
    bool readyToSend() override { return plug_.readyToSend(); }
    void send(uint8_t byte) override { plug_.send(byte); }
    bool receive(RxChar& received, bool holdingFull) override { return plug_.receive(received, holdingFull); }
    bool holdsBack() const override { return plug_.holdsBack(); }
    bool nextEvent(uint64_t& atNanos) override { return plug_.nextEvent(atNanos); }

    // HostLine: the plug needs no descriptor and keeps nothing to write.
    int pollFd() const override { return -1; }
    short pollEvents(bool receiving) const override
    {
        (void)receiving;
        return 0;
    }
    void handle(short revents) override { (void)revents; }
    void flushOutput() override {}
    void close() override {}

    const LoopbackPlug& plug() const { return plug_; }

private:
    MonotonicClock clock_;
    LoopbackPlug plug_;
};

} // namespace tavlin
