// Buffered line input (MS-DOS function 0Ah) over raw key codes, the same on
// every machine: printable characters (0x20-0x7E) are echoed and kept up to
// maximum - 1; one more sounds BEL and is not kept; Backspace (0x7F or 0x08)
// takes the last character back and erases it (BS, blank, BS); Return (raw
// 0x88) ends the line, echoed as CR alone; every other code is ignored.
#pragma once

#include <stdint.h>

#include "platform/dos_services.h"

namespace tavlin {

class EchoSink {
public:
    virtual void echo(uint8_t byte) = 0;

protected:
    ~EchoSink() = default;
};

class LineEditor {
public:
    explicit LineEditor(EchoSink& echo) : echo_(echo) {}

    void begin(LineInputRecord& record);
    // Takes one key; true once Return has ended the line.
    bool feed(uint8_t keyCode);

private:
    EchoSink& echo_;
    LineInputRecord* record_ = nullptr;
};

} // namespace tavlin
