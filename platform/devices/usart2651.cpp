#include "platform/devices/usart2651.h"

namespace tavlin {

namespace {

// The internal rate generator, indexed by mode register 2 bits 3-0.
constexpr uint32_t kRateTenths[16] = {
    500, 750, 1100, 1345, 1500, 3000, 6000, 12000, 18000, 20000, 24000, 36000, 48000, 72000, 96000, 192000,
};

} // namespace

Usart2651::Usart2651(Wire& wire) : wire_(wire), wireHoldsBack_(wire.holdsBack()) {}

LineFormat Usart2651::formatOf(uint8_t mode1, uint8_t mode2)
{
    LineFormat format{};
    format.rateTenths = kRateTenths[kRate.of(mode2)];
    format.dataBits = static_cast<uint8_t>(kFewestDataBits + kCharLength.of(mode1));
    const uint8_t parity = kParity.of(mode1);
    if ((parity & kParityEnabled) == 0) {
        format.parity = Parity::None;
    } else {
        format.parity = parity == kParityEven ? Parity::Even : Parity::Odd;
    }
    switch (kStopBits.of(mode1)) {
    case kOneAndHalfStopBits:
        format.stopBits = StopBits::OneAndHalf;
        break;
    case kTwoStopBits:
        format.stopBits = StopBits::Two;
        break;
    default: // 00 is invalid on the chip; taken as one stop bit
        format.stopBits = StopBits::One;
        break;
    }
    return format;
}

ControlLines Usart2651::controlOf(uint8_t command)
{
    return ControlLines{(command & kTxEnable) != 0, (command & kRxEnable) != 0, (command & kDtr) != 0,
                        (command & kRts) != 0};
}

void Usart2651::moveCharacters()
{
    if (txFull_ && txHold_ == 0 && (command_ & kTxEnable) != 0 && wire_.readyToSend()) {
        wire_.send(txHolding_);
        txFull_ = false;
    }
    takeArrivals();
}

void Usart2651::takeTheRest()
{
    RxChar received{};
    while (wire_.take(received, rxFull_)) {
        characterArrives(received);
    }
}

void Usart2651::write(uint8_t offset, uint8_t value)
{
    service();
    switch (offset) {
    case kTransmit:
        writeTransmit(value);
        break;
    case kMode:
        writeMode(value);
        break;
    case kCommand:
        writeCommand(value);
        break;
    default:
        break;
    }
    service();
}

uint8_t Usart2651::readCommand()
{
    modePointerAt2_ = false;
    return command_;
}

void Usart2651::writeTransmit(uint8_t value)
{
    // A write into a full holding register replaces the waiting character,
    // as on the chip; the program never does it.
    txHolding_ = value;
    txFull_ = true;
}

void Usart2651::writeMode(uint8_t value)
{
    if (!modePointerAt2_) {
        mode1_ = value;
    } else {
        mode2_ = value;
        wire_.applyFormat(formatOf(mode1_, mode2_));
    }
    modePointerAt2_ = !modePointerAt2_;
}

void Usart2651::writeCommand(uint8_t value)
{
    if ((value & kResetErrors) != 0) {
        status_ &= static_cast<uint8_t>(~kErrorBits);
    }
    command_ = value & static_cast<uint8_t>(~kResetErrors);
    // Every write reaches the pins, also one that changes nothing.
    wire_.applyControl(controlOf(command_));
}

} // namespace tavlin
