// The end of a run whose keys are a script (standard input a pipe or a
// file). Once the script has ended and the program has taken every key it
// gave, the run ends when the line has been quiet for a while: nothing shown
// (what the far end answers is shown) and nothing still leaving the line
// (what was sent goes out at the line's rate; while it moves, that counts as
// something). The wait is one timer at the moment the quiet would be whole,
// set anew by whatever happens: between, the run sleeps in the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/event_loop.h"

namespace tavlin {

class QuietEnd final : public EventSource {
public:
    // How often, at most, a line whose driver still sends is looked at
    // again: a quiet time shorter than that does not make it a busy wait.
    static constexpr uint64_t kLeavingLookNanos = 10'000'000;

    explicit QuietEnd(uint64_t quietNanos) : quietNanos_(quietNanos), spanNanos_(quietNanos) {}

    bool watching() const { return watching_; }
    // From now on the quiet is watched, counted from nowNanos.
    void watch(uint64_t nowNanos)
    {
        watching_ = true;
        stir(nowNanos);
    }
    void stopWatching() { watching_ = false; }
    // Something happened: the quiet counts from nowNanos again.
    void stir(uint64_t nowNanos)
    {
        since_ = nowNanos;
        spanNanos_ = quietNanos_;
    }
    // What was sent is still leaving: the quiet counts from nowNanos again,
    // and the next look is no sooner than kLeavingLookNanos.
    void stirLeaving(uint64_t nowNanos)
    {
        since_ = nowNanos;
        spanNanos_ = quietNanos_ > kLeavingLookNanos ? quietNanos_ : kLeavingLookNanos;
    }
    // The quiet has lasted its whole time.
    bool whole(uint64_t nowNanos) const { return watching_ && nowNanos - since_ >= spanNanos_; }
    // The line has `unsent` bytes still to leave: true when that differs
    // from the last look (it moved, or has just emptied), which stirs the
    // quiet; a line whose bytes do not move is not waited for longer.
    bool moved(size_t unsent)
    {
        const bool moving = unsent != lastUnsent_;
        lastUnsent_ = unsent;
        return moving;
    }

    // EventSource: the quiet's end, in the program's idle waits only.
    Want want(const WaitKind& kind) override
    {
        Want want;
        want.timed = watching_ && kind.why == WaitKind::Why::Idle;
        want.atNanos = since_ + spanNanos_;
        return want;
    }
    void woken(const WaitKind&, short) override {}

private:
    uint64_t quietNanos_;
    uint64_t spanNanos_; // the quiet, or the look at a line still sending
    bool watching_ = false;
    uint64_t since_ = 0;
    size_t lastUnsent_ = 0;
};

} // namespace tavlin
