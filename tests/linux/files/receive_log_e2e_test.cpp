// The real tavlin60 with --log on a pseudo-terminal LINE: megabytes of every
// byte value received, the log holding exactly what came, in order, after
// ESC and after the ending signals; a log file appended to and created as
// the user's files are; a log that cannot be written told once; a log whose
// reader stops holds up nothing, and a terminal that stops reading holds up
// the log not; a log that is a FIFO nothing reads, the line itself or the
// terminal tavlin runs in is refused at the start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/session_run.h"

namespace tavlin::testing {
namespace {

using robust::fileText;
using robust::writeFile;

// tavlin60 with its log at `logPath`, and more arguments before the line.
class LogRun : public SessionRun {
public:
    explicit LogRun(const std::string& logPath, std::vector<std::string> more = {})
        : SessionRun(withLog(logPath, std::move(more)))
    {
    }

private:
    static std::vector<std::string> withLog(const std::string& logPath, std::vector<std::string> more)
    {
        more.insert(more.begin(), {"--log", logPath});
        return more;
    }
};

struct WayOut {
    const char* name;
    int signal; // 0: ESC
};

// Parameters print by their names.
void PrintTo(const WayOut& value, std::ostream* out)
{
    *out << value.name;
}

class EveryWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(EveryWayOut, TheLogHoldsEveryByteReceivedExactly)
{
    robust::ScratchDir directory;
    const std::string logPath = directory.path() + "/session.log";
    LogRun run(logPath);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));

    const std::string text = everyByte(3'000'000, 16);
    run.receive(text);
    if (GetParam().signal == 0) {
        run.program->type("\x1B");
        EXPECT_EQ(run.program->waitExit(), 0);
    } else {
        kill(run.program->pid(), GetParam().signal);
        const int status = run.program->waitExit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    }
    const std::string logged = fileText(logPath);
    ASSERT_EQ(logged.size(), text.size());
    EXPECT_TRUE(logged == text) << "first difference at "
                                << std::mismatch(logged.begin(), logged.end(), text.begin()).first - logged.begin();
}

INSTANTIATE_TEST_SUITE_P(Log, EveryWayOut,
                         ::testing::Values(WayOut{"esc", 0}, WayOut{"sigterm", SIGTERM}, WayOut{"sighup", SIGHUP}),
                         [](const ::testing::TestParamInfo<WayOut>& w) { return w.param.name; });

TEST(ReceiveLogFile, IsAppendedToWrittenWithinASecondAndHoldsWhatCameBeforeTheAutomaticLineFeed)
{
    robust::ScratchDir directory;
    const std::string logPath = directory.path() + "/kept.log";
    writeFile(logPath, "earlier\n");
    // With the buffer open: a SUB is logged as it came, not as 'Z'.
    LogRun run(logPath);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    run.program->type(kF1);
    ASSERT_EQ(run.program->screen(kOpened.size()), kOpened);
    // clang-format off
    run.line.write("a\r\x1A" "b");
    // clang-format on
    const std::string shown = FAINT + "a\r\n" + kNoControlZ + "Zb";
    ASSERT_EQ(run.program->screen(shown.size()), shown);
    const uint64_t until = nowMillis() + 1000;
    while (fileText(logPath).size() < 12 && nowMillis() < until) {
        usleep(20'000);
    }
    // clang-format off
    EXPECT_EQ(fileText(logPath), "earlier\na\r\x1A" "b");
    // clang-format on
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
    // clang-format off
    EXPECT_EQ(fileText(logPath), "earlier\na\r\x1A" "b");
    // clang-format on
}

TEST(ReceiveLogFile, IsCreatedWithTheModesTheUmaskLeaves)
{
    robust::ScratchDir directory;
    const std::string logPath = directory.path() + "/new.log";
    const mode_t before = umask(027);
    {
        LogRun run(logPath);
        ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
        run.program->type("\x1B");
        EXPECT_EQ(run.program->waitExit(), 0);
    }
    umask(before);
    struct stat made {};
    ASSERT_EQ(stat(logPath.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0640u);
    EXPECT_EQ(made.st_size, 0);
}

TEST(ReceiveLogFile, AWriteThatFailsIsToldOnceAndTheRunGoesOn)
{
    LogRun run("/dev/full");
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    run.line.write("abc");
    const std::string shown =
        FAINT + "abc" + "\r\n" + NORMAL + "tavlin60: /dev/full: No space left on device; logging stopped\r\n" + FAINT;
    EXPECT_EQ(run.program->screen(shown.size()), shown);
    run.line.write("def");
    EXPECT_EQ(run.program->screen(3), "def");
    EXPECT_EQ(run.program->moreScreen(1200), "");
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
}

// A log on a FIFO whose reader opened it and then reads nothing: the run
// goes on as if there were no log. Received text reaches the screen, the
// characters that found no room are counted and told once, keys reach the
// line, and ESC ends the run at once with the terminal given back.
TEST(ReceiveLogFile, AReaderThatStopsHoldsUpNothing)
{
    robust::ScratchDir directory;
    const std::string logPath = directory.path() + "/fifo";
    ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    const int reader = open(logPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LogRun run(logPath);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));

    // Far more than the FIFO and the log's buffer hold together.
    const std::string text = robust::letters(400'000);
    run.receive(text);
    // The notice stands where the program first waited after the log fell
    // behind, on a line of its own; the count is what had found no room by
    // then.
    const std::string told = "tavlin60: " + logPath + ": its reader fell behind: ";
    const size_t at = run.shown.find(told);
    ASSERT_NE(at, std::string::npos) << run.shown.size() << " " << run.shown.find("fell") << " "
                                     << run.shown.find("tavlin60");
    const std::string count =
        run.shown.substr(at + told.size(), run.shown.find(' ', at + told.size()) - at - told.size());
    ASSERT_FALSE(count.empty());
    EXPECT_GT(std::stoul(count), 0u);
    EXPECT_LE(std::stoul(count), text.size());
    const std::string notice = "\r\n" + NORMAL + told + count + " characters not logged\r\n" + FAINT;
    const size_t start = at - 2 - NORMAL.size();
    ASSERT_EQ(run.shown.substr(start, notice.size()), notice);
    EXPECT_EQ(run.shown.substr(0, start) + run.shown.substr(start + notice.size()), FAINT + text);

    run.program->type("k");
    std::string sent;
    readUntilSize(run.line.master(), sent, 1);
    EXPECT_EQ(sent, "k");
    const uint64_t before = nowMillis();
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(1000), 0);
    EXPECT_LT(nowMillis() - before, 1000u);
    EXPECT_EQ(run.program->moreScreen(), NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.program->modes(), run.program->modesBefore()));
    close(reader);
}

