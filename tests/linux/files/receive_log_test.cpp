// The --log file's gathering: what the program takes from the receive
// holding register, DEL where it takes a receive error, written out when
// due, when full and at the end, and a failing write told once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/serial_controller.h"
#include "platform/devices/keyboard_device.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/watched_bus.h"
#include "platform/linux/files/receive_log.h"
#include "tests/support/holding_wire.h"

namespace tavlin {
namespace {

constexpr uint16_t kBase = 0x60;

struct NoKeys final : KeySource {
    bool keyWaiting() override { return false; }
    uint8_t takeKey() override { return 0; }
};

struct NeverIdle final : IdleHandler {
    void programIdle(Wait) override {}
};

// A scratch file, open for the log from the start.
struct ScratchFile {
    ScratchFile()
    {
        char name[] = "/tmp/tavlin-log-XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~ScratchFile()
    {
        close(fd);
        unlink(path.c_str());
    }
    int fd = -1;
    std::string path;
};

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(scratch_.fd, 0);
        line.initController();
    }
    std::string file() const
    {
        std::string text;
        const int in = open(scratch_.path.c_str(), O_RDONLY);
        char chunk[65536];
        for (ssize_t got = read(in, chunk, sizeof chunk); got > 0; got = read(in, chunk, sizeof chunk)) {
            text.append(chunk, static_cast<size_t>(got));
        }
        close(in);
        return text;
    }
    // What the program's receive road does with each character.
    std::string takeAll()
    {
        std::string taken;
        for (;;) {
            const uint8_t status = line.readStatus();
            if ((status & SerialController::kReceivedBits) == 0) {
                return taken;
            }
            if ((status & SerialController::kErrorBits) != 0) {
                line.recoverReceiveError();
                taken.push_back('\x7F');
            } else {
                taken.push_back(static_cast<char>(line.readData()));
            }
        }
    }

