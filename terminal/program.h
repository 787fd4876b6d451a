// The whole program: the composition root. It creates every part once for
// the run, keeps them to itself, wires each to the parts and the platform
// it uses, and runs the frame from start-up to exit; the parts never reach
// into it.
#pragma once

#include <stdint.h>

#include "capture/capture_buffer.h"
#include "capture/disk_files.h"
#include "core/console.h"
#include "core/help_screen.h"
#include "core/keyboard.h"
#include "core/serial_controller.h"
#include "core/terminal_flags.h"
#include "platform/dos_services.h"
#include "settings/line_format_prompts.h"
#include "settings/option_prompts.h"
#include "settings/prompt.h"
#include "terminal/function_keys.h"
#include "terminal/terminal.h"

namespace tavlin {

class Program {
public:
    Program(const Platform& platform, uint16_t controllerBase);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Start-up, the loop, the exit steps; ends the process with status 0.
    [[noreturn]] void run();

private:
    ConsoleServices& services_;
    ProcessServices& process_;
    SerialController line_;
    KeyboardPort keyboard_;
    Console console_;
    TerminalFlags flags_;
    HelpScreen help_;
    CaptureBuffer capture_;
    DiskFiles disk_;
    AnswerReader answers_;
    OptionPrompts options_;
    LineFormatPrompts format_;
    FunctionKeys functionKeys_;
    Terminal terminal_;
};

} // namespace tavlin
