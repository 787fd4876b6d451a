// The terminal loop: received characters first, the keyboard only when the
// line is quiet, function keys dispatched through their table.
#pragma once

#include <stdint.h>

namespace tavlin {

class Program;

// What one keyboard poll gives the loop: a character to send, or nothing.
struct PolledKey {
    bool present;
    uint8_t character;
};

class Terminal {
public:
    explicit Terminal(Program& program) : program_(program) {}

    // Returns when the user types ESC.
    void runTerminal();
    void deliverReceived(uint8_t character);
    PolledKey pollKeyboard();
    void runFunctionKey(uint8_t slot);

private:
    Program& program_;
};

} // namespace tavlin
