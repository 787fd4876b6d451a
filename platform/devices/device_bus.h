// The machine's port space: the line controller at its base, the keyboard
// at 0x40/0x41, nothing else (reads 0xFF, writes ignored). It only decodes
// ports; watching the polling is WatchedBus's, and where someone looks on
// (the software machine's port log, the host's --log) ObservedPorts wraps it.
#pragma once

#include <stdint.h>

#include "platform/devices/keyboard_device.h"
#include "platform/devices/usart2651.h"
#include "platform/key_codes.h"

namespace tavlin {

class DeviceBus final {
public:
    DeviceBus(uint16_t controllerBase, Usart2651& controller, KeyboardDevice& keyboard)
        : base_(controllerBase), controller_(controller), keyboard_(keyboard)
    {
    }

    uint8_t in(uint16_t port)
    {
        const uint16_t offset = static_cast<uint16_t>(port - base_);
        if (offset < Usart2651::kPortCount) {
            return controller_.read(static_cast<uint8_t>(offset));
        }
        switch (port) {
        case kKeyStatusPort:
            return keyboard_.readStatus();
        case kKeyDataPort:
            return keyboard_.readData();
        default:
            return 0xFF;
        }
    }

    void out(uint16_t port, uint8_t value)
    {
        const uint16_t offset = static_cast<uint16_t>(port - base_);
        if (offset < Usart2651::kPortCount) {
            controller_.write(static_cast<uint8_t>(offset), value);
        }
    }

    uint16_t controllerBase() const { return base_; }

private:
    const uint16_t base_;
    Usart2651& controller_;
    KeyboardDevice& keyboard_;
};

} // namespace tavlin
