/*
 * Decodes with a small state machine whose state outlives each call; a false return means the byte
 * was taken as part of a mark.
 */
#include "platform/linux/line/parity_mark_decoder.h"

namespace tavlin {

bool ParityMarkDecoder::feed(uint8_t raw, RxChar& out)
{
    switch (state_) {
    case State::Plain:
        if (raw == kMark) {
            state_ = State::AfterMark;
            return false;
        }
        out = RxChar{raw, 0};
        return true;
    case State::AfterMark:
        if (raw == 0x00) {
            state_ = State::AfterMarkNul;
            return false;
        }
        state_ = State::Plain;
        out = RxChar{raw, raw == kMark ? uint8_t{0} : kRxParityError};
        return true;
    case State::AfterMarkNul:
        state_ = State::Plain;
        // This byte is data even when it is 0xFF: it opens no new mark.
        out = RxChar{raw, raw == 0x00 ? kRxFramingError : kRxParityError};
        return true;
    }
    return false;
}

} // namespace tavlin
