// Register-level model of a 2651-type USART on eight ports.
//
// Register map, offsets from the base:
//   +0 read   receive holding register (takes the character, clears RxRDY)
//   +1 read   status
//   +3 read   command register read back (also resets the mode pointer)
//   +4 write  transmit holding register
//   +6 write  mode register 1, then mode register 2 (pointer alternates)
//   +7 write  command register
//   +2, +5    not decoded: reads give 0xFF, writes are ignored
//
// Not modelled: synchronous modes, the rate factor (only the internal rate
// generator is used), the transmitter-empty and modem status bits (0x04,
// 0x40 and 0x80 read 0),
// local and remote loopback modes (command bits 6-7 are stored only).
// Guessed where the data sheet leaves room: the error-reset bit of the
// command register is a strobe and reads back as 0; on an overrun the newer
// character replaces the unread one; a mode format reaches the wire when mode
// register 2 is written.
#pragma once

#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/usart2651_registers.h"

namespace tavlin {

class Usart2651 : public Usart2651Registers {
public:
    static constexpr uint32_t kHoldForever = 0xFFFFFFFF;

    explicit Usart2651(Wire& wire);

    // A port access at `offset` from the base.
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);

    // Moves a waiting character to the wire and takes arrivals from it.
    // Every register access runs it first; a machine runs it after the wire
    // may have changed.
    void service();

    // A character reaches RxD now, whether or not the last one was read.
    void characterArrives(RxChar received);
    // Sets status error flags as if characters had come in with them.
    void raiseErrors(uint8_t statusBits) { status_ |= statusBits & kErrorBits; }
    // Keeps TxRDY clear for this many status reads (the far side is slow).
    void holdTransmitter(uint32_t statusReads)
    {
        txHold_ = statusReads;
        holdRunOut_ = false;
    }
    // True while the model will change without anything from outside, also
    // when a hold has just run out and no status read has shown it yet.
    bool changesByItself() const { return (txHold_ != 0 && txHold_ != kHoldForever) || holdRunOut_; }

    // Views without side effects, for tests and machines.
    uint8_t peekStatus() const;
    uint8_t command() const { return command_; }
    uint8_t modeRegister1() const { return mode1_; }
    uint8_t modeRegister2() const { return mode2_; }
    bool modePointerAtRegister2() const { return modePointerAt2_; }
    bool transmitHoldingFull() const { return txFull_; }

    static LineFormat formatOf(uint8_t mode1, uint8_t mode2);
    static ControlLines controlOf(uint8_t command);

private:
    // One function per register; read() and write() pick them by offset.
    uint8_t readData();
    uint8_t readStatus();
    uint8_t readCommand();
    void writeTransmit(uint8_t value);
    void writeMode(uint8_t value);
    void writeCommand(uint8_t value);

    void transmit();
    void takeArrivals();
    // The receiver takes what reaches RxD: it is enabled, and its holding
    // register is empty or the wire cannot hold back (the next character
    // overruns it).
    bool receiverTakes() const { return (command_ & kRxEnable) != 0 && (!rxFull_ || !wireHoldsBack_); }

    Wire& wire_;
    // Asked once: whether the wire keeps what the receiver has no room for.
    const bool wireHoldsBack_;
    uint8_t rxHolding_ = 0;
    bool rxFull_ = false;
    uint8_t txHolding_ = 0;
    bool txFull_ = false;
    uint8_t status_ = 0; // only the held error bits; the rest is derived
    uint8_t command_ = 0;
    uint8_t mode1_ = 0;
    uint8_t mode2_ = 0;
    // Moved by each mode write, back to register 1 by a command read-back.
    bool modePointerAt2_ = false;
    // Counted down by status reads.
    uint32_t txHold_ = 0;
    // Set by the status read that ends a hold, cleared by the next one.
    bool holdRunOut_ = false;
};

inline uint8_t Usart2651::read(uint8_t offset)
{
    service();
    switch (offset) {
    case kData:
        return readData();
    case kStatus:
        return readStatus();
    case kCommandReadBack:
        return readCommand();
    default:
        return 0xFF;
    }
}

inline void Usart2651::service()
{
    // The wire has work only for a character waiting to go and for a
    // receiver with room.
    if (txFull_) {
        transmit();
    }
    if (receiverTakes()) {
        takeArrivals();
    }
}

inline uint8_t Usart2651::peekStatus() const
{
    uint8_t status = status_;
    if (!txFull_ && txHold_ == 0) {
        status |= kTxReady;
    }
    if (rxFull_) {
        status |= kRxReady;
    }
    return status;
}

inline uint8_t Usart2651::readData()
{
    rxFull_ = false;
    const uint8_t byte = rxHolding_;
    // The room just made takes a character the wire held back at once.
    takeArrivals();
    return byte;
}

inline uint8_t Usart2651::readStatus()
{
    const uint8_t status = peekStatus();
    holdRunOut_ = false;
    if (txHold_ != 0 && txHold_ != kHoldForever) {
        --txHold_;
        holdRunOut_ = txHold_ == 0;
    }
    return status;
}

inline uint8_t Usart2651::readCommand()
{
    modePointerAt2_ = false;
    return command_;
}

} // namespace tavlin
