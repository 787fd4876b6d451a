// The program's only access to the line controller: one method per register
// access, the line format it programs, and the operations built on them.
#pragma once

#include <stdint.h>

#include "platform/ports.h"

namespace tavlin {

class SerialController {
public:
    // Status register bits the program relies on.
    static constexpr uint8_t kTxReady = 0x01;
    static constexpr uint8_t kRxReady = 0x02;
    static constexpr uint8_t kParityError = 0x08;
    static constexpr uint8_t kOverrun = 0x10;
    static constexpr uint8_t kFramingError = 0x20;
    static constexpr uint8_t kErrorBits = kParityError | kOverrun | kFramingError;
    static constexpr uint8_t kReceivedBits = kRxReady | kErrorBits;

    // Command register values and bits.
    static constexpr uint8_t kCommandLineOn = 0x27; // Tx, Rx, DTR, RTS; no error reset
    static constexpr uint8_t kCommandLineOff = 0x00;
    static constexpr uint8_t kResetErrors = 0x10;
    static constexpr uint8_t kRts = 0x20;

    // Mode register 2: both clocks from the internal rate generator.
    static constexpr uint8_t kInternalClocks = 0x30;

    static constexpr uint8_t kInitialModeByte = 0x79; // async x1, 7 bits, even, 1 stop
    static constexpr uint8_t kInitialRateCode = 5;    // 300 bit/s

    SerialController(PortBus& ports, uint16_t controllerBase);

    uint16_t controllerBase() const { return base_; }

    uint8_t readStatus() { return ports_.in(port(1)); }
    uint8_t readData() { return ports_.in(port(0)); }
    uint8_t readCommand() { return ports_.in(port(3)); }
    void writeData(uint8_t byte) { ports_.out(port(4), byte); }
    void writeMode(uint8_t byte) { ports_.out(port(6), byte); }
    void writeCommand(uint8_t byte) { ports_.out(port(7), byte); }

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
