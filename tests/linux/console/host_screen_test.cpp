// The host screen's gathered output: translated, in order, flushed when the
// buffer fills or its oldest byte has waited long enough, nothing lost when
// the terminal takes no more for a while.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/devices/clock.h"
#include "platform/linux/console/host_screen.h"
#include "platform/linux/line/block_reader.h"

namespace tavlin {
namespace {

bool neverStop()
{
    return false;
}

// A non-blocking pipe stands for the terminal.
struct Pipe {
    Pipe()
    {
        if (pipe2(fds, O_NONBLOCK) != 0) {
            fds[0] = fds[1] = -1;
        }
    }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2];
};

class ScreenOnAPipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(pipe_.fds[0], 0); }

    // true when some put() asked for a flush
    bool put(const std::string& bytes) { return put(bytes, screen); }
    // The same into another screen on the pipe, one made for a case.
    static bool put(const std::string& bytes, HostScreen& into)
    {
        bool due = false;
        for (const char c : bytes) {
            due = into.put(static_cast<uint8_t>(c)) || due;
        }
        return due;
    }
    std::string terminalGot()
    {
        std::string got;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = read(pipe_.fds[0], buffer, sizeof(buffer))) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    Pipe pipe_;
    ManualClock clock;
    HostScreen screen{pipe_.fds[1], clock, &neverStop};
};

TEST_F(ScreenOnAPipe, GathersUntilFlushedAndTranslatesOnTheWay)
{
    EXPECT_FALSE(put("\x1B)ab\x1BG4c\x1BG0\x1B(d"));
    EXPECT_EQ(terminalGot(), "");
    EXPECT_EQ(screen.flush(), HostScreen::FlushResult::Done);
    EXPECT_EQ(terminalGot(), "\x1B[2mab\x1B[7mc\x1B[27m\x1B[22md");
    EXPECT_TRUE(screen.empty());
}

TEST_F(ScreenOnAPipe, AFullBufferAsksForAFlush)
{
    std::string text(HostScreen::kBufferSize - ScreenBytes::kLimit, 'x');
    EXPECT_FALSE(put(text));
    EXPECT_TRUE(put("y"));
}

TEST_F(ScreenOnAPipe, OneReadOfTheLineWithItsAddedLineFeedsFitsWhole)
{
    // A read's worth of received CRs, each with the LF the automatic line
    // feed adds: one write at the flush before the machine sleeps.
    std::string shown;
    for (size_t i = 0; i < BlockReader::kBlock; ++i) {
        shown += "\r\n";
    }
    EXPECT_FALSE(put(shown));
    EXPECT_EQ(screen.flush(), HostScreen::FlushResult::Done);
    EXPECT_EQ(terminalGot(), shown);
}

TEST_F(ScreenOnAPipe, AnOldByteAsksForAFlushAtTheNextClockLook)
{
    put("a");
    clock.advanceBy(HostScreen::kFlushAfterNanos);
    // The clock is looked at once every kClockEvery bytes.
    EXPECT_FALSE(put(std::string(HostScreen::kClockEvery - 2, 'b')));
    EXPECT_TRUE(put("c"));
}

TEST_F(ScreenOnAPipe, YoungBytesDoNotAskForAFlush)
{
    put("a");
    clock.advanceBy(HostScreen::kFlushAfterNanos - 1);
    EXPECT_FALSE(put(std::string(3 * HostScreen::kClockEvery, 'b')));
}

TEST_F(ScreenOnAPipe, AHeldEscWaitsForTheNextByteAcrossFlushes)
{
    put("A\x1B");
    screen.flush();
    EXPECT_EQ(terminalGot(), "A");
    put(")B");
    screen.flush();
    EXPECT_EQ(terminalGot(), "\x1B[2mB");
}

