// The screen's own escape sequences: what the program writes to switch the
// intensity and reverse video, what the Linux host's translator turns into
// ECMA-48 and what the text log leaves out. ESC "(" full intensity, ESC ")"
// half intensity, ESC "G4" reverse video on, ESC "G0" off. Written once
// here, as the strings the program's messages are built of; the bytes the
// readers switch on are taken from them.
#pragma once

#include <stdint.h>

#include "platform/ascii.h"

#define TAVLIN_FULL_INTENSITY "\x1B("
#define TAVLIN_HALF_INTENSITY "\x1B)"
#define TAVLIN_REVERSE_VIDEO_ON "\x1BG4"
#define TAVLIN_REVERSE_VIDEO_OFF "\x1BG0"

namespace tavlin {

// The byte after ESC that makes each.
inline constexpr uint8_t kFullIntensityFinal = TAVLIN_FULL_INTENSITY[1];
inline constexpr uint8_t kHalfIntensityFinal = TAVLIN_HALF_INTENSITY[1];
inline constexpr uint8_t kReverseVideoIntroducer = TAVLIN_REVERSE_VIDEO_ON[1];
// The byte after ESC "G".
inline constexpr uint8_t kReverseVideoOnFinal = TAVLIN_REVERSE_VIDEO_ON[2];
inline constexpr uint8_t kReverseVideoOffFinal = TAVLIN_REVERSE_VIDEO_OFF[2];

static_assert(TAVLIN_FULL_INTENSITY[0] == kEsc && TAVLIN_HALF_INTENSITY[0] == kEsc &&
              TAVLIN_REVERSE_VIDEO_ON[0] == kEsc && TAVLIN_REVERSE_VIDEO_OFF[0] == kEsc &&
              TAVLIN_REVERSE_VIDEO_OFF[1] == kReverseVideoIntroducer);

} // namespace tavlin
