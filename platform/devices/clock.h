// Monotonic time in nanoseconds: the host's clock, or one a test moves.
#pragma once

#include <stdint.h>

namespace tavlin {

class Clock {
public:
    virtual uint64_t nowNanos() = 0;

protected:
    ~Clock() = default;
};

class ManualClock final : public Clock {
public:
    uint64_t nowNanos() override { return now_; }
    void advanceTo(uint64_t nanos)
    {
        if (nanos > now_) {
            now_ = nanos;
        }
    }
    void advanceBy(uint64_t nanos) { now_ += nanos; }

private:
    uint64_t now_ = 0;
};

} // namespace tavlin
