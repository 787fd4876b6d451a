// Sent bytes gathered for a host line until they are written in a block:
// bounded, so that no more is in flight than a device would hold, and
// written from the front as far as the device takes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

namespace tavlin {

class TransmitQueue {
public:
    static constexpr size_t kCapacity = 4096;
    // At close: how long to wait for a far side that takes no more output,
    // and for the output in all.
    static constexpr int kCloseStallMillis = 1000;
    static constexpr int kCloseFlushMillis = 5000;

    size_t count() const { return count_; }
    size_t room() const { return kCapacity - count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }
    const uint8_t* data() const { return bytes_; }

    // At most room() bytes.
    void push(uint8_t byte) { bytes_[count_++] = byte; }
    void push(const uint8_t* from, size_t size)
    {
        std::memcpy(bytes_ + count_, from, size);
        count_ += size;
    }
    // The first `written` bytes have gone.
    void consume(size_t written)
    {
        const size_t left = count_ - written;
        std::memmove(bytes_, bytes_ + written, left);
        count_ = left;
    }
    void clear() { count_ = 0; }

    enum class Written : uint8_t { Some, Blocked, Failed };
    // One write of what waits to `fd`, at most `most` bytes of it, without
    // blocking; `socket` sends without SIGPIPE. Failed: the descriptor is of
    // no more use.
    Written writeTo(int fd, bool socket, size_t most = kCapacity);
    // At close: writes until nothing waits, the far side takes nothing for
    // kCloseStallMillis, or kCloseFlushMillis have passed; what is left is
    // dropped.
    void drain(int fd, bool socket);

private:
    uint8_t bytes_[kCapacity];
    size_t count_ = 0;
};

} // namespace tavlin
