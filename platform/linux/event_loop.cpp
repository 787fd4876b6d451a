/*
 * Gathers what the registered sources want into a single ppoll() call and hands each its own
 * result. wait() asks the sources first, sleeps until an event, a signal or the earliest deadline,
 * then calls woken() in the same order, unless ppoll() itself failed. waitFor() shares the sleep
 * but leaves the sources out.
 */
#include "platform/linux/event_loop.h"

#include <errno.h>
#include <time.h>

#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

// The one place the host sleeps: until a descriptor has what was asked, the
// time is up (null: no limit), or a signal comes.
int sleepUntil(pollfd* fds, nfds_t count, const timespec* limit)
{
    return ppoll(fds, count, limit, nullptr);
}

timespec spanOf(uint64_t nanos)
{
    timespec span{};
    span.tv_sec = static_cast<time_t>(nanos / 1'000'000'000ull);
    span.tv_nsec = static_cast<long>(nanos % 1'000'000'000ull);
    return span;
}

} // namespace

void EventLoop::add(EventSource& source)
{
    if (count_ < kSourceLimit) {
        sources_[count_++] = &source;
    }
}

bool EventLoop::wait(const WaitKind& kind)
{
    pollfd fds[kSourceLimit]{};
    int slots[kSourceLimit]{};
    nfds_t polled = 0;
    bool timed = false;
    uint64_t wakeAt = 0;
    for (size_t i = 0; i < count_; ++i) {
        const EventSource::Want want = sources_[i]->want(kind);
        // Sources without a descriptor take no pollfd: if only the second of two has one, slots is
        // {-1, 0}.
        slots[i] = -1;
        if (want.fd >= 0 && want.events != 0) {
            slots[i] = static_cast<int>(polled);
            fds[polled++] = pollfd{want.fd, want.events, 0};
        }
        if (want.timed && (!timed || want.atNanos < wakeAt)) {
            wakeAt = want.atNanos;
            timed = true;
        }
    }
    timespec limit{};
    const timespec* until = nullptr;
    if (kind.why == WaitKind::Why::Peek) {
        until = &limit; // a look, not a sleep
    } else if (timed) {
        const uint64_t now = monotonicNanos();
        // A deadline already past gives a zero limit; the unsigned subtraction would otherwise
        // wrap into a huge sleep.
        limit = spanOf(wakeAt > now ? wakeAt - now : 0);
        until = &limit;
    }
    const int ready = sleepUntil(fds, polled, until);
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
        return false;
    }
    // An interrupted wait comes here too, with revents 0, so passed deadlines are still noticed.
    for (size_t i = 0; i < count_; ++i) {
        sources_[i]->woken(kind, ready > 0 && slots[i] >= 0 ? fds[slots[i]].revents : 0);
    }
    return true;
}

int EventLoop::waitFor(int fd, short events, int millis)
{
    pollfd one{fd, events, 0};
    // Widened before multiplying, since 3000 ms in nanoseconds overflows an int; a negative time
    // becomes 0, not an endless wait.
    const timespec limit = spanOf(static_cast<uint64_t>(millis < 0 ? 0 : millis) * 1'000'000u);
    const int ready = sleepUntil(&one, fd >= 0 ? 1 : 0, &limit);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return ready > 0 ? one.revents : 0;
}

} // namespace tavlin
