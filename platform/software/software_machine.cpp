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

SoftwareMachine::SoftwareMachine(uint16_t controllerBase, Line lineKind)
    : loopback(clock), controller(wireFor(lineKind, line, loopback)), keyboard_(keys),
      bus_(controllerBase, controller, keyboard_, *this, this), editor_(*this)
{
}

SoftwareMachine::~SoftwareMachine() = default;

Platform SoftwareMachine::platform()
{
    return Platform{bus_, *this, disk, *this};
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

void SoftwareMachine::stopHere(Wait where)
{
    waiting_ = where;
    fiber_->suspend();
    waiting_ = Wait::None;
}

void SoftwareMachine::programIdle(Wait where)
{
    // A transmitter hold runs out only on line status reads: a program that
    // waits for a key reads none, and would spin for ever.
    if (where != Wait::Key && controller.changesByItself()) {
        return;
    }
    uint64_t at = 0;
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
    if (isWrite && port == bus_.controllerBase() + Usart2651::kTransmit) {
        recordEvent(events, MachineEvent::Transmit, value);
    }
    if (++accessesThisRun_ >= runawayAccesses) {
        runaway_ = true;
        stopHere(Wait::None);
        accessesThisRun_ = 0;
    }
}

void SoftwareMachine::putByte(uint8_t byte)
{
    bus_.progress();
    screen.record(ConsoleService::PutByte, byte);
    recordEvent(events, MachineEvent::Screen, byte);
}

void SoftwareMachine::displayString(const uint8_t* text)
{
    bus_.progress();
    for (; *text != '$'; ++text) {
        screen.record(ConsoleService::DisplayString, *text);
        recordEvent(events, MachineEvent::Screen, *text);
    }
}

void SoftwareMachine::flushTypeAhead()
{
    bus_.progress();
    ++typeAheadFlushes;
    recordEvent(events, MachineEvent::Flush);
    keys.clear();
}

void SoftwareMachine::bufferedInput(LineInputRecord& record)
{
    bus_.progress();
    editor_.begin(record);
    for (;;) {
        while (!keys.keyWaiting()) {
            stopHere(Wait::LineInput);
        }
        if (editor_.feed(keys.takeKey())) {
            return;
        }
    }
}

void SoftwareMachine::echo(uint8_t byte)
{
    screen.record(ConsoleService::LineInputEcho, byte);
    recordEvent(events, MachineEvent::Screen, byte);
}

void SoftwareMachine::terminate(uint8_t status)
{
    exitStatus_ = status;
    ended_ = true;
    for (;;) {
        stopHere(Wait::None);
    }
}

} // namespace tavlin
