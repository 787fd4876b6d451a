// What a scenario may look at inside the program beyond the machine's own
// records. Scenarios read program state only through this view, so that the
// same scenario can run against any edition of the program.
#pragma once

#include <stdint.h>

#include <string>

namespace tavlin::testing {

enum class PromptId : uint8_t { Rts, Echo, PrintMode, AutoLineFeed, Rate, CharLength, StopBits, Parity };

struct ProgramState {
    uint16_t fillCount;
    bool isOpen;
    uint8_t echoMode;
    uint8_t printMode;
    uint8_t autoLineFeed;
    uint8_t modeByte;
    uint8_t rateCode;
    char intensity; // 'F' or 'H'

    bool operator==(const ProgramState&) const = default;
};

class ProgramView {
public:
    virtual ~ProgramView() = default;
    virtual ProgramState state() = 0;
    // Bytes of the capture buffer's store, which has 16,385 of them.
    virtual std::string store(size_t from, size_t count) = 0;
    virtual uint8_t promptDefault(PromptId prompt) = 0;
    // The whole current text of a prompt message, without its '$'.
    virtual std::string promptText(PromptId prompt) = 0;
};

} // namespace tavlin::testing
