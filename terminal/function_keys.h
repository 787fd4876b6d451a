// The commands of F1 to F20 and the parts they call: slot n is F(n+1).
#pragma once

#include <stdint.h>

#include "capture/capture_buffer.h"
#include "capture/disk_files.h"
#include "core/help_screen.h"
#include "core/keyboard.h"
#include "settings/line_format_prompts.h"
#include "settings/option_prompts.h"

namespace tavlin {

class FunctionKeys {
public:
    FunctionKeys(CaptureBuffer& capture, DiskFiles& disk, OptionPrompts& options, LineFormatPrompts& format,
                 HelpScreen& help)
        : capture_(capture), disk_(disk), options_(options), format_(format), help_(help)
    {
    }
    FunctionKeys(const FunctionKeys&) = delete;
    FunctionKeys& operator=(const FunctionKeys&) = delete;

    // Runs the command of one slot, below kFunctionKeyCount; F8 and F16 to
    // F19 have none.
    void run(uint8_t slot);

private:
    using Command = void (*)(FunctionKeys&);
    static const Command kCommands[kFunctionKeyCount];

    CaptureBuffer& capture_;
    DiskFiles& disk_;
    OptionPrompts& options_;
    LineFormatPrompts& format_;
    HelpScreen& help_;
};

} // namespace tavlin
