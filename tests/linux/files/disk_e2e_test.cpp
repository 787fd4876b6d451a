// The real tavlin60 with a pseudo-terminal as the user's terminal and another
// as its LINE, in a fresh working directory: text captured from the line is
// saved with F4, loaded back with F6 in a second run and sent with F5, the
// file's bytes and the line's bytes checked whole; and names the host
// refuses, with the run going on after them.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/monotonic_clock.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/support/system_texts.h"

namespace {

using tavlin::testing::kClosed;
using tavlin::testing::kDiskError;
using tavlin::testing::kLoaded;
using tavlin::testing::kLoadPrompt;
using tavlin::testing::kNoEntry;
using tavlin::testing::kOpened;
using tavlin::testing::kSaved;
using tavlin::testing::kSavePrompt;
using tavlin::testing::kSent;
using tavlin::testing::robust::fileText;
using tavlin::testing::robust::ScratchDir;

using namespace std::string_literals;

// Function keys as an xterm sends them.
const std::string kF1 = "\x1BOP";
const std::string kF2 = "\x1BOQ";
const std::string kF4 = "\x1BOS";
const std::string kF5 = "\x1B[15~";
const std::string kF6 = "\x1B[17~";
const std::string kReturn = "\r";
const std::string kEsc = "\x1B";
constexpr int kTimeoutMs = 10'000;

uint64_t nowMs()
{
    return tavlin::monotonicNanos() / 1'000'000u;
}

// Reads what is there on `fd` into `into` until `done` says so or the time
// is up. False on time-out.
template <typename Done>
bool readUntil(int fd, std::string& into, Done done, int timeoutMs = kTimeoutMs)
{
    const uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    while (!done(into)) {
        const uint64_t now = nowMs();
        if (now >= end) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(end - now)) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            into.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return done(into);
        }
    }
    return true;
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "write: " << strerror(errno);
            return;
        }
    }
}

// One run of tavlin60 in `directory`, its terminal and LINE on pseudo-terminals;
// killed if a test ends before it does.
class TavlinRun {
public:
    TavlinRun(const std::string& directory, const std::string& linePath)
    {
        int slave = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        if (openpty(&console_, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "no pseudo-terminal for the console";
            return;
        }
        fcntl(console_, F_SETFL, O_NONBLOCK);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) {
                close(slave);
            }
            close(console_);
            if (chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            execl(TAVLIN60_PATH, "tavlin60", linePath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
    }
    ~TavlinRun()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (console_ >= 0) {
            close(console_);
        }
    }

    void type(const std::string& bytes) { writeAll(console_, bytes); }
    // Waits until the screen shows `text` after everything waited for so far.
    bool shows(const std::string& text)
    {
        const bool found = readUntil(console_, screen_,
                                     [&](const std::string& s) { return s.find(text, seen_) != std::string::npos; });
        if (found) {
            seen_ = screen_.find(text, seen_) + text.size();
        }
        return found;
    }
    // ESC alone, then the exit status.
    int quit()
    {
        type(kEsc);
        const uint64_t end = nowMs() + kTimeoutMs;
        int status = 0;
        while (nowMs() < end) {
            // Drain the screen so the program never waits on a full terminal.
            readUntil(
                console_, screen_, [](const std::string&) { return false; }, 50);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    const std::string& screen() const { return screen_; }

private:
    int console_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
    size_t seen_ = 0;
};

class DiskEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(directory.path().empty());
        line = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line, 0);
        ASSERT_EQ(grantpt(line), 0);
        ASSERT_EQ(unlockpt(line), 0);
        linePath = ptsname(line);
    }
    void TearDown() override
    {
        if (line >= 0) {
            close(line);
        }
    }

    ScratchDir directory;
    int line = -1;
    std::string linePath;
};

const std::string kHelpEnd = std::string(79, '-') + "\r\n";

TEST_F(DiskEndToEnd, CapturedTextSavedLoadedInANewRunAndSentBack)
{
#ifndef TAVLIN60_PATH
    GTEST_SKIP() << "tavlin60 is not built";
#else
    // Every byte the far side may send through a raw line, the screen's own
    // sequences among them; a CR gains a LF on capture (automatic line feed).
    const std::string fromLine =
        "Hello, tavlin!\r\x1B(bold\x1B)faint\x1BG4rev\x1BG0\tTAB\x7F\x00\x01\x1B[2J\xC3\xA9\xFF"s;
    std::string held = fromLine;
    held.insert(held.find('\r') + 1, "\n");

    {
        TavlinRun first(directory.path(), linePath);
        ASSERT_TRUE(first.shows(kHelpEnd)) << first.screen();
        first.type(kF1);
        ASSERT_TRUE(first.shows(kOpened));
        writeAll(line, fromLine);
        ASSERT_TRUE(first.shows("\xC3\xA9\xFF")) << first.screen();
        first.type(kF2);
        ASSERT_TRUE(first.shows(kClosed));
        first.type(kF4);
        ASSERT_TRUE(first.shows(kSavePrompt));
        first.type("notes" + kReturn);
        ASSERT_TRUE(first.shows("notes\r" + kSaved)) << first.screen();
        EXPECT_EQ(first.quit(), 0);
    }
    EXPECT_EQ(fileText(directory / "notes.TXT"), held + "\x1A");
    std::string stray;
    readUntil(
        line, stray, [](const std::string&) { return false; }, 100);
    EXPECT_EQ(stray, "") << "nothing is sent while echo is off";

    {
        TavlinRun second(directory.path(), linePath);
        ASSERT_TRUE(second.shows(kHelpEnd)) << second.screen();
        second.type(kF6);
        ASSERT_TRUE(second.shows(kLoadPrompt));
        second.type("notes" + kReturn);
        ASSERT_TRUE(second.shows("notes\r" + kLoaded)) << second.screen();
        second.type(kF5);
        ASSERT_TRUE(second.shows(kSent)) << second.screen();
        std::string sent;
        readUntil(line, sent, [&](const std::string& s) { return s.size() >= held.size(); });
        // Anything more would come within a moment.
        readUntil(
            line, sent, [](const std::string&) { return false; }, 200);
        EXPECT_EQ(sent, held);
        EXPECT_EQ(second.quit(), 0);
    }
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"notes.TXT"});
#endif
}

TEST_F(DiskEndToEnd, NamesTheHostRefusesTakeTheFailurePathsAndTheRunGoesOn)
{
#ifndef TAVLIN60_PATH
    GTEST_SKIP() << "tavlin60 is not built";
#else
    ASSERT_EQ(mkfifo((directory / "pipe.TXT").c_str(), 0644), 0);
    TavlinRun run(directory.path(), linePath);
    ASSERT_TRUE(run.shows(kHelpEnd)) << run.screen();

    // Return alone: eight blanks, which drive A: does not take.
    run.type(kF4);
    ASSERT_TRUE(run.shows(kSavePrompt));
    run.type(kReturn);
    ASSERT_TRUE(run.shows("\r" + kDiskError)) << run.screen();

    // A FIFO is no file to load, and opening it must not hang.
    run.type(kF6);
    ASSERT_TRUE(run.shows(kLoadPrompt));
    run.type("pipe" + kReturn);
    ASSERT_TRUE(run.shows("pipe\r" + kNoEntry)) << run.screen();

    run.type(kF6);
    ASSERT_TRUE(run.shows(kLoadPrompt));
    run.type("../x" + kReturn);
    ASSERT_TRUE(run.shows("../x\r" + kNoEntry)) << run.screen();

    EXPECT_EQ(run.quit(), 0);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"pipe.TXT"});
#endif
}

} // namespace
