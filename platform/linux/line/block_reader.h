// How a host line reads its descriptor: one block at a time, never more
// than its receive queue has room for, so that what does not fit waits in
// the kernel (a tty's buffer, a socket) and the host drops none. It keeps
// whether the descriptor may hold more than the last read took (it took
// all it asked for, or half a block or more): then the controller's next
// take, finding the queue empty, reads again at once instead of waiting
// for poll, and a stream reaches the screen in a few reads to one write.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "platform/linux/line/receive_queue.h"

namespace tavlin {

class BlockReader {
public:
    // The most one read takes.
    static constexpr size_t kBlock = 4096;

    enum class Got : uint8_t {
        Bytes,   // bytes() holds count() of them, with room for them in the queue
        Nothing, // for now: the queue is full (or `most` 0), the descriptor empty or a signal came
        End,     // end of file: a tty hung up, a socket the far end closed
        Failed,  // errno says why
    };
    // One read from `fd` of what fits in `queue`, and of no more than
    // `most`, without blocking; a `socket` is read with recv. An empty queue
    // starts again at its front.
    Got read(int fd, bool socket, ReceiveQueue& queue, size_t most = kBlock);
    const uint8_t* bytes() const { return buffer_; }
    size_t count() const { return count_; }

    // At close: one block read from `fd` and thrown away. False at the end
    // or on an error.
    bool readAway(int fd, bool socket);

    // True when the descriptor may hold more than the last read took.
    bool waiting() const { return waiting_; }
    // Set when poll says there is input or the descriptor was just opened,
    // cleared when it is of no more use.
    void setWaiting(bool waiting) { waiting_ = waiting; }

private:
    ssize_t readInto(int fd, bool socket, size_t size);

    uint8_t buffer_[kBlock];
    size_t count_ = 0;
    bool waiting_ = false;
};

} // namespace tavlin
