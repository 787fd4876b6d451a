/*
 * Hands the queue's front to a descriptor in single writes and, at close, repeats them against two
 * time limits. A successful write removes just the bytes taken, so after a partial one the rest is
 * at the front for the next.
 */
#include "platform/linux/line/transmit_queue.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/event_loop.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

uint64_t nowMillis()
{
    return monotonicNanos() / 1'000'000u;
}

} // namespace

TransmitQueue::Written TransmitQueue::writeTo(int fd, bool socket, size_t most)
{
    const size_t size = count_ < most ? count_ : most;
    // Nothing to write counts as Blocked: a zero-byte write could return 0 and end up as Failed.
    if (size == 0) {
        return Written::Blocked;
    }
    const ssize_t written = socket ? ::send(fd, bytes_, size, MSG_NOSIGNAL) : ::write(fd, bytes_, size);
    if (written > 0) {
        consume(static_cast<size_t>(written));
        return Written::Some;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return Written::Blocked;
    }
    return Written::Failed;
}

void TransmitQueue::drain(int fd, bool socket)
{
    const uint64_t start = nowMillis();
    while (count_ != 0) {
        if (writeTo(fd, socket) == Written::Failed || count_ == 0) {
            break;
        }
        const uint64_t spent = nowMillis() - start;
        if (spent >= static_cast<uint64_t>(kCloseFlushMillis)) {
            break;
        }
        // The wait never outlasts the total: with 4600 ms spent, 400 are left, less than the 1000
        // ms stall limit, so it waits 400.
        const int left = kCloseFlushMillis - static_cast<int>(spent);
        const int ready = EventLoop::waitFor(fd, POLLOUT, left < kCloseStallMillis ? left : kCloseStallMillis);
        if (ready <= 0) {
            break; // the far side takes nothing more
        }
        if ((ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            break;
        }
    }
    count_ = 0;
}

} // namespace tavlin
