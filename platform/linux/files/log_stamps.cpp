/*
 * Turns a monotonic time in nanoseconds into the text that stamps an entry, by integer arithmetic
 * alone. The wall-clock forms read both clocks to place the entry in real time, add the local
 * offset and split the sum into date and time of day; the other two print a difference in seconds.
 * Two things last from call to call: the latest time stamped, which a delta counts from, and the
 * offset found for one minute. The helpers pass along a cursor, each returning it advanced.
 */
#include "platform/linux/files/log_stamps.h"

#include <time.h>

namespace tavlin {

namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

// `value` in `width` digits (more where it needs them).
char* digits(char* into, uint64_t value, int width)
{
    // The longest uint64_t has 20 digits, so 24 hold it; `width` must not exceed 24 either.
    char reversed[24];
    int count = 0;
    // Runs at least once, so 0 gives "0"; 5 in two digits is gathered as '5', '0' and copied back
    // as "05".
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < width) {
        reversed[count++] = '0';
    }
    while (count > 0) {
        *into++ = reversed[--count];
    }
    return into;
}

// Seconds to the microsecond: "12.345678".
char* seconds(char* into, uint64_t nanos)
{
    into = digits(into, nanos / kNanosPerSecond, 1);
    *into++ = '.';
    // Cuts rather than rounds: 12345678901 leaves 345678901, / 1000 = 345678, so "12.345678".
    return digits(into, nanos % kNanosPerSecond / 1000, 6);
}

struct CivilDate {
    int64_t year;
    unsigned month; // 1-12
    unsigned day;   // 1-31
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate dateOf(int64_t days)
{
    // Years begin on 1 March here, which puts the leap day last; 719468 days lie between
    // 0000-03-01 and 1970-01-01, and 146097 make 400 years. Day 0 gives era 4, dayOfEra 135080,
    // yearOfEra 369, dayOfYear 306 and shifted 10: 1 January 1970.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153; // March is 0
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

} // namespace

size_t LogStamps::write(uint64_t atNanos, char* into, bool mayLookUpZone)
{
    char* at = into;
    switch (form_) {
    case StampForm::Iso:
    case StampForm::IsoMicro:
        return wallClock(atNanos, into, mayLookUpZone);
    case StampForm::SinceStart:
        at = seconds(at, atNanos > startNanos_ ? atNanos - startNanos_ : 0);
        break;
    case StampForm::SinceLast:
        *at++ = '+';
        at = seconds(at, atNanos > lastNanos_ ? atNanos - lastNanos_ : 0);
        break;
    }
    // Keeps the latest time, not the last one given: after 5 s, an entry at 4 s prints +0.000000
    // and one at 6 s then counts from 5 s.
    lastNanos_ = atNanos > lastNanos_ ? atNanos : lastNanos_;
    return static_cast<size_t>(at - into);
}

size_t LogStamps::wallClock(uint64_t atNanos, char* into, bool mayLookUpZone)
{
    timespec real{};
    timespec monotonic{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const int64_t realNow = static_cast<int64_t>(real.tv_sec) * 1'000'000'000 + real.tv_nsec;
    const int64_t monotonicNow = static_cast<int64_t>(monotonic.tv_sec) * 1'000'000'000 + monotonic.tv_nsec;
    // The entry's age is taken off the real time: with the clocks at 1000 s and 500 s, an entry at
    // 498 s falls at 998 s.
    const int64_t wall = realNow - (monotonicNow - static_cast<int64_t>(atNanos));
    int64_t second = wall / 1'000'000'000;
    int64_t nanos = wall % 1'000'000'000;
    // Division cuts toward zero, so a time before 1970 borrows a second: -1 ns becomes second -1
    // and 999999999 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --second;
    }
    // The zone's offset changes on a minute's edge, if at all.
    if (mayLookUpZone && (!zoneKnown_ || second < zoneFrom_ || second >= zoneFrom_ + 60)) {
        const time_t now = static_cast<time_t>(second);
        tm local{};
        // If this fails, the offset found before stays in use until the minute is over.
        if (localtime_r(&now, &local) != nullptr) {
            offsetSeconds_ = local.tm_gmtoff;
        }
        zoneKnown_ = true;
        // The start of the minute, rounded down for negative seconds too: 125 gives 120, -5 gives
        // -60.
        zoneFrom_ = second - (second % 60 + 60) % 60;
    }
    const int64_t local = second + offsetSeconds_;
    // Rounds down, so that ofDay stays within 0 to 86399: local -1 is day -1 at 23:59:59.
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t ofDay = local - days * 86400;
    const CivilDate date = dateOf(days);

    char* at = into;
    at = digits(at, static_cast<uint64_t>(date.year < 0 ? 0 : date.year), 4);
    *at++ = '-';
    at = digits(at, date.month, 2);
    *at++ = '-';
    at = digits(at, date.day, 2);
    *at++ = 'T';
    at = digits(at, static_cast<uint64_t>(ofDay / 3600), 2);
    *at++ = ':';
    at = digits(at, static_cast<uint64_t>(ofDay / 60 % 60), 2);
    *at++ = ':';
    at = digits(at, static_cast<uint64_t>(ofDay % 60), 2);
    *at++ = '.';
    if (form_ == StampForm::IsoMicro) {
        at = digits(at, static_cast<uint64_t>(nanos / 1000), 6);
    } else {
        at = digits(at, static_cast<uint64_t>(nanos / 1'000'000), 3);
    }
    const long offset = offsetSeconds_;
    *at++ = offset < 0 ? '-' : '+';
    // The sign is already written, so the size is split alone: 19800 gives 05:30.
    const unsigned long size = static_cast<unsigned long>(offset < 0 ? -offset : offset);
    at = digits(at, size / 3600, 2);
    *at++ = ':';
    at = digits(at, size / 60 % 60, 2);
    return static_cast<size_t>(at - into);
}

} // namespace tavlin
