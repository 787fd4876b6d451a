// A line's rate as people write it: whole bit/s, with the tenth where it
// has one ("9600", "134.5"). As the log, the notices and the command line
// say it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

struct RateText {
    // The longest, "429496729.5", and its NUL.
    static constexpr size_t kLimit = 12;
    char text[kLimit];
};

// `rateTenths` (bit/s times ten, as LineFormat holds it) as text.
constexpr RateText rateText(uint32_t rateTenths)
{
    RateText out{};
    char reversed[RateText::kLimit] = {};
    size_t count = 0;
    uint32_t whole = rateTenths / 10;
    do {
        reversed[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    size_t size = 0;
    while (count > 0) {
        out.text[size++] = reversed[--count];
    }
    if (rateTenths % 10 != 0) {
        out.text[size++] = '.';
        out.text[size++] = static_cast<char>('0' + rateTenths % 10);
    }
    out.text[size] = '\0';
    return out;
}

} // namespace tavlin
