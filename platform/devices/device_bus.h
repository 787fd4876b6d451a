// The machine's port space: the line controller at its base, the keyboard
// at 0x40/0x41, nothing else (reads 0xFF, writes ignored). It watches the
// polling and tells its machine when the program only waits.
#pragma once

#include <stdint.h>

#include "platform/devices/keyboard_device.h"
#include "platform/devices/poll_watch.h"
#include "platform/devices/usart2651.h"
#include "platform/ports.h"

namespace tavlin {

class IdleHandler {
public:
    // The program spins at `where`: make something happen or sleep until it
    // can. Returning without a change is allowed; the program polls again.
    virtual void programIdle(Wait where) = 0;

protected:
    ~IdleHandler() = default;
};

// Sees every access as it happens, before any idle handling.
class PortObserver {
public:
    virtual void accessed(bool isWrite, uint16_t port, uint8_t value) = 0;

protected:
    ~PortObserver() = default;
};

class DeviceBus final : public PortBus {
public:
    DeviceBus(uint16_t controllerBase, Usart2651& controller, KeyboardDevice& keyboard,
              IdleHandler& idle, PortObserver* observer = nullptr)
        : base_(controllerBase), controller_(controller), keyboard_(keyboard), idle_(idle),
          observer_(observer)
    {
    }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // Console output and other services count as progress too.
    void progress() { watch_.progress(); }

    uint16_t controllerBase() const { return base_; }

private:
    uint16_t base_;
    Usart2651& controller_;
    KeyboardDevice& keyboard_;
    uint8_t read(uint16_t port);
    // A read of a register the program spins on: hands a wait to the idle
    // handler once the loop repeats.
    uint8_t polled(PollWatch::Polled which, uint16_t port, uint8_t value)
    {
        observe(false, port, value);
        const Wait wait = watch_.polled(which, value);
        if (wait != Wait::None) [[unlikely]] {
            return spunOn(wait, value); // a tail call: the common way saves nothing
        }
        return value;
    }
    [[gnu::noinline]] uint8_t lineStatus(uint16_t port);
    [[gnu::noinline]] uint8_t lineData(uint16_t port);
    [[gnu::noinline]] uint8_t keyStatus();
    // Hands the wait to the idle handler; gives the value read back.
    [[gnu::noinline]] uint8_t spunOn(Wait wait, uint8_t value);
    [[gnu::noinline]] uint8_t other(uint16_t port);
    void observe(bool isWrite, uint16_t port, uint8_t value)
    {
        if (observer_ != nullptr) {
            observer_->accessed(isWrite, port, value);
        }
    }

    IdleHandler& idle_;
    PortObserver* observer_;
    PollWatch watch_;
};

} // namespace tavlin
