// Fuzz target: the value of --line-settings. The input is the value as
// typed (up to its first NUL). Checked against a model written apart from
// the parser's state machine: RATE,FORMAT with RATE one or more digits and
// at most one decimal after a point, above 0 and at most 2^32 - 1 tenths of
// bit/s, and FORMAT a data bit count 5 to 8, N, O or E in either case, and
// 1, 1.5 or 2; anything else is refused and leaves the format as it was.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/devices/wire.h"
#include "platform/linux/start/line_settings_option.h"

namespace {

bool digitsOnly(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool model(const std::string& text, tavlin::LineFormat& format)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const std::string rate = text.substr(0, comma);
    const std::string rest = text.substr(comma + 1);
    const size_t point = rate.find('.');
    const std::string whole = rate.substr(0, point);
    const std::string tenth = point == std::string::npos ? "0" : rate.substr(point + 1);
    if (!digitsOnly(whole) || tenth.size() != 1 || !digitsOnly(tenth)) {
        return false;
    }
    unsigned long long tenths = 0;
    for (const char c : whole) {
        tenths = tenths * 10 + static_cast<unsigned>(c - '0');
        if (tenths > 0xFFFFFFFFull) {
            return false;
        }
    }
    tenths = tenths * 10 + static_cast<unsigned>(tenth[0] - '0');
    if (tenths == 0 || tenths > 0xFFFFFFFFull) {
        return false;
    }
    if (rest.size() < 3 || rest[0] < '5' || rest[0] > '8') {
        return false;
    }
    tavlin::Parity parity{};
    switch (rest[1]) {
    case 'N':
    case 'n':
        parity = tavlin::Parity::None;
        break;
    case 'O':
    case 'o':
        parity = tavlin::Parity::Odd;
        break;
    case 'E':
    case 'e':
        parity = tavlin::Parity::Even;
        break;
    default:
        return false;
    }
    const std::string stop = rest.substr(2);
    tavlin::StopBits stopBits{};
    if (stop == "1") {
        stopBits = tavlin::StopBits::One;
    } else if (stop == "1.5") {
        stopBits = tavlin::StopBits::OneAndHalf;
    } else if (stop == "2") {
        stopBits = tavlin::StopBits::Two;
    } else {
        return false;
    }
    format = tavlin::LineFormat{static_cast<uint32_t>(tenths), static_cast<uint8_t>(rest[0] - '0'), parity, stopBits};
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const std::string text = typed.substr(0, typed.find('\0'));
    const tavlin::LineFormat untouched{1, 1, tavlin::Parity::Odd, tavlin::StopBits::Two};
    tavlin::LineFormat parsed = untouched;
    tavlin::LineFormat expected = untouched;
    const bool taken = tavlin::parseLineSettings(text.c_str(), parsed);
    const bool expectedTaken = model(text, expected);
    if (taken != expectedTaken || !(parsed == expected)) {
        std::fprintf(stderr, "line settings rule broken for \"%s\": parsed %d, model %d\n", text.c_str(), taken,
                     expectedTaken);
        std::abort();
    }
    return 0;
}
