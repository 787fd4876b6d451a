// Fuzz target: the key decoder on any bytes from the user's terminal at any
// timing. The input is pairs: a byte, then how long after the last one it
// came (below 0x80 in steps of 0.1 ms, above in steps of 10 ms, so that
// both sides of the 100 ms waits are reached). A model of the keyboard's
// rules says what each byte must give, and checks:
//   - every code is one the keyboard can give: 0x00-0x7F but CR, Return
//     0x88, the arrows 0x82-0x85, F1-F20 0xE0-0xF3; at most two a byte;
//   - at rest, a byte other than ESC gives itself (CR gives Return), a
//     byte above 0x7F nothing; ESC waits;
//   - an ESC followed within 100 ms by '[' or 'O' starts a sequence: one of
//     the terminal families' table gives its key, any other nothing; a byte
//     outside 0x20-0x7E abandons it and counts on its own. ESC '[' 'M' and
//     any three bytes is a mouse report and gives nothing;
//   - ESC and P, ], _, ^ or X within 100 ms starts a string, which gives
//     nothing up to ESC '\' (or BEL in an OSC); an ESC in it followed by
//     any other byte ends it and counts as an ESC followed by that byte;
//   - an ESC followed within 100 ms by any other byte gives nothing, one
//     followed later is the ESC key, then that byte at rest;
//   - a string or a mouse report with no byte for 100 ms after its last has
//     ended, giving nothing: the next byte counts at rest;
//   - the decoder waits (has a deadline) exactly while an ESC, a string or
//     a mouse report does, at 100 ms after the byte the wait counts from;
//     expire() gives nothing before it, and at it the ESC key for a lone
//     ESC, nothing for the rest, and leaves the decoder at rest.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/linux/console/key_decoder.h"

namespace {

using tavlin::DecodedKeys;
using tavlin::KeyDecoder;

using tavlin::isStringIntroducer;
using tavlin::kBel;
using tavlin::kEsc;
using tavlin::kOscIntroducer;
using tavlin::kStringTerminatorFinal;

constexpr uint64_t kWait = KeyDecoder::kLoneEscNanos;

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

struct Codes {
    uint8_t count = 0;
    uint8_t codes[2] = {};

    void add(const Codes& more)
    {
        for (uint8_t i = 0; i < more.count; ++i) {
            codes[count++] = more.codes[i];
        }
    }
    bool operator==(const DecodedKeys& keys) const
    {
        return keys.count == count && std::memcmp(keys.codes, codes, count) == 0;
    }
};

Codes codes(uint8_t code)
{
    Codes one;
    one.count = 1;
    one.codes[0] = code;
    return one;
}

// The keyboard's rules, byte by byte: what the decoder must be doing.
class Model {
public:
    enum class Mode {
        Rest,
        Escape,       // a lone ESC, since waitFrom
        Named,        // after ESC, a prefix of a table sequence so far
        Unknown,      // after ESC, a sequence that no table entry begins so
        Mouse,        // a mouse report, mouseLeft bytes to come
        String,       // a DCS, APC, PM or SOS
        Osc,          // an OSC
        StringEscape, // ESC in a string, at waitFrom
    };

    // What `byte` at `now` must give; the model moves on.
    Codes feed(uint8_t byte, uint64_t now)
    {
        const bool late = now - waitFrom_ >= kWait;
        switch (mode_) {
        case Mode::Rest:
            return rest(byte, now);
        case Mode::Escape:
            if (late) {
                Codes given = codes(kEsc);
                given.add(rest(byte, now));
                return given;
            }
            return afterEscape(byte, now);
        case Mode::Named:
        case Mode::Unknown:
            return sequence(byte, now);
        case Mode::Mouse:
        case Mode::String:
        case Mode::Osc:
        case Mode::StringEscape:
            if (late) {
                return rest(byte, now);
            }
            return answer(byte, now);
        }
        return Codes{};
    }

    // What the decoder's deadline must be: whether it has one, and when.
    bool deadline(uint64_t& at) const
    {
        switch (mode_) {
        case Mode::Escape:
        case Mode::Mouse:
        case Mode::String:
        case Mode::Osc:
        case Mode::StringEscape:
            at = waitFrom_ + kWait;
            return true;
        case Mode::Rest:
        case Mode::Named:
        case Mode::Unknown:
            return false;
        }
        return false;
    }

    Mode mode() const { return mode_; }

private:
    Codes rest(uint8_t byte, uint64_t now)
    {
        mode_ = Mode::Rest;
        if (byte == kEsc) {
            mode_ = Mode::Escape;
            waitFrom_ = now;
            return Codes{};
        }
        if (byte == 0x0D) {
            return codes(0x88);
        }
        return byte <= 0x7F ? codes(byte) : Codes{};
    }

