#include "platform/linux/console/screen_translator.h"

#include "platform/ascii.h"
#include "platform/screen_sequences.h"

namespace tavlin {

namespace {

// colourArguments_ while the parameter that names a colour's form is next.
constexpr uint8_t kSelector = 0xFF;
// Longer numbers stop here instead of wrapping: 65536 cut to 16 bits would be 0 and read as a
// reset.
constexpr uint16_t kValueLimit = 9999;

ScreenBytes bytesOf(const char* text)
{
    ScreenBytes out{0, {}};
    for (; *text != '\0' && out.count < ScreenBytes::kLimit; ++text) {
        out.bytes[out.count++] = static_cast<uint8_t>(*text);
    }
    return out;
}

// The count is given apart because a zero byte can be real: ESC 'G' NUL goes out with count 3.
ScreenBytes bytesOf(uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t count = 1)
{
    return ScreenBytes{count, {a, b, c}};
}

} // namespace

ScreenBytes ScreenTranslator::put(uint8_t byte)
{
    switch (state_) {
    case State::Ground:
        if (!plain(byte)) {
            state_ = State::Escape;
            return ScreenBytes{0, {}};
        }
        return bytesOf(byte);
    case State::Escape:
        switch (byte) {
        case kFullIntensityFinal:
            state_ = State::Ground;
            halfIntensity_ = false;
            return halfIntensitySequence(false);
        case kHalfIntensityFinal:
            state_ = State::Ground;
            halfIntensity_ = true;
            return halfIntensitySequence(true);
        case kReverseVideoIntroducer:
            state_ = State::EscapeG;
            return ScreenBytes{0, {}};
        case kEsc:
            return bytesOf(kEsc); // the held one goes; the new one waits
        case '[':
            startControl();
            return bytesOf(kEsc, byte, 0, 2);
        case 'c':
            // The terminal as at power-on: normal rendition, the main screen.
            state_ = State::Ground;
            alternateScreen_ = 0;
            framed_ = false;
            return faintAgain(bytesOf(kEsc, byte, 0, 2));
        default:
            state_ = State::Ground;
            return bytesOf(kEsc, byte, 0, 2);
        }
    case State::Control:
        return control(byte);
    case State::EscapeG:
        switch (byte) {
        case kReverseVideoOnFinal:
            state_ = State::Ground;
            reverseVideo_ = true;
            return reverseVideoSequence(true);
        case kReverseVideoOffFinal:
            state_ = State::Ground;
            reverseVideo_ = false;
            return reverseVideoSequence(false);
        case kEsc:
            state_ = State::Escape;
            return bytesOf(kEsc, kReverseVideoIntroducer, 0, 2);
        default:
            state_ = State::Ground;
            return bytesOf(kEsc, kReverseVideoIntroducer, byte, 3);
        }
    }
    return ScreenBytes{0, {}};
}

// Clears all that was read before, since a cancelled sequence leaves its fields as they were.
// Rendition here means "parameters alone so far", which fits a final 'r' as well as 'm'.
void ScreenTranslator::startControl()
{
    state_ = State::Control;
    kind_ = Kind::Rendition;
    started_ = false;
    digits_ = false;
    subParameter_ = false;
    value_ = 0;
    colourArguments_ = 0;
    resetsIntensity_ = false;
    modeSeen_ = 0;
    originSeen_ = false;
}

ScreenBytes ScreenTranslator::control(uint8_t byte)
{
    if (byte == kEsc) {
        state_ = State::Escape; // the terminal drops the sequence too
        return ScreenBytes{0, {}};
    }
    // The sequence ends without finishControl(), so no mode read in it is noted.
    if (byte == kCan || byte == kSub || byte >= 0x80) {
        state_ = State::Ground;
        return bytesOf(byte);
    }
    if (byte < kFirstPrintable || byte == kDel) {
        return bytesOf(byte); // done by the terminal inside the sequence
    }
    // A '?' makes the sequence Private only in first place: "[?6h" is Private, "[6?h" is Other.
    const bool first = !started_;
    started_ = true;
    if (kind_ == Kind::SoftReset && isParameterOrIntermediate(byte)) {
        kind_ = Kind::Other; // only the final byte may follow the '!'
    }
    if (byte >= '0' && byte <= '9') {
        // Digits after a ':' are passed on but not read: "38:5:0" stays the one parameter 38, and
        // its 0 is no reset.
        if (!subParameter_) {
            const uint32_t value = value_ * 10u + static_cast<uint32_t>(byte - '0');
            value_ = static_cast<uint16_t>(value < kValueLimit ? value : kValueLimit);
            digits_ = true;
        }
    } else if (byte == ':') {
        subParameter_ = true;
    } else if (byte == ';') {
        endParameter();
    } else if (byte >= '<' && byte <= '?') {
        kind_ = first && byte == '?' ? Kind::Private : Kind::Other;
    } else if (byte < kFirstParameterByte) {
        // An intermediate byte; a lone '!' after parameters alone may be a
        // soft reset (the terminal ignores its parameters).
        kind_ = kind_ == Kind::Rendition && byte == '!' ? Kind::SoftReset : Kind::Other;
    } else {
        return finishControl(byte);
    }
    return bytesOf(byte);
}

void ScreenTranslator::endParameter()
{
    const uint16_t value = digits_ ? value_ : 0; // an empty one counts as 0
    if (kind_ == Kind::Rendition) {
        // A colour's arguments are skipped, so that a 0 or 22 among them is not taken for a reset.
        // In "38;5;0" the 38 sets kSelector, the 5 leaves one argument to skip and the 0 uses it
        // up; a 2 in place of the 5 leaves three.
        if (colourArguments_ == kSelector) {
            colourArguments_ = value == 5 ? 1 : value == 2 ? 3 : 0;
        } else if (colourArguments_ != 0) {
            --colourArguments_;
        } else if (!subParameter_ && (value == 38 || value == 48 || value == 58)) {
            colourArguments_ = kSelector;
        } else if (value == 0 || value == 22) {
            resetsIntensity_ = true;
        }
    } else if (kind_ == Kind::Private && (value == 47 || value == 1047 || value == 1049)) {
        // Only noted here, as the final byte tells on from off. Of several in one sequence the
        // last counts.
        modeSeen_ = value;
    } else if (kind_ == Kind::Private && value == 6) {
        originSeen_ = true;
    }
    digits_ = false;
    subParameter_ = false;
    value_ = 0;
}

ScreenBytes ScreenTranslator::finishControl(uint8_t final)
{
    state_ = State::Ground;
    // Closes the last parameter, which no ';' follows; ESC "[m" thus counts as a single 0, a
    // reset.
    endParameter();
    if ((kind_ == Kind::Rendition && final == 'm' && resetsIntensity_) || (kind_ == Kind::SoftReset && final == 'p')) {
        return faintAgain(bytesOf(final));
    }
    if (kind_ == Kind::Private && modeSeen_ != 0 && (final == 'h' || final == 'l')) {
        // The number is kept so that the exit names the mode that was switched on. Switching off
        // any of the three clears it.
        alternateScreen_ = final == 'h' ? modeSeen_ : 0;
    }
    // A scroll region, or origin mode switched on: the end of the run takes
    // them back (also after a soft reset, which some terminals ignore).
    if ((kind_ == Kind::Rendition && final == 'r') || (kind_ == Kind::Private && originSeen_ && final == 'h')) {
        framed_ = true;
    }
    return bytesOf(final);
}

// kLimit must hold `out` and the faint sequence together, or the tail is cut.
ScreenBytes ScreenTranslator::faintAgain(ScreenBytes out) const
{
    if (!halfIntensity_) {
        return out;
    }
    const ScreenBytes faint = halfIntensitySequence(true);
    for (uint8_t i = 0; i < faint.count && out.count < ScreenBytes::kLimit; ++i) {
        out.bytes[out.count++] = faint.bytes[i];
    }
    return out;
}

// Writes no closing NUL and returns the size, 0 for mode 0. The digits are found lowest first, 9,
// 4, 0, 1 for 1049, and so copied backwards. `into` needs room for nine bytes when the mode has
// five digits.
size_t ScreenTranslator::alternateScreenExit(uint16_t mode, char* into)
{
    if (mode == 0) {
        return 0;
    }
    char digits[5];
    size_t count = 0;
    for (uint16_t rest = mode; rest != 0 && count < sizeof(digits); rest = static_cast<uint16_t>(rest / 10)) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    size_t size = 0;
    into[size++] = static_cast<char>(kEsc);
    into[size++] = '[';
    into[size++] = '?';
    while (count > 0) {
        into[size++] = digits[--count];
    }
    into[size++] = 'l';
    return size;
}

// Changes no state, so a second call gives the same bytes. The alternate screen is left between
// the two parts of kTidyEnd, so that the second part acts on the main screen.
size_t ScreenTranslator::tidyEnd(char* into) const
{
    size_t size = 0;
    for (size_t i = 0; i < kStringEndSize; ++i) {
        into[size++] = kTidyEnd[i];
    }
    size += alternateScreenExit(alternateScreen_, into + size);
    for (size_t i = kStringEndSize; i + 1 < sizeof(kTidyEnd); ++i) {
        into[size++] = kTidyEnd[i];
    }
    for (size_t i = 0; framed_ && i + 1 < sizeof(kFrameEnd); ++i) {
        into[size++] = kFrameEnd[i];
    }
    return size;
}

// Off is 22 and not 0, which would clear the other renditions too, reverse video among them.
ScreenBytes ScreenTranslator::halfIntensitySequence(bool on)
{
    return bytesOf(on ? "\x1B[2m" : "\x1B[22m");
}

ScreenBytes ScreenTranslator::reverseVideoSequence(bool on)
{
    return bytesOf(on ? "\x1B[7m" : "\x1B[27m");
}

// A held ESC or ESC 'G' is dropped unsent; CAN ends a control sequence whose start the terminal
// already has.
ScreenBytes ScreenTranslator::abandon()
{
    const bool under = state_ != State::Ground;
    state_ = State::Ground;
    return under ? bytesOf(kCan) : ScreenBytes{0, {}};
}

ScreenBytes ScreenTranslator::release()
{
    const State held = state_;
    state_ = State::Ground;
    switch (held) {
    case State::Ground:
    case State::Control:
        break;
    case State::Escape:
        return bytesOf(kEsc);
    case State::EscapeG:
        return bytesOf(kEsc, kReverseVideoIntroducer, 0, 2);
    }
    return ScreenBytes{0, {}};
}

} // namespace tavlin
