// The host's clock for every timed thing on the Linux machine: line timers,
// the lone-ESC wait and the screen's output deadline all count in
// CLOCK_MONOTONIC nanoseconds.
#pragma once

#include <stdint.h>
#include <time.h>

#include "platform/devices/clock.h"

namespace tavlin {

inline uint64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

class MonotonicClock final : public Clock {
public:
    uint64_t nowNanos() override { return monotonicNanos(); }
};

} // namespace tavlin
