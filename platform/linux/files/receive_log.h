// The --log file in its first form: every character the program takes from
// the line, in order, as it takes it: the byte it reads from the receive
// holding register, or DEL where the status it read before showed a
// receive error (the program shows DEL for it). That is before the capture
// buffer's SUB rule, the automatic line feed and the screen's translation.
//
// It watches the program's port accesses (the device bus's observer), so a
// run without a log pays no more than a test per access for it. The
// characters are gathered and written as gathered_file.h says: without
// ever holding up the run, at least every second, and at every way out;
// each one is an entry of its own, so a rotation may fall between any two.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/ascii.h"
#include "platform/devices/clock.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"
#include "platform/linux/files/gathered_file.h"

namespace tavlin {

class ReceiveLog final : public PortObserver {
public:
    // fd is the file, opened for appending; it stays the caller's. `path`
    // names it in the notices, and is where it is opened anew.
    ReceiveLog(int fd, uint16_t controllerBase, Clock& clock, const char* path = "")
        : dataPort_(static_cast<uint16_t>(controllerBase + Usart2651::kData)),
          statusPort_(static_cast<uint16_t>(controllerBase + Usart2651::kStatus)), file_(fd, path, kLogWording, clock)
    {
    }

    // PortObserver
    void accessed(bool isWrite, uint16_t port, uint8_t value) override
    {
        // The program reads the status, then the character; an error the
        // status showed makes it DEL. The status after the read may show
        // the next character's error already.
        if (isWrite || (port != dataPort_ && port != statusPort_)) {
            return;
        }
        if (port == statusPort_) {
            errorShown_ = (value & Usart2651::kErrorBits) != 0;
            return;
        }
        file_.put(errorShown_ ? kDel : value);
        errorShown_ = false;
    }

    // What it is written through: the event source the machine waits on,
    // and what the notices tell of.
    GatheredFile& file() { return file_; }

private:
    uint16_t dataPort_;
    uint16_t statusPort_;
    bool errorShown_ = false;
    GatheredFile file_;
};

} // namespace tavlin