    Codes afterEscape(uint8_t byte, uint64_t now)
    {
        mode_ = Mode::Rest;
        if (byte == '[' || byte == 'O') {
            mode_ = Mode::Named;
            bytes_[0] = static_cast<char>(byte);
            length_ = 1;
        } else if (isStringIntroducer(byte)) {
            mode_ = byte == kOscIntroducer ? Mode::Osc : Mode::String;
            waitFrom_ = now;
        }
        return Codes{}; // a sequence's or string's start, or Alt and a key
    }

    Codes sequence(uint8_t byte, uint64_t now)
    {
        if (byte < 0x20 || byte > 0x7E) {
            return rest(byte, now); // abandoned; the byte counts on its own
        }
        if (mode_ == Mode::Unknown) {
            // Its end or not, it gives nothing (the decoder says which).
            return Codes{};
        }
        if (length_ == 1 && bytes_[0] == '[' && byte == 'M') {
            mode_ = Mode::Mouse;
            mouseLeft_ = KeyDecoder::kMouseReportBytes;
            waitFrom_ = now;
            return Codes{};
        }
        bytes_[length_++] = static_cast<char>(byte);
        for (const Named& named : kNamed) {
            const size_t size = std::strlen(named.bytes);
            if (length_ <= size && std::memcmp(named.bytes, bytes_, length_) == 0) {
                if (length_ < size) {
                    return Codes{};
                }
                mode_ = Mode::Rest;
                return codes(named.code);
            }
        }
        mode_ = Mode::Unknown;
        return Codes{};
    }

    Codes answer(uint8_t byte, uint64_t now)
    {
        waitFrom_ = now;
        switch (mode_) {
        case Mode::Mouse:
            if (--mouseLeft_ == 0) {
                mode_ = Mode::Rest;
            }
            break;
        case Mode::String:
        case Mode::Osc:
            if (byte == kEsc) {
                mode_ = Mode::StringEscape;
            } else if (byte == kBel && mode_ == Mode::Osc) {
                mode_ = Mode::Rest;
            }
            break;
        case Mode::StringEscape:
            if (byte == kStringTerminatorFinal) {
                mode_ = Mode::Rest;
                break;
            }
            return afterEscape(byte, now);
        case Mode::Rest:
        case Mode::Escape:
        case Mode::Named:
        case Mode::Unknown:
            break;
        }
        return Codes{};
    }

    Mode mode_ = Mode::Rest;
    uint64_t waitFrom_ = 0;
    char bytes_[8] = {}; // longer than any table sequence
    size_t length_ = 0;
    int mouseLeft_ = 0;
};

void checkDeadline(const KeyDecoder& decoder, const Model& model, size_t at)
{
    uint64_t deadline = 0;
    uint64_t expected = 0;
    const bool has = decoder.deadline(deadline);
    if (has != model.deadline(expected) || (has && deadline != expected)) {
        broken("the deadline is not the wait's", at);
    }
    if (!has) {
        return;
    }
    KeyDecoder early = decoder;
    if (early.expire(deadline - 1).count != 0 || early.idle()) {
        broken("the wait ended before its deadline", at);
    }
    KeyDecoder late = decoder;
    const DecodedKeys keys = late.expire(deadline);
    const Codes given = model.mode() == Model::Mode::Escape ? codes(kEsc) : Codes{};
    if (!(given == keys) || !late.idle()) {
        broken("the deadline did not end the wait as it should and rest", at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyDecoder decoder;
    Model model;
    uint64_t now = 1'000'000'000;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t byte = data[i];
        const uint8_t gap = data[i + 1];
        now += gap < 0x80 ? gap * 100'000ull : (gap - 0x80ull) * 10'000'000ull;

        const DecodedKeys keys = decoder.feed(byte, now);
        if (keys.count > 2) {
            broken("more than two codes from one byte", i);
        }
        for (uint8_t k = 0; k < keys.count; ++k) {
            if (!validCode(keys.codes[k])) {
                broken("a code the keyboard never gives", i);
            }
        }
        if (!(model.feed(byte, now) == keys)) {
            broken("a byte did not give what the rules say", i);
        }
        // An unknown sequence ends where the decoder says; everywhere else
        // the model knows whether it is at rest.
        const bool atRest = model.mode() == Model::Mode::Rest;
        if (model.mode() == Model::Mode::Unknown) {
            if (decoder.idle()) {
                model = Model{};
            }
        } else if (decoder.idle() != atRest) {
            broken("the decoder is not at rest where the rules say", i);
        }
        checkDeadline(decoder, model, i);
    }
    return 0;
}
