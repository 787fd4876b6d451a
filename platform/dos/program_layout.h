// Where a machine that holds the .COM image in its memory finds the
// program's state. The image opens with a short jump over the signature
// "TVLN" and the 16-bit offset of a table of 32-bit addresses, one per
// field below, that the start-up code fills in before the program runs.
#pragma once

#include <stdint.h>

namespace tavlin::dos {

inline constexpr uint16_t kImageOrigin = 0x0100;
inline constexpr uint16_t kSignatureAt = 0x0102;
inline constexpr char kSignature[4] = {'T', 'V', 'L', 'N'};
inline constexpr uint16_t kLayoutOffsetAt = 0x0106;

// The prompts in the order their messages and defaults stand in the table.
inline constexpr uint8_t kPromptCount = 8; // RTS, echo, print mode, auto LF, rate, length, stop bits, parity

enum LayoutField : uint8_t {
    kFillCount,    // uint16_t
    kIsOpen,       // bool, one byte
    kEchoMode,     // uint8_t
    kPrintMode,    // uint8_t
    kAutoLineFeed, // uint8_t
    kModeByte,     // uint8_t
    kRateCode,     // uint8_t
    kIntensity,    // one byte, 'F' or 'H'
    kStore,        // the capture buffer's 16,385 bytes
    kPromptMessages, // kPromptCount messages, each ending with '$'
    kPromptDefaults = kPromptMessages + kPromptCount, // the default's byte in each
    kLayoutFieldCount = kPromptDefaults + kPromptCount,
};

} // namespace tavlin::dos