// While the user's terminal takes nothing, what the program has taken from
// the line is still written to the log within its second.
TEST(ReceiveLogFile, IsWrittenWhileTheTerminalTakesNothing)
{
    robust::ScratchDir directory;
    const std::string logPath = directory.path() + "/session.log";
    LogRun run(logPath);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    // The terminal is not read from now on: the program soon waits for it,
    // and the line takes what it can hold meanwhile.
    const std::string text = robust::letters(30'000);
    size_t sent = run.line.writeSome(text);
    const uint64_t until = nowMillis() + 1500;
    std::string logged;
    while (logged.empty() && nowMillis() < until) {
        usleep(20'000);
        logged = fileText(logPath);
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged, text.substr(0, logged.size()));
    // The terminal reads again: all of it comes, on the screen and in the log.
    std::string shown;
    for (const uint64_t giveUp = nowMillis() + 10'000; shown.size() < FAINT.size() + text.size();) {
        sent += run.line.writeSome(text.substr(sent));
        shown += run.program->moreScreen(20);
        ASSERT_LT(nowMillis(), giveUp) << sent << " sent, " << shown.size() << " shown";
    }
    EXPECT_EQ(shown, FAINT + text);
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
    EXPECT_EQ(fileText(logPath), text);
}

struct LogRefusal {
    const char* name;
    std::string log;    // "LINE": the line's own path
    std::string reason; // after "tavlin60: LOG: "
};

void PrintTo(const LogRefusal& value, std::ostream* out)
{
    *out << value.name;
}

class LogRefusals : public ::testing::TestWithParam<LogRefusal> {};

TEST_P(LogRefusals, StopTheStartWithOneLineAndStatusTwo)
{
    robust::ScratchDir directory;
    const std::string fifo = directory.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    const std::string log = GetParam().log == "LINE" ? line.path() : GetParam().log == "FIFO" ? fifo : GetParam().log;
    PtyProgram::Options options;
    options.arguments = {"--log", log, line.path()};
    expectRefusedStart(TAVLIN60_PATH, options, "tavlin60: " + log + ": " + GetParam().reason + "\n");
    EXPECT_TRUE(robust::lineIsFree(line.path()));
}

INSTANTIATE_TEST_SUITE_P(Logs, LogRefusals,
                         ::testing::Values(LogRefusal{"fifo_nothing_reads", "FIFO", "a FIFO that nothing reads"},
                                           LogRefusal{"the_line", "LINE", "is the line itself"},
                                           LogRefusal{"the_terminal", "/dev/tty", "is the terminal tavlin runs in"}),
                         [](const ::testing::TestParamInfo<LogRefusal>& r) { return r.param.name; });

} // namespace
} // namespace tavlin::testing
