// The ASCII control characters the program, the machines and the tests
// name, and the byte classes of an ECMA-48 control sequence that the host's
// terminal side reads. Written once here; nobody spells them as bare numbers.
#pragma once

#include <stdint.h>

namespace tavlin {

inline constexpr uint8_t kNul = 0x00;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kSi = 0x0F; // shift in: the G0 character set in use
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kSub = 0x1A;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kDel = 0x7F;
// The printable characters: blank to tilde.
inline constexpr uint8_t kFirstPrintable = 0x20;
inline constexpr uint8_t kLastPrintable = 0x7E;

// A control sequence (ESC "[" ...): parameter bytes 0x30-0x3F, then
// intermediate bytes 0x20-0x2F, then one final byte 0x40-0x7E.
inline constexpr uint8_t kFirstIntermediateByte = 0x20;
inline constexpr uint8_t kFirstParameterByte = 0x30;
inline constexpr uint8_t kFirstFinalByte = 0x40;
constexpr bool isParameterOrIntermediate(uint8_t byte)
{
    return byte >= kFirstIntermediateByte && byte < kFirstFinalByte;
}

// The strings a terminal sends as answers, by the byte after their ESC:
// device control (DCS), operating system command (OSC), application program
// command (APC), privacy message (PM) and start of string (SOS). Each ends
// with the string terminator ESC '\' (ST); an OSC also with BEL.
inline constexpr uint8_t kDcsIntroducer = 'P';
inline constexpr uint8_t kOscIntroducer = ']';
inline constexpr uint8_t kApcIntroducer = '_';
inline constexpr uint8_t kPmIntroducer = '^';
inline constexpr uint8_t kSosIntroducer = 'X';
inline constexpr uint8_t kStringTerminatorFinal = '\\';
constexpr bool isStringIntroducer(uint8_t byte)
{
    return byte == kDcsIntroducer || byte == kOscIntroducer || byte == kApcIntroducer || byte == kPmIntroducer ||
           byte == kSosIntroducer;
}

} // namespace tavlin
