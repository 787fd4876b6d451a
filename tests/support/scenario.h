// A fresh software machine and a fresh program on it, for one test case.
// Scenarios read like a script: what the line delivers, what the user
// presses, then the whole bytes on the screen, on the line and at the ports.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/ascii.h"
#include "platform/key_codes.h"
#include "platform/software/software_machine.h"
#include "terminal/program.h"
#include "tests/support/program_view.h"

namespace tavlin {

// Readable failure messages for whole-log comparisons.
void PrintTo(const PortAccess& access, std::ostream* out);
void PrintTo(const MachineEvent& event, std::ostream* out);
void PrintTo(const ConsoleWrite& write, std::ostream* out);
void PrintTo(Wait wait, std::ostream* out);

} // namespace tavlin

namespace tavlin::testing {

// Raw key codes by name.
inline constexpr uint8_t F(int n)
{
    return functionKeyCode(n);
}
inline constexpr uint8_t kReturn = ReturnKeyCode;
inline constexpr uint8_t kEscKey = kEsc;

// Which build of the program the scenarios of a test run go against, chosen
// by the environment: TAVLIN_EDITION unset or "native" for the program built
// for this host, "dos" for its MS-DOS image under the x86 emulator.
enum class Edition : uint8_t { Native, Dos };
Edition editionUnderTest();

// For a test of something only the native build has: skips it, saying why,
// when the run goes against another edition.
#define TAVLIN_NATIVE_ONLY(reason)                                                                                     \
    if (::tavlin::testing::editionUnderTest() != ::tavlin::testing::Edition::Native)                                   \
    GTEST_SKIP() << (reason)

class DosEdition;
// Defined where the edition is known: a build without the emulator has none.
struct DosEditionDeleter {
    void operator()(DosEdition* edition) const;
};

class Scenario {
    // Ahead of the machine, so that it is closed after the machine has
    // dropped the fiber an emulation is suspended on.
    std::unique_ptr<DosEdition, DosEditionDeleter> dos_;

public:
    // A program caught in a loop is called stuck after this many port
    // accesses in one run, so that the fault fails fast. The busiest
    // scenario (a full buffer received with echo) makes under 100,000.
    static constexpr uint64_t kRunawayAccesses = 10'000'000;

    explicit Scenario(uint16_t controllerBase = 0x60, SoftwareMachine::Line line = SoftwareMachine::Line::Script);
    // The same with the edition named rather than taken from the environment.
    Scenario(uint16_t controllerBase, SoftwareMachine::Line line, Edition edition);
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    Edition edition() const { return dos_ ? Edition::Dos : Edition::Native; }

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

    // Forget what the screen, line, port log and event log hold so far.
    Scenario& clearRecords();

    const std::string& screen() const { return machine.screen.text(); }
    const std::string& sent() const { return machine.line.sent(); }
    // Screen, transmit and flush in the order they happened.
    const EventLog& events() const { return machine.events; }
    Wait waiting() const { return machine.waiting(); }

    // The program's state, read through the view.
    ProgramState state() { return view().state(); }
    uint16_t fillCount() { return state().fillCount; }
    bool isOpen() { return state().isOpen; }
    std::string buffer() { return view().store(0, fillCount()); }
    ProgramView& view();

    SoftwareMachine machine;

private:
    static void entry(void* self);

    // The native edition.
    std::unique_ptr<Program> program_;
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

// Port accesses for whole-log expectations, joined from pieces like bytes().
inline PortAccess portIn(uint16_t port, uint8_t value)
{
    return {PortAccess::In, port, value};
}
inline PortAccess portOut(uint16_t port, uint8_t value)
{
    return {PortAccess::Out, port, value};
}
PortLog accesses(std::initializer_list<PortLog> pieces);
// The program takes one waiting key code: keyboard status, then data.
PortLog keyTaken(uint8_t code);
// A prompt spins on the empty keyboard until the machine stops it.
PortLog keyWait();
// The loop spins on a quiet line (TxRDY alone) and the empty keyboard.
PortLog loopWait(uint16_t controllerBase);
// initController's three writes: mode 1, mode 2 (rate), command 0x27.
PortLog initWrites(uint16_t controllerBase, uint8_t modeByte, uint8_t rateCode);

} // namespace tavlin::testing
