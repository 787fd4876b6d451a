/*
 * Shows bytes with a LF added behind each CR, and sends an intensity sequence only when the
 * remembered intensity differs from the one wanted.
 */
#include "core/console.h"

#include "core/bytes.h"
#include "platform/screen_sequences.h"

namespace tavlin {

namespace {

constexpr char kFullIntensity[] = TAVLIN_FULL_INTENSITY "$";
constexpr char kHalfIntensity[] = TAVLIN_HALF_INTENSITY "$";
static_assert(isMessage(kFullIntensity) && isMessage(kHalfIntensity));

} // namespace

void Console::putLocal(uint8_t byte)
{
    putRaw(byte);
    // A LF passed in is not filtered, so CR LF comes out as CR LF LF.
    if (byte == kCr) {
        putRaw(kLf);
    }
}

void Console::setFullIntensity()
{
    // Only these two setters change intensity_; a sequence sent through putRaw leaves it as it
    // was.
    if (intensity_ != Intensity::Full) {
        putMessage(kFullIntensity);
        intensity_ = Intensity::Full;
    }
}

void Console::setHalfIntensity()
{
    if (intensity_ != Intensity::Half) {
        putMessage(kHalfIntensity);
        intensity_ = Intensity::Half;
    }
}

} // namespace tavlin
