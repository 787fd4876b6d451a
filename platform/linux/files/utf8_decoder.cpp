/*
 * Makes well-formed UTF-8 of a byte stream, one byte at a time. At rest, start() passes ASCII,
 * holds a lead byte with the range its next byte must lie in, or gives U+FFFD. feed() checks each
 * further byte against that range and gives the sequence out once it is whole. finish() must
 * follow the last byte, or a sequence still held is lost.
 */
#include "platform/linux/files/utf8_decoder.h"

namespace tavlin {

namespace {

constexpr uint8_t kContinuationLow = 0x80;
constexpr uint8_t kContinuationHigh = 0xBF;

void add(Utf8Bytes& out, uint8_t byte)
{
    out.bytes[out.count++] = byte;
}

void addReplacement(Utf8Bytes& out)
{
    for (const uint8_t byte : Utf8Decoder::kReplacement) {
        add(out, byte);
    }
}

} // namespace

void Utf8Decoder::hold(uint8_t byte, State next, uint8_t lowest, uint8_t highest)
{
    held_[heldCount_++] = byte;
    state_ = next;
    lowest_ = lowest;
    highest_ = highest;
}

void Utf8Decoder::start(uint8_t byte, Utf8Bytes& out)
{
    heldCount_ = 0;
    state_ = State::Ground;
    if (byte < 0x80) {
        add(out, byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        hold(byte, State::Need1, kContinuationLow, kContinuationHigh);
    } else if (byte == 0xE0) {
        hold(byte, State::Need2, 0xA0, kContinuationHigh); // no overlong forms
    } else if (byte == 0xED) {
        hold(byte, State::Need2, kContinuationLow, 0x9F); // no surrogates
    } else if (byte >= 0xE1 && byte <= 0xEF) {
        hold(byte, State::Need2, kContinuationLow, kContinuationHigh);
    } else if (byte == 0xF0) {
        // F0 80 to F0 8F would be overlong forms of code points below U+10000.
        hold(byte, State::Need3, 0x90, kContinuationHigh);
    } else if (byte >= 0xF1 && byte <= 0xF3) {
        hold(byte, State::Need3, kContinuationLow, kContinuationHigh);
    } else if (byte == 0xF4) {
        hold(byte, State::Need3, kContinuationLow, 0x8F); // nothing past U+10FFFF
    } else {
        addReplacement(out); // a continuation byte alone, C0, C1, F5-FF
    }
}

Utf8Bytes Utf8Decoder::feed(uint8_t byte)
{
    Utf8Bytes out{0, {}};
    switch (state_) {
    case State::Ground:
        start(byte, out);
        return out;
    case State::Need1:
    case State::Need2:
    case State::Need3:
        break;
    }
    if (byte < lowest_ || byte > highest_) {
        // What is held cannot be completed; the byte starts afresh.
        addReplacement(out);
        // The byte may fail too: E2 then FF gives two replacements, the six bytes that Utf8Bytes
        // has room for.
        start(byte, out);
        return out;
    }
    held_[heldCount_++] = byte;
    // Only the second byte's range is ever narrowed: after E0 A0 the third may be anything from 80
    // to BF.
    lowest_ = kContinuationLow;
    highest_ = kContinuationHigh;
    switch (state_) {
    case State::Need3:
        state_ = State::Need2;
        return out;
    case State::Need2:
        state_ = State::Need1;
        return out;
    case State::Need1:
    case State::Ground:
        break;
    }
    // E2 82 AC arrives here on its third byte and leaves as three bytes at once; the two feeds
    // before gave none.
    for (uint8_t i = 0; i < heldCount_; ++i) {
        add(out, held_[i]);
    }
    heldCount_ = 0;
    state_ = State::Ground;
    return out;
}

Utf8Bytes Utf8Decoder::finish()
{
    Utf8Bytes out{0, {}};
    if (state_ != State::Ground) {
        addReplacement(out);
    }
    heldCount_ = 0;
    state_ = State::Ground;
    return out;
}

} // namespace tavlin
