#include "platform/devices/usart2651.h"

namespace tavlin {

namespace {

// The internal rate generator, indexed by mode register 2 bits 3-0.
constexpr uint32_t kRateTenths[16] = {
    500, 750, 1100, 1345, 1500, 3000, 6000, 12000, 18000, 20000, 24000, 36000, 48000, 72000, 96000, 192000,
};

// The status bits that the error conditions of a received character set.
using Bits = Usart2651Registers;
constexpr uint8_t kStatusOfErrors[8] = {
    0,
    Bits::kParityError,
    Bits::kFramingError,
    Bits::kParityError | Bits::kFramingError,
    Bits::kOverrun,
    Bits::kOverrun | Bits::kParityError,
    Bits::kOverrun | Bits::kFramingError,
    Bits::kOverrun | Bits::kParityError | Bits::kFramingError,
};
static_assert(kRxErrorMask == 0x07);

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

void Usart2651::transmit()
{
    // A held transmitter (the far side is slow), a disabled one or a wire
    // that cannot take it yet keeps the character waiting.
    if (txHold_ == 0 && (command_ & kTxEnable) != 0 && wire_.readyToSend()) {
        wire_.send(txHolding_);
        txFull_ = false;
    }
}

void Usart2651::takeArrivals()
{
    // A wire that holds back gives one character into the empty holding
    // register; one that cannot gives all that has reached RxD, each one
    // after the first an overrun.
    RxChar received{};
    while (receiverTakes() && wire_.receive(received, rxFull_)) {
        characterArrives(received);
    }
}

void Usart2651::characterArrives(RxChar received)
{
    // The errors it came with, and an overrun where the last one was not
    // read (the newer character replaces it), are held until an error reset.
    if ((received.errors & kRxErrorMask) != 0 || rxFull_) {
        status_ |= kStatusOfErrors[received.errors & kRxErrorMask] | (rxFull_ ? kOverrun : 0);
    }
    rxHolding_ = received.byte;
    rxFull_ = true;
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
