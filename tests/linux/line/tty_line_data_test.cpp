// Bytes through the tty line on a pty: in order, one character at a time,
// none dropped while the controller cannot take them, marks split across
// reads, output gathered and written whole.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/line/tty_line.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin::testing_pty {
namespace {

class TtyLineData : public TtyLineOnAPty {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TtyLineOnAPty::SetUp());
        line->applyFormat(LineFormat{96000, 8, Parity::None, StopBits::One});
        line->applyControl(ControlLines{true, true, true, true});
    }

    // Bytes still in the slave's input queue, not yet read by the line.
    int unread()
    {
        int count = -1;
        EXPECT_EQ(ioctl(pty.observer(), FIONREAD, &count), 0);
        return count;
    }

    // Pumps until the line holds `count` characters.
    void pumpUntilHeld(size_t count)
    {
        ASSERT_TRUE(pumpUntil(*line, [&] { return line->charactersHeld() == count; }));
    }

    // Writes more than the kernel holds at once, the line reading meanwhile.
    void writeWhilePumping(const std::string& bytes)
    {
        size_t at = 0;
        ASSERT_TRUE(pumpUntil(*line, [&] {
            const ssize_t n = ::write(pty.master(), bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
            }
            return at == bytes.size();
        }));
    }
};

std::string randomBytes(size_t size)
{
    std::mt19937 random(2651);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    // Runs of the bytes that PARMRK treats specially.
    bytes.replace(1000, 6, "\xFF\xFF\x00\xFF\x00\x00", 6);
    return bytes;
}

size_t firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

TEST_F(TtyLineData, CharactersAreHandedOverInOrderOneAtATime)
{
    pty.writeMaster("hello");
    pumpUntilHeld(5);
    RxChar c{};
    for (const char expected : std::string("hello")) {
        // The holding register is full: the line keeps the character.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(line->receive(c, true));
        }
        ASSERT_TRUE(line->receive(c, false));
        EXPECT_EQ(c.byte, static_cast<uint8_t>(expected));
        EXPECT_EQ(c.errors, 0);
    }
    EXPECT_FALSE(line->receive(c, false));
}

TEST_F(TtyLineData, ReadsOnlyWhenTheDeviceWasReportedReadable)
{
    pty.writeMaster("a");
    pumpUntilHeld(1);
    EXPECT_EQ(takeAll(*line), "a");
    pty.writeMaster("z");
    // The byte reaches the slave's queue, but nobody polls.
    const uint64_t deadline = nowNanos() + 10'000'000'000ull;
    while (unread() != 1 && nowNanos() < deadline) {
        usleep(1000);
    }
    ASSERT_EQ(unread(), 1);
    // The controller's accesses cost no read until poll has seen it.
    RxChar c{};
    EXPECT_FALSE(line->receive(c, false));
    EXPECT_EQ(unread(), 1);
    pumpUntilHeld(1);
    EXPECT_EQ(takeAll(*line), "z");
}

