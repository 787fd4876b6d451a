// The program's only access to the line controller: one method per register
// access, the line format it programs, and the operations built on them.
#pragma once

#include <stdint.h>

#include "platform/ports.h"
#include "platform/usart2651_registers.h"

namespace tavlin {

class SerialController : public Usart2651Registers {
public:
    // Asynchronous x1, 7 data bits, even parity, 1 stop bit: 0x79.
    static constexpr uint8_t kInitialModeByte =
        kStopBits.with(kParity.with(kCharLength.with(kModeFactor.with(0, kAsyncTimes1), 7 - kFewestDataBits),
                                    kParityEven),
                       kOneStopBit);
    static_assert(kInitialModeByte == 0x79);
    static constexpr uint8_t kInitialRateCode = 5; // 300 bit/s
    // Mode register 2 as the program writes it: the rate code's entry, both
    // clocks from the rate generator.
    static constexpr uint8_t modeRegister2(uint8_t rateCode)
    {
        return kClocks.with(kRate.with(0, rateCode), kInternalClocks);
    }

    SerialController(PortBus& ports, uint16_t controllerBase);

    uint16_t controllerBase() const { return base_; }

    uint8_t readStatus() { return ports_.in(port(kStatus)); }
    uint8_t readData() { return ports_.in(port(kData)); }
    uint8_t readCommand() { return ports_.in(port(kCommandReadBack)); }
    void writeData(uint8_t byte) { ports_.out(port(kTransmit), byte); }
    void writeMode(uint8_t byte) { ports_.out(port(kMode), byte); }
    void writeCommand(uint8_t byte) { ports_.out(port(kCommand), byte); }

    void initController();
    void stopController();
    void transmitByte(uint8_t byte);
    void discardPendingByte();
    void recoverReceiveError();
    void setRts(bool on);

    // The line format, rewritten field by field by the line format prompts.
    uint8_t ModeByte = kInitialModeByte;
    uint8_t RateCode = kInitialRateCode; // 0 to 14

private:
    uint16_t port(uint8_t offset) const { return static_cast<uint16_t>(base_ + offset); }

    PortBus& ports_;
    const uint16_t base_;
};

} // namespace tavlin
