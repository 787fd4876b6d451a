// Turns the bytes a user's terminal sends into the keyboard's raw key codes.
// Return (CR) is 0x88; every other byte 0x00-0x7F but ESC is its own code;
// the function keys F1-F20 (F13-F20 as Shift+F1-F8) are 0xE0-0xF3 and the
// arrows 0x82-0x85, in the encodings of the xterm, VT220 and Linux console
// families; bytes 0x80-0xFF and escape sequences not in the table give
// nothing.
//
// ESC is the ESC key only when nothing follows within kLoneEscNanos. With
// '[' or 'O' after it a sequence is read to its final byte; with P, ], _, ^
// or X a string (below); with any other byte (ESC among them) it is a
// Meta-modified key, Alt+x, and neither gives a code. A byte outside 0x20-0x7E inside a sequence abandons it (no key)
// and is decoded on its own, so that a torn sequence cannot swallow the keys
// after it.
//
// What a remote makes the terminal answer must never reach the line as
// keys. A string (ESC and P, ], _, ^ or X: DCS, OSC, APC, PM, SOS) is read
// to its ST, ESC '\' (or BEL for an OSC), every other byte belonging to it;
// an ESC in it followed by anything else ends it and starts anew. An X10
// mouse report, ESC '[' 'M' and three bytes of any value, is one sequence.
// Neither gives a code. A terminal sends either in one burst, so one with no
// byte for kLoneEscNanos after its last ends there: Alt+P typed alone does
// not swallow the keys typed after it. Nothing of a string is kept, however
// long it is.
//
// The decoder knows nothing of what the codes mean. Time comes in with each
// byte, in nanoseconds of any monotonic clock.
#pragma once

#include <stdint.h>

namespace tavlin {

// What one step of the decoder yields: no code, one, or two (an ESC whose
// time ran out unasked and the byte after it).
struct DecodedKeys {
    uint8_t count;
    uint8_t codes[2];
};

class KeyDecoder {
public:
    // How long an ESC waits for the byte after it, and a string or a mouse
    // report for its next byte: longer than any gap inside what a terminal
    // sends at once, shorter than a person types.
    static constexpr uint64_t kLoneEscNanos = 100'000'000;
    // The bytes of an X10 mouse report after ESC '[' 'M'.
    static constexpr uint8_t kMouseReportBytes = 3;
    // Bytes kept of a sequence after ESC; longer ones are read to their
    // final byte and give nothing (no sequence in the table is this long).
    static constexpr uint8_t kSequenceLimit = 8;

    DecodedKeys feed(uint8_t byte, uint64_t nowNanos);
    // The lone ESC, once kLoneEscNanos have passed with no byte after it;
    // the end of a string or a mouse report cut off so long (no code).
    DecodedKeys expire(uint64_t nowNanos);
    // When expire() next has something to do.
    bool deadline(uint64_t& atNanos) const;
    // Drops a partial sequence, string or mouse report, or a waiting ESC.
    void reset();

    bool idle() const { return state_ == State::Ground; }
    // A lone ESC waits: the one wait whose end gives a code.
    bool escWaiting() const { return state_ == State::Escape; }

private:
    enum class State : uint8_t {
        Ground,
        Escape,       // ESC seen, waiting up to kLoneEscNanos for '[' or 'O'
        Csi,          // ESC '[' and parameters so far
        LinuxConsole, // ESC '[' '[': one letter follows
        Ss3,          // ESC 'O' and parameters so far
        MouseReport,  // ESC '[' 'M': mouseBytesLeft_ bytes of any value follow
        String,       // inside a DCS, APC, PM or SOS, up to ST
        OscString,    // inside an OSC, up to ST or BEL
        StringEscape, // ESC inside a string: '\' ends it, any other byte too
    };

    DecodedKeys ground(uint8_t byte, uint64_t nowNanos);
    // The byte after an ESC, within kLoneEscNanos of it.
    DecodedKeys afterEscape(uint8_t byte, uint64_t nowNanos);
    // A byte of a string or a mouse report, in time.
    DecodedKeys answerByte(uint8_t byte, uint64_t nowNanos);
    // Whether nowNanos is kLoneEscNanos or more after waitFrom_.
    bool late(uint64_t nowNanos) const { return nowNanos - waitFrom_ >= kLoneEscNanos; }
    DecodedKeys sequenceByte(uint8_t byte, uint64_t nowNanos);
    DecodedKeys finish();
    void keep(uint8_t byte);

    State state_ = State::Ground;
    // What the waits count from: the ESC, or the last byte of a string or a
    // mouse report.
    uint64_t waitFrom_ = 0;
    uint8_t mouseBytesLeft_ = 0;
    // The sequence after ESC: its introducer, parameters and final byte.
    uint8_t sequence_[kSequenceLimit]{};
    uint8_t length_ = 0;
    bool overlong_ = false;
};

} // namespace tavlin
