// Where the tests find the program's state inside an MS-DOS image. The
// program's object is named in the image's link map; the offsets of its
// members, as the 16-bit build lays them out, come from a probe compiled
// with the images' flags and never linked into them (layout_probe.cpp),
// which holds one 32-bit offset per slot below. Nothing of this is in the
// images.
#pragma once

#include <stdint.h>

namespace tavlin::testing::dos {

inline constexpr char kProgramSection[] = ".bss._ZN6tavlin12_GLOBAL__N_17programE";
// The section of the probe's object that holds the slots, cut out whole.
inline constexpr char kProbeSection[] = ".rodata.tavlinLayoutProbe";

inline constexpr uint8_t kProbePromptCount = 8; // RTS, echo, print mode, auto LF, rate, length, stop bits, parity

enum ProbeSlot : uint8_t {
    kCapture,   // in the program
    kFillCount, // uint16_t, in the capture buffer
    kIsOpen,    // bool, one byte, in the capture buffer
    kStore,     // 16,385 bytes, in the capture buffer
    kFlags,     // in the program
    kEchoMode,  // uint8_t, in the flags
    kPrintMode,
    kAutoLineFeed,
    kLine,     // in the program
    kModeByte, // uint8_t, in the line controller
    kRateCode,
    kConsole,                                         // in the program
    kIntensity,                                       // one byte, 'F' or 'H', in the console
    kOptions,                                         // in the program: the first four prompts
    kFormat,                                          // in the program: the last four
    kPromptAt,                                        // kProbePromptCount prompts, each in its options or format
    kDefaultAt = kPromptAt + kProbePromptCount,       // each prompt's default, in the prompt
    kDefaultMessage = kDefaultAt + kProbePromptCount, // the message's address, in a default
    kDefaultPlace,                                    // the default's place in its message, in a default
    kProbeSlotCount,
};

} // namespace tavlin::testing::dos
