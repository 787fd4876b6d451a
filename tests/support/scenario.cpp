#include "tests/support/scenario.h"

namespace tavlin::testing {

Scenario::Scenario(uint16_t controllerBase, SoftwareMachine::Line line)
    : machine(controllerBase, line), program(machine.platform(), controllerBase)
{
}

void Scenario::entry(void* self)
{
    static_cast<Scenario*>(self)->program.run();
}

Scenario& Scenario::start()
{
    machine.start(&Scenario::entry, this);
    return *this;
}

Scenario& Scenario::lineSends(const std::string& text)
{
    machine.line.offer(text);
    return *this;
}

Scenario& Scenario::press(uint8_t code)
{
    machine.keys.press(code);
    return *this;
}

Scenario& Scenario::type(const std::string& codes)
{
    machine.keys.press(codes);
    return *this;
}

Scenario& Scenario::run()
{
    machine.run();
    return *this;
}

Scenario& Scenario::clearRecords()
{
    machine.screen.clear();
    machine.line.clearSent();
    machine.ports.clear();
    return *this;
}

std::string bytes(std::initializer_list<std::string> pieces)
{
    std::string out;
    for (const std::string& piece : pieces) {
        out += piece;
    }
    return out;
}

std::string helpScreen(uint16_t controllerBase)
{
    const char digits[] = {"0123456789ABCDEF"[(controllerBase >> 4) & 0xF], "0123456789ABCDEF"[controllerBase & 0xF], 0};
    return bytes({CR, LF, std::string(25, '-'), ESC, "G4", " T a v l i n ", ESC, "G0",
                  "----- V 1.0 ----- ", digits, "H -------------------", CR, LF,
                  "F 1  -  Open textbuffer (store received characters)", CR, LF,
                  "F 2  -  Close textbuffer (Bufferlength: 16k Bytes)", CR, LF,
                  "F 3  -  Show textbuffer (pause with key)", CR, LF,
                  "F 4  -  Save textbuffer on disk", CR, LF,
                  "F 5  -  Send textbuffer", CR, LF,
                  "F 6  -  Load disk file to textbuffer", CR, LF,
                  "F 7  -  Set/Reset RTS", CR, LF,
                  "F 9  -  Echo mode (send back the received character)", CR, LF,
                  "F10  -  Print mode (print the character from keyboard)", CR, LF,
                  "F11  -  Auto Line Feed (LF) after received Return (CR)", CR, LF,
                  "F12  -  Baud Rate", CR, LF,
                  "F13  -  Character Length", CR, LF,
                  "F14  -  Stop Bit Length", CR, LF,
                  "F15  -  Parity Type", CR, LF,
                  "F20  -  Help (this text)", CR, LF,
                  "ESC  -  Exit", CR, LF,
                  std::string(79, '-'), CR, LF});
}

} // namespace tavlin::testing
