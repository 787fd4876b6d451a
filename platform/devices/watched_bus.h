// The port space as the program gets it on every machine: the accesses go
// on to the ports below unchanged (the device bus, or a port log wrapped
// around it), and the polling is watched on the way back, so that the
// machine is told when the program only waits. `Ports` is known when the
// machine is built, so an access costs no call more than the program's own.
#pragma once

#include <stdint.h>

#include "platform/devices/poll_watch.h"
#include "platform/key_codes.h"
#include "platform/ports.h"
#include "platform/usart2651_registers.h"

namespace tavlin {

class IdleHandler {
public:
    // The program spins at `where`: make something happen or sleep until it
    // can. Returning without a change is allowed; the program polls again.
    virtual void programIdle(Wait where) = 0;

protected:
    ~IdleHandler() = default;
};

template <class Ports>
class WatchedBus final : public PortBus {
public:
    WatchedBus(Ports& ports, IdleHandler& idle) : ports_(ports), idle_(idle) {}

    // Only picks the way: each way is a function of its own, reached by a
    // jump, so that one way's calls cost the others no saved registers.
    uint8_t in(uint16_t port) override
    {
        const uint16_t offset = static_cast<uint16_t>(port - ports_.controllerBase());
        if (offset == Usart2651Registers::kStatus) {
            return lineStatus(port);
        }
        if (offset == Usart2651Registers::kData) {
            return lineData(port);
        }
        if (port == kKeyStatusPort) {
            return keyStatus(port);
        }
        return transfer(port);
    }

    void out(uint16_t port, uint8_t value) override
    {
        watch_.progress();
        ports_.out(port, value);
    }

    // Console output and other services count as progress too.
    void progress() { watch_.progress(); }

private:
    // A read of a register the program spins on: hands a wait to the idle
    // handler once the loop repeats.
    uint8_t polled(PollWatch::Polled which, uint8_t value)
    {
        const Wait wait = watch_.polled(which, value);
        if (wait != Wait::None) [[unlikely]] {
            return spunOn(wait, value); // a jump: the common way saves nothing for it
        }
        return value;
    }

    // The line's status and data reads are each one function, readLineStatus()
    // and readLineData(), placed twice by the compiler: where the read moves
    // nothing and tells nobody (the receive road, nearly always) it knows
    // that the read calls nothing, so the common way saves no registers;
    // otherwise the same read is a jump away. Which place runs changes only
    // the speed: device_bus_test drives both alike.
    [[gnu::noinline]] uint8_t lineStatus(uint16_t port)
    {
        if (ports_.lineStatusIsPlain()) [[likely]] {
            return readLineStatus(port);
        }
        return lineStatusAtLength(port);
    }
    [[gnu::noinline]] uint8_t lineStatusAtLength(uint16_t port) { return readLineStatus(port); }
    [[gnu::always_inline]] uint8_t readLineStatus(uint16_t port)
    {
        return polled(PollWatch::LineStatus, ports_.lineStatus(port));
    }
    [[gnu::noinline]] uint8_t keyStatus(uint16_t port) { return polled(PollWatch::KeyStatus, ports_.keyStatus(port)); }

    // Anything but a poll moves the program on.
    [[gnu::noinline]] uint8_t lineData(uint16_t port)
    {
        if (ports_.lineDataIsPlain()) [[likely]] {
            return readLineData(port);
        }
        return lineDataAtLength(port);
    }
    [[gnu::noinline]] uint8_t lineDataAtLength(uint16_t port) { return readLineData(port); }
    [[gnu::always_inline]] uint8_t readLineData(uint16_t port)
    {
        watch_.progress();
        return ports_.lineData(port);
    }
    [[gnu::noinline]] uint8_t transfer(uint16_t port)
    {
        watch_.progress();
        return ports_.in(port);
    }

    // Gives the value read back.
    [[gnu::noinline]] uint8_t spunOn(Wait wait, uint8_t value)
    {
        idle_.programIdle(wait);
        // The world may have moved meanwhile: the loop must show again that
        // it only spins before it counts as waiting.
        watch_.progress();
        return value;
    }

    Ports& ports_;
    IdleHandler& idle_;
    PollWatch watch_;
};

} // namespace tavlin
