/*
 * A state machine takes one byte at a time and tells whether it is text to keep, something to drop
 * or a line end. feed() switches on state_, which with osc_ is all that lasts between calls, so a
 * sequence may be split anywhere. It hands the byte after an ESC to escape(), and control
 * characters within most sequences to controlInside().
 */
#include "platform/linux/files/readable_text.h"

#include "platform/ascii.h"
#include "platform/screen_sequences.h"

namespace tavlin {

namespace {

constexpr uint8_t kTab = 0x09;
constexpr uint8_t kControlIntroducer = '[';

bool isLineEnd(uint8_t byte)
{
    return byte == kCr || byte == kLf;
}

bool cancels(uint8_t byte)
{
    return byte == kCan || byte == kSub;
}

} // namespace

ReadableText::Step ReadableText::controlInside(uint8_t byte)
{
    // state_ stays as it is, so the sequence goes on after the line end: in ESC "[3", CR, "1m" the
    // "1m" is still dropped.
    if (isLineEnd(byte)) {
        return Step::LineEnd;
    }
    if (cancels(byte)) {
        state_ = State::Ground;
    }
    return Step::Drop;
}

ReadableText::Step ReadableText::escape(uint8_t byte)
{
    if (byte < kFirstPrintable) {
        return byte == kEsc ? Step::Drop : controlInside(byte);
    }
    // Tested before the intermediates, whose range holds "(" and ")" too: taken as one, ESC "("
    // would swallow the next character of text.
    if (byte == kFullIntensityFinal || byte == kHalfIntensityFinal) {
        state_ = State::Ground;
    } else if (byte == kReverseVideoIntroducer) {
        state_ = State::EscapeG;
    } else if (byte == kControlIntroducer) {
        state_ = State::Control;
    } else if (isStringIntroducer(byte)) {
        state_ = State::String;
        osc_ = byte == kOscIntroducer;
    } else if (byte < kFirstParameterByte) {
        state_ = State::Intermediate;
    } else {
        state_ = State::Ground; // a final byte, or anything else that ends it
    }
    return Step::Drop;
}

ReadableText::Step ReadableText::feed(uint8_t byte)
{
    switch (state_) {
    case State::Ground:
        if (byte == kEsc) {
            state_ = State::Escape;
            return Step::Drop;
        }
        if (isLineEnd(byte)) {
            return Step::LineEnd;
        }
        if (byte == kTab || (byte >= kFirstPrintable && byte != kDel)) {
            return Step::Keep;
        }
        return Step::Drop;
    case State::Escape:
        return escape(byte);
    case State::EscapeG:
        if (byte == kEsc) {
            state_ = State::Escape;
            return Step::Drop;
        }
        if (byte < kFirstPrintable) {
            return controlInside(byte);
        }
        state_ = State::Ground;
        return Step::Drop;
    case State::Intermediate:
    case State::Control:
        if (byte == kEsc) {
            state_ = State::Escape;
            return Step::Drop;
        }
        if (byte < kFirstPrintable) {
            return controlInside(byte);
        }
        // Parameters (in a control sequence) and intermediates go on; a
        // final byte, or anything past them, ends it.
        if (byte >= (state_ == State::Control ? kFirstFinalByte : kFirstParameterByte)) {
            // The ending byte is dropped as well: of ESC "[31mA" only the "A" is kept.
            state_ = State::Ground;
        }
        return Step::Drop;
    case State::String:
        if (byte == kEsc) {
            state_ = State::StringEscape;
        } else if ((osc_ && byte == kBel) || cancels(byte)) {
            state_ = State::Ground;
        }
        return Step::Drop;
    case State::StringEscape:
        if (byte == kStringTerminatorFinal) {
            state_ = State::Ground;
            return Step::Drop;
        }
        // Any other byte ends the string and begins a sequence anew.
        state_ = State::Escape;
        // escape() leaves state_ alone on a further ESC or a line end, so Escape must be set
        // before the call.
        return escape(byte);
    }
    return Step::Drop;
}

} // namespace tavlin
