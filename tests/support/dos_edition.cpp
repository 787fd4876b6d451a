#include "tests/support/dos_edition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/dos/program_layout.h"

namespace tavlin::testing {

static_assert(static_cast<uint8_t>(PromptId::Parity) + 1 == dos::kPromptCount,
              "the layout table holds the prompts in PromptId order");

std::string dosImagePath(uint16_t controllerBase)
{
#if defined(TAVLIN_DOS_IMAGE_60) && defined(TAVLIN_DOS_IMAGE_70)
    if (controllerBase == 0x60) {
        return TAVLIN_DOS_IMAGE_60;
    }
    if (controllerBase == 0x70) {
        return TAVLIN_DOS_IMAGE_70;
    }
#endif
    throw std::runtime_error("no MS-DOS image for the controller base " + std::to_string(controllerBase));
}

namespace {

uint16_t word(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

} // namespace

DosEdition::DosEdition(const Platform& platform, uint16_t controllerBase)
    : emulator_(platform, DosEmulator::readImage(dosImagePath(controllerBase)))
{
    const uint8_t* memory = emulator_.memory();
    if (std::memcmp(memory + dos::kSignatureAt, dos::kSignature, sizeof(dos::kSignature)) != 0) {
        throw std::runtime_error("the image has no layout signature");
    }
}

void DosEdition::run()
{
    emulator_.run();
    ADD_FAILURE() << "The MS-DOS image stopped: " << emulator_.fault();
}

uint16_t DosEdition::field(uint8_t index, size_t size) const
{
    const uint8_t* memory = emulator_.memory();
    const uint16_t table = word(memory + dos::kLayoutOffsetAt);
    const uint8_t* entry = memory + table + 4 * index;
    const uint32_t address = word(entry) | (uint32_t{word(entry + 2)} << 16);
    if (address == 0 || address + size > DosEmulator::kSegmentSize) {
        throw std::runtime_error("the image's layout table is not filled in (has the program started?)");
    }
    return static_cast<uint16_t>(address);
}

ProgramState DosEdition::state()
{
    const uint8_t* memory = emulator_.memory();
    return ProgramState{word(memory + field(dos::kFillCount, 2)),
                        byteAt(dos::kIsOpen) != 0,
                        byteAt(dos::kEchoMode),
                        byteAt(dos::kPrintMode),
                        byteAt(dos::kAutoLineFeed),
                        byteAt(dos::kModeByte),
                        byteAt(dos::kRateCode),
                        static_cast<char>(byteAt(dos::kIntensity))};
}

std::string DosEdition::store(size_t from, size_t count)
{
    const uint16_t at = field(dos::kStore, from + count);
    return std::string(reinterpret_cast<const char*>(emulator_.memory()) + at + from, count);
}

uint8_t DosEdition::promptDefault(PromptId prompt)
{
    return byteAt(static_cast<uint8_t>(dos::kPromptDefaults + static_cast<uint8_t>(prompt)));
}

std::string DosEdition::promptText(PromptId prompt)
{
    const uint16_t at = field(static_cast<uint8_t>(dos::kPromptMessages + static_cast<uint8_t>(prompt)), 1);
    const char* text = reinterpret_cast<const char*>(emulator_.memory()) + at;
    const void* end = std::memchr(text, '$', DosEmulator::kSegmentSize - at);
    if (end == nullptr) {
        throw std::runtime_error("a prompt without its '$'");
    }
    return std::string(text, static_cast<const char*>(end));
}

} // namespace tavlin::testing
