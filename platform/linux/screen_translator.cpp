/*
 * A three-state machine that takes one byte and returns what the terminal is to get for it, which
 * may be nothing while a prefix is held. Each completed sequence returns to Ground and updates its
 * rendition flag; a broken one hands back the held bytes with the new one, so none is lost.
 */
#include "platform/linux/screen_translator.h"

#include "platform/ascii.h"

namespace tavlin {

namespace {

ScreenBytes bytesOf(const char* text)
{
    ScreenBytes out{0, {}};
    for (; *text != '\0' && out.count < ScreenBytes::kLimit; ++text) {
        out.bytes[out.count++] = static_cast<uint8_t>(*text);
    }
    return out;
}

ScreenBytes bytesOf(uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t count = 1)
{
    // `count` alone says how many bytes are meant; the zeros behind it are filler.
    return ScreenBytes{count, {a, b, c, 0, 0}};
}

} // namespace

ScreenBytes ScreenTranslator::put(uint8_t byte)
{
    switch (state_) {
    case State::Ground:
        if (byte == kEsc) {
            state_ = State::Escape;
            return ScreenBytes{0, {}};
        }
        return bytesOf(byte);
    case State::Escape:
        switch (byte) {
        case '(':
            state_ = State::Ground;
            halfIntensity_ = false;
            return halfIntensitySequence(false);
        case ')':
            state_ = State::Ground;
            halfIntensity_ = true;
            return halfIntensitySequence(true);
        case 'G':
            state_ = State::EscapeG;
            return ScreenBytes{0, {}};
        case kEsc:
            return bytesOf(kEsc); // the held one goes; the new one waits
        default:
            state_ = State::Ground;
            return bytesOf(kEsc, byte, 0, 2);
        }
    case State::EscapeG:
        switch (byte) {
        case '4':
            state_ = State::Ground;
            reverseVideo_ = true;
            return reverseVideoSequence(true);
        case '0':
            state_ = State::Ground;
            reverseVideo_ = false;
            return reverseVideoSequence(false);
        case kEsc:
            // The new ESC stays held, so ESC G ESC ) gives a raw ESC G and then the half intensity
            // sequence.
            state_ = State::Escape;
            return bytesOf(kEsc, 'G', 0, 2);
        default:
            state_ = State::Ground;
            return bytesOf(kEsc, 'G', byte, 3);
        }
    }
    return ScreenBytes{0, {}};
}

ScreenBytes ScreenTranslator::halfIntensitySequence(bool on)
{
    // 22 ends only the intensity, where 0 would reset reverse video as well.
    return bytesOf(on ? "\x1B[2m" : "\x1B[22m");
}

ScreenBytes ScreenTranslator::reverseVideoSequence(bool on)
{
    return bytesOf(on ? "\x1B[7m" : "\x1B[27m");
}

ScreenBytes ScreenTranslator::release()
{
    const State held = state_;
    // Cleared before the bytes are built, so a second call returns nothing. The rendition flags
    // stay, since the terminal still has those renditions on.
    state_ = State::Ground;
    switch (held) {
    case State::Ground:
        break;
    case State::Escape:
        return bytesOf(kEsc);
    case State::EscapeG:
        return bytesOf(kEsc, 'G', 0, 2);
    }
    return ScreenBytes{0, {}};
}

} // namespace tavlin
