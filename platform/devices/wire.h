// What stands on the far side of the line controller's pins: a test script,
// the loopback plug, a tty device or a network line. The controller model
// talks to it only through this interface and never learns which one it has.
// The controller takes one character at a time into its one holding
// register, asking receive() for each.
#pragma once

#include <stdint.h>

namespace tavlin {

enum class Parity : uint8_t { None, Odd, Even };
enum class StopBits : uint8_t { One, OneAndHalf, Two };

// The line format as a plain record, converted from the mode registers.
struct LineFormat {
    uint32_t rateTenths; // bit/s times ten: 134.5 bit/s is 1345
    uint8_t dataBits;    // 5 to 8
    Parity parity;
    StopBits stopBits;

    bool operator==(const LineFormat&) const = default;
};

// The command register's effect on the pins.
struct ControlLines {
    bool transmitterEnabled;
    bool receiverEnabled;
    bool dtr;
    bool rts;

    bool operator==(const ControlLines&) const = default;
};

// Error conditions that come with a received character.
inline constexpr uint8_t kRxParityError = 0x01;
inline constexpr uint8_t kRxFramingError = 0x02; // also a break
inline constexpr uint8_t kRxOverrun = 0x04;      // reported by a driver below
inline constexpr uint8_t kRxErrorMask = kRxParityError | kRxFramingError | kRxOverrun;

struct RxChar {
    uint8_t byte;
    uint8_t errors;
};

class Wire {
public:
    virtual void applyFormat(const LineFormat& format) = 0;
    // Returns false where the far side has no such pins; the model copes.
    virtual bool applyControl(const ControlLines& lines) = 0;
    // True while the wire can take the next character from the transmitter.
    virtual bool readyToSend() = 0;
    virtual void send(uint8_t byte) = 0;
    // The next character that has reached RxD, one at a time. A wire that
    // can hold characters back (a tty's buffer, a script: the sender waits)
    // keeps them while holdingFull and is then not even asked; a wire that
    // cannot (the loopback plug) delivers anyway, and the controller flags
    // an overrun.
    virtual bool receive(RxChar& received, bool holdingFull) = 0;
    // True for a wire that keeps characters while the receiver is full;
    // asked once, when a controller is wired to it.
    virtual bool holdsBack() const { return true; }
    // When the wire will next change by itself (a character in flight), in
    // the machine clock's nanoseconds. Untimed wires have none.
    virtual bool nextEvent(uint64_t& atNanos)
    {
        (void)atNanos;
        return false;
    }

protected:
    ~Wire() = default;
};

} // namespace tavlin
