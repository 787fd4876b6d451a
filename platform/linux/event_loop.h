// The host's one wait. Every source of events (the signal pipe, the user's
// terminal in and out, the line, the log) registers once; each time the
// machine waits, every source says what it wants of that wait (a
// descriptor and its events, a deadline), one ppoll() sleeps for all of
// them, and each source is then told what came for it, in the order the
// sources were registered.
//
// The machine waits in three ways: the program idles (Wait says where), the
// terminal takes no more output for now, and a look for keys that does not
// sleep. The bounded waits at the start and the end of a run (a connection
// being made, the last bytes drained) go through waitFor(), the same call.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/devices/poll_watch.h"

namespace tavlin {

// Which of the machine's waits this is.
struct WaitKind {
    enum class Why : uint8_t {
        Idle,   // the program spins at `where`
        Screen, // the terminal takes no more output for now
        Peek,   // keys are looked for; nothing sleeps
    };
    Why why;
    Wait where; // for Idle
};

class EventSource {
public:
    // What a source wants of one wait; fd -1 or events 0 for no descriptor.
    struct Want {
        int fd = -1;
        short events = 0;
        bool timed = false;
        uint64_t atNanos = 0; // CLOCK_MONOTONIC, when timed
    };
    virtual Want want(const WaitKind& kind) = 0;
    // After the wait: what came on the descriptor it wanted (0 for none, or
    // after a timeout). Called for every source after every wait, so that a
    // deadline that has passed is seen.
    virtual void woken(const WaitKind& kind, short revents) = 0;

protected:
    ~EventSource() = default;
};

class EventLoop {
public:
    static constexpr size_t kSourceLimit = 8;

    // Sources are asked in the order added; they live as long as the loop.
    void add(EventSource& source);

    // One wait of the machine's. False when ppoll itself failed (errno says
    // why); a signal that cut it short is no failure.
    bool wait(const WaitKind& kind);

    // A bounded wait for one descriptor (or for nothing but the time, with
    // fd -1): the events that came, 0 on timeout or a signal, -1 on an
    // error.
    static int waitFor(int fd, short events, int millis);

private:
    EventSource* sources_[kSourceLimit]{};
    size_t count_ = 0;
};

} // namespace tavlin
