#include "platform/linux/console/key_decoder.h"

#include "platform/ascii.h"
#include "platform/key_codes.h"

namespace tavlin {

namespace {

constexpr uint8_t functionKey(int n)
{
    return functionKeyCode(n);
}

struct KeySequence {
    const char* bytes; // after ESC: introducer, parameters, final byte
    uint8_t code;
};

// Every sequence that names a key; any other gives nothing.
constexpr KeySequence kKeySequences[] = {
    // xterm: F1-F4 as SS3, Shift+F1-F4 with the modifier parameter.
    {"OP", functionKey(1)},
    {"OQ", functionKey(2)},
    {"OR", functionKey(3)},
    {"OS", functionKey(4)},
    {"[1;2P", functionKey(13)},
    {"[1;2Q", functionKey(14)},
    {"[1;2R", functionKey(15)},
    {"[1;2S", functionKey(16)},
    // VT220 and rxvt: F1-F4.
    {"[11~", functionKey(1)},
    {"[12~", functionKey(2)},
    {"[13~", functionKey(3)},
    {"[14~", functionKey(4)},
    // Linux console: F1-F5.
    {"[[A", functionKey(1)},
    {"[[B", functionKey(2)},
    {"[[C", functionKey(3)},
    {"[[D", functionKey(4)},
    {"[[E", functionKey(5)},
    // F5-F12, common to all three families (16 and 22 are gaps).
    {"[15~", functionKey(5)},
    {"[17~", functionKey(6)},
    {"[18~", functionKey(7)},
    {"[19~", functionKey(8)},
    {"[20~", functionKey(9)},
    {"[21~", functionKey(10)},
    {"[23~", functionKey(11)},
    {"[24~", functionKey(12)},
    // xterm: Shift+F5-F8 as F17-F20.
    {"[15;2~", functionKey(17)},
    {"[17;2~", functionKey(18)},
    {"[18;2~", functionKey(19)},
    {"[19;2~", functionKey(20)},
    // VT220: F13-F20 (27 and 30 are gaps).
    {"[25~", functionKey(13)},
    {"[26~", functionKey(14)},
    {"[28~", functionKey(15)},
    {"[29~", functionKey(16)},
    {"[31~", functionKey(17)},
    {"[32~", functionKey(18)},
    {"[33~", functionKey(19)},
    {"[34~", functionKey(20)},
    // Arrows, in normal and in application cursor mode.
    {"[A", kUpKeyCode},
    {"[B", kDownKeyCode},
    {"[C", kRightKeyCode},
    {"[D", kLeftKeyCode},
    {"OA", kUpKeyCode},
    {"OB", kDownKeyCode},
    {"OC", kRightKeyCode},
    {"OD", kLeftKeyCode},
};

constexpr DecodedKeys none()
{
    return DecodedKeys{0, {0, 0}};
}
constexpr DecodedKeys one(uint8_t code)
{
    return DecodedKeys{1, {code, 0}};
}

// The ESC key, then whatever the byte after it gave on its own.
constexpr DecodedKeys escThen(DecodedKeys after)
{
    DecodedKeys keys = one(kEsc);
    if (after.count != 0) {
        keys.codes[1] = after.codes[0];
        keys.count = 2;
    }
    return keys;
}

} // namespace

DecodedKeys KeyDecoder::feed(uint8_t byte, uint64_t nowNanos)
{
    switch (state_) {
    case State::Ground:
        return ground(byte, nowNanos);
    case State::Escape:
        state_ = State::Ground;
        if (late(nowNanos)) {
            // Its time was up before anybody asked: the ESC key, then this
            // byte on its own.
            return escThen(ground(byte, nowNanos));
        }
        return afterEscape(byte, nowNanos);
    case State::Csi:
    case State::LinuxConsole:
    case State::Ss3:
        return sequenceByte(byte, nowNanos);
    case State::MouseReport:
    case State::String:
    case State::OscString:
    case State::StringEscape:
        if (late(nowNanos)) {
            // The answer was cut off (no key) long before this byte, which
            // the user typed.
            state_ = State::Ground;
            return ground(byte, nowNanos);
        }
        return answerByte(byte, nowNanos);
    }
    return none();
}

DecodedKeys KeyDecoder::afterEscape(uint8_t byte, uint64_t nowNanos)
{
    state_ = State::Ground;
    if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::Csi : State::Ss3;
        length_ = 0;
        overlong_ = false;
        keep(byte);
        return none();
    }
    if (isStringIntroducer(byte)) {
        // A terminal's answer; the wait for its next byte counts from here.
        state_ = byte == kOscIntroducer ? State::OscString : State::String;
        waitFrom_ = nowNanos;
        return none();
    }
    // What a terminal sends for Alt (Meta) and a key: no key at all, so
    // that a shell's or an editor's habit cannot end the run.
    return none();
}

