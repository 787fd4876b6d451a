// The fuzz targets' model of valid UTF-8, written apart from the host's
// decoder (platform/linux/files/utf8_decoder.h), looking ahead over the
// whole text where the decoder goes byte by byte: at each place, the
// longest start of a well-formed sequence (Unicode's table 3-7) is taken;
// a whole one passes, anything else is one U+FFFD, and reading goes on
// after it (after the byte alone where not even the first byte starts one).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz_model {

inline const std::string kReplacement = "\xEF\xBF\xBD";

// How many bytes from `at` are the start of a well-formed sequence, and how
// many the whole sequence needs (0 for a byte that starts none).
inline void wellFormedStart(const std::string& text, size_t at, size_t& good, size_t& needed)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead < 0x80) {
        good = needed = 1;
        return;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        good = needed = 0;
        return;
    }
    good = 1;
    while (good < needed && at + good < text.size()) {
        const uint8_t next = byte(at + good);
        if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) {
            break;
        }
        ++good;
    }
}

// `text` made valid, with the end of the text as the end of the stream;
// with `holdTail`, a sequence begun well at the very end is left out, as a
// decoder that waits for the rest holds it.
inline std::string valid(const std::string& text, bool holdTail = false)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t good = 0;
        size_t needed = 0;
        wellFormedStart(text, at, good, needed);
        if (holdTail && needed != 0 && good < needed && at + good == text.size()) {
            break;
        }
        if (needed != 0 && good == needed) {
            out += text.substr(at, good);
            at += good;
        } else {
            out += kReplacement;
            at += good == 0 ? 1 : good;
        }
    }
    return out;
}

inline bool isValid(const std::string& text)
{
    return valid(text) == text;
}

} // namespace fuzz_model
