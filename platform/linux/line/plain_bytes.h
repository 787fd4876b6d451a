// A plain byte stream's filter (tcp://): every byte read is a character
// received, every byte sent goes as it is. What the line keeps back for a
// protocol's own bytes is kept here too, so that TxRDY follows the same
// bound on every network line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/line/line_filter.h"
#include "platform/linux/line/line_sink.h"
#include "platform/linux/line/receive_queue.h"

namespace tavlin {

class PlainBytes final : public LineFilter {
public:
    explicit PlainBytes(size_t sendReserve) : sendReserve_(sendReserve) {}

    // The line it serves; set once, before anything else is asked.
    void serve(LineSink& line) { line_ = &line; }

    // LineFilter
    void received(const uint8_t* bytes, size_t size) override { line_->receiveQueue().appendPlain(bytes, size); }
    void send(uint8_t byte) override { line_->queueOut(&byte, 1); }
    size_t sendReserve() const override { return sendReserve_; }

private:
    const size_t sendReserve_;
    LineSink* line_ = nullptr;
};

} // namespace tavlin
