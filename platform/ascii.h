// The ASCII control characters the program, the machines and the tests
// name. Written once here; nobody spells them as bare numbers.
#pragma once

#include <stdint.h>

namespace tavlin {

inline constexpr uint8_t kNul = 0x00;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kSub = 0x1A;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kDel = 0x7F;
// The printable characters: blank to tilde.
inline constexpr uint8_t kFirstPrintable = 0x20;
inline constexpr uint8_t kLastPrintable = 0x7E;

} // namespace tavlin
