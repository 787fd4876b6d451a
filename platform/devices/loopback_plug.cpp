#include "platform/devices/loopback_plug.h"

namespace tavlin {

namespace {

// Before the first mode write: what the chip is left at after a reset is not
// known, so take a common format.
constexpr LineFormat kPowerOnFormat{96000, 8, Parity::None, StopBits::One};

} // namespace

LoopbackPlug::LoopbackPlug(Clock& clock)
    : clock_(clock), format_(kPowerOnFormat), characterNanos_(characterNanos(kPowerOnFormat))
{
}

uint64_t LoopbackPlug::characterNanos(const LineFormat& format)
{
    uint64_t halfBits = 2u * (1u + format.dataBits + (format.parity == Parity::None ? 0u : 1u));
    switch (format.stopBits) {
    case StopBits::One:
        halfBits += 2;
        break;
    case StopBits::OneAndHalf:
        halfBits += 3;
        break;
    case StopBits::Two:
        halfBits += 4;
        break;
    }
    // halfBits / 2 bits at rateTenths / 10 bit/s.
    return halfBits * 5'000'000'000ull / format.rateTenths;
}

void LoopbackPlug::applyFormat(const LineFormat& format)
{
    format_ = format;
    characterNanos_ = characterNanos(format);
}

bool LoopbackPlug::applyControl(const ControlLines& lines)
{
    control_ = lines;
    return true;
}

bool LoopbackPlug::readyToSend()
{
    return clock_.nowNanos() >= busyUntil_ && count_ < kInFlightLimit;
}

void LoopbackPlug::send(uint8_t byte)
{
    const uint64_t now = clock_.nowNanos();
    const uint64_t start = now > busyUntil_ ? now : busyUntil_;
    busyUntil_ = start + characterNanos_;
    const uint8_t mask = static_cast<uint8_t>((1u << format_.dataBits) - 1u);
    inFlight_[(head_ + count_) % kInFlightLimit] = InFlight{static_cast<uint8_t>(byte & mask), busyUntil_};
    ++count_;
}

bool LoopbackPlug::receive(RxChar& received, bool holdingFull)
{
    (void)holdingFull; // a wire cannot wait for the receiver
    if (count_ == 0 || inFlight_[head_].arrivesAt > clock_.nowNanos()) {
        return false;
    }
    received = RxChar{inFlight_[head_].byte, 0};
    head_ = static_cast<uint8_t>((head_ + 1) % kInFlightLimit);
    --count_;
    return true;
}

bool LoopbackPlug::nextEvent(uint64_t& atNanos)
{
    const uint64_t now = clock_.nowNanos();
    bool any = false;
    // A character already at RxD that nobody takes (the receiver is off)
    // changes nothing more by itself; the next arrival still does.
    for (uint8_t i = 0; i < count_; ++i) {
        const InFlight& character = inFlight_[(head_ + i) % kInFlightLimit];
        if (character.arrivesAt > now) {
            atNanos = character.arrivesAt;
            any = true;
            break;
        }
    }
    if (busyUntil_ > now && (!any || busyUntil_ < atNanos)) {
        atNanos = busyUntil_;
        any = true;
    }
    return any;
}

} // namespace tavlin
