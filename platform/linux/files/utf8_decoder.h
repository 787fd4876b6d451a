// Bytes that should be UTF-8 (what the screen was written, text received),
// made valid for a file that must hold UTF-8 (the recording's JSON, the
// log's text form): each well-formed sequence passes as it came, and
// anything else becomes U+FFFD, one for each maximal part of a sequence
// that cannot be completed (Unicode's recommended practice). A sequence
// may be split across feeds: its first bytes are held until it completes
// or fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

// What one byte gives: a failed sequence's replacement and the byte itself,
// at most.
struct Utf8Bytes {
    static constexpr uint8_t kLimit = 6;
    uint8_t count;
    uint8_t bytes[kLimit];
};

class Utf8Decoder {
public:
    // U+FFFD REPLACEMENT CHARACTER.
    static constexpr uint8_t kReplacement[3] = {0xEF, 0xBF, 0xBD};

    Utf8Bytes feed(uint8_t byte);
    // A sequence left incomplete at the end, as U+FFFD; nothing where none
    // is held.
    Utf8Bytes finish();
    // True while no sequence is held: an ASCII byte passes as it is.
    bool atRest() const { return state_ == State::Ground; }

private:
    enum class State : uint8_t {
        Ground,
        Need1, // continuation bytes still to come
        Need2,
        Need3,
    };

    // The byte at rest: into `out`.
    void start(uint8_t byte, Utf8Bytes& out);
    void hold(uint8_t byte, State next, uint8_t lowest, uint8_t highest);

    State state_ = State::Ground;
    uint8_t held_[4]{};
    uint8_t heldCount_ = 0;
    // The range the next continuation byte must lie in.
    uint8_t lowest_ = 0x80;
    uint8_t highest_ = 0xBF;
};

} // namespace tavlin
