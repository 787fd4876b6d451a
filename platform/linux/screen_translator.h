// The screen's four escape sequences in their ECMA-48 form, for a user's
// terminal: ESC "(" full intensity -> ESC "[22m", ESC ")" half intensity ->
// ESC "[2m", ESC "G4" reverse video on -> ESC "[7m", ESC "G0" off ->
// ESC "[27m". Every other byte passes unchanged; a byte after ESC or ESC "G"
// that makes none of these is written as it came, with the ESC (and "G") in
// front of it. An ESC there starts a sequence of its own, so a stray ESC
// from the line cannot spoil the program's next intensity switch.
//
// A trailing ESC or ESC "G" is held until the next byte decides what it is,
// however long that takes: received text arrives a character at a time with
// the machine asleep in between, and the screen's sequences sent by the far
// side must be translated all the same. A held ESC shows nothing on any
// terminal, so holding it hides nothing; release() writes it raw when the
// screen is given up.
//
// The translator knows nothing of the program; it also remembers which
// renditions it switched on, so that a screen given up early can be left
// at normal rendition.
#pragma once

#include <stdint.h>

namespace tavlin {

// The bytes one step writes to the terminal: at most an ECMA-48 sequence
// (ESC "[27m") or a held ESC "G" with the byte after it.
struct ScreenBytes {
    static constexpr uint8_t kLimit = 5;
    uint8_t count;
    uint8_t bytes[kLimit];
};

class ScreenTranslator {
public:
    ScreenBytes put(uint8_t byte);
    // The held ESC or ESC "G", raw; nothing when nothing is held.
    ScreenBytes release();
    bool holding() const { return state_ != State::Ground; }

    // Renditions the translated sequences left switched on.
    bool halfIntensity() const { return halfIntensity_; }
    bool reverseVideo() const { return reverseVideo_; }

    // The terminal's own sequences for each rendition, switched on or off.
    static ScreenBytes halfIntensitySequence(bool on);
    static ScreenBytes reverseVideoSequence(bool on);

private:
    enum class State : uint8_t {
        Ground,
        Escape,  // ESC held
        EscapeG, // ESC "G" held
    };

    State state_ = State::Ground;
    bool halfIntensity_ = false;
    bool reverseVideo_ = false;
};

} // namespace tavlin
