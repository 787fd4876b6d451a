// A line's format as people write it: the rate in whole bit/s with the
// tenth where it has one ("9600", "134.5"), and the short form of the
// character, data bits, parity letter and stop bits ("8N1", "7E1.5"). As
// the log, the notices and the command line say and read it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"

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

// The parity's letter in the short form; read in either case.
struct ParityLetter {
    Parity parity;
    char letter;
};
inline constexpr ParityLetter kParityLetters[] = {{Parity::None, 'N'}, {Parity::Odd, 'O'}, {Parity::Even, 'E'}};

constexpr char parityLetter(Parity parity)
{
    for (const ParityLetter& each : kParityLetters) {
        if (each.parity == parity) {
            return each.letter;
        }
    }
    return kParityLetters[0].letter;
}

// The stop bits in the short form.
struct StopBitsText {
    StopBits stopBits;
    const char* text;
};
inline constexpr StopBitsText kStopBitsTexts[] = {
    {StopBits::One, "1"}, {StopBits::OneAndHalf, "1.5"}, {StopBits::Two, "2"}};

constexpr const char* stopBitsText(StopBits stopBits)
{
    for (const StopBitsText& each : kStopBitsTexts) {
        if (each.stopBits == stopBits) {
            return each.text;
        }
    }
    return kStopBitsTexts[0].text;
}

} // namespace tavlin
