// Raw access to the keyboard's port pair and the meaning of each raw code.
#pragma once

#include <stdint.h>

#include "platform/key_codes.h"
#include "platform/ports.h"

namespace tavlin {

// Codes 0x80-0x9F, indexed by their low five bits. 0x00 yields nothing.
inline constexpr uint8_t KeyTranslationTable[32] = {
    0x00, // 0x80: nothing
    0x17, // 0x81 ETB
    0x13, // 0x82 DC3
    0x18, // 0x83 CAN
    0x05, // 0x84 ENQ
    0x04, // 0x85 EOT
    0x18, // 0x86 CAN
    0x07, // 0x87 BEL
    0x0D, // 0x88 CR, the Return key
    0x09, // 0x89 HT
    0x2C, // 0x8A comma
    0x08, // 0x8B BS
    0x0C, // 0x8C FF
    0x0D, // 0x8D CR
    0x0E, // 0x8E SO
    0x0F, // 0x8F SI
    0x10, // 0x90 DLE
    0x17, // 0x91 ETB
    0x13, // 0x92 DC3
    0x18, // 0x93 CAN
    0x05, // 0x94 ENQ
    0x04, // 0x95 EOT
    0x18, // 0x96 CAN
    0x17, // 0x97 ETB
    0x0D, // 0x98 CR
    0x19, // 0x99 EM
    0x2C, // 0x9A comma
    0x08, // 0x9B BS
    0x1C, // 0x9C FS
    0x1D, // 0x9D GS
    0x1E, // 0x9E RS
    0x1F, // 0x9F US
};

// What a raw code means, apart from what any command does with it.
struct KeyMeaning {
    enum Kind : uint8_t { Nothing, Character, FunctionKey };
    Kind kind;
    uint8_t value; // the character, or the function key's slot 0-19
};

constexpr KeyMeaning meaningOf(KeyCode code)
{
    if (code <= kLastCharacterKeyCode) {
        return {KeyMeaning::Character, code};
    }
    if (code <= kLastTranslatedKeyCode) {
        const uint8_t entry = KeyTranslationTable[code - kFirstTranslatedKeyCode];
        return entry == 0 ? KeyMeaning{KeyMeaning::Nothing, 0} : KeyMeaning{KeyMeaning::Character, entry};
    }
    if (code >= kFirstFunctionKey && code <= kLastFunctionKey) {
        return {KeyMeaning::FunctionKey, static_cast<uint8_t>(code - kFirstFunctionKey)};
    }
    return {KeyMeaning::Nothing, 0};
}

class KeyboardPort {
public:
    explicit KeyboardPort(PortBus& ports) : ports_(ports) {}

    bool keyReady() { return (kKeyWaiting & ports_.in(kKeyStatusPort)) != 0; }
    KeyCode readKeyCode() { return ports_.in(kKeyDataPort); }
    KeyCode waitKey()
    {
        while (!keyReady()) {}
        return readKeyCode();
    }

private:
    PortBus& ports_;
};

} // namespace tavlin
