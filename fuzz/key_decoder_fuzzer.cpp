// Fuzz target: the key decoder on any bytes from the user's terminal at any
// timing. The input is pairs: a byte, then how long after the last one it
// came (below 0x80 in steps of 0.1 ms, above in steps of 10 ms, so that
// both sides of the lone-ESC wait are reached). Checked:
//   - every code is one the keyboard can give: 0x00-0x7F but CR, Return
//     0x88, the arrows 0x82-0x85, F1-F20 0xE0-0xF3; at most two a byte;
//   - from rest, a byte other than ESC gives itself (CR gives Return), a
//     byte above 0x7F nothing;
//   - ESC followed in time by a sequence of the terminal families' table
//     gives that key and nothing before it;
//   - ESC codes come only from ESC bytes;
//   - a waiting ESC has a deadline, gives nothing before it and the ESC key
//     at it, and leaves the decoder at rest.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/linux/key_decoder.h"

namespace {

using tavlin::DecodedKeys;
using tavlin::KeyDecoder;

using tavlin::kEsc;

// The sequences that name keys, after ESC, as the host's keyboard table
// lists them.
struct Named {
    const char* bytes;
    uint8_t code;
};
// clang-format off
constexpr Named kNamed[] = {
    {"OP", 0xE0}, {"OQ", 0xE1}, {"OR", 0xE2}, {"OS", 0xE3},
    {"[11~", 0xE0}, {"[12~", 0xE1}, {"[13~", 0xE2}, {"[14~", 0xE3},
    {"[[A", 0xE0}, {"[[B", 0xE1}, {"[[C", 0xE2}, {"[[D", 0xE3}, {"[[E", 0xE4},
    {"[15~", 0xE4}, {"[17~", 0xE5}, {"[18~", 0xE6}, {"[19~", 0xE7},
    {"[20~", 0xE8}, {"[21~", 0xE9}, {"[23~", 0xEA}, {"[24~", 0xEB},
    {"[1;2P", 0xEC}, {"[1;2Q", 0xED}, {"[1;2R", 0xEE}, {"[1;2S", 0xEF},
    {"[15;2~", 0xF0}, {"[17;2~", 0xF1}, {"[18;2~", 0xF2}, {"[19;2~", 0xF3},
    {"[25~", 0xEC}, {"[26~", 0xED}, {"[28~", 0xEE}, {"[29~", 0xEF},
    {"[31~", 0xF0}, {"[32~", 0xF1}, {"[33~", 0xF2}, {"[34~", 0xF3},
    {"[A", 0x84}, {"[B", 0x83}, {"[C", 0x85}, {"[D", 0x82},
    {"OA", 0x84}, {"OB", 0x83}, {"OC", 0x85}, {"OD", 0x82},
};
// clang-format on

[[noreturn]] void broken(const char* rule, size_t at)
{
    std::fprintf(stderr, "key decoder rule broken at input byte %zu: %s\n", at, rule);
    std::abort();
}

bool validCode(uint8_t code)
{
    return (code <= 0x7F && code != 0x0D) || code == 0x88 || (code >= 0x82 && code <= 0x85) ||
           (code >= 0xE0 && code <= 0xF3);
}

// After ESC: which table sequence the bytes so far are, or could still be.
struct SequenceWatch {
    bool active = false;
    uint64_t escAt = 0;
    char bytes[8] = {};
    size_t length = 0;

    // The named key if the bytes are a whole sequence; 0 for a prefix; -1 if
    // they are neither.
    int match() const
    {
        for (const Named& named : kNamed) {
            const size_t size = std::strlen(named.bytes);
            if (length <= size && std::memcmp(named.bytes, bytes, length) == 0) {
                return length == size ? named.code : 0;
            }
        }
        return -1;
    }
};

void checkDeadline(const KeyDecoder& decoder, uint64_t now, size_t at)
{
    uint64_t deadline = 0;
    if (!decoder.deadline(deadline)) {
        return;
    }
    if (deadline < now) {
        broken("a deadline already past", at);
    }
    KeyDecoder early = decoder;
    if (deadline > 0 && early.expire(deadline - 1).count != 0) {
        broken("the lone ESC given before its deadline", at);
    }
    KeyDecoder late = decoder;
    const DecodedKeys keys = late.expire(deadline);
    if (keys.count != 1 || keys.codes[0] != kEsc || !late.idle()) {
        broken("the deadline did not give the ESC key alone and rest", at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyDecoder decoder;
    uint64_t now = 1'000'000'000;
    size_t escBytes = 0;
    size_t escCodes = 0;
    SequenceWatch watch;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t byte = data[i];
        const uint8_t gap = data[i + 1];
        now += gap < 0x80 ? gap * 100'000ull : (gap - 0x80ull) * 10'000'000ull;

        const bool wasIdle = decoder.idle();
        const DecodedKeys keys = decoder.feed(byte, now);
        if (keys.count > 2) {
            broken("more than two codes from one byte", i);
        }
        for (uint8_t k = 0; k < keys.count; ++k) {
            if (!validCode(keys.codes[k])) {
                broken("a code the keyboard never gives", i);
            }
            escCodes += keys.codes[k] == kEsc ? 1 : 0;
        }
        escBytes += byte == kEsc ? 1 : 0;
        if (escCodes > escBytes) {
            broken("an ESC key with no ESC byte for it", i);
        }
        if (wasIdle && byte != kEsc) {
            const bool one = keys.count == 1;
            if (byte == 0x0D && !(one && keys.codes[0] == 0x88)) {
                broken("CR at rest did not give Return", i);
            }
            if (byte != 0x0D && byte <= 0x7F && !(one && keys.codes[0] == byte)) {
                broken("a byte at rest did not give itself", i);
            }
            if (byte > 0x7F && keys.count != 0) {
                broken("a byte above 0x7F gave a code", i);
            }
        }

        // A table sequence right after ESC, in time, names its key.
        if (watch.active) {
            if (watch.length == 0 && now - watch.escAt >= KeyDecoder::kLoneEscNanos) {
                watch.active = false;
            } else {
                watch.bytes[watch.length++] = static_cast<char>(byte);
                const int named = watch.match();
                if (named < 0) {
                    watch.active = false;
                } else if (named == 0 && keys.count != 0) {
                    broken("a code in the middle of a key sequence", i);
                } else if (named > 0) {
                    if (keys.count != 1 || keys.codes[0] != named || !decoder.idle()) {
                        broken("a table sequence did not give its key", i);
                    }
                    watch.active = false;
                }
            }
        }
        if (wasIdle && byte == kEsc) {
            watch = SequenceWatch{};
            watch.active = true;
            watch.escAt = now;
        }
        checkDeadline(decoder, now, i);
    }
    return 0;
}
