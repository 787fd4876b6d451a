/*
 * Fills one fixed store from received characters while the buffer is open, and plays it back to
 * the screen or the line. The fill count alone says how much of the store is valid: opening resets
 * it, closing keeps it, and a load from disk replaces it. Showing needs a closed buffer that holds
 * something, while sending tests neither.
 */
#include "capture/capture_buffer.h"

#include "core/bytes.h"

namespace tavlin {

static_assert(isMessage(kBufferOpened) && isMessage(kBufferClosed) && isMessage(kBufferShowed) &&
              isMessage(kBufferSent) && isMessage(kNoControlZ) && isMessage(kBufferOverflow));

CaptureBuffer::CaptureBuffer(Console& console, KeyboardPort& keyboard, SerialController& line)
    : console_(console), keyboard_(keyboard), line_(line), store_{}
{
}

uint8_t CaptureBuffer::storeReceived(uint8_t character)
{
    if (!isOpen_) {
        return character;
    }
    if (character == kSub) {
        // A SUB would end the file early when the buffer is saved.
        console_.putMessage(kNoControlZ);
        character = 'Z';
    }
    // With 16384 bytes held the character is not stored, but it is still returned for the road to
    // go on with. Closing keeps the captured bytes and makes later characters leave at the first
    // test, without another message.
    if (fillCount_ == kCapacity) {
        console_.putMessage(kBufferOverflow);
        closeBuffer();
        return character;
    }
    store_[fillCount_++] = character;
    return character;
}

void CaptureBuffer::openBuffer()
{
    fillCount_ = 0;
    isOpen_ = true;
    console_.putMessage(kBufferOpened);
}

void CaptureBuffer::closeBuffer()
{
    isOpen_ = false;
    console_.putMessage(kBufferClosed);
}

void CaptureBuffer::showBuffer()
{
    if (!isOpen_ && fillCount_ > 0) {
        console_.setHalfIntensity();
        for (uint16_t i = 0; i < fillCount_; ++i) {
            console_.putRaw(store_[i]);
            if (keyboard_.keyReady()) {
                // Any key pauses, any key resumes; neither means more.
                keyboard_.readKeyCode();
                keyboard_.waitKey();
            }
        }
    }
    console_.setFullIntensity();
    console_.putMessage(kBufferShowed);
}

void CaptureBuffer::sendBuffer()
{
    for (uint16_t i = 0; i < fillCount_; ++i) {
        line_.transmitByte(store_[i]);
        console_.putRaw(store_[i]);
    }
    console_.putMessage(kBufferSent);
}

} // namespace tavlin
