// F12 to F15: the line's rate, character length, stop bits and parity. Each
// accepted answer rewrites its field and reprograms the controller at once.
#pragma once

#include <stdint.h>

#include "core/console.h"
#include "core/serial_controller.h"
#include "settings/prompt.h"
#include "settings/rate_table.h"

namespace tavlin {

inline constexpr RatePromptText kRatePrompt = buildRatePrompt('F');
inline constexpr char kCharLengthPrompt[] = "\n\rF13 - Character Length (5,6,7,8,<CR> for 7) : $";
inline constexpr char kStopBitsPrompt[] = "\n\rF14 - Stop Bit Length (1=1, 2=1+1/2, 3=2, <CR>=1) : $";
inline constexpr char kParityPrompt[] = "\n\rF15 - Parity Type (0=Disabled, 1=Odd, 2=Even, <CR>=2) : $";
inline constexpr char kFormatPromptEnd[] = "\r\n\n$";

class LineFormatPrompts {
public:
    LineFormatPrompts(AnswerReader& reader, Console& console, SerialController& line);

    void askRate();
    void askCharLength();
    void askStopBits();
    void askParity();

private:
    // Shows the prompt, echoes the answer; the caller applies it.
    uint8_t ask(PromptDefault& prompt, uint8_t first, uint8_t last);
    // Reprograms the line with the changed format and ends the prompt.
    void apply();

    Prompt<sizeof(kRatePrompt.text)> ratePrompt_;
    Prompt<sizeof(kCharLengthPrompt)> charLengthPrompt_;
    Prompt<sizeof(kStopBitsPrompt)> stopBitsPrompt_;
    Prompt<sizeof(kParityPrompt)> parityPrompt_;
    AnswerReader& reader_;
    Console& console_;
    SerialController& line_;
};

} // namespace tavlin
