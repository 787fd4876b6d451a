// The --log file: every character the program takes from the line, in
// order, as it takes it: the byte it reads from the receive holding
// register, or DEL where the status it read before showed a receive error
// (the program shows DEL for it). That is before the capture buffer's SUB rule,
// the automatic line feed and the screen's translation.
//
// It watches the program's port accesses (the device bus's observer), so a
// run without a log pays no more than a test per access for it. Characters
// are gathered and appended to the file when the buffer is full, once the
// oldest has waited kWriteAfterNanos (the machine wakes for that:
// deadline()), and at every way out. A write that fails ends the log: the
// rest is dropped, and the failure is told once (takeFailure()).
//
// The file is written without blocking, so that a reader that stops (a
// FIFO, a pipe, a terminal held by flow control) cannot hold up the run:
// what it does not take waits, and the machine wakes when it can take more
// (blocked()). Characters that find the buffer full meanwhile are counted,
// not kept (dropped()), and that is told once (takeFallingBehind()).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/ascii.h"
#include "platform/devices/clock.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"
#include "platform/linux/event_loop.h"

namespace tavlin {

class ReceiveLog final : public PortObserver, public EventSource {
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

    // When what waits must be written; false when nothing waits, or when
    // the file takes nothing for now (then blocked() says so).
    bool deadline(uint64_t& atNanos) const;
    // Writes what waits once its time has come, or once the file that took
    // nothing can take more.
    void writeIfDue(uint64_t nowNanos);
    // Writes what waits as far as the file takes it now.
    void writeOut();
    // At a way out, or before the run stops for a while: writes what
    // waits, waiting for a file that takes nothing no longer than
    // limitNanos in all.
    void drain(uint64_t limitNanos);
    // True while the file took nothing of what waits: wake when fd() is
    // writable.
    bool blocked() const { return blocked_ && count_ != 0 && !failed_; }
    int fd() const { return fd_; }
    // True once, after a write has failed; error is its errno.
    bool takeFailure(int& error);
    // True once, when characters were first dropped for a file that took
    // nothing.
    bool takeFallingBehind();

    // EventSource: in the program's waits and the screen's, the file while
    // it takes nothing, and the time what waits is due.
    Want want(const WaitKind& kind) override;
    void woken(const WaitKind& kind, short revents) override;

    size_t waiting() const { return count_; }
    // Characters dropped so far because the file took nothing meanwhile.
    uint64_t dropped() const { return dropped_; }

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
    bool blocked_ = false;
    uint64_t dropped_ = 0;
    bool fallingBehindTold_ = false;
    bool failed_ = false;
    bool failureTold_ = false;
    int error_ = 0;
};

} // namespace tavlin
