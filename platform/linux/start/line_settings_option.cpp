#include "platform/linux/start/line_settings_option.h"

#include <stdint.h>

#include "platform/linux/line/format_text.h"

namespace tavlin {

namespace {

enum class State : uint8_t {
    Rate,       // digits of the rate
    RateTenths, // after its point: the one digit
    RateEnd,    // after that digit: the comma
    DataBits,
    Parity,
    StopBits,
    StopOne,   // after "1": the end, or ".5"
    StopPoint, // after "1.": the 5
    End,
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool parseLineSettings(const char* text, LineFormat& format)
{
    State state = State::Rate;
    uint64_t tenths = 0;
    bool rateDigits = false;
    LineFormat parsed{0, 8, Parity::None, StopBits::One};
    for (const char* at = text; *at != '\0'; ++at) {
        const char c = *at;
        switch (state) {
        case State::Rate:
            if (isDigit(c)) {
                tenths = tenths * 10 + static_cast<uint64_t>(c - '0') * 10;
                if (tenths > UINT32_MAX) {
                    return false;
                }
                rateDigits = true;
            } else if (c == '.' && rateDigits) {
                state = State::RateTenths;
            } else if (c == ',' && rateDigits) {
                state = State::DataBits;
            } else {
                return false;
            }
            break;
        case State::RateTenths:
            if (!isDigit(c)) {
                return false;
            }
            tenths += static_cast<uint64_t>(c - '0');
            if (tenths > UINT32_MAX) {
                return false;
            }
            state = State::RateEnd;
            break;
        case State::RateEnd:
            if (c != ',') {
                return false;
            }
            state = State::DataBits;
            break;
        case State::DataBits:
            if (c < '5' || c > '8') {
                return false;
            }
            parsed.dataBits = static_cast<uint8_t>(c - '0');
            state = State::Parity;
            break;
        case State::Parity: {
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            bool found = false;
            for (const ParityLetter& letter : kParityLetters) {
                if (letter.letter == upper) {
                    parsed.parity = letter.parity;
                    found = true;
                }
            }
            if (!found) {
                return false;
            }
            state = State::StopBits;
            break;
        }
        case State::StopBits:
            if (c == '1') {
                parsed.stopBits = StopBits::One;
                state = State::StopOne;
            } else if (c == '2') {
                parsed.stopBits = StopBits::Two;
                state = State::End;
            } else {
                return false;
            }
            break;
        case State::StopOne:
            if (c != '.') {
                return false;
            }
            state = State::StopPoint;
            break;
        case State::StopPoint:
            if (c != '5') {
                return false;
            }
            parsed.stopBits = StopBits::OneAndHalf;
            state = State::End;
            break;
        case State::End:
            return false;
        }
    }
    if ((state != State::StopOne && state != State::End) || tenths == 0) {
        return false;
    }
    parsed.rateTenths = static_cast<uint32_t>(tenths);
    format = parsed;
    return true;
}

} // namespace tavlin
