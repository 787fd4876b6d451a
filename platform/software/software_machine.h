// The machine of software that tests run the program on: the machine core
// (the line controller model at the program's base, the keyboard port pair,
// the console services) with a scripted far side (or the loopback plug on a
// clock the machine moves), a key queue, a console recorder, a disk, and a
// log of every port access wrapped around the device bus.
//
// The program runs on a fiber. When it does nothing but poll and nothing on
// the machine can change by itself, the machine stops it there and the test
// goes on; `waiting()` says where it spins. `run()` lets it go on.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/devices/clock.h"
#include "platform/devices/loopback_plug.h"
#include "platform/devices/machine_core.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"
#include "platform/dos_services.h"
#include "platform/software/fiber.h"
#include "platform/software/recorders.h"
#include "platform/software/software_disk.h"

namespace tavlin {

class SoftwareMachine final : private PortObserver {
public:
    enum class Line : uint8_t { Script, Loopback };

    // Port accesses in one run() before the machine calls the program stuck.
    static constexpr uint64_t kRunawayAccesses = 200'000'000;

    explicit SoftwareMachine(uint16_t controllerBase, Line line = Line::Script);
    ~SoftwareMachine();
    SoftwareMachine(const SoftwareMachine&) = delete;
    SoftwareMachine& operator=(const SoftwareMachine&) = delete;

    Platform platform();

    // Starts `entry` on the fiber and runs it until it waits or ends.
    void start(Fiber::Entry entry, void* context);
    // The same on a fiber stack of `stackSize` bytes (an emulator needs more).
    void start(Fiber::Entry entry, void* context, size_t stackSize);
    // Lets the program go on until it waits again or ends.
    void run();

    Wait waiting() const { return waiting_; }
    bool ended() const { return ended_; }
    int exitStatus() const { return exitStatus_; }
    // The program neither waited nor ended within kRunawayAccesses.
    bool runaway() const { return runaway_; }
    // The limit behind runaway(); a test of the detection itself lowers it.
    uint64_t runawayAccesses = kRunawayAccesses;

    ManualClock clock;
    LineScript line;
    LoopbackPlug loopback;
    KeyQueue keys;
    ConsoleRecorder screen;
    SoftwareDisk disk;
    PortLog ports;
    // Screen output, transmit writes and flushes interleaved as they happened.
    EventLog events;
    // How often the type-ahead was flushed.
    int typeAheadFlushes = 0;

private:
    friend class MachineCore<SoftwareMachine, ObservedPorts>;

    // The machine's side of the core.
    void show(ConsoleService how, uint8_t byte);
    void flushTypeAhead();
    void programIdle(Wait where);
    [[noreturn]] void terminate(uint8_t status);

    // PortObserver
    void accessed(bool isWrite, uint16_t port, uint8_t value) override;

    void stopHere(Wait where);

    MachineCore<SoftwareMachine, ObservedPorts> core_;

public:
    // The controller model, for tests that act on the chip's side of it.
    Usart2651& controller;

private:
    std::unique_ptr<Fiber> fiber_;
    Wait waiting_ = Wait::None;
    bool ended_ = false;
    bool runaway_ = false;
    int exitStatus_ = -1;
    uint64_t accessesThisRun_ = 0;
};

} // namespace tavlin
