// The screen of start-up answers as the real programs show them after the
// help screen: each prompt answered, in the order typed.
#pragma once

#include <string>
#include <vector>

#include "tests/linux/support/pty_program.h"
#include "tests/support/prompt_texts.h"

namespace tavlin::testing {

// What the screen shows of each answered prompt, in the order typed.
struct Exchange {
    std::string prompt;
    std::string answer; // the echo, or the word behind an on/off prompt
};

inline std::string screenOf(const std::vector<Exchange>& exchanges)
{
    std::string screen;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        // Full intensity for each command; the first finds it so already.
        screen += (i == 0 ? "" : NORMAL) + exchanges[i].prompt + exchanges[i].answer + FAINT;
    }
    return screen;
}

inline const Exchange kRate9600{promptMessage(PromptId::Rate, 'F'), "O\r\n\n"};
inline const Exchange kRate50{promptMessage(PromptId::Rate, 'F'), "A\r\n\n"};
inline const Exchange kDataBits8{promptMessage(PromptId::CharLength, '7'), "8\r\n\n"};
inline const Exchange kDataBits5{promptMessage(PromptId::CharLength, '7'), "5\r\n\n"};
inline const Exchange kParityNone{promptMessage(PromptId::Parity, '2'), "0\r\n\n"};
inline const Exchange kParityOdd{promptMessage(PromptId::Parity, '2'), "1\r\n\n"};
inline const Exchange kStopBits2{promptMessage(PromptId::StopBits, '1'), "3\r\n\n"};
inline const Exchange kStopBits15{promptMessage(PromptId::StopBits, '1'), "2\r\n\n"};
inline const Exchange kRtsOff{promptMessage(PromptId::Rts, '1'), "off\r\n\n"};
inline const Exchange kEchoOn{promptMessage(PromptId::Echo, '0'), "on\r\n\n"};
inline const Exchange kPrintOn{promptMessage(PromptId::PrintMode, '0'), "on\r\n\n"};
inline const Exchange kAutoLfOff{promptMessage(PromptId::AutoLineFeed, '1'), "off\r\n\n"};

} // namespace tavlin::testing
