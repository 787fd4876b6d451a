/*
 * Runs one program on a fiber against the modelled devices and decides when control returns to the
 * test. start and run resume the fiber; programIdle, accessed and terminate suspend it through
 * stopHere. What the program does is logged on the way, for the test to read between runs.
 */
#include "platform/software/software_machine.h"

#include <stdexcept>

namespace tavlin {

namespace {

Wire& wireFor(SoftwareMachine::Line kind, LineScript& script, LoopbackPlug& plug)
{
    if (kind == SoftwareMachine::Line::Loopback) {
        return plug;
    }
    return script;
}

} // namespace

// Member declaration order matters here: clock, line, loopback and keys exist before core_ is
// handed them, and controller binds to a part of core_ afterwards.
SoftwareMachine::SoftwareMachine(uint16_t controllerBase, Line lineKind)
    : loopback(clock),
      core_(*this, controllerBase, wireFor(lineKind, line, loopback), keys, static_cast<PortObserver*>(this)),
      controller(core_.controller)
{
}

SoftwareMachine::~SoftwareMachine() = default;

Platform SoftwareMachine::platform()
{
    return core_.platform(disk);
}

void SoftwareMachine::start(Fiber::Entry entry, void* context)
{
    if (fiber_) {
        throw std::logic_error("the machine runs one program");
    }
    fiber_ = std::make_unique<Fiber>(entry, context);
    run();
}

void SoftwareMachine::start(Fiber::Entry entry, void* context, size_t stackSize)
{
    if (fiber_) {
        throw std::logic_error("the machine runs one program");
    }
    fiber_ = std::make_unique<Fiber>(entry, context, stackSize);
    run();
}

void SoftwareMachine::run()
{
    if (!fiber_ || ended_ || fiber_->finished()) {
        return;
    }
    accessesThisRun_ = 0;
    runaway_ = false;
    fiber_->resume();
}

// The reason is visible only while the fiber is suspended; the next resume continues after suspend
// and clears it.
void SoftwareMachine::stopHere(Wait where)
{
    waiting_ = where;
    fiber_->suspend();
    waiting_ = Wait::None;
}

void SoftwareMachine::programIdle(Wait where)
{
    // The line input service waits for keys alone.
    if (where == Wait::LineInput) {
        stopHere(where);
        return;
    }
    // A transmitter hold runs out only on line status reads: a program that
    // waits for a key reads none, and would spin for ever.
    if (where != Wait::Key && controller.changesByItself()) {
        return;
    }
    uint64_t at = 0;
    // Rather than wait in real time, the clock jumps to the next loopback event and the controller
    // takes it up. With no event due, the program stops for the test.
    if (loopback.nextEvent(at)) {
        clock.advanceTo(at);
        controller.service();
        return;
    }
    stopHere(where);
}

void SoftwareMachine::accessed(bool isWrite, uint16_t port, uint8_t value)
{
    ports.push_back(PortAccess{isWrite ? PortAccess::Out : PortAccess::In, port, value});
    if (isWrite && port == core_.controllerBase() + Usart2651::kTransmit) {
        recordEvent(events, MachineEvent::Transmit, value);
    }
    // With a limit of 3, the third access suspends the program inside that access; the next run()
    // clears the flag and continues from there with a fresh count.
    if (++accessesThisRun_ >= runawayAccesses) {
        runaway_ = true;
        stopHere(Wait::None);
        accessesThisRun_ = 0;
    }
}

void SoftwareMachine::show(ConsoleService how, uint8_t byte)
{
    screen.record(how, byte);
    recordEvent(events, MachineEvent::Screen, byte);
}

void SoftwareMachine::flushTypeAhead()
{
    ++typeAheadFlushes;
    recordEvent(events, MachineEvent::Flush);
    keys.clear();
}

void SoftwareMachine::terminate(uint8_t status)
{
    exitStatus_ = status;
    ended_ = true;
    // The program must never continue past its exit. run() already refuses once ended_ is set, and
    // the loop keeps the noreturn promise.
    for (;;) {
        stopHere(Wait::None);
    }
}

} // namespace tavlin
