// The real tavlin60 and the system's UUCP lock files: its own, written for
// the run on a pseudo-terminal LINE and gone at every way out (ESC, the
// ending signals, a fault, a failed start), kept while a serial port is
// away; another program's honoured, a stale one taken over; and minicom,
// which looks at nothing else, refused by it and refusing it. Skipped where
// no lock directory takes a file, and the minicom cases without minicom.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/line/uucp_lock.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing::robust {
namespace {

constexpr char kMinicom[] = "/usr/bin/minicom";
constexpr char kMinicomMissing[] = "needs minicom (the Debian package minicom, which .ci/run installs): not found";

// Where tavlin60 writes its lock: the first system lock directory that
// takes a file; empty where none does.
std::string lockDirectory()
{
    for (const std::string& directory : UucpLock::systemDirectories()) {
        struct stat info {};
        if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(directory.c_str(), W_OK) == 0) {
            return directory;
        }
    }
    return "";
}

// The lock file of the device at `path`.
std::string lockFileOf(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    const std::string name = uucpLockName(resolved != nullptr ? resolved : path);
    free(resolved);
    return lockDirectory() + "/LCK.." + name;
}

// A lock file whose process is gone, or that names none: left by a run
// that was killed.
bool stale(const std::string& path)
{
    int32_t pid = 0;
    const std::string text = fileText(path);
    return !lockFilePid(reinterpret_cast<const uint8_t*>(text.data()), text.size(), pid) ||
           (kill(pid, 0) != 0 && errno == ESRCH);
}

// A notice of tavlin60's at the full intensity the help screen leaves.
std::string plainNotice(const std::string& line, const std::string& text)
{
    return "tavlin60: " + line + ": " + text + "\r\n";
}

// Waits until `path` holds `text` (or, for an empty text, is gone).
::testing::AssertionResult lockBecomes(const std::string& path, const std::string& text)
{
    const uint64_t until = nowMillis() + kPatienceMillis;
    for (;;) {
        const bool there = exists(path);
        if (text.empty() ? !there : there && fileText(path) == text) {
            return ::testing::AssertionSuccess();
        }
        if (nowMillis() > until) {
            return ::testing::AssertionFailure()
                   << path << (there ? " holds " + ::testing::PrintToString(fileText(path)) : " is not there");
        }
        usleep(10'000);
    }
}

class LineLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (lockDirectory().empty()) {
            GTEST_SKIP() << "needs a lock directory that takes a file (/var/lock or /run/lock): none here";
        }
        ASSERT_TRUE(line.ok());
        lock = lockFileOf(line.path());
        if (exists(lock) && stale(lock)) {
            std::remove(lock.c_str());
        }
        ASSERT_FALSE(exists(lock)) << lock << " is there already";
    }
    void TearDown() override
    {
        // A lock of the test's own, or one a failure left: not for the next
        // pseudo-terminal of this number.
        if (!lock.empty() && exists(lock) && (stale(lock) || fileText(lock) == lockText(getpid()))) {
            std::remove(lock.c_str());
        }
    }

    PtyProgram::Options onTheLine(const std::vector<std::string>& arguments = {}) const
    {
        PtyProgram::Options options;
        options.directory = drive.path();
        options.arguments = arguments;
        options.arguments.push_back(line.path());
        return options;
    }
    // A start refused with `message`, the terminal untouched.
    void refused(const std::vector<std::string>& arguments, const std::string& message)
    {
        expectRefusedStart(TAVLIN60_PATH, onTheLine(arguments), "tavlin60: " + message + "\n");
    }

    ScratchDir drive;
    PtyPair line;
    std::string lock;
};

enum class Way { Esc, Sigterm, Sighup, Sigsegv };

struct WayOut {
    const char* name;
    Way way;
};

void PrintTo(const WayOut& way, std::ostream* out)
{
    *out << way.name;
}

class LineLockWayOut : public LineLock, public ::testing::WithParamInterface<WayOut> {};

