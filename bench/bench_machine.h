// A lean machine for timing the program itself: the same controller model,
// keyboard port pair and device bus as every other machine, but a far side
// that only counts and a console that only counts, so that what is measured
// is the program and the device models, not a recorder growing strings.
//
// The program runs on a fiber. The machine stops it when it spins with
// nothing to do (or after a number of idle polls) and the benchmark goes on.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/devices/keyboard_device.h"
#include "platform/devices/machine_core.h"
#include "platform/devices/usart2651.h"
#include "platform/devices/wire.h"
#include "platform/key_codes.h"
#include "platform/software/fiber.h"
#include "platform/software/software_disk.h"
#include "terminal/program.h"

namespace tavlin::bench {

// The remote side: offers a given number of characters of text, each as
// soon as the controller has room (as a tty's input buffer would), takes
// every character sent unless told to stall, and counts.
class CountingWire final : public Wire {
public:
    // One block of text, cycled: lines of printable characters ending CR LF.
    static constexpr size_t kTextSize = 4096; // a power of two

    CountingWire();

    void applyFormat(const LineFormat&) override {}
    bool applyControl(const ControlLines&) override { return true; }
    bool readyToSend() override { return !stalled_; }
    void send(uint8_t) override { ++sent_; }
    bool receive(RxChar& received, bool holdingFull) override
    {
        ++receivePolls_;
        if (holdingFull || offered_ == 0) {
            return false;
        }
        received = RxChar{static_cast<uint8_t>(text_[next_]), 0};
        next_ = (next_ + 1) & (kTextSize - 1);
        --offered_;
        return true;
    }

    void offer(uint64_t count) { offered_ += count; }
    // Offers `count` characters from the start of the text, so that every
    // batch holds the same characters. Only with nothing still offered.
    void offerFromStart(uint64_t count)
    {
        next_ = 0;
        offered_ = count;
    }
    // A far side that takes nothing: TxRDY never comes back.
    void stall(bool on) { stalled_ = on; }

    uint64_t offered() const { return offered_; }
    uint64_t sent() const { return sent_; }
    // The controller asks the wire at every register access that finds its
    // receiver empty.
    const uint64_t& receivePolls() const { return receivePolls_; }
    // CRs in the first `count` characters of the text.
    uint64_t crsFromStart(uint64_t count) const;

private:
    std::string text_;
    size_t next_ = 0;
    uint64_t offered_ = 0;
    uint64_t sent_ = 0;
    uint64_t receivePolls_ = 0;
    bool stalled_ = false;
};

class CountingKeys final : public KeySource {
public:
    bool keyWaiting() override
    {
        ++statusPolls_;
        return !codes_.empty();
    }
    uint8_t takeKey() override
    {
        const uint8_t code = codes_.front();
        codes_.pop_front();
        return code;
    }

    void press(uint8_t code) { codes_.push_back(code); }
    void clear() { codes_.clear(); }
    size_t waiting() const { return codes_.size(); }
    const uint64_t& statusPolls() const { return statusPolls_; }

private:
    std::deque<uint8_t> codes_;
    uint64_t statusPolls_ = 0;
};

class BenchMachine final {
public:
    static constexpr uint16_t kBase = 0x60;

    BenchMachine();
    ~BenchMachine();
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    // Start-up and the loop until the program first spins idle.
    void start();
    // Lets the program go on until it spins idle again (or ends).
    void run();
    // Lets it go on until `counter` has reached `target`, stopping only
    // where it spins; for timing the idle polls themselves.
    void runUntil(const uint64_t& counter, uint64_t target);

    void press(uint8_t code) { keys.press(code); }

    bool ended() const { return ended_; }
    Wait waiting() const { return waiting_; }
    uint64_t screenBytes() const { return screenBytes_; }
    const Program& program() const { return program_; }

    CountingWire wire;
    CountingKeys keys;

private:
    friend class MachineCore<BenchMachine>;

    // The machine's side of the core: a screen and a key source that only
    // count, and a stop wherever the program spins.
    void show(ConsoleService, uint8_t) { ++screenBytes_; }
    void flushTypeAhead() { keys.clear(); }
    void programIdle(Wait where);
    [[noreturn]] void terminate(uint8_t status);

    void stopHere(Wait where);
    static void entry(void* self);

    MachineCore<BenchMachine> core_;
    SoftwareDisk disk_;
    Program program_;
    std::unique_ptr<Fiber> fiber_;
    const uint64_t* stopCounter_ = nullptr;
    uint64_t stopTarget_ = 0;
    uint64_t screenBytes_ = 0;
    Wait waiting_ = Wait::None;
    bool ended_ = false;
};

// Raw key codes the benchmarks press.
inline constexpr uint8_t functionKey(int n)
{
    return functionKeyCode(n);
}

} // namespace tavlin::bench
