#include "platform/linux/line/marked_bytes.h"

#include "platform/linux/line/receive_queue.h"

namespace tavlin {

void MarkedBytes::start()
{
    line_->receiveQueue().forgetMark();
    overrunPending_ = false;
}

void MarkedBytes::stop()
{
    // A mark half seen came from a device that is closed now.
    line_->receiveQueue().forgetMark();
    overrunPending_ = false;
}

void MarkedBytes::received(const uint8_t* bytes, size_t size)
{
    // Lost bytes lie before those just read: the first of them carries it.
    const uint32_t lost = device_.overrunSinceAsked();
    if (lost != 0) {
        line_->overran(lost);
    }
    overrunPending_ = lost != 0 || overrunPending_;
    const uint8_t left = line_->receiveQueue().appendMarked(bytes, size, overrunPending_ ? kRxOverrun : 0);
    overrunPending_ = left != 0;
}

} // namespace tavlin
