// The device bus with someone looking on: every access goes through
// unchanged and is then shown to the observer, if there is one, before any
// idle handling (the software machine's port log, its transmit events and
// runaway count; the host's --log). Where nobody looks, each access costs a
// test.
#pragma once

#include <stdint.h>

#include "platform/devices/device_bus.h"

namespace tavlin {

class PortObserver {
public:
    virtual void accessed(bool isWrite, uint16_t port, uint8_t value) = 0;

protected:
    ~PortObserver() = default;
};

class ObservedPorts final {
public:
    ObservedPorts(uint16_t controllerBase, Usart2651& controller, KeyboardDevice& keyboard, PortObserver* observer)
        : ports_(controllerBase, controller, keyboard), observer_(observer)
    {
    }

    [[gnu::always_inline]] uint8_t in(uint16_t port) { return seen(port, ports_.in(port)); }

    uint8_t lineStatus(uint16_t port) { return seen(port, ports_.lineStatus(port)); }
    uint8_t lineData(uint16_t port) { return seen(port, ports_.lineData(port)); }
    uint8_t keyStatus(uint16_t port) { return seen(port, ports_.keyStatus(port)); }
    bool lineStatusIsPlain() const { return observer_ == nullptr && ports_.lineStatusIsPlain(); }
    bool lineDataIsPlain() const { return observer_ == nullptr && ports_.lineDataIsPlain(); }

    void out(uint16_t port, uint8_t value)
    {
        ports_.out(port, value);
        if (observer_ != nullptr) {
            observer_->accessed(true, port, value);
        }
    }

    uint16_t controllerBase() const { return ports_.controllerBase(); }

private:
    uint8_t seen(uint16_t port, uint8_t value)
    {
        if (observer_ != nullptr) {
            return told(port, value); // a jump: where nobody looks, nothing is saved for it
        }
        return value;
    }
    [[gnu::noinline]] uint8_t told(uint16_t port, uint8_t value)
    {
        observer_->accessed(false, port, value);
        return value;
    }

    DeviceBus ports_;
    PortObserver* observer_;
};

} // namespace tavlin
