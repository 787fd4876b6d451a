// F7, F9, F10 and F11: one-key on/off prompts for RTS, echo, print mode and
// automatic line feed.
#pragma once

#include <stdint.h>

#include "core/console.h"
#include "core/serial_controller.h"
#include "core/terminal_flags.h"
#include "settings/prompt.h"

namespace tavlin {

inline constexpr char kRtsPrompt[] = "\n\rF7 - RTS (0=off, 1=on, <CR>=1) : $";
inline constexpr char kEchoPrompt[] = "\n\rF9 - Echo mode (0=off, 1=on, <CR>=0) : $";
inline constexpr char kPrintModePrompt[] = "\n\rF10 - Print mode (0=off, 1=on, <CR>=0) : $";
inline constexpr char kAutoLineFeedPrompt[] = "\n\rF11 - Auto Line Feed (0=off, 1=on, <CR>=1) : $";
inline constexpr char kAnswerOn[] = "on\r\n\n$";
inline constexpr char kAnswerOff[] = "off\r\n\n$";

class OptionPrompts {
public:
    OptionPrompts(AnswerReader& reader, Console& console, SerialController& line, TerminalFlags& flags);

    void askRts();
    void askEcho();
    void askPrintMode();
    void askAutoLineFeed();

private:
    // Reads "0" or "1" and shows "off" or "on"; gives 1 for "1".
    uint8_t askOnOff(PromptDefault& prompt);

    Prompt<sizeof(kRtsPrompt)> rtsPrompt_;
    Prompt<sizeof(kEchoPrompt)> echoPrompt_;
    Prompt<sizeof(kPrintModePrompt)> printModePrompt_;
    Prompt<sizeof(kAutoLineFeedPrompt)> autoLineFeedPrompt_;
    AnswerReader& reader_;
    Console& console_;
    SerialController& line_;
    TerminalFlags& flags_;
};

} // namespace tavlin
