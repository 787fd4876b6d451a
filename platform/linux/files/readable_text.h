// What a person reads of the characters that pass the line, for the log's
// text form: the text and the line ends, without what a terminal acts on
// rather than shows. Left out: the screen's own sequences as the screen
// reads them (ESC "(", ESC ")", ESC "G" and the byte after it), the other
// escape sequences (ESC, intermediate bytes 0x20-0x2F, a final byte), the
// control sequences (ESC "[", parameter and intermediate bytes, a final
// byte), the strings (ESC "P", "]", "_", "^" or "X" up to ESC "\" or, for
// an OSC, BEL), and the control characters but TAB. CAN and SUB cancel a
// sequence, as on a terminal; CR and LF end a line also inside one (the
// terminal acts on them there too), but not inside a string.
#pragma once

#include <stdint.h>

namespace tavlin {

class ReadableText {
public:
    enum class Step : uint8_t {
        Keep,    // text: the byte is shown (bytes above 0x7F too: UTF-8)
        Drop,    // part of a sequence, or a control character
        LineEnd, // CR or LF
    };

    Step feed(uint8_t byte);

private:
    enum class State : uint8_t {
        Ground,
        Escape,       // ESC seen
        EscapeG,      // ESC "G": the screen's reverse video, one byte more
        Intermediate, // ESC and intermediate bytes: up to a final byte
        Control,      // ESC "[": up to a final byte
        String,       // up to its terminator
        StringEscape, // ESC inside a string
    };

    Step escape(uint8_t byte);
    // A control character inside a sequence: the line ends, CAN and SUB
    // cancel, the others are dropped.
    Step controlInside(uint8_t byte);

    State state_ = State::Ground;
    bool osc_ = false; // the string is an OSC: BEL ends it too
};

} // namespace tavlin
