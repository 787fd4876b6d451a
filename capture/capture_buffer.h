// The capture buffer: received characters stored while it is open, shown
// with a pause on any key (F3), sent back out (F5). One fixed store for the
// run, with one byte more than it can capture for the terminator a save
// writes behind a full buffer.
#pragma once

#include <stdint.h>

#include "core/console.h"
#include "core/keyboard.h"
#include "core/serial_controller.h"

namespace tavlin {

inline constexpr char kBufferOpened[] = "\n\rF1 - Buffer opened\n\r$";
inline constexpr char kBufferClosed[] = "\n\rF2 - Buffer closed\n\r$";
inline constexpr char kBufferShowed[] = "\n\rF3 - Buffer showed\n\r$";
inline constexpr char kBufferSent[] = "\n\rF5 - Buffer sent\n\r$";
inline constexpr char kNoControlZ[] = "\n\r\aNo control-Z !\n\r$";
inline constexpr char kBufferOverflow[] = "\n\r\aBuffer Overflow !\n\r$";

class CaptureBuffer {
public:
    static constexpr uint16_t kCapacity = 16384;

    CaptureBuffer(Console& console, KeyboardPort& keyboard, SerialController& line);

    // The first step of the received-character road: returns the character
    // the road goes on with.
    uint8_t storeReceived(uint8_t character);

    void openBuffer();
    void closeBuffer();
    void showBuffer();
    void sendBuffer();

    bool isOpen() const { return isOpen_; }
    uint16_t fillCount() const { return fillCount_; }

    // For disk save and load: the store as a transfer area (capacity + 1
    // bytes), and the length a successful load leaves in it.
    uint8_t* transferArea() { return store_; }
    void takeLoaded(uint16_t count) { fillCount_ = count <= kCapacity ? count : kCapacity; }

private:
    Console& console_;
    KeyboardPort& keyboard_;
    SerialController& line_;
    uint8_t store_[kCapacity + 1];
    uint16_t fillCount_ = 0; // bytes held, 0 to kCapacity
    bool isOpen_ = false;
};

} // namespace tavlin
