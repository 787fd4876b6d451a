// Keys typed for the real tavlin60 and not yet read when the run ends or
// steps aside are dropped, not left for the shell to read and run: a paste
// into a line whose far side reads nothing, more than the program takes,
// then an ending signal, a fault, or a stop under job control.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing::robust {
namespace {

struct WayCase {
    const char* name;
    int signal;
};

void PrintTo(const WayCase& value, std::ostream* out)
{
    *out << value.name;
}

// SIGTERM ends the run in order, SIGSEGV from a fault's handler, SIGTSTP
// steps aside for the shell.
const WayCase kWays[] = {{"SIGTERM", SIGTERM}, {"SIGSEGV", SIGSEGV}, {"SIGTSTP", SIGTSTP}};

// Lines a shell would run, 60 KB of them.
std::string paste()
{
    std::string text;
    while (text.size() < 60'000) {
        text += "echo pasted\r";
    }
    return text;
}

// What a shell would read next from the terminal at `fd`: its line editor
// reads byte by byte, without waiting.
std::string readAsAShell(int fd)
{
    termios modes{};
    tcgetattr(fd, &modes);
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &modes);
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    char bytes[4096];
    for (ssize_t size = read(fd, bytes, sizeof(bytes)); size > 0; size = read(fd, bytes, sizeof(bytes))) {
        got.append(bytes, static_cast<size_t>(size));
    }
    fcntl(fd, F_SETFL, flags);
    return got;
}

// Waits, with patience, until the terminal at `fd` holds input not yet read.
bool holdsUnread(int fd)
{
    const uint64_t until = nowMillis() + kPatienceMillis;
    for (;;) {
        int count = 0;
        if (ioctl(fd, FIONREAD, &count) == 0 && count > 0) {
            return true;
        }
        if (nowMillis() >= until) {
            return false;
        }
        usleep(5'000);
    }
}

// Pastes into the program's terminal until the terminal takes no more and
// holds some of it unread: the program sends what it reads to the line
// until the line is full, then reads no more. False when the whole paste
// fitted after all.
bool pasteMoreThanTaken(PtyProgram& program)
{
    const std::string text = paste();
    size_t typed = 0;
    const uint64_t until = nowMillis() + kPatienceMillis;
    while (typed < text.size() && nowMillis() < until) {
        const size_t took = program.typeSome(text.substr(typed));
        typed += took;
        int unread = 0;
        if (took == 0 && ioctl(program.console().slave(), FIONREAD, &unread) == 0 && unread > 0) {
            return true;
        }
        usleep(5'000);
    }
    return false;
}

class UnreadKeys : public ::testing::TestWithParam<WayCase> {
protected:
    UnreadKeys() : line(drive / "line") {}

    ScratchDir drive;
    LinkedLine line; // its far side reads nothing
};

TEST_P(UnreadKeys, AreDroppedNotLeftForTheShell)
{
    const int signal = GetParam().signal;
    ASSERT_TRUE(line.ok());
    PtyProgram::Options options = onLine(drive, line);
    options.jobControl = signal == SIGTSTP;
    ProgramRun run(TAVLIN60_PATH, options);
    ASSERT_TRUE(run.showsHelp());
    PtyProgram& program = run.program();

    ASSERT_TRUE(pasteMoreThanTaken(program));

    kill(program.programPid(), signal);
    if (signal == SIGTSTP) {
        ASSERT_EQ(program.jobEvent(), 'S');
    } else {
        const int status = program.waitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
    EXPECT_TRUE(sameModes(program.modes(), program.modesBefore()));
    const std::string left = readAsAShell(program.console().slave());
    EXPECT_TRUE(left.empty()) << left.size() << " bytes left, from " << ::testing::PrintToString(left.substr(0, 24));

    if (signal == SIGTSTP) {
        kill(program.programPid(), SIGCONT);
        ASSERT_EQ(program.jobEvent(), 'C');
        kill(program.programPid(), SIGTERM);
        const int status = program.waitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, UnreadKeys, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<WayCase>& which) { return which.param.name; });

// Standard output on a terminal of its own: what was typed there is not the
// run's, and stays for whoever reads that terminal.
TEST(UnreadInput, OfTheTerminalAtStandardOutputStays)
{
    ScratchDir drive;
    LinkedLine line(drive / "line");
    ASSERT_TRUE(line.ok());
    PtyPair screen;
    ASSERT_TRUE(screen.ok());
    PtyProgram::Options options = onLine(drive, line);
    options.stdoutPath = screen.path();
    PtyProgram program(TAVLIN60_PATH, options);
    std::string shown;
    readUntilSize(screen.master(), shown, terminalHelp(0x60).size());
    ASSERT_EQ(shown, terminalHelp(0x60));

    screen.write("kept\r");
    ASSERT_TRUE(holdsUnread(screen.slave()));
    ASSERT_TRUE(pasteMoreThanTaken(program));

    kill(program.pid(), SIGTERM);
    const int status = program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string left = readAsAShell(program.console().slave());
    EXPECT_TRUE(left.empty()) << left.size() << " bytes left, from " << ::testing::PrintToString(left.substr(0, 24));
    EXPECT_EQ(readAsAShell(screen.slave()), "kept\r");
}

} // namespace
} // namespace tavlin::testing::robust
