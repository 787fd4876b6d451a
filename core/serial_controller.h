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
    static constexpr uint8_t kInitialModeByte = kStopBits.with(
        kParity.with(kCharLength.with(kModeFactor.with(0, kAsyncTimes1), 7 - kFewestDataBits), kParityEven),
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

    // The line format, rewritten field by field by the line format prompts;
    // initController programs it.
    void setCharLength(uint8_t code) { modeByte_ = kCharLength.with(modeByte_, code); } // data bits minus 5
    void setStopBits(uint8_t code) { modeByte_ = kStopBits.with(modeByte_, code); }
    void setParity(uint8_t code) { modeByte_ = kParity.with(modeByte_, code); }
    void setRateCode(uint8_t code) { rateCode_ = code; }

private:
    uint16_t port(uint8_t offset) const { return static_cast<uint16_t>(base_ + offset); }

    uint8_t modeByte_ = kInitialModeByte;
    uint8_t rateCode_ = kInitialRateCode; // 0 to 14
    PortBus& ports_;
    const uint16_t base_;
};

} // namespace tavlin