TEST_P(LineLockWayOut, IsWrittenForTheRunAndGoneAfterIt)
{
    ProgramRun run(TAVLIN60_PATH, onTheLine());
    ASSERT_TRUE(run.showsHelp());
    EXPECT_TRUE(lockBecomes(lock, lockText(run.program().programPid())));
    const Way way = GetParam().way;
    if (way == Way::Esc) {
        EXPECT_TRUE(run.leaves(false));
    } else {
        const int signal = way == Way::Sigterm ? SIGTERM : way == Way::Sighup ? SIGHUP : SIGSEGV;
        kill(run.program().pid(), signal);
        const int status = run.program().waitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
    EXPECT_FALSE(exists(lock));
    EXPECT_TRUE(lineIsFree(line.path()));
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLockWayOut,
                         ::testing::Values(WayOut{"Esc", Way::Esc}, WayOut{"Sigterm", Way::Sigterm},
                                           WayOut{"Sighup", Way::Sighup}, WayOut{"Sigsegv", Way::Sigsegv}),
                         [](const ::testing::TestParamInfo<WayOut>& which) { return std::string(which.param.name); });

TEST_F(LineLock, AFailedStartLeavesNone)
{
    refused({"--log", "/nonexistent/session.log"}, "/nonexistent/session.log: No such file or directory");
    EXPECT_FALSE(exists(lock));
    // Refused by flock after the lock file was taken: it goes again.
    const int holder = open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    refused({}, line.path() + ": in use by another program");
    close(holder);
    EXPECT_FALSE(exists(lock));
}

TEST_F(LineLock, ALiveHoldersLockIsHonouredAndLeftAsItIs)
{
    writeFile(lock, lockText(getpid()));
    refused({}, line.path() + ": in use by another program");
    EXPECT_EQ(fileText(lock), lockText(getpid()));
    // Nothing was set on the device.
    EXPECT_TRUE(lineIsFree(line.path()));
    termios settings{};
    ASSERT_EQ(tcgetattr(line.slave(), &settings), 0);
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
}

TEST_F(LineLock, AStaleLockIsTakenOver)
{
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    waitpid(ended, nullptr, 0);
    writeFile(lock, lockText(ended));
    ProgramRun run(TAVLIN60_PATH, onTheLine());
    ASSERT_TRUE(run.showsHelp());
    EXPECT_EQ(fileText(lock), lockText(run.program().programPid()));
    EXPECT_TRUE(run.leaves(false));
    EXPECT_FALSE(exists(lock));
}

// A serial port's lock is kept while it is away and back (one that passes
// for one: output_queue_shim.cpp under the program); a pseudo-terminal's
// goes with it, since the next pseudo-terminal made takes its name, and
// the one that comes back is locked anew.
TEST(LineLockAway, ASerialPortsLockIsKeptAPseudoTerminalsGoesWithIt)
{
    if (lockDirectory().empty()) {
        GTEST_SKIP() << "needs a lock directory that takes a file (/var/lock or /run/lock): none here";
    }
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "a serial port" : "a pseudo-terminal");
        ScratchDir drive;
        LinkedLine line(drive / "line");
        ASSERT_TRUE(line.ok());
        const std::string first = lockFileOf(line.path());
        // Held open by the test, the pseudo-terminal that goes away keeps
        // its number: no other made meanwhile gets it, and its lock.
        const int keeper = open(line.pty().path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(keeper, 0);
        PtyProgram::Options options = onLine(drive, line);
        options.arguments = {"ASAN_OPTIONS=verify_asan_link_order=0", TAVLIN60_PATH, line.path()};
        if (serial) {
            options.arguments.insert(options.arguments.begin(), {std::string("LD_PRELOAD=") + TAVLIN_OUTPUT_QUEUE_SHIM,
                                                                 "TAVLIN_SHIM_LINE=" + line.pty().path()});
        }
        ProgramRun run("/usr/bin/env", options);
        ASSERT_TRUE(run.showsHelp());
        const std::string mine = lockText(run.program().programPid());
        EXPECT_EQ(fileText(first), mine);

        line.hangUp();
        ASSERT_TRUE(run.shows(plainNotice(line.path(), kGone)));
        if (serial) {
            EXPECT_EQ(fileText(first), mine);
        } else {
            EXPECT_FALSE(exists(first));
        }
        line.comeBack();
        ASSERT_TRUE(run.shows(plainNotice(line.path(), kBack)));
        const std::string back = lockFileOf(line.path());
        EXPECT_EQ(fileText(serial ? first : back), mine);
        if (serial && back != first) {
            EXPECT_FALSE(exists(back));
        }
        EXPECT_TRUE(run.leaves(false));
        EXPECT_FALSE(exists(first));
        EXPECT_FALSE(exists(back));
        close(keeper);
    }
}

// minicom under a terminal of the test's own, with a home of the test's
// own (no user settings read).
class Minicom {
public:
    Minicom(const ScratchDir& home, const std::string& line) : program_("/usr/bin/env", options(home, line)) {}
    PtyProgram& program() { return program_; }
    // Its screen until `text` shows; false when it does not.
    bool shows(const std::string& text)
    {
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (seen_.find(text) == std::string::npos) {
            if (nowMillis() > until) {
                return false;
            }
            seen_ += program_.moreScreen(20);
        }
        return true;
    }
    // Ctrl-A X and Return: leave, yes.
    int leave()
    {
        program_.type("\x01x");
        usleep(300'000);
        program_.type("\r");
        return program_.waitExit();
    }

private:
    static PtyProgram::Options options(const ScratchDir& home, const std::string& line)
    {
        PtyProgram::Options options;
        options.arguments = {"HOME=" + home.path(), "TERM=vt100", "LANG=C", kMinicom, "-D", line};
        return options;
    }

    PtyProgram program_;
    std::string seen_;
};

class LineLockAndMinicom : public LineLock {
protected:
    void SetUp() override
    {
        if (access(kMinicom, X_OK) != 0) {
            GTEST_SKIP() << kMinicomMissing;
        }
        LineLock::SetUp();
    }

    ScratchDir home;
};

TEST_F(LineLockAndMinicom, MinicomRefusesADeviceTavlinHolds)
{
    ProgramRun run(TAVLIN60_PATH, onTheLine());
    ASSERT_TRUE(run.showsHelp());
    Minicom minicom(home, line.path());
    EXPECT_TRUE(minicom.shows("Device " + line.path() + " is locked."));
    const int status = minicom.program().waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    // tavlin60 runs on, with its lock.
    EXPECT_EQ(fileText(lock), lockText(run.program().programPid()));
    line.write("still");
    EXPECT_TRUE(run.shows(FAINT + "still"));
    EXPECT_TRUE(run.leaves());
    EXPECT_FALSE(exists(lock));
}

TEST_F(LineLockAndMinicom, TavlinRefusesADeviceMinicomHolds)
{
    Minicom minicom(home, line.path());
    ASSERT_TRUE(minicom.shows("Welcome to minicom"));
    ASSERT_TRUE(lockBecomes(lock, lockText(minicom.program().programPid())));
    refused({}, line.path() + ": in use by another program");
    EXPECT_EQ(fileText(lock), lockText(minicom.program().programPid()));
    EXPECT_EQ(minicom.leave(), 0);
    EXPECT_FALSE(exists(lock));
}

} // namespace
} // namespace tavlin::testing::robust
