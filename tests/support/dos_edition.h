// The program as its MS-DOS image: tavlin60.com or tavlin70.com run by the
// x86 emulator on a scenario's software machine, with a view that reads the
// program's state from the emulated memory through the image's layout
// table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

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
    // Offset in the segment of a field of the layout table; throws while the
    // image has not yet filled it in.
    uint16_t field(uint8_t index, size_t size) const;
    uint8_t byteAt(uint8_t index) const { return emulator_.memory()[field(index, 1)]; }

    DosEmulator emulator_;
};

} // namespace tavlin::testing
