// Checks a whole session of the program on the software machine, one run at
// a time, against rules that must hold whatever the far side, the user and
// the disk did:
//   - the screen is exactly what the received units, the keys and the disk
//     make of it: every unit shown once, in order, as itself, 'Z' or DEL,
//     with the capture messages, the automatic LF and the echo where they
//     belong; every command's output whole; an intensity sequence only where
//     the intensity changes;
//   - the line gets exactly the typed, echoed and sent bytes;
//   - the program's state (buffer, flags, line format, prompt defaults,
//     where it waits) agrees after every run;
//   - the controller is written only as its driver may write it.
// A run may show received units before and after a key's effect (the line
// is polled first, but a pass may already be past its status read), so the
// checker tries the places a key can take among the units.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/software/software_machine.h"
#include "tests/support/program_view.h"

namespace tavlin::testing {

// What the checked runs went through, to show that sessions reach the
// paths worth checking.
struct SessionSeen {
    size_t overflows = 0;
    size_t controlZ = 0;
    size_t receiveErrors = 0; // DEL delivered
    size_t pauses = 0;
    size_t saved = 0;
    size_t saveErrors = 0;
    size_t loaded = 0;
    size_t loadRefusals = 0; // no entry, too large, read error
    size_t answers = 0;
    size_t commands = 0;

    void add(const SessionSeen& other);
};

// One run of the machine as the driver made it.
struct SessionStep {
    std::vector<uint8_t> keys;  // raw codes pressed before the run, in order
    std::vector<uint8_t> units; // received units the program took during it
};

class SessionChecker {
public:
    SessionChecker(SoftwareMachine& machine, ProgramView& view, uint16_t controllerBase);

    // The driver armed the disk's next fault.
    void faultArmed(SoftwareDisk::Fault fault, uint32_t deliveredBeforeFault);
    // Start-up's run (no keys), then every later run.
    bool step(const SessionStep& step);
    // After the last run: all units delivered, the port log, the screen's
    // intensity sequences, the buffer's contents.
    bool finish(size_t unitsReceived);

    const std::string& failure() const { return failure_; }
    size_t stepsChecked() const { return steps_; }
    const SessionSeen& seen() const { return seen_; }

    // Where the program is between runs.
    enum class Where : uint8_t { Loop, Prompt, NameInput, ShowPaused, Ended };

    struct Model {
        bool half = false; // Intensity
        bool open = false;
        uint16_t fill = 0;
        uint8_t echo = 0;
        uint8_t print = 0;
        uint8_t autoLf = 1;
        uint8_t modeByte = 0x79;
        uint8_t rateCode = 5;
        char defaults[8] = {'1', '0', '0', '1', 'F', '7', '1', '2'};
        Where where = Where::Loop;
        uint8_t prompt = 0;    // while in a prompt: which of the eight
        bool saving = false;   // while in the name input: save or load
        std::string name;      // the name typed so far
        uint16_t showNext = 0; // while the display is paused: next index
        SoftwareDisk::Fault fault = SoftwareDisk::Fault::None;
        uint32_t faultDelivers = 0;
    };

private:
    struct Attempt;

    bool matchFrom(Attempt& a, size_t keyIndex, size_t unitIndex);
    bool matchLoopKey(Attempt& a, size_t& keyIndex);
    bool matchContinuation(Attempt& a, size_t& keyIndex);
    bool matchUnit(Attempt& a, uint8_t unit);
    bool deliver(Attempt& a, uint8_t character);
    bool runCommand(Attempt& a, uint8_t slot, size_t& keyIndex);
    bool display(Attempt& a, uint16_t from, size_t& keyIndex);
    bool answerPrompt(Attempt& a, uint8_t code);
    bool nameKey(Attempt& a, uint8_t code);
    bool save(Attempt& a);
    bool load(Attempt& a);
    bool endCommand(Attempt& a);

    bool expect(Attempt& a, ConsoleService service, const std::string& bytes);
    bool expectMessage(Attempt& a, const std::string& bytes) { return expect(a, ConsoleService::DisplayString, bytes); }
    bool setFull(Attempt& a);
    bool setHalf(Attempt& a);
    bool atFullSequence(const Attempt& a) const;

    bool checkState(const Model& m);
    bool checkLine(const std::string& expected, int floating);
    bool fail(const std::string& why);
    void collectScreen();

    SoftwareMachine& machine_;
    ProgramView& view_;
    uint16_t base_;
    Model model_;
    std::string store_; // the capture buffer's store as the checker knows it
    size_t steps_ = 0;
    size_t unitsDelivered_ = 0;
    SessionSeen seen_;
    std::string failure_;

    // The screen bytes of the run being checked, with their services.
    std::string stepBytes_;
    std::vector<ConsoleService> stepServices_;
    size_t writeIndex_ = 0;
    size_t writeOffset_ = 0;
    size_t portsChecked_ = 0;
    const SessionStep* step_ = nullptr;
};

} // namespace tavlin::testing