DecodedKeys KeyDecoder::answerByte(uint8_t byte, uint64_t nowNanos)
{
    waitFrom_ = nowNanos;
    switch (state_) {
    case State::MouseReport:
        if (--mouseBytesLeft_ == 0) {
            state_ = State::Ground;
        }
        return none();
    case State::String:
    case State::OscString:
        if (byte == kEsc) {
            state_ = State::StringEscape;
        } else if (byte == kBel && state_ == State::OscString) {
            state_ = State::Ground;
        }
        return none();
    case State::StringEscape:
        if (byte == kStringTerminatorFinal) {
            state_ = State::Ground;
            return none();
        }
        // The string has ended; its ESC begins whatever comes next.
        return afterEscape(byte, nowNanos);
    case State::Ground:
    case State::Escape:
    case State::Csi:
    case State::LinuxConsole:
    case State::Ss3:
        return none(); // not an answer's state
    }
    return none();
}

DecodedKeys KeyDecoder::ground(uint8_t byte, uint64_t nowNanos)
{
    if (byte == kEsc) {
        state_ = State::Escape;
        waitFrom_ = nowNanos;
        return none();
    }
    if (byte == kCr) {
        return one(ReturnKeyCode);
    }
    if (byte <= kLastCharacterKeyCode) {
        return one(byte);
    }
    return none(); // UTF-8 text and the like
}

DecodedKeys KeyDecoder::sequenceByte(uint8_t byte, uint64_t nowNanos)
{
    if (byte < kFirstPrintable || byte > kLastPrintable) {
        state_ = State::Ground;
        return ground(byte, nowNanos);
    }
    if (state_ == State::LinuxConsole) {
        keep(byte);
        return finish();
    }
    if (state_ == State::Csi && length_ == 1 && byte == '[') {
        state_ = State::LinuxConsole;
        keep(byte);
        return none();
    }
    if (state_ == State::Csi && length_ == 1 && byte == 'M') {
        // An X10 mouse report (or SCO's F1, which is no key here either):
        // three bytes of any value follow.
        state_ = State::MouseReport;
        mouseBytesLeft_ = kMouseReportBytes;
        waitFrom_ = nowNanos;
        return none();
    }
    keep(byte);
    if (isParameterOrIntermediate(byte)) {
        return none();
    }
    return finish();
}

DecodedKeys KeyDecoder::finish()
{
    state_ = State::Ground;
    if (overlong_) {
        return none();
    }
    for (const KeySequence& entry : kKeySequences) {
        uint8_t i = 0;
        while (i < length_ && entry.bytes[i] != '\0' && static_cast<uint8_t>(entry.bytes[i]) == sequence_[i]) {
            ++i;
        }
        if (i == length_ && entry.bytes[i] == '\0') {
            return one(entry.code);
        }
    }
    return none();
}

void KeyDecoder::keep(uint8_t byte)
{
    if (length_ < kSequenceLimit) {
        sequence_[length_++] = byte;
    } else {
        overlong_ = true;
    }
}

DecodedKeys KeyDecoder::expire(uint64_t nowNanos)
{
    switch (state_) {
    case State::Escape:
        if (late(nowNanos)) {
            state_ = State::Ground;
            return one(kEsc);
        }
        return none();
    case State::MouseReport:
    case State::String:
    case State::OscString:
    case State::StringEscape:
        // A cut-off answer ends with no key; an ESC at its end is never the
        // ESC key.
        if (late(nowNanos)) {
            state_ = State::Ground;
        }
        return none();
    case State::Ground:
    case State::Csi:
    case State::LinuxConsole:
    case State::Ss3:
        return none();
    }
    return none();
}

bool KeyDecoder::deadline(uint64_t& atNanos) const
{
    switch (state_) {
    case State::Escape:
    case State::MouseReport:
    case State::String:
    case State::OscString:
    case State::StringEscape:
        atNanos = waitFrom_ + kLoneEscNanos;
        return true;
    case State::Ground:
    case State::Csi:
    case State::LinuxConsole:
    case State::Ss3:
        return false;
    }
    return false;
}

void KeyDecoder::reset()
{
    state_ = State::Ground;
    length_ = 0;
    overlong_ = false;
    mouseBytesLeft_ = 0;
}

} // namespace tavlin