TEST_F(ScreenOnAPipe, ATerminalThatTakesNoMoreLosesNothing)
{
    const int capacity = fcntl(pipe_.fds[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::string sent;
    std::string got;
    int blocked = 0;
    // Far more than the pipe holds, flushing whenever asked, as the machine
    // does: after the byte that asked.
    for (int i = 0; sent.size() < static_cast<size_t>(capacity) * 3; ++i) {
        const std::string line = "line " + std::to_string(i) + "\r\n";
        sent += line;
        for (const char c : line) {
            if (!screen.put(static_cast<uint8_t>(c))) {
                continue;
            }
            HostScreen::FlushResult result = screen.flush();
            while (result == HostScreen::FlushResult::Blocked) {
                ++blocked;
                got += terminalGot(); // the terminal catches up
                result = screen.flush();
            }
            ASSERT_EQ(result, HostScreen::FlushResult::Done);
        }
    }
    while (screen.flush() == HostScreen::FlushResult::Blocked) {
        got += terminalGot();
    }
    got += terminalGot();
    EXPECT_GT(blocked, 0);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// The end of every run, spelt out: the string terminator; then (behind
// an alternate screen's exit) normal rendition; application cursor keys,
// every mouse report, focus events and bracketed paste off; the cursor
// shown; the keypad numeric; insert mode off, autowrap on; the character
// sets ASCII, G0 shifted in. Where received text set a scroll region or
// origin mode: origin mode off, the whole screen to scroll, a fresh line
// at the bottom.
const std::string kStringEnd = "\x1B\\";
const std::string kResets = "\x1B[0m\x1B[?1;9;1000;1001;1002;1003;1004;1005;1006;1015;1016;2004l\x1B[?25h\x1B>"
                            "\x1B[4l\x1B[?7h\x1B(B\x1B)B\x1B*B\x1B+B\x0F";
const std::string kFrameResets = "\x1B[?6l\x1B[r\x1B[9999H\n";
const std::string kEnd = kStringEnd + kResets;

TEST_F(ScreenOnAPipe, FinishReleasesWhatIsHeldAndLeavesNormalRendition)
{
    put("\x1B)\x1BG4x\x1BG");
    screen.finish(true, 1'000'000'000);
    // Full intensity as the program's own exit step would have it, then
    // the same end as after that step.
    EXPECT_EQ(terminalGot(), "\x1B[2m\x1B[7mx\x1BG\x1B[22m" + kEnd);
}

TEST_F(ScreenOnAPipe, FinishLeavesTheAlternateScreenAndTheFrameThatReceivedTextSet)
{
    const struct {
        std::string text;
        std::string end;
    } cases[] = {
        {"\x1B[?1049hx", kStringEnd + "\x1B[?1049l" + kResets},
        {"\x1B[?47h", kStringEnd + "\x1B[?47l" + kResets},
        {"\x1B[?1;1047h\x1B[?1h", kStringEnd + "\x1B[?1047l" + kResets},
        {"\x1B[?1049h\x1B[?1049l", kEnd},
        // A scroll region, origin mode, or both, however they were left.
        {"\x1B[5;10r", kEnd + kFrameResets},
        {"\x1B[r", kEnd + kFrameResets},
        {"\x1B[?6h", kEnd + kFrameResets},
        {"\x1B[?1049h\x1B[?6;7h\x1B[2;3r", kStringEnd + "\x1B[?1049l" + kResets + kFrameResets},
        // What takes neither: origin mode off alone, a private restore, a
        // full reset after them.
        {"\x1B[?6l", kEnd},
        {"\x1B[?6r", kEnd},
        {"\x1B[5;10r\x1B[?6h\x1B"
         "c",
         kEnd},
    };
    for (const auto& c : cases) {
        HostScreen fresh(pipe_.fds[1], clock, &neverStop);
        put(c.text, fresh);
        fresh.finish(false, 1'000'000'000);
        EXPECT_EQ(terminalGot(), c.text + c.end) << ::testing::PrintToString(c.text);
    }
}

TEST_F(ScreenOnAPipe, FinishAfterTheProgramsOwnExitOnlyReleases)
{
    put("\x1B)x\x1B");
    screen.finish(false, 1'000'000'000);
    EXPECT_EQ(terminalGot(), "\x1B[2mx\x1B" + kEnd);
}

TEST_F(ScreenOnAPipe, SteppingAsideSwitchesRenditionsOffAndComingBackOnAgain)
{
    struct Case {
        const char* shown;
        const char* off;
        const char* on;
    };
    const Case cases[] = {
        {"x", "", ""},
        {"\x1B)x", "\x1B[22m", "\x1B[2m"},
        {"\x1BG4x", "\x1B[27m", "\x1B[7m"},
        {"\x1B)\x1BG4x", "\x1B[22m\x1B[27m", "\x1B[2m\x1B[7m"},
        {"\x1B)\x1B(x", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.shown)));
        HostScreen fresh{pipe_.fds[1], clock, &neverStop};
        put(c.shown, fresh);
        fresh.flush();
        terminalGot();
        fresh.stepAside();
        fresh.flush();
        EXPECT_EQ(terminalGot(), c.off);
        fresh.comeBack();
        fresh.flush();
        EXPECT_EQ(terminalGot(), c.on);
    }
}

TEST_F(ScreenOnAPipe, AnEscHeldWhileSteppingAsideStaysHeld)
{
    put("\x1B)x\x1B");
    screen.stepAside();
    screen.flush();
    EXPECT_EQ(terminalGot(), "\x1B[2mx\x1B[22m");
    screen.comeBack();
    put("(");
    screen.flush();
    EXPECT_EQ(terminalGot(), "\x1B[2m\x1B[22m");
}

} // namespace
} // namespace tavlin
