// A host line's block read on a pipe and on a socket: never more than the
// receive queue has room for nor one block, the rest left in the kernel
// for the next read, and whether more may be waiting said right.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/linux/line/block_reader.h"

namespace tavlin {
namespace {

// The two ends of a pipe or of a stream socket pair, the reading one
// without blocking.
class Ends {
public:
    explicit Ends(bool socket) : socket_(socket)
    {
        // A creation that fails leaves both at -1, so the destructor has no writing end to close
        // and closes nothing real for the reading one.
        int fds[2] = {-1, -1};
        if (socket) {
            // The flags hold for both ends, so the writing one does not block either: bytes that
            // do not fit make write() come back short, not hang the test.
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        } else {
            EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        }
        reading_ = fds[0];
        // For a pipe the order matters, fds[0] being its reading end; the two ends of a socket
        // pair are alike.
        writing_ = fds[1];
    }
    ~Ends()
    {
        ::close(reading_);
        closeWriting();
    }
    // A copy would close the same descriptors a second time, perhaps after their numbers went to
    // another file.
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;

    bool socket() const { return socket_; }
    int reading() const { return reading_; }
    void write(const std::string& bytes) const
    {
        // The tests count on all the bytes waiting in the kernel before the first read, so a short
        // write is a failure. ASSERT leaves only this method, not the test that called it.
        ASSERT_EQ(::write(writing_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriting()
    {
        if (writing_ >= 0) {
            ::close(writing_);
            // The mark for closed: a test may close the writer early and the destructor calls this
            // again.
            writing_ = -1;
        }
    }

private:
    bool socket_;
    int reading_ = -1;
    int writing_ = -1;
};

// Every byte value, over and over.
std::string pattern(size_t size)
{
    std::string bytes;
    for (size_t at = 0; at < size; ++at) {
        // 7 is odd, so any 256 bytes from a multiple of 256 hold each value once. at / 256 moves
        // each such run on by one: byte 0 is 0, byte 256 is 1793, kept as 1. Bytes lost or doubled
        // in steps of 256 therefore show too.
        bytes.push_back(static_cast<char>(at * 7 + at / 256));
    }
    return bytes;
}

std::string got(const BlockReader& reader)
{
    return std::string(reinterpret_cast<const char*>(reader.bytes()), reader.count());
}

// A queue with `room` left.
std::unique_ptr<ReceiveQueue> queueWithRoom(size_t room)
{
    auto queue = std::make_unique<ReceiveQueue>();
    // `room` must be at most kCapacity, or the unsigned difference wraps. kCapacity gives an empty
    // queue, 0 a full one.
    const std::string filler(ReceiveQueue::kCapacity - room, 'f');
    queue->appendPlain(reinterpret_cast<const uint8_t*>(filler.data()), filler.size());
    return queue;
}

struct Case {
    const char* name;
    size_t written;
    size_t room;
    size_t first;      // what the first read takes
    bool waitingAfter; // what the reader then says
};

// Waiting is a guess from how much came. With 120 written and room for 120 nothing is left, yet
// the reader says true, since a read that fills its room cannot tell. A read of less than half a
// block says false, one of three bytes less than a block true.
const Case kCases[] = {
    {"less than room and block", 100, ReceiveQueue::kCapacity, 100, false},
    {"less than half a block", BlockReader::kBlock / 2 - 1, ReceiveQueue::kCapacity, BlockReader::kBlock / 2 - 1,
     false},
    {"a full tty buffer's worth", BlockReader::kBlock - 3, ReceiveQueue::kCapacity, BlockReader::kBlock - 3, true},
    {"more than one block", BlockReader::kBlock + 904, ReceiveQueue::kCapacity, BlockReader::kBlock, true},
    {"more than the room", 300, 120, 120, true},
    {"exactly the room", 120, 120, 120, true},
};

// The parameter is true for a socket, false for a pipe.
class BlockRead : public ::testing::TestWithParam<bool> {};

TEST_P(BlockRead, TakesWhatFitsAndLeavesTheRestInTheKernel)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Ends ends(GetParam());
        const std::string sent = pattern(c.written);
        ends.write(sent);
        auto queue = queueWithRoom(c.room);
        BlockReader reader;

        ASSERT_EQ(reader.read(ends.reading(), ends.socket(), *queue), BlockReader::Got::Bytes);
        EXPECT_EQ(got(reader), sent.substr(0, c.first));
        EXPECT_EQ(reader.waiting(), c.waitingAfter);

        // The rest comes whole with the next read, into an empty queue.
        auto empty = queueWithRoom(ReceiveQueue::kCapacity);
        std::string rest;
        // The writer is still open, so the loop ends on Nothing once the kernel has no more, not
        // on End. With 300 written and room for 120, it gathers the other 180; where the first
        // read took all, `rest` stays empty.
        while (reader.read(ends.reading(), ends.socket(), *empty) == BlockReader::Got::Bytes) {
            rest += got(reader);
        }
        EXPECT_EQ(rest, sent.substr(c.first));
        // The read that found nothing takes back a true said too early, as after "exactly the
        // room".
        EXPECT_FALSE(reader.waiting());
    }
}

// Nothing has two meanings, and waiting() tells them apart: true here, where the queue had no
// room, and false where the descriptor had no bytes.
TEST_P(BlockRead, AFullQueueReadsNothingAndSaysMoreWaits)
{
    Ends ends(GetParam());
    ends.write("abc");
    auto full = queueWithRoom(0);
    BlockReader reader;
    EXPECT_EQ(reader.read(ends.reading(), ends.socket(), *full), BlockReader::Got::Nothing);
    EXPECT_EQ(reader.count(), 0u);
    EXPECT_TRUE(reader.waiting());

    auto empty = queueWithRoom(ReceiveQueue::kCapacity);
    ASSERT_EQ(reader.read(ends.reading(), ends.socket(), *empty), BlockReader::Got::Bytes);
    EXPECT_EQ(got(reader), "abc");
}

TEST_P(BlockRead, NothingThereIsNothingAndTheClosedWriterIsTheEnd)
{
    Ends ends(GetParam());
    auto queue = queueWithRoom(ReceiveQueue::kCapacity);
    BlockReader reader;
    // Set by hand, so that the false below can only come from the read.
    reader.setWaiting(true);
    EXPECT_EQ(reader.read(ends.reading(), ends.socket(), *queue), BlockReader::Got::Nothing);
    EXPECT_FALSE(reader.waiting());

    ends.closeWriting();
    // Both kinds of descriptor tell a closed writer from an empty one, End here against Nothing
    // above, and readAway() answers false.
    EXPECT_EQ(reader.read(ends.reading(), ends.socket(), *queue), BlockReader::Got::End);
    EXPECT_FALSE(reader.readAway(ends.reading(), ends.socket()));
}

TEST_P(BlockRead, ReadAwayTakesOneBlockAndKeepsNone)
{
    Ends ends(GetParam());
    // Ten bytes over one block: the read after readAway() must find just those ten, which shows
    // that it took a whole block and no more.
    const std::string sent = pattern(BlockReader::kBlock + 10);
    ends.write(sent);
    BlockReader reader;
    EXPECT_TRUE(reader.readAway(ends.reading(), ends.socket()));
    EXPECT_EQ(reader.count(), 0u);

    auto queue = queueWithRoom(ReceiveQueue::kCapacity);
    ASSERT_EQ(reader.read(ends.reading(), ends.socket(), *queue), BlockReader::Got::Bytes);
    EXPECT_EQ(got(reader), sent.substr(BlockReader::kBlock));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, BlockRead, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "socket" : "pipe"; });

} // namespace
} // namespace tavlin
