// What a queued line's bytes travel over: a terminal device or a socket
// connection. A transport holds the descriptor: it gets one (opens the
// device, makes the connection), drops it when the far side goes away,
// tries again on its timer, and ends it at the close. It knows nothing of
// the queues above it (queued_line.h) nor of what the bytes mean
// (line_filter.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

struct AskedSettings;

class Transport {
public:
    virtual ~Transport() = default;

    // True while bytes can be read and written on fd().
    virtual bool up() const = 0;
    // The descriptor while up; -1 otherwise.
    virtual int fd() const = 0;
    // Read with recv(), written with send() (without SIGPIPE).
    virtual bool isSocket() const = 0;
    // The most one write may hand the descriptor now.
    virtual size_t writeRoom() const { return SIZE_MAX; }
    // True where a setting reaches the far side at once, overtaking bytes
    // written before it (a device changes its format at once): what was
    // written goes out first.
    virtual bool settingsOvertake() const { return false; }
    // True where a hang-up ends the far side at once (a device), false
    // where what it sent before can still be read (a socket).
    virtual bool endsOnHangUp() const = 0;

    // After a read that gave bytes.
    virtual void wasRead() {}

    // While not up: the descriptor an attempt waits on (-1: none), the poll
    // events that move it on, and when the next attempt (or the end of this
    // one) is due, in CLOCK_MONOTONIC nanoseconds.
    virtual int attemptFd() const { return -1; }
    virtual short attemptEvents() const { return 0; }
    virtual bool attemptDue(uint64_t& atNanos) const = 0;
    // Moves an attempt on with what came on attemptFd() (0 for nothing);
    // true when the far side has just come up. `asked` is what the
    // controller asked for, for the first settings of a device.
    virtual bool attend(short revents, const AskedSettings& asked) = 0;

    // The far side is of no more use (a hang-up, a failed read or write, a
    // fault of its own): the descriptor goes, and the next attempt is due
    // later. `reason` says why, for the start-up's message.
    virtual void drop(const char* reason) = 0;
    // Sleeps until what was written has left (a device's driver sends it at
    // the line's rate): false when the far side went on the way, true also
    // when it would not say or did not send it in time (then `stuck`).
    virtual bool waitUntilSent(bool& stuck)
    {
        stuck = false;
        return true;
    }
    // What was written and has not left yet, as far as it says (a device's
    // driver does): a look, no wait.
    virtual size_t unsent() const { return 0; }
    // The end of the run, once the last bytes have gone where `drained`: the
    // device's modem lines drop and its settings come back, or the socket
    // is shut down in order.
    virtual void close(bool drained) = 0;
    // From a fault's handler, with the run in any state: gives back what
    // the descriptor had when it was taken, with async-signal-safe calls
    // only.
    virtual void giveBackFromSignal() {}
};

} // namespace tavlin
