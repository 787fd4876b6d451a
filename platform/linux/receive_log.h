// The --log file: every character the program takes from the line, in
// order, as it takes it: the byte it reads from the receive holding
// register, or DEL where the status it read before showed a receive error
// (the program shows DEL for it). That is before the capture buffer's SUB rule,
// the automatic line feed and the screen's translation.
//
// It watches the program's port accesses (the device bus's observer), so a
// run without a log pays no more than a test per access for it. Characters are gathered and
// appended to the file when the buffer is full, once the oldest has waited
// kWriteAfterNanos (the machine wakes for that: deadline()), and at every
// way out. A write that fails ends the log: the rest is dropped, and the
// failure is told once (takeFailure()).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/ascii.h"
#include "platform/devices/clock.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"

namespace tavlin {

class ReceiveLog final : public PortObserver {
public:
    static constexpr size_t kBufferSize = 65536;
    // Well inside the second a character may wait to be written.
    static constexpr uint64_t kWriteAfterNanos = 500'000'000;

    // fd is the file, opened for appending; it stays the caller's.
    ReceiveLog(int fd, uint16_t controllerBase, Clock& clock)
        : fd_(fd), dataPort_(static_cast<uint16_t>(controllerBase + Usart2651::kData)),
          statusPort_(static_cast<uint16_t>(controllerBase + Usart2651::kStatus)), clock_(clock)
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
        take(errorShown_ ? kDel : value);
        errorShown_ = false;
    }

    // When what waits must be written; false when nothing waits.
    bool deadline(uint64_t& atNanos) const;
    // Writes what waits once its time has come.
    void writeIfDue(uint64_t nowNanos);
    // Writes everything that waits.
    void writeOut();
    // True once, after a write has failed; error is its errno.
    bool takeFailure(int& error);

    size_t waiting() const { return count_; }

private:
    void take(uint8_t byte);

    int fd_;
    uint16_t dataPort_;
    uint16_t statusPort_;
    Clock& clock_;
    bool errorShown_ = false;
    uint8_t buffer_[kBufferSize];
    size_t count_ = 0;
    uint64_t oldestAt_ = 0;
    bool failed_ = false;
    bool failureTold_ = false;
    int error_ = 0;
};

} // namespace tavlin
