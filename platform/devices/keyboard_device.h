// The keyboard's port pair, input only: 0x41 has bit 0 set while a code
// waits (other bits read 0), 0x40 gives the code and takes it. Reading 0x40
// with nothing waiting gives the last code again, as a latch would.
#pragma once

#include <stdint.h>

#include "platform/key_codes.h"

namespace tavlin {

// Where raw key codes come from: a test's queue or the host's key decoder.
class KeySource {
public:
    virtual bool keyWaiting() = 0;
    virtual uint8_t takeKey() = 0;

protected:
    ~KeySource() = default;
};

class KeyboardDevice {
public:
    explicit KeyboardDevice(KeySource& source) : source_(source) {}

    uint8_t readStatus() { return source_.keyWaiting() ? kKeyWaiting : 0x00; }
    uint8_t readData()
    {
        if (source_.keyWaiting()) {
            latch_ = source_.takeKey();
        }
        return latch_;
    }

private:
    KeySource& source_;
    uint8_t latch_ = 0;
};

} // namespace tavlin
