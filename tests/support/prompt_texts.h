// The eight prompts as the screen must show them, written out here by hand
// rather than taken from the program, with the default answer in its place.
#pragma once

#include <stdint.h>

#include <string>

#include "tests/support/program_view.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {

// The F12 choice line, 144 characters.
inline const std::string kRateChoices = "A=50    B=75    C=110   D=134.5 E=150   F=300   G=600   H=1200  I=1800  "
                                        "J=2000  K=2400  L=3600  M=4800  N=7200  O=9600  ";

// Each prompt's text before and after its default answer, in the order of
// PromptId.
struct PromptText {
    std::string before;
    std::string after;
};

inline const PromptText kPromptTexts[8] = {
    {"\n\rF7 - RTS (0=off, 1=on, <CR>=", ") : "},
    {"\n\rF9 - Echo mode (0=off, 1=on, <CR>=", ") : "},
    {"\n\rF10 - Print mode (0=off, 1=on, <CR>=", ") : "},
    {"\n\rF11 - Auto Line Feed (0=off, 1=on, <CR>=", ") : "},
    {"\n\rF12 - Baud Rate :\n\r" + kRateChoices + "<CR>=", std::string(10, ' ') + "Choose: "},
    {"\n\rF13 - Character Length (5,6,7,8,<CR> for ", ") : "},
    {"\n\rF14 - Stop Bit Length (1=1, 2=1+1/2, 3=2, <CR>=", ") : "},
    {"\n\rF15 - Parity Type (0=Disabled, 1=Odd, 2=Even, <CR>=", ") : "},
};

inline std::string promptMessage(PromptId prompt, char answer)
{
    const PromptText& text = kPromptTexts[static_cast<uint8_t>(prompt)];
    return text.before + answer + text.after;
}

inline uint8_t functionKeyOf(PromptId prompt)
{
    switch (prompt) {
    case PromptId::Rts:
        return F(7);
    case PromptId::Echo:
        return F(9);
    case PromptId::PrintMode:
        return F(10);
    case PromptId::AutoLineFeed:
        return F(11);
    case PromptId::Rate:
        return F(12);
    case PromptId::CharLength:
        return F(13);
    case PromptId::StopBits:
        return F(14);
    case PromptId::Parity:
        break;
    }
    return F(15);
}

// What the screen shows after an accepted answer, behind the prompt.
inline const std::string kOn = bytes({"on", CR, LF, LF});
inline const std::string kOff = bytes({"off", CR, LF, LF});
inline std::string formatEcho(char answer)
{
    return bytes({std::string(1, answer), CR, LF, LF});
}

} // namespace tavlin::testing
