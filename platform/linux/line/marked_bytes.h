// A terminal device's bytes as the line filter of a tty: received bytes
// carry the marks the device puts on those with a parity or framing error
// or a break (parity_mark_decoder.h), and the overruns its driver counts
// (tty_device.h) go with the first character read after them. Sent bytes
// go as they are.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/line/line_filter.h"
#include "platform/linux/line/line_sink.h"
#include "platform/linux/line/tty_device.h"

namespace tavlin {

class MarkedBytes final : public LineFilter {
public:
    explicit MarkedBytes(TtyDevice& device) : device_(device) {}

    // The line it serves; set once, before anything else is asked.
    void serve(LineSink& line) { line_ = &line; }

    // LineFilter
    void start() override;
    void stop() override;
    void received(const uint8_t* bytes, size_t size) override;
    void send(uint8_t byte) override { line_->queueOut(&byte, 1); }

private:
    TtyDevice& device_;
    LineSink* line_ = nullptr;
    // Set when the driver counted an overrun not yet handed over.
    bool overrunPending_ = false;
};

} // namespace tavlin
