// The device bus with someone looking on: every access goes through
// unchanged and is then shown to the observer, if there is one, before any
// idle handling (the software machine's port log, its transmit events and
// runaway count; the host's --log).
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

    uint8_t in(uint16_t port)
    {
        const uint8_t value = ports_.in(port);
        if (observer_ != nullptr) {
            observer_->accessed(false, port, value);
        }
        return value;
    }

    void out(uint16_t port, uint8_t value)
    {
        ports_.out(port, value);
        if (observer_ != nullptr) {
            observer_->accessed(true, port, value);
        }
    }

    uint16_t controllerBase() const { return ports_.controllerBase(); }

private:
    DeviceBus ports_;
    PortObserver* observer_;
};

} // namespace tavlin
