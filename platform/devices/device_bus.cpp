#include "platform/devices/device_bus.h"

namespace tavlin {

uint8_t DeviceBus::in(uint16_t port)
{
    // The receive road reads the line's status and data for every
    // character: those two are decoded first, and what they do for every
    // read stays inline, the rest out of line.
    const uint16_t offset = static_cast<uint16_t>(port - base_);
    if (offset == Usart2651::kStatus) {
        return polled(PollWatch::LineStatus, port, controller_.read(Usart2651::kStatus));
    }
    if (offset == Usart2651::kData) {
        watch_.progress();
        const uint8_t value = controller_.read(Usart2651::kData);
        observe(false, port, value);
        return value;
    }
    if (port == KeyboardDevice::kStatusPort) {
        return polled(PollWatch::KeyStatus, port, keyboard_.readStatus());
    }
    return other(port);
}

uint8_t DeviceBus::other(uint16_t port)
{
    watch_.progress();
    const uint8_t value = read(port);
    observe(false, port, value);
    return value;
}

void DeviceBus::spins(Wait wait)
{
    idle_.programIdle(wait);
    // The world may have moved meanwhile: the loop must show again that it
    // only spins before it counts as waiting.
    watch_.progress();
}

uint8_t DeviceBus::read(uint16_t port)
{
    if (port == KeyboardDevice::kDataPort) {
        return keyboard_.readData();
    }
    if (port >= base_ && port < base_ + 8) {
        return controller_.read(static_cast<uint8_t>(port - base_));
    }
    return 0xFF;
}

void DeviceBus::out(uint16_t port, uint8_t value)
{
    watch_.progress();
    if (port >= base_ && port < base_ + 8) {
        controller_.write(static_cast<uint8_t>(port - base_), value);
    }
    observe(true, port, value);
}

} // namespace tavlin
