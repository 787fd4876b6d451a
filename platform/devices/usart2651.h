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

    [[gnu::always_inline]] uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);

    // Moves a waiting character to the wire and takes arrivals from it.
    // Every register access runs it first; a machine runs it after the wire
    // may have changed. Most accesses find nothing to move, and cost a test.
    void service()
    {
        if (!nothingToMove()) {
            moveCharacters();
        }
    }

    // A character reaches RxD now, whether or not the last one was read.
    void characterArrives(RxChar received)
    {
        // On an overrun the newer character replaces the unread one. Most
        // characters raise nothing, and then the held flags are not touched.
        if ((received.errors & kRxErrorMask) != 0 || rxFull_) [[unlikely]] {
            status_ |= kStatusOfErrors[received.errors & kRxErrorMask] | (rxFull_ ? kOverrun : 0);
        }
        rxHolding_ = received.byte;
        rxFull_ = true;
    }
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
    // True where a register access finds nothing to move first, as most do.
    bool quiet() const { return nothingToMove(); }
    // True where a data read also finds the next character standing ready
    // at the wire, or the receiver off: it then calls nothing.
    bool dataReadIsPlain() const { return nothingToMove() && ((command_ & kRxEnable) == 0 || wire_.hasReady()); }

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
    // The status bits that the error conditions of a received character set.
    static constexpr uint8_t kStatusOfErrors[8] = {
        0,
        kParityError,
        kFramingError,
        kParityError | kFramingError,
        kOverrun,
        kOverrun | kParityError,
        kOverrun | kFramingError,
        kOverrun | kParityError | kFramingError,
    };
    static_assert(kRxErrorMask == 0x07);

    [[gnu::noinline]] void moveCharacters();
    // The receiver takes what the wire has for it while it has room: a
    // holding wire one character into the empty holding register; a wire
    // that cannot hold back all that has reached RxD (each one after the
    // first an overrun).
    void takeArrivals()
    {
        RxChar received{};
        if (hasRoom() && (command_ & kRxEnable) != 0 && wire_.take(received, rxFull_)) {
            characterArrives(received);
            if (!wireHoldsBack_) [[unlikely]] {
                takeTheRest();
            }
        }
    }
    [[gnu::noinline]] void takeTheRest();
    bool hasRoom() const { return !rxFull_ || !wireHoldsBack_; }
    // No character waiting to go, and a receiver without room.
    bool nothingToMove() const { return !txFull_ && !hasRoom(); }
    uint8_t readStatus();
    uint8_t readData();
    uint8_t readCommand();
    void writeTransmit(uint8_t value);
    void writeMode(uint8_t value);
    void writeCommand(uint8_t value);

    Wire& wire_;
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

// The reads the receive road makes for every character, inline.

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

[[gnu::always_inline]] inline uint8_t Usart2651::read(uint8_t offset)
{
    service();
    // Status and data first: the receive road reads both for every character.
    if (offset == kStatus) {
        return readStatus();
    }
    if (offset == kData) {
        return readData();
    }
    return offset == kCommandReadBack ? readCommand() : 0xFF;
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

inline uint8_t Usart2651::readData()
{
    rxFull_ = false;
    const uint8_t byte = rxHolding_;
    // The room just made takes a character the wire held back at once.
    takeArrivals();
    return byte;
}

} // namespace tavlin
