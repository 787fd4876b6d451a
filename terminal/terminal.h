// The terminal loop: received characters first, the keyboard only when the
// line is quiet, function keys handed to their commands.
#pragma once

#include <stdint.h>

#include "capture/capture_buffer.h"
#include "core/console.h"
#include "core/keyboard.h"
#include "core/serial_controller.h"
#include "core/terminal_flags.h"
#include "terminal/function_keys.h"

namespace tavlin {

// What one keyboard poll gives the loop: a character to send, or nothing.
struct PolledKey {
    bool present;
    uint8_t character;
};

class Terminal {
public:
    Terminal(SerialController& line, KeyboardPort& keyboard, Console& console, const TerminalFlags& flags,
             CaptureBuffer& capture, FunctionKeys& functionKeys)
        : line_(line), keyboard_(keyboard), console_(console), flags_(flags), capture_(capture),
          functionKeys_(functionKeys)
    {
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Returns when the user types ESC.
    void runTerminal();

private:
    void deliverReceived(uint8_t character);
    PolledKey pollKeyboard();
    void runFunctionKey(uint8_t slot);

    SerialController& line_;
    KeyboardPort& keyboard_;
    Console& console_;
    const TerminalFlags& flags_;
    CaptureBuffer& capture_;
    FunctionKeys& functionKeys_;
};

} // namespace tavlin
