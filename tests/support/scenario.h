// A fresh software machine and a fresh program on it, for one test case.
// Scenarios read like a script: what the line delivers, what the user
// presses, then the whole bytes on the screen, on the line and at the ports.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "core/program.h"
#include "platform/software/software_machine.h"
#include "tests/support/program_view.h"

namespace tavlin::testing {

// Raw key codes by name.
inline constexpr uint8_t F(int n) { return static_cast<uint8_t>(0xE0 + n - 1); }
inline constexpr uint8_t kReturn = 0x88;
inline constexpr uint8_t kEscKey = 0x1B;

class Scenario {
public:
    explicit Scenario(uint16_t controllerBase = 0x60,
                      SoftwareMachine::Line line = SoftwareMachine::Line::Script);

    // Runs start-up and the loop until the program first waits.
    Scenario& start();
    // The far side sends; each character arrives when the controller has room.
    Scenario& lineSends(const std::string& bytes);
    // Raw key codes, pressed in order.
    Scenario& press(uint8_t code);
    Scenario& type(const std::string& codes);
    // Lets the program go on until it waits or ends.
    Scenario& run();
    // press, then run.
    Scenario& key(uint8_t code) { return press(code).run(); }

    // Forget what the screen, line and port log hold so far.
    Scenario& clearRecords();

    const std::string& screen() const { return machine.screen.text(); }
    const std::string& sent() const { return machine.line.sent(); }
    Wait waiting() const { return machine.waiting(); }

    // The program's state, read through the view.
    ProgramState state() { return view().state(); }
    uint16_t fillCount() { return state().fillCount; }
    bool isOpen() { return state().isOpen; }
    std::string buffer() { return view().store(0, fillCount()); }
    ProgramView& view() { return *view_; }

    SoftwareMachine machine;

private:
    static void entry(void* self);

    Program program_;
    std::unique_ptr<ProgramView> view_;
};

// Bytes from a list of pieces, so that control bytes read as names.
std::string bytes(std::initializer_list<std::string> pieces);

inline const std::string LF = "\n";
inline const std::string CR = "\r";
inline const std::string ESC = "\x1B";
inline const std::string BEL = "\a";
inline const std::string SUB = "\x1A";
inline const std::string DEL = "\x7F";
inline const std::string FULL = "\x1B(";
inline const std::string HALF = "\x1B)";

// The help screen as the program writes it for a controller base.
std::string helpScreen(uint16_t controllerBase);

} // namespace tavlin::testing
