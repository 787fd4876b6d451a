// The INT 21h function numbers the program uses, shared by the program's
// side and by the machine that emulates MS-DOS under the image.
#pragma once

#include <stdint.h>

namespace tavlin::dos {

inline constexpr uint8_t kDisplayString = 0x09;
inline constexpr uint8_t kBufferedInput = 0x0A;
inline constexpr uint8_t kFlushKeyboard = 0x0C;
inline constexpr uint8_t kOpenFile = 0x0F;
inline constexpr uint8_t kCloseFile = 0x10;
inline constexpr uint8_t kReadSequential = 0x14;
inline constexpr uint8_t kWriteSequential = 0x15;
inline constexpr uint8_t kCreateFile = 0x16;
inline constexpr uint8_t kSetTransferAddress = 0x1A;
inline constexpr uint8_t kGetVersion = 0x30;
inline constexpr uint8_t kTerminate = 0x4C;

inline constexpr uint8_t kDosInterrupt = 0x21;
inline constexpr uint8_t kFastConsoleOutput = 0x29;
inline constexpr uint8_t kTerminateInterrupt = 0x20;

} // namespace tavlin::dos
