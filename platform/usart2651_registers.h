// The registers of a 2651-type USART as the machine has them, on eight
// ports from the controller's base: the port offsets, the status and
// command bits, and the two mode registers as named fields. The program's
// driver and the model of the chip both take their facts from here.
#pragma once

#include <stdint.h>

namespace tavlin {

// `width` bits from bit `shift` of a register.
struct RegisterField {
    uint8_t shift;
    uint8_t width;

    constexpr uint8_t mask() const { return static_cast<uint8_t>(((1u << width) - 1u) << shift); }
    constexpr uint8_t of(uint8_t reg) const { return static_cast<uint8_t>((reg & mask()) >> shift); }
    constexpr uint8_t with(uint8_t reg, uint8_t value) const
    {
        return static_cast<uint8_t>((reg & ~mask()) | ((value << shift) & mask()));
    }
};

struct Usart2651Registers {
    // Port offsets from the base.
    static constexpr uint8_t kData = 0;            // read: receive holding register
    static constexpr uint8_t kStatus = 1;          // read
    static constexpr uint8_t kCommandReadBack = 3; // read: also resets the mode pointer
    static constexpr uint8_t kTransmit = 4;        // write: transmit holding register
    static constexpr uint8_t kMode = 6;            // write: mode 1, then mode 2
    static constexpr uint8_t kCommand = 7;         // write
    static constexpr uint8_t kPortCount = 8;

    // Status bits.
    static constexpr uint8_t kTxReady = 0x01;      // transmit holding register empty
    static constexpr uint8_t kRxReady = 0x02;      // a character waits at +0
    static constexpr uint8_t kParityError = 0x08;  // held until an error reset
    static constexpr uint8_t kOverrun = 0x10;      // held until an error reset
    static constexpr uint8_t kFramingError = 0x20; // held until an error reset
    static constexpr uint8_t kErrorBits = kParityError | kOverrun | kFramingError;
    // A character, or an error that stands for one.
    static constexpr uint8_t kReceivedBits = kRxReady | kErrorBits;

    // Command bits.
    static constexpr uint8_t kTxEnable = 0x01;
    static constexpr uint8_t kDtr = 0x02;
    static constexpr uint8_t kRxEnable = 0x04;
    static constexpr uint8_t kResetErrors = 0x10; // strobe, not stored
    static constexpr uint8_t kRts = 0x20;
    // Bits 6-7 select the loopback modes; 00 is normal operation.
    // The whole line on (transmitter, receiver, DTR, RTS; no error reset)
    // and the whole line off.
    static constexpr uint8_t kCommandLineOn = kTxEnable | kDtr | kRxEnable | kRts;
    static constexpr uint8_t kCommandLineOff = 0x00;

    // Mode register 1.
    static constexpr RegisterField kModeFactor{0, 2}; // 00 synchronous, 01-11 asynchronous x1, x16, x64
    static constexpr uint8_t kAsyncTimes1 = 1;
    static constexpr RegisterField kCharLength{2, 2}; // data bits minus 5
    static constexpr uint8_t kFewestDataBits = 5;
    // Bit 4 enables parity, bit 5 picks even over odd.
    static constexpr RegisterField kParity{4, 2};
    static constexpr uint8_t kParityNone = 0; // 10 as well
    static constexpr uint8_t kParityOdd = 1;
    static constexpr uint8_t kParityEven = 3;
    static constexpr uint8_t kParityEnabled = 1;    // the enable bit within the field
    static constexpr RegisterField kStopBits{6, 2}; // 00 is invalid in asynchronous mode
    static constexpr uint8_t kOneStopBit = 1;
    static constexpr uint8_t kOneAndHalfStopBits = 2;
    static constexpr uint8_t kTwoStopBits = 3;

    // Mode register 2.
    static constexpr RegisterField kRate{0, 4}; // the internal rate generator's entry
    static constexpr RegisterField kClocks{4, 2};
    static constexpr uint8_t kInternalClocks = 3; // both clocks from the rate generator
};

} // namespace tavlin
