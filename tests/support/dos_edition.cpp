/*
 * Runs the MS-DOS image in the emulator and answers questions about the program by reading the
 * emulated memory directly. A member's address is the program object's offset from the link map
 * plus the probe's offsets along the path down to the member. Prompts need one step more: their
 * default object holds the address of a message, and the default answer lies at a distance from
 * that message. The constructor throws when image, map or probe cannot be used, while the prompt
 * readers also need the program to have set its message addresses.
 */
#include "tests/support/dos_edition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/dos/layout_probe.h"

namespace tavlin::testing {

// defaultObject() adds a prompt's number to the first prompt slot and the first default slot, so a
// prompt added on one side only would shift the lookups onto other members.
static_assert(static_cast<uint8_t>(PromptId::Parity) + 1 == dos::kProbePromptCount,
              "the probe holds the prompts in PromptId order");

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

// Puts the low byte first whatever the host's byte order, and works at odd offsets too: the bytes
// 0x34, 0x12 give 0x1234.
uint16_t word(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The program object's offset in the segment, as the link map beside the
// image (tavlin60.map for tavlin60.com) places its section.
uint16_t programInMap(const std::string& imagePath)
{
    const std::string path = imagePath.substr(0, imagePath.rfind('.')) + ".map";
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("no link map " + path);
    }
    std::string word;
    while (file >> word) {
        // The map is read as words split at white space; the section's name must match a whole
        // word, and the word after it is taken as a hexadecimal address.
        if (word != dos::kProgramSection) {
            continue;
        }
        std::string address;
        file >> address;
        const unsigned long value = std::stoul(address, nullptr, 16);
        // An address of zero or past the segment ends the search with the exception below; later
        // places with the same name are not tried.
        if (value == 0 || value >= DosEmulator::kSegmentSize) {
            break;
        }
        return static_cast<uint16_t>(value);
    }
    throw std::runtime_error(path + " places no " + dos::kProgramSection);
}

std::vector<uint32_t> probeSlots()
{
#ifdef TAVLIN_DOS_LAYOUT_PROBE
    std::ifstream file(TAVLIN_DOS_LAYOUT_PROBE, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The exact size ties the file to the slot list this code was built with. A file that cannot
    // be opened gives an empty string and ends in the same exception.
    if (bytes.size() == 4 * dos::kProbeSlotCount) {
        std::vector<uint32_t> slots(dos::kProbeSlotCount);
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            const auto* at = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * slot;
            // Each slot is four bytes, low word first: 10 02 01 00 gives 0x0210 | 0x10000 =
            // 0x10210. The upper word is widened before the shift, which would otherwise be done
            // in a signed int.
            slots[slot] = word(at) | (uint32_t{word(at + 2)} << 16);
        }
        return slots;
    }
#endif
    throw std::runtime_error("no layout probe of the images' members, or one of another size");
}

// Where each prompt stands: in the options or in the format prompts.
uint8_t holderOf(PromptId prompt)
{
    // Relies on the order of PromptId: everything before Rate belongs to the options, Rate and
    // what follows to the format prompts.
    return static_cast<uint8_t>(prompt) < static_cast<uint8_t>(PromptId::Rate) ? dos::kOptions : dos::kFormat;
}

} // namespace

DosEdition::DosEdition(const Platform& platform, uint16_t controllerBase)
    : emulator_(platform, DosEmulator::readImage(dosImagePath(controllerBase))),
      program_(programInMap(dosImagePath(controllerBase))), offsets_(probeSlots())
{
}

void DosEdition::run()
{
    emulator_.run();
    ADD_FAILURE() << "The MS-DOS image stopped: " << emulator_.fault();
}

// Adds up in 32 bits, so that a sum past the segment is seen and not wrapped to a low address.
// With the program at 0x2000, slots holding 0x100 and 0x08 lead to 0x2108. The size makes the
// check cover the member's last byte as well as its first.
uint16_t DosEdition::at(std::initializer_list<uint8_t> path, size_t size) const
{
    uint32_t address = program_;
    for (const uint8_t slot : path) {
        address += offsets_.at(slot);
    }
    if (address + size > DosEmulator::kSegmentSize) {
        throw std::runtime_error("a member of the program beyond the segment");
    }
    return static_cast<uint16_t>(address);
}

uint32_t DosEdition::longAt(uint16_t offset) const
{
    const uint8_t* memory = emulator_.memory();
    return word(memory + offset) | (uint32_t{word(memory + offset + 2)} << 16);
}

// The path goes from the holder to the prompt and on to its default object. The 8 bytes leave room
// for the two four-byte values read from it, the message address and the default's place.
uint16_t DosEdition::defaultObject(PromptId prompt) const
{
    const uint8_t index = static_cast<uint8_t>(prompt);
    return at(
        {holderOf(prompt), static_cast<uint8_t>(dos::kPromptAt + index), static_cast<uint8_t>(dos::kDefaultAt + index)},
        8);
}

uint16_t DosEdition::messageAt(PromptId prompt) const
{
    const uint32_t address = longAt(static_cast<uint16_t>(defaultObject(prompt) + offsets_.at(dos::kDefaultMessage)));
    // Zero is what an address not yet set looks like; without this test the start of the segment
    // would be read as a message. The upper limit also keeps the cast below from losing bits.
    if (address == 0 || address >= DosEmulator::kSegmentSize) {
        throw std::runtime_error("a prompt's message outside the segment (has the program started?)");
    }
    return static_cast<uint16_t>(address);
}

ProgramState DosEdition::state()
{
    const uint8_t* memory = emulator_.memory();
    return ProgramState{word(memory + at({dos::kCapture, dos::kFillCount}, 2)),
                        byteAt({dos::kCapture, dos::kIsOpen}) != 0,
                        byteAt({dos::kFlags, dos::kEchoMode}),
                        byteAt({dos::kFlags, dos::kPrintMode}),
                        byteAt({dos::kFlags, dos::kAutoLineFeed}),
                        byteAt({dos::kLine, dos::kModeByte}),
                        byteAt({dos::kLine, dos::kRateCode}),
                        static_cast<char>(byteAt({dos::kConsole, dos::kIntensity}))};
}

std::string DosEdition::store(size_t from, size_t count)
{
    // Checking from + count bounds the end of the wanted piece, not only the start of the store.
    const uint16_t at = this->at({dos::kCapture, dos::kStore}, from + count);
    return std::string(reinterpret_cast<const char*>(emulator_.memory()) + at + from, count);
}

uint8_t DosEdition::promptDefault(PromptId prompt)
{
    const uint32_t place = longAt(static_cast<uint16_t>(defaultObject(prompt) + offsets_.at(dos::kDefaultPlace)));
    // The place counts from the start of the message: a message at 0x1500 with place 12 has its
    // default at 0x150C.
    const uint32_t address = messageAt(prompt) + place;
    if (address >= DosEmulator::kSegmentSize) {
        throw std::runtime_error("a prompt's default outside the segment");
    }
    return emulator_.memory()[address];
}

std::string DosEdition::promptText(PromptId prompt)
{
    const uint16_t at = messageAt(prompt);
    const char* text = reinterpret_cast<const char*>(emulator_.memory()) + at;
    // The search ends with the segment, so a message without its '$' throws and is not read on
    // into host memory. The '$' is left out of the result.
    const void* end = std::memchr(text, '$', DosEmulator::kSegmentSize - at);
    if (end == nullptr) {
        throw std::runtime_error("a prompt without its '$'");
    }
    return std::string(text, static_cast<const char*>(end));
}

} // namespace tavlin::testing
