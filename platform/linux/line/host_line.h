// A line the Linux host machine can sleep on: a Wire for the controller
// model, plus what poll() needs to wait for it. Implemented by the tty line
// (a serial device or pseudo-terminal), the network line and the loopback
// line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/line/line_report.h"
#include "platform/linux/line/line_tap.h"

namespace tavlin {

class HostLine : public Wire, public EventSource {
public:
    virtual ~HostLine() = default;

    // EventSource: only while the program idles; it receives while it polls
    // the line status (main loop, waiting for TxRDY), and a prompt leaves
    // what arrives waiting, so it does not wake for it.
    Want want(const WaitKind& kind) override
    {
        Want want;
        if (kind.why != WaitKind::Why::Idle) {
            return want;
        }
        want.fd = pollFd();
        if (want.fd >= 0) {
            want.events = pollEvents(kind.where == Wait::MainLoop || kind.where == Wait::Transmit);
        }
        want.timed = nextEvent(want.atNanos);
        return want;
    }
    void woken(const WaitKind& kind, short revents) override
    {
        if (kind.why == WaitKind::Why::Idle) {
            handle(revents);
        }
    }

    // The descriptor to poll, or -1 where there is none (the loopback plug,
    // a device that has gone away).
    virtual int pollFd() const = 0;
    // The poll() events worth waking for. `receiving` is true while the
    // program polls the line status (main loop, waiting for TxRDY); output
    // readiness is asked for while gathered bytes wait to go.
    virtual short pollEvents(bool receiving) const = 0;
    // After poll(): revents for pollFd, or 0 after a timeout or when the
    // descriptor was not polled. Reads what came, writes what waits, notices
    // a hang-up, retries an open when a retry is due.
    virtual void handle(short revents) = 0;
    // Writes everything gathered so far. Called before the machine sleeps
    // and at exit.
    virtual void flushOutput() = 0;
    // Bytes sent that have not yet left: gathered, or in the device's
    // driver. A look, no wait: for the end of a script.
    virtual size_t unsent() { return 0; }
    // At exit, after the program's last command write: flushes, gives the
    // device up (the lock goes with it) and closes it.
    virtual void close() = 0;
    // From a fault's handler, with the run in any state: gives back what the
    // device had when it was opened, with async-signal-safe calls only.
    virtual void giveBackFromSignal() {}
    // While held, the formats the controller writes are kept, and the last
    // of them reaches the far side when the hold ends: the start-up
    // answers come to the line as one format. The loopback plug takes
    // every format at once: it is the controller's own wire.
    virtual void holdFormat(bool held) { (void)held; }
    // Where the line tells of going away, coming back and a format not
    // kept; a line that never does any of it ignores it.
    virtual void setReport(LineReport& report) { (void)report; }
    // Where the line shows what passes it and what happens to it (null:
    // nowhere); every line does.
    virtual void setTap(LineTap* tap) = 0;
    // Wire::nextEvent gives the next time the line wants handle(0) called
    // (a character arriving on the loopback plug, an open to retry), in
    // CLOCK_MONOTONIC nanoseconds.
};

} // namespace tavlin
