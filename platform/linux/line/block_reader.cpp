#include "platform/linux/line/block_reader.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlin {

ssize_t BlockReader::readInto(int fd, bool socket, size_t size)
{
    return socket ? ::recv(fd, buffer_, size, 0) : ::read(fd, buffer_, size);
}

BlockReader::Got BlockReader::read(int fd, bool socket, ReceiveQueue& queue, size_t most)
{
    count_ = 0;
    const size_t room = queue.room() < most ? queue.room() : most;
    if (room == 0) {
        waiting_ = true; // left in the kernel until there is room
        return Got::Nothing;
    }
    queue.restartIfEmpty();
    const size_t wanted = room < kBlock ? room : kBlock;
    const ssize_t got = readInto(fd, socket, wanted);
    if (got > 0) {
        count_ = static_cast<size_t>(got);
        // Half a block or more came of a stream faster than the reads: a
        // tty gives what its buffer held, a little under a block when it
        // was full, and by the time that is shown the next is there.
        waiting_ = count_ == wanted || count_ >= kBlock / 2;
        return Got::Bytes;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waiting_ = false;
        return Got::Nothing;
    }
    if (got < 0 && errno == EINTR) {
        return Got::Nothing;
    }
    return got == 0 ? Got::End : Got::Failed;
}

bool BlockReader::readAway(int fd, bool socket)
{
    count_ = 0;
    return readInto(fd, socket, sizeof(buffer_)) > 0;
}

} // namespace tavlin
