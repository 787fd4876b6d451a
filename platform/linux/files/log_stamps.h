// How the log's text and hex forms stamp their entries (--log-time):
//   iso     the wall clock in local time with its offset, to the
//           millisecond: 2026-12-25T21:03:04.123+01:00 (the default)
//   iso-us  the same to the microsecond: 2026-12-25T21:03:04.123456+01:00
//   start   seconds since the log began, to the microsecond: 12.345678
//   delta   seconds since the entry before, to the microsecond: +0.005012
// An entry's time is the host's monotonic clock when it happened; the wall
// clock is read when it is stamped, so that a clock set meanwhile shows.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

enum class StampForm : uint8_t { Iso, IsoMicro, SinceStart, SinceLast };

class LogStamps {
public:
    // The longest stamp, with room to spare.
    static constexpr size_t kLimit = 48;

    LogStamps(StampForm form, uint64_t startNanos) : form_(form), startNanos_(startNanos), lastNanos_(startNanos) {}

    // The stamp of an entry at atNanos (CLOCK_MONOTONIC) into `into`
    // (kLimit bytes), not terminated: its size. Entries are stamped in
    // order. With `mayLookUpZone` false (a fault's handler) the local
    // offset last found is taken: async-signal-safe.
    size_t write(uint64_t atNanos, char* into, bool mayLookUpZone = true);

    StampForm form() const { return form_; }

private:
    size_t wallClock(uint64_t atNanos, char* into, bool mayLookUpZone);

    StampForm form_;
    uint64_t startNanos_;
    uint64_t lastNanos_;
    // The local offset found for the minute [zoneFrom_, zoneFrom_ + 60) of
    // the wall clock, in seconds since the epoch.
    bool zoneKnown_ = false;
    int64_t zoneFrom_ = 0;
    long offsetSeconds_ = 0;
};

} // namespace tavlin
