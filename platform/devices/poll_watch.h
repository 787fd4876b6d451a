// Tells when the program does nothing but poll. The program never sleeps:
// it spins on the line status, the keyboard status, or both. A machine
// learns that it is waiting when a polled register gives the same value a
// second time with nothing else done in between, and which registers it
// spins on say where it waits.
#pragma once

#include <stdint.h>

namespace tavlin {

enum class Wait : uint8_t {
    None,
    MainLoop,  // line status and keyboard in turn
    Key,       // keyboard only: a prompt or a paused display
    Transmit,  // line status only: waiting for TxRDY
    LineInput, // inside the buffered line input service
};

class PollWatch {
public:
    enum Polled : uint8_t { LineStatus = 0x01, KeyStatus = 0x02 };

    // A read of a polled register; gives the wait once the loop repeats.
    Wait polled(Polled which, uint8_t value)
    {
        uint8_t& last = which == LineStatus ? lastLine_ : lastKey_;
        if ((seen_ & which) != 0 && last == value) {
            return waitOf(seen_);
        }
        if ((seen_ & which) != 0) {
            seen_ = 0; // the value moved: that is progress
        }
        last = value;
        seen_ |= which;
        return Wait::None;
    }

    // Anything but a poll: a data transfer, a write, console output.
    void progress() { seen_ = 0; }

private:
    static Wait waitOf(uint8_t seen)
    {
        if (seen == (LineStatus | KeyStatus)) {
            return Wait::MainLoop;
        }
        return seen == KeyStatus ? Wait::Key : Wait::Transmit;
    }

    uint8_t seen_ = 0;
    uint8_t lastLine_ = 0;
    uint8_t lastKey_ = 0;
};

} // namespace tavlin
