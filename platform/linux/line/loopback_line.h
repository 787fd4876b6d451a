// The loopback plug as a host line: TxD wired to RxD on the host's clock.
// There is nothing to poll; each character's arrival, and the end of each
// character time on the wire, is a timer the machine sleeps until.
//
// A tap sees each character sent as the plug takes it and each one as it
// reaches the controller; the plug cannot hold one back, so one that
// arrives while the last is unread overruns the controller, which loses
// the unread one: the tap hears of that first.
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
    void applyFormat(const LineFormat& format) override
    {
        plug_.applyFormat(format);
        if (tap_ != nullptr) {
            // The plug is the controller's own wire: it holds what is set.
            for (const LineEvent::Kind kind : {LineEvent::Kind::FormatSet, LineEvent::Kind::FormatHeld}) {
                LineEvent event{kind, clock_.nowNanos()};
                event.format = format;
                tap_->happened(event);
            }
        }
    }
    bool applyControl(const ControlLines& lines) override
    {
        const bool kept = plug_.applyControl(lines);
        if (tap_ != nullptr) {
            LineEvent control{LineEvent::Kind::Control, clock_.nowNanos()};
            control.control = lines;
            control.settable = kept;
            tap_->happened(control);
        }
        return kept;
    }
    bool readyToSend() override { return plug_.readyToSend(); }
    void send(uint8_t byte) override
    {
        if (tap_ != nullptr) {
            tap_->sent(byte, clock_.nowNanos());
        }
        plug_.send(byte);
    }
    bool receive(RxChar& received, bool holdingFull) override
    {
        if (!plug_.receive(received, holdingFull)) {
            return false;
        }
        if (tap_ != nullptr) {
            const uint64_t now = clock_.nowNanos();
            if (holdingFull) {
                LineEvent overrun{LineEvent::Kind::Overrun, now};
                overrun.lost = 1;
                tap_->happened(overrun);
            }
            tap_->received(ReceivedRuns{&received, 1, nullptr, 0}, now);
        }
        return true;
    }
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
    void setTap(LineTap* tap) override { tap_ = tap; }

    const LoopbackPlug& plug() const { return plug_; }

private:
    MonotonicClock clock_;
    LoopbackPlug plug_;
    LineTap* tap_ = nullptr;
};

} // namespace tavlin