TEST_F(TtyLineData, ReceivedFFAndNulPassUnchanged)
{
    const std::string bytes("\xFF\x00\xFF\xFF\x00\x00\xFF\x00\x41\xFF", 10);
    pty.writeMaster(bytes);
    std::vector<uint8_t> errors;
    std::string got;
    ASSERT_TRUE(pumpUntil(*line, [&] {
        got += takeAll(*line, &errors);
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(errors, std::vector<uint8_t>(bytes.size(), 0));
}

// With one free place left in the ring, a doubled 0xFF is read one byte at
// a time: the mark is cut between two reads.
TEST_F(TtyLineData, DoubledFFCutBetweenReadsArrivesWhole)
{
    const std::string filler(TtyLine::kReceiveCapacity - 1, 'a');
    writeWhilePumping(filler);
    pumpUntilHeld(filler.size());
    // clang-format off
    pty.writeMaster("\xFF" "c"); // FF FF c on the device
    // clang-format on
    pumpUntilHeld(TtyLine::kReceiveCapacity);
    EXPECT_EQ(line->pollEvents(true) & POLLIN, 0); // the ring is full: nothing more is read
    EXPECT_EQ(unread(), 1);
    std::vector<uint8_t> errors;
    // The ring runs dry while the device is known to hold more: the last
    // character comes with it.
    const std::string got = takeAll(*line, &errors);
    // clang-format off
    const std::string expected = filler + "\xFF" "c";
    // clang-format on
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(firstDifference(got, expected), expected.size());
    EXPECT_EQ(errors, std::vector<uint8_t>(got.size(), 0));
}

TEST_F(TtyLineData, MegabyteInNothingDroppedWhileTheControllerHolds)
{
    const std::string data = randomBytes(1 << 20);
    std::string got;
    size_t written = 0;
    int turn = 0;
    const uint64_t deadline = nowNanos() + 60'000'000'000ull;
    while (got.size() < data.size() && nowNanos() < deadline) {
        if (written < data.size()) {
            const size_t chunk = std::min<size_t>(65536, data.size() - written);
            const ssize_t n = ::write(pty.master(), data.data() + written, chunk);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
        }
        pollfd fds[2] = {{line->pollFd(), line->pollEvents(true), 0},
                         {pty.master(), static_cast<short>(written < data.size() ? POLLOUT : 0), 0}};
        if (::poll(fds, 2, 100) > 0) {
            line->handle(fds[0].revents);
        } else {
            line->handle(0);
        }
        ++turn;
        RxChar c{};
        if (turn % 8 < 3) {
            // A prompt or a paused display: the holding register stays full.
            ASSERT_FALSE(line->receive(c, true));
            continue;
        }
        for (int i = 0; i < 5000 && line->receive(c, false); ++i) {
            ASSERT_EQ(c.errors, 0) << "at " << got.size();
            got.push_back(static_cast<char>(c.byte));
        }
    }
    ASSERT_EQ(got.size(), data.size());
    EXPECT_EQ(firstDifference(got, data), data.size());
}

TEST_F(TtyLineData, CharactersComeWholeAndInOrderAcrossTheEndOfTheRing)
{
    // Characters pile up (a prompt waits), most are taken, and more come:
    // the ring wraps, and reads go on across its end.
    std::string data;
    for (size_t i = 0; i < 20000; ++i) {
        data.push_back(static_cast<char>('!' + i % 90));
    }
    std::string got;
    const auto takeRuns = [&](size_t count) {
        for (; count != 0; --count) {
            RxChar one{};
            ASSERT_TRUE(line->receive(one, false)) << "at " << got.size();
            ASSERT_EQ(one.errors, 0) << "at " << got.size();
            got.push_back(static_cast<char>(one.byte));
        }
    };
    ASSERT_NO_FATAL_FAILURE(writeWhilePumping(data.substr(0, 12000)));
    pumpUntilHeld(12000);
    ASSERT_NO_FATAL_FAILURE(takeRuns(10000));
    ASSERT_NO_FATAL_FAILURE(writeWhilePumping(data.substr(12000)));
    pumpUntilHeld(10000);
    ASSERT_NO_FATAL_FAILURE(takeRuns(10000));
    RxChar extra{};
    EXPECT_FALSE(line->receive(extra, false));
    EXPECT_TRUE(got == data) << "first difference at " << firstDifference(got, data);
}

TEST_F(TtyLineData, MegabyteOutInOrder)
{
    const std::string data = randomBytes(1 << 20);
    std::string out;
    size_t sent = 0;
    const uint64_t deadline = nowNanos() + 60'000'000'000ull;
    while (out.size() < data.size() && nowNanos() < deadline) {
        while (sent < data.size() && line->readyToSend()) {
            line->send(static_cast<uint8_t>(data[sent++]));
        }
        line->flushOutput();
        pollfd fds[2] = {{line->pollFd(), line->pollEvents(true), 0}, {pty.master(), POLLIN, 0}};
        if (::poll(fds, 2, 100) > 0) {
            line->handle(fds[0].revents);
        }
        out += pty.readMaster();
    }
    ASSERT_EQ(out.size(), data.size());
    EXPECT_EQ(firstDifference(out, data), data.size());
}

TEST_F(TtyLineData, OutputIsGatheredUntilFlushedAndReadyToSendClearsWhenFull)
{
    for (int i = 0; i < 10; ++i) {
        line->send('x');
    }
    EXPECT_EQ(pty.readMaster(), "");
    EXPECT_EQ(line->pollEvents(false), POLLOUT);
    line->flushOutput();
    EXPECT_EQ(pty.readMaster(10), std::string(10, 'x'));
    EXPECT_EQ(line->pollEvents(false), 0);

    // Nobody reads the master: the kernel fills up, then the gathered block.
    size_t sent = 0;
    while (line->readyToSend() && sent < (16u << 20)) {
        line->send('y');
        ++sent;
    }
    EXPECT_FALSE(line->readyToSend());
    EXPECT_EQ(line->pollEvents(false), POLLOUT);
    std::string out;
    ASSERT_TRUE(pumpUntil(*line, [&] {
        out += pty.readMaster();
        return out.size() == sent && line->readyToSend();
    }));
    EXPECT_EQ(out, std::string(sent, 'y'));
}

TEST_F(TtyLineData, NothingIsWrittenWhileTheTransmitterIsOff)
{
    line->send('a'); // taken before the transmitter goes off: it goes
    line->applyControl(ControlLines{false, true, true, true});
    EXPECT_TRUE(line->readyToSend());
    line->send('b');
    line->flushOutput();
    line->applyControl(ControlLines{true, true, true, true});
    line->send('c');
    line->flushOutput();
    EXPECT_EQ(pty.readMaster(2), "ac"); // a 'b' would have come between them
}

TEST_F(TtyLineData, CloseWritesWhatWasGathered)
{
    const std::string bytes = randomBytes(3000);
    for (const char byte : bytes) {
        ASSERT_TRUE(line->readyToSend());
        line->send(static_cast<uint8_t>(byte));
    }
    line->applyControl(ControlLines{false, false, false, false}); // the program's last command
    line->close();
    EXPECT_EQ(line->pollFd(), -1);
    uint64_t at = 0;
    EXPECT_FALSE(line->nextEvent(at));
    const std::string out = pty.readMaster(bytes.size());
    ASSERT_EQ(out.size(), bytes.size());
    EXPECT_EQ(firstDifference(out, bytes), bytes.size());
}

TEST_F(TtyLineData, CloseGivesUpOnADeviceThatTakesNothing)
{
    // Nobody reads the master: the kernel's buffer and the gathered block fill.
    size_t sent = 0;
    while (line->readyToSend() && sent < (16u << 20)) {
        line->send('z');
        ++sent;
    }
    ASSERT_FALSE(line->readyToSend());
    line->close(); // returns: the exit is not held up for ever
    EXPECT_EQ(line->pollFd(), -1);
    const std::string out = pty.readMaster();
    EXPECT_LT(out.size(), sent);
    EXPECT_EQ(out.find_first_not_of('z'), std::string::npos);
}

} // namespace
} // namespace tavlin::testing_pty
