// The tty line's hold on its device: what it refuses to open, the lock for
// the run, a device that goes away and one that comes back at the same path,
// and the device's own timer for opening it again.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/linux/line/tty_device.h"
#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/line/tty_line.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin::testing_pty {
namespace {

constexpr char kInUse[] = "in use by another program";

using testing::robust::ScratchDir;

// Points `link` at `target` in one step, as socat does for a new pty.
void pointLink(const std::string& link, const std::string& target)
{
    const std::string fresh = link + ".new";
    ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
}

TEST(TtyLineOpen, RefusesWhatIsNotATerminalDevice)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir / "plain";
    FILE* created = fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    fclose(created);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"/dev/null", "not a terminal device"}, {file, "not a terminal device"},
        {fifo, "not a terminal device"},        {dir / "missing", "No such file or directory"},
        {dir / ".", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(TtyLine::open(c.path.c_str(), error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST(TtyLineOpen, DeviceIsHeldForTheRunAndGivenBackAtClose)
{
    PtyPair pty;
    std::string error;
    std::unique_ptr<TtyLine> line = TtyLine::open(pty.slavePath().c_str(), error);
    ASSERT_NE(line, nullptr) << error;

    bool exclusive = false;
    ASSERT_EQ(tty_ioctl::readExclusive(pty.observer(), exclusive), 0);
    EXPECT_TRUE(exclusive);
    EXPECT_EQ(TtyLine::open(pty.slavePath().c_str(), error), nullptr);
    EXPECT_EQ(error, kInUse);

    line->close();
    ASSERT_EQ(tty_ioctl::readExclusive(pty.observer(), exclusive), 0);
    EXPECT_FALSE(exclusive);
    error.clear();
    EXPECT_NE(TtyLine::open(pty.slavePath().c_str(), error), nullptr) << error;
}

TEST(TtyLineOpen, AnotherProgramsLockIsHonoured)
{
    PtyPair pty;
    ASSERT_EQ(flock(pty.observer(), LOCK_EX | LOCK_NB), 0);
    std::string error;
    EXPECT_EQ(TtyLine::open(pty.slavePath().c_str(), error), nullptr);
    EXPECT_EQ(error, kInUse);
    // Refused before anything was changed: the device is still cooked.
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.observer(), &settings), 0);
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
}

// Sleeps until CLOCK_MONOTONIC reads `atNanos`.
void sleepUntil(uint64_t atNanos)
{
    const timespec at{static_cast<time_t>(atNanos / 1'000'000'000u), static_cast<long>(atNanos % 1'000'000'000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {}
}

bool refuseReopen = false;

TEST(TtyDeviceReopen, WaitsOutTheIntervalAndTakesTheSameLook)
{
    PtyPair pty;
    refuseReopen = false;
    TtyDevice device(pty.slavePath(), [](int) -> const char* { return refuseReopen ? "refused" : nullptr; });
    std::string error;
    ASSERT_TRUE(device.open(true, error)) << error;

    const uint64_t released = nowNanos();
    device.release();
    EXPECT_FALSE(device.isOpen());
    EXPECT_GE(device.reopenAtNanos(), released + TtyDevice::kReopenIntervalNanos);
    EXPECT_FALSE(device.reopenWhenDue(true));
    EXPECT_FALSE(device.isOpen());

    // Due, but refused: the next try is one interval later.
    refuseReopen = true;
    sleepUntil(device.reopenAtNanos());
    const uint64_t refusedAt = nowNanos();
    EXPECT_FALSE(device.reopenWhenDue(true));
    EXPECT_FALSE(device.isOpen());
    EXPECT_GE(device.reopenAtNanos(), refusedAt + TtyDevice::kReopenIntervalNanos);

    refuseReopen = false;
    sleepUntil(device.reopenAtNanos());
    EXPECT_TRUE(device.reopenWhenDue(true));
    ASSERT_TRUE(device.isOpen());
    bool exclusive = false;
    ASSERT_EQ(tty_ioctl::readExclusive(pty.observer(), exclusive), 0);
    EXPECT_TRUE(exclusive);
}

TEST(TtyLineGone, MasterClosedLeavesALineWithTheCablePulled)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir / "line";
    PtyPair pty;
    pointLink(link, pty.slavePath());
    std::string error;
    std::unique_ptr<TtyLine> line = TtyLine::open(link.c_str(), error);
    ASSERT_NE(line, nullptr) << error;
    line->applyControl(ControlLines{true, true, true, true});

    pty.writeMaster("before");
    ASSERT_TRUE(pumpUntil(*line, [&] { return line->charactersHeld() == 6; }));
    // socat going away: the pty closes and the link goes (the pty's number
    // may be handed to someone else's new pty at once).
    pty.closeAll();
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_TRUE(pumpUntil(*line, [&] { return !line->connected(); }));

    EXPECT_EQ(line->pollFd(), -1);
    EXPECT_EQ(line->pollEvents(true), 0);
    // Sending goes on and goes nowhere; what came before the loss is kept.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(line->readyToSend());
        line->send('x');
    }
    line->flushOutput();
    EXPECT_EQ(takeAll(*line), "before");

    // The loop sleeps between retries instead of spinning on the hang-up.
    uint64_t at = 0;
    ASSERT_TRUE(line->nextEvent(at));
    EXPECT_GT(at, nowNanos());
    int wakeUps = 0;
    const uint64_t end = nowNanos() + 1'000'000'000ull;
    while (nowNanos() < end) {
        pump(*line, 1000);
        ++wakeUps;
    }
    EXPECT_LE(wakeUps, 1 + static_cast<int>(1'000'000'000ull / TtyDevice::kReopenIntervalNanos) + 2);
    EXPECT_FALSE(line->connected());
}

TEST(TtyLineGone, DeviceComingBackAtTheSamePathGetsTheSettingsInForce)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir / "line";
    auto first = std::make_unique<PtyPair>();
    pointLink(link, first->slavePath());
    std::string error;
    std::unique_ptr<TtyLine> line = TtyLine::open(link.c_str(), error);
    ASSERT_NE(line, nullptr) << error;
    line->applyFormat(LineFormat{72000, 8, Parity::None, StopBits::Two});
    line->applyControl(ControlLines{true, true, true, false});

    first->closeAll();
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_TRUE(pumpUntil(*line, [&] { return !line->connected(); }));
    // Changed while away: kept for the device to come.
    line->applyFormat(LineFormat{24000, 8, Parity::None, StopBits::Two});
    line->send('l'); // lost with the cable
    for (int i = 0; i < 3; ++i) {
        pump(*line, 300); // retries find nothing there
    }
    EXPECT_FALSE(line->connected());

    PtyPair second;
    pointLink(link, second.slavePath());
    ASSERT_TRUE(pumpUntil(*line, [&] { return line->connected(); }));

    DeviceTermios settings{};
    ASSERT_EQ(tty_ioctl::readTermios(second.observer(), settings), 0);
    EXPECT_EQ(settings.outputSpeed, 2400u);
    EXPECT_EQ(settings.inputSpeed, 2400u);
    EXPECT_EQ(settings.controlFlags,
              static_cast<uint32_t>(B2400 | (B2400 << 16) | CS8 | CSTOPB | CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(settings.inputFlags, static_cast<uint32_t>(INPCK | PARMRK));
    EXPECT_EQ(settings.localFlags, 0u);
    bool exclusive = false;
    ASSERT_EQ(tty_ioctl::readExclusive(second.observer(), exclusive), 0);
    EXPECT_TRUE(exclusive);
    EXPECT_EQ(TtyLine::open(link.c_str(), error), nullptr);
    EXPECT_EQ(error, kInUse);

    second.writeMaster("back");
    std::string got;
    ASSERT_TRUE(pumpUntil(*line, [&] {
        got += takeAll(*line);
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, "back");
    ASSERT_TRUE(sendAll(*line, "again"));
    EXPECT_EQ(second.readMaster(5), "again");
}

} // namespace
} // namespace tavlin::testing_pty
