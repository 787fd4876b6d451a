#include "platform/devices/device_bus.h"

namespace tavlin {

uint8_t DeviceBus::in(uint16_t port)
{
    // The receive road reads the line's status and data for every
    // character: those two are decoded first, and where nothing has to
    // move and nobody observes, read without a call (so this needs no
    // registers saved); everything else goes on in a function of its own.
    const uint16_t offset = static_cast<uint16_t>(port - base_);
    if (offset == Usart2651::kStatus) {
        if (observer_ == nullptr && controller_.statusReadIsQuick()) {
            return polled(PollWatch::LineStatus, port, controller_.readStatusQuickly());
        }
        return lineStatus(port);
    }
    if (offset == Usart2651::kData) {
        if (observer_ == nullptr && controller_.dataReadIsQuick()) {
            watch_.progress();
            return controller_.readDataQuickly();
        }
        return lineData(port);
    }
    if (port == kKeyStatusPort) {
        return keyStatus();
    }
    return other(port);
}

uint8_t DeviceBus::lineStatus(uint16_t port)
{
    return polled(PollWatch::LineStatus, port, controller_.read(Usart2651::kStatus));
}

uint8_t DeviceBus::lineData(uint16_t port)
{
    watch_.progress();
    const uint8_t value = controller_.read(Usart2651::kData);
    observe(false, port, value);
    return value;
}

uint8_t DeviceBus::keyStatus()
{
    return polled(PollWatch::KeyStatus, kKeyStatusPort, keyboard_.readStatus());
}

uint8_t DeviceBus::spunOn(Wait wait, uint8_t value)
{
    idle_.programIdle(wait);
    // The world may have moved meanwhile: the loop must show again that it
    // only spins before it counts as waiting.
    watch_.progress();
    return value;
}

uint8_t DeviceBus::other(uint16_t port)
{
    watch_.progress();
    const uint8_t value = read(port);
    observe(false, port, value);
    return value;
}

uint8_t DeviceBus::read(uint16_t port)
{
    if (port == kKeyDataPort) {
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
