// The program as its MS-DOS image: tavlin60.com or tavlin70.com run by the
// x86 emulator on a scenario's software machine, with a view that reads the
// program's state from the emulated memory where the image's link map and
// the layout probe place it (tests/dos/layout_probe.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/emulator/dos_emulator.h"
#include "tests/support/program_view.h"

namespace tavlin::testing {

// The image built for a controller base; throws std::runtime_error when
// there is none.
std::string dosImagePath(uint16_t controllerBase);

class DosEdition final : public ProgramView {
public:
    // The emulator wants far more stack than the program alone.
    static constexpr size_t kFiberStack = 8 * 1024 * 1024;

    // Throws std::runtime_error when there is no image for the base.
    DosEdition(const Platform& platform, uint16_t controllerBase);

    // On the machine's fiber: runs the image; comes back only on a fault,
    // which it reports as a test failure.
    void run();

    ProgramState state() override;
    std::string store(size_t from, size_t count) override;
    uint8_t promptDefault(PromptId prompt) override;
    std::string promptText(PromptId prompt) override;

private:
    // Offset in the segment of a member of the program: the path of probe
    // slots from the program's object down to it.
    uint16_t at(std::initializer_list<uint8_t> path, size_t size) const;
    uint8_t byteAt(std::initializer_list<uint8_t> path) const { return emulator_.memory()[at(path, 1)]; }
    uint32_t longAt(uint16_t offset) const;
    // Offsets in the segment of a prompt's default object and its message.
    uint16_t defaultObject(PromptId prompt) const;
    uint16_t messageAt(PromptId prompt) const;

    DosEmulator emulator_;
    uint16_t program_;              // the program's object, from the link map
    std::vector<uint32_t> offsets_; // the probe's slots
};

} // namespace tavlin::testing
