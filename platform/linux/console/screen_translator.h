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
// Control sequences (ESC "[" ... final byte) pass unchanged, but are read
// as the terminal reads them, split or not: one that selects graphic
// rendition and resets the intensity (no parameter, an empty one, 0 or 22;
// colour arguments after 38, 48 and 58 do not count) is followed by ESC
// "[2m" while the screen is at half intensity, so that received text stays
// faint after a remote's colours; so is a remote's reset of the terminal,
// full (ESC "c", which also leaves the alternate screen) or soft (ESC "[!p").
// ESC, CAN or SUB ends a sequence, as on the terminal. Also noted: whether
// the alternate screen (private modes 47, 1047, 1049) was left switched on,
// and whether a scroll region (DECSTBM) or origin mode (private mode 6) was
// set, which the end of the run must then take back.
//
// The translator knows nothing of the program; it also remembers which
// renditions it switched on, so that a screen given up early can be left
// at normal rendition.
//
// These rules and the end of the run (kTidyEnd) are written again, to be
// checked against: in the fuzz target's model
// (fuzz/screen_translator_fuzzer.cpp), the soak's model (bench/soak.py,
// Translation and TIDY_END), the end spelt out in
// tests/linux/host_screen_test.cpp and host_program_test.cpp, and for the
// user in README.md and docs/tavlin.1 (tests/linux/manual_page_test.cpp
// finds each reset of kTidyEnd in the page). A change here changes them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/ascii.h"

namespace tavlin {

// The bytes one step writes to the terminal: at most an ECMA-48 sequence
// (ESC "[27m"), a held ESC "G" with the byte after it, or a reset (ESC "c",
// or a rendition's final byte) with ESC "[2m" behind it.
struct ScreenBytes {
    static constexpr uint8_t kLimit = 6;
    uint8_t count;
    uint8_t bytes[kLimit];
};

class ScreenTranslator {
public:
    ScreenBytes put(uint8_t byte);
    // The held ESC or ESC "G", raw; nothing when nothing is held. The
    // translator starts afresh, also after a control sequence cut short.
    ScreenBytes release();
    // Gives up a sequence for the host's own text: CAN, which ends any
    // sequence on the terminal, where one is under way; nothing otherwise.
    // A held ESC is dropped with it. The translator starts afresh.
    ScreenBytes abandon();
    bool holding() const { return state_ == State::Escape || state_ == State::EscapeG; }
    // True while every plain byte passes as it is and changes nothing.
    bool transparent() const { return state_ == State::Ground; }
    // The bytes that pass unchanged outside a sequence: all but ESC.
    static constexpr bool plain(uint8_t byte) { return byte != kEsc; }
    // True when put(byte) would give the byte back as it is and change
    // nothing. Every fast way past the translator asks this, or knows
    // transparent() and asks plain().
    bool passes(uint8_t byte) const { return transparent() && plain(byte); }

    // Renditions the translated sequences left switched on.
    bool halfIntensity() const { return halfIntensity_; }
    bool reverseVideo() const { return reverseVideo_; }
    // The private mode by which text written entered the alternate screen
    // and has not left it; 0 when it is not on.
    uint16_t alternateScreen() const { return alternateScreen_; }

    // What the end of every run writes after the program's last bytes, raw
    // (its ESC "(" designates a character set, it is not the screen's full
    // intensity). First the string terminator ESC "\\": a device control or
    // other string that received text left open would swallow all that
    // follows, the shell's output too; elsewhere it is ignored. tidyEnd()
    // puts the alternate screen's exit right behind it, before the resets,
    // since leaving restores the cursor state saved on entry. Then normal
    // rendition, and the modes received text may have switched on switched
    // off: application cursor keys, mouse reporting of every kind, focus
    // events and bracketed paste; the cursor shown; the keypad numeric;
    // insert mode off, autowrap on; G0-G3 designated ASCII and G0 shifted in
    // (SI). The resets are harmless where nothing was on, and move nothing.
    static constexpr char kTidyEnd[] =
        "\x1B\\"
        "\x1B[0m\x1B[?1;9;1000;1001;1002;1003;1004;1005;1006;1015;1016;2004l\x1B[?25h\x1B>"
        "\x1B[4l\x1B[?7h\x1B(B\x1B)B\x1B*B\x1B+B\x0F";
    // Behind it, where received text set a scroll region or origin mode
    // (framed()): origin mode off and the scroll region the whole screen.
    // Both home the cursor, and nothing brings it back without bringing
    // origin mode back too (DECRC restores both), so the cursor goes to the
    // bottom line and a line feed gives the shell a fresh line below
    // everything shown.
    static constexpr char kFrameEnd[] = "\x1B[?6l\x1B[r\x1B[9999H\n";
    // How many bytes of kTidyEnd the string terminator is.
    static constexpr size_t kStringEndSize = 2;
    // The whole end for the text translated so far: kTidyEnd with the exit
    // of the alternate screen it left on (alternateScreen(), ESC "[?1049l"
    // or the like) behind its string terminator, and kFrameEnd where it set
    // a frame (framed()), into `into` (kTidyEndLimit bytes at least); how
    // many. Async-signal-safe.
    static constexpr size_t kExitLimit = 12;
    static constexpr size_t kTidyEndLimit = sizeof(kTidyEnd) - 1 + kExitLimit + sizeof(kFrameEnd) - 1;
    size_t tidyEnd(char* into) const;
    // True once received text has set a scroll region or origin mode that
    // no reset of the terminal's has taken back since.
    bool framed() const { return framed_; }

    // The terminal's own sequences for each rendition, switched on or off.
    static ScreenBytes halfIntensitySequence(bool on);
    static ScreenBytes reverseVideoSequence(bool on);

private:
    enum class State : uint8_t {
        Ground,
        Escape,  // ESC held
        EscapeG, // ESC "G" held
        Control, // inside ESC "[" ... up to the final byte
    };
    // What the control sequence read so far can still be.
    enum class Kind : uint8_t {
        Rendition, // parameters alone: select graphic rendition if 'm' ends it
        Private,   // '?' first: the terminal's private modes
        SoftReset, // parameters, then '!': a soft reset if 'p' ends it
        Other,     // another marker or intermediate bytes
    };

    ScreenBytes control(uint8_t byte);
    ScreenBytes finishControl(uint8_t final);
    // `out` with ESC "[2m" behind it while the screen is at half intensity:
    // what follows a remote's reset of the terminal's renditions.
    ScreenBytes faintAgain(ScreenBytes out) const;
    void startControl();
    void endParameter();
    // ESC "[?1049l" and the like for `mode` into `into` (kExitLimit bytes at
    // least); how many; none for 0.
    static size_t alternateScreenExit(uint16_t mode, char* into);

    State state_ = State::Ground;
    bool halfIntensity_ = false;
    bool reverseVideo_ = false;
    uint16_t alternateScreen_ = 0;
    bool framed_ = false;

    // The control sequence being read.
    Kind kind_ = Kind::Rendition;
    bool started_ = false;      // a parameter or final byte came after ESC "["
    bool digits_ = false;       // the parameter so far has digits
    bool subParameter_ = false; // past a ':' in this parameter
    uint16_t value_ = 0;
    // Parameters still to pass over as a colour's arguments; kSelector
    // while the one saying which form of colour is next.
    uint8_t colourArguments_ = 0;
    bool resetsIntensity_ = false;
    uint16_t modeSeen_ = 0;   // an alternate-screen mode among the parameters
    bool originSeen_ = false; // origin mode among the parameters
};

} // namespace tavlin
