// The port space as the program gets it on every machine: the accesses go
// on to the ports below unchanged (the device bus, or a port log wrapped
// around it), and the polling is watched on the way back, so that the
// machine is told when the program only waits.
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
    WatchedBus(Ports& ports, IdleHandler& idle)
        : ports_(ports), idle_(idle),
          lineStatusPort_(static_cast<uint16_t>(ports.controllerBase() + Usart2651Registers::kStatus))
    {
    }

    uint8_t in(uint16_t port) override
    {
        const uint8_t value = ports_.in(port);
        if (port == lineStatusPort_) {
            return polled(PollWatch::LineStatus, value);
        }
        if (port == kKeyStatusPort) {
            return polled(PollWatch::KeyStatus, value);
        }
        // Anything but a poll moves the program on.
        watch_.progress();
        return value;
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
    // handler once the loop repeats. Gives the value read back.
    uint8_t polled(PollWatch::Polled which, uint8_t value)
    {
        const Wait wait = watch_.polled(which, value);
        if (wait != Wait::None) {
            idle_.programIdle(wait);
            // The world may have moved meanwhile: the loop must show again
            // that it only spins before it counts as waiting.
            watch_.progress();
        }
        return value;
    }

    Ports& ports_;
    IdleHandler& idle_;
    const uint16_t lineStatusPort_;
    PollWatch watch_;
};

} // namespace tavlin
