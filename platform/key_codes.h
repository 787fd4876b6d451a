// The keyboard interface as the machine has it: a port pair, the same in
// both programs, and the raw 8-bit codes it delivers. 0x00-0x7F are
// characters, 0x80-0x9F go through the program's translation table,
// 0xE0-0xF3 are F1-F20; the rest mean nothing.
#pragma once

#include <stdint.h>

namespace tavlin {

using KeyCode = uint8_t;

// Port 0x41 has bit 0 set while a code waits; port 0x40 gives the code.
inline constexpr uint16_t kKeyDataPort = 0x40;
inline constexpr uint16_t kKeyStatusPort = 0x41;
inline constexpr uint8_t kKeyWaiting = 0x01;

inline constexpr KeyCode kLastCharacterKeyCode = 0x7F;
inline constexpr KeyCode kFirstTranslatedKeyCode = 0x80;
inline constexpr KeyCode kLastTranslatedKeyCode = 0x9F;
inline constexpr KeyCode ReturnKeyCode = 0x88;
// The arrow keys' codes (the translation table makes them DC3, CAN, ENQ, EOT).
inline constexpr KeyCode kLeftKeyCode = 0x82;
inline constexpr KeyCode kDownKeyCode = 0x83;
inline constexpr KeyCode kUpKeyCode = 0x84;
inline constexpr KeyCode kRightKeyCode = 0x85;

inline constexpr KeyCode kFirstFunctionKey = 0xE0; // F1
inline constexpr KeyCode kLastFunctionKey = 0xF3;  // F20
inline constexpr uint8_t kFunctionKeyCount = 20;

// The code of function key Fn, n from 1 to 20.
constexpr KeyCode functionKeyCode(int n)
{
    return static_cast<KeyCode>(kFirstFunctionKey + n - 1);
}

} // namespace tavlin