    ScratchFile scratch_;
    ManualClock clock;
    testing::HoldingWire wire;
    Usart2651 controller{wire};
    NoKeys noKeys;
    KeyboardDevice keyboard{noKeys};
    NeverIdle idle;
    ReceiveLog log{scratch_.fd, kBase, clock};
    ObservedPorts ports{kBase, controller, keyboard, &log};
    WatchedBus<ObservedPorts> bus{ports, idle};
    SerialController line{bus, kBase};
};

TEST_F(LogFixture, HoldsWhatTheProgramTakesWithDelForAnError)
{
    wire.offer("ab");
    wire.offered.push_back(RxChar{'c', kRxParityError});
    wire.offer("x");
    wire.offered.push_back(RxChar{'d', kRxFramingError});
    // clang-format off
    wire.offer("\r\x1A" "e");
    // clang-format on
    wire.offered.push_back(RxChar{'f', kRxOverrun});
    wire.offer(std::string("\xFF\x00g", 3));
    const std::string taken = takeAll();
    // clang-format off
    EXPECT_EQ(taken, std::string("ab\x7Fx\x7F\r\x1A" "e\x7F\xFF\x00g", 12));
    // clang-format on
    EXPECT_EQ(file(), "");
    log.file().writeOut();
    EXPECT_EQ(file(), taken);
}

TEST_F(LogFixture, WritesOutOnceTheOldestHasWaited)
{
    clock.advanceTo(1'000'000'000);
    wire.offer("one");
    takeAll();
    uint64_t at = 0;
    ASSERT_TRUE(log.file().deadline(at));
    EXPECT_EQ(at, 1'000'000'000 + GatheredFile::kWriteAfterNanos);
    EXPECT_LT(GatheredFile::kWriteAfterNanos, 1'000'000'000u); // at least once a second
    clock.advanceBy(GatheredFile::kWriteAfterNanos / 2);
    wire.offer("two"); // does not move the deadline
    takeAll();
    ASSERT_TRUE(log.file().deadline(at));
    EXPECT_EQ(at, 1'000'000'000 + GatheredFile::kWriteAfterNanos);
    log.file().writeIfDue(at - 1);
    EXPECT_EQ(file(), "");
    log.file().writeIfDue(at);
    EXPECT_EQ(file(), "onetwo");
    EXPECT_FALSE(log.file().deadline(at));
}

TEST_F(LogFixture, AFullBufferIsWrittenAtOnce)
{
    std::string text;
    for (size_t i = 0; i < GatheredFile::kBufferSize + 10; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    wire.offer(text);
    takeAll();
    EXPECT_TRUE(file() == text.substr(0, GatheredFile::kBufferSize));
    EXPECT_EQ(log.file().waiting(), 10u);
}

TEST(ReceiveLog, AFailingWriteIsToldOnceAndEndsTheLog)
{
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ManualClock clock;
    ReceiveLog log(full, kBase, clock);
    log.accessed(false, kBase, 'x');
    log.file().writeOut();
    int error = 0;
    EXPECT_TRUE(log.file().takeFailure(error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_FALSE(log.file().takeFailure(error));
    log.accessed(false, kBase, 'y');
    EXPECT_EQ(log.file().waiting(), 0u);
    uint64_t at = 0;
    EXPECT_FALSE(log.file().deadline(at));
    close(full);
}

TEST_F(LogFixture, OnlyReadsOfTheDataPortCountAndAnErrorShownMakesOneDel)
{
    log.accessed(false, kBase + 1, 0x03); // status
    log.accessed(true, kBase, 'b');       // not a port that is written
    log.accessed(false, 0x40, 'c');       // the keyboard
    log.accessed(true, kBase + 4, 'd');   // transmit
    EXPECT_EQ(log.file().waiting(), 0u);
    log.accessed(false, kBase, 'e');
    log.accessed(false, kBase + 1, 0x0B); // a parity error shown
    log.accessed(false, kBase, 'f');
    log.accessed(false, kBase, 'g');
    log.accessed(false, kBase + 1, 0x23); // a framing error shown
    log.accessed(false, kBase + 1, 0x03); // gone before the read
    log.accessed(false, kBase, 'h');
    log.file().writeOut();
    EXPECT_EQ(file(), "e\x7Fgh");
}

// A pipe whose reader takes nothing for a while: what does not fit waits
// in the buffer, in order, the machine is told to wait for the pipe, the
// characters that find the buffer full are counted (told once), and once
// the reader reads again everything kept arrives whole and in order.
TEST(ReceiveLog, AReaderThatFallsBehindLosesOnlyWhatFoundNoRoom)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const size_t pipeHolds = static_cast<size_t>(fcntl(ends[1], F_GETPIPE_SZ));
    ManualClock clock;
    ReceiveLog log(ends[1], kBase, clock);
    const size_t kept = pipeHolds + GatheredFile::kBufferSize;
    const size_t lost = 1000;
    std::string sent;
    for (size_t i = 0; i < kept + lost; ++i) {
        const char byte = static_cast<char>('a' + i % 26);
        sent.push_back(byte);
        log.accessed(false, kBase, static_cast<uint8_t>(byte));
    }
    EXPECT_TRUE(log.file().blocked());
    EXPECT_EQ(log.file().waiting(), GatheredFile::kBufferSize);
    EXPECT_EQ(log.file().dropped(), lost);
    uint64_t at = 0;
    EXPECT_FALSE(log.file().deadline(at)); // woken by the pipe, not the clock
    EXPECT_TRUE(log.file().takeFallingBehind());
    EXPECT_FALSE(log.file().takeFallingBehind());

    std::string read;
    char chunk[65536];
    while (read.size() < kept) {
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got > 0) {
            read.append(chunk, static_cast<size_t>(got));
        }
        log.file().writeIfDue(clock.nowNanos());
        ASSERT_TRUE(got > 0 || log.file().waiting() != 0);
    }
    EXPECT_FALSE(log.file().blocked());
    EXPECT_EQ(log.file().waiting(), 0u);
    EXPECT_TRUE(read == sent.substr(0, kept));
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace tavlin
