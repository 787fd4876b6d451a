// Console output and the screen's intensity. Bytes go to the single-byte
// service unchanged; messages to the display-string service.
#pragma once

#include <stdint.h>

#include "platform/ascii.h"
#include "platform/dos_services.h"

namespace tavlin {

enum class Intensity : uint8_t { Full = 'F', Half = 'H' };

class Console {
public:
    explicit Console(ConsoleServices& services) : services_(services) {}

    void putRaw(uint8_t byte) { services_.putByte(byte); }
    void putLocal(uint8_t byte);
    // A message ends with '$', which is not shown.
    void putMessage(const char* message) { services_.displayString(reinterpret_cast<const uint8_t*>(message)); }

    void setFullIntensity();
    void setHalfIntensity();

private:
    ConsoleServices& services_;
    // The screen is taken to be at full intensity when the program starts.
    Intensity intensity_ = Intensity::Full;
};

} // namespace tavlin
