// The I/O port space as the program sees it: 8-bit transfers on 16-bit port
// numbers, as the IN and OUT instructions make them.
#pragma once

#include <stdint.h>

namespace tavlin {

class PortBus {
public:
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;

protected:
    ~PortBus() = default;
};

} // namespace tavlin
