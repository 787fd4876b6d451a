// UUCP lock files in lock directories of the test's own: the names minicom
// gives them, the process ids they hold, a lock written whole and removed,
// a live holder honoured, a stale one taken over, and a directory that
// takes no file left without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/line/uucp_lock.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

using testing::robust::exists;
using testing::robust::fileText;
using testing::robust::lockText;
using testing::robust::ScratchDir;
using testing::robust::writeFile;

// The id of a process that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

TEST(UucpLockName, AsMinicomNamesIt)
{
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/ttyS1", "ttyS1"},
        {"/dev/pts/3", "pts_3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "serial_by-id_usb-FTDI_FT232R-if00-port0"},
        {"/tmp/links/line", "line"},
        {"line", "line"},
        {"/dev/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uucpLockName(c.path), c.name) << c.path;
    }
}

TEST(UucpLockFile, TheProcessIdItNames)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool named;
        int32_t pid;
    };
    const int32_t binary = 12345;
    const Case cases[] = {
        {"minicom's", "     16159\n", true, 16159},
        {"bare digits", "42", true, 42},
        {"blanks around", "\t 7 \r\n", true, 7},
        {"the largest", "2147483647\n", true, 2147483647},
        {"too large", "2147483648\n", false, 0},
        {"zero", "         0\n", false, 0},
        {"empty", "", false, 0},
        {"blanks only", "   \n", false, 0},
        {"a sign", "-12\n", false, 0},
        {"words after", "123 tavlin\n", false, 0},
        {"two numbers", "12 34\n", false, 0},
        {"the binary form", std::string(reinterpret_cast<const char*>(&binary), sizeof binary), true, 12345},
        {"five binary bytes", std::string("\x39\x30\x00\x00\x00", 5), false, 0},
        {"four bytes of text", "abc\n", false, 0},
        {"binary zero", std::string(4, '\0'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t pid = -1;
        EXPECT_EQ(lockFilePid(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), pid), c.named);
        if (c.named) {
            EXPECT_EQ(pid, c.pid);
        }
    }
}

class UucpLockIn : public ::testing::Test {
protected:
    std::string lockFile(const std::string& name = "ttyUSB7") const { return locks / ("LCK.." + name); }

    ScratchDir locks;
};

TEST_F(UucpLockIn, IsWrittenWholeReadableByAllAndRemoved)
{
    umask(077);
    {
        UucpLock lock({locks.path()});
        ASSERT_TRUE(lock.take("/dev/ttyUSB7"));
        EXPECT_EQ(lock.files(), std::vector<std::string>{lockFile()});
        EXPECT_EQ(fileText(lockFile()), lockText(getpid()));
        struct stat info {};
        ASSERT_EQ(stat(lockFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        // Nothing else is left in the directory.
        EXPECT_FALSE(exists(locks / ("LTMP." + std::to_string(getpid()))));
        lock.remove();
        EXPECT_FALSE(exists(lockFile()));
        ASSERT_TRUE(lock.take("/dev/ttyUSB7"));
    }
    // And at the end of the lock.
    EXPECT_FALSE(exists(lockFile()));
    umask(022);
}

TEST_F(UucpLockIn, ALiveHolderIsHonouredAndItsLockLeftAsItIs)
{
    // The test itself is the live holder; a second take in one process is
    // refused in the same way.
    writeFile(lockFile(), lockText(getpid()));
    UucpLock lock({locks.path()});
    EXPECT_FALSE(lock.take("/dev/ttyUSB7"));
    EXPECT_TRUE(lock.files().empty());
    EXPECT_EQ(fileText(lockFile()), lockText(getpid()));
    lock.remove();
    EXPECT_EQ(fileText(lockFile()), lockText(getpid()));

    std::remove(lockFile().c_str());
    UucpLock first({locks.path()});
    UucpLock second({locks.path()});
    ASSERT_TRUE(first.take("/dev/ttyUSB7"));
    EXPECT_FALSE(second.take("/dev/ttyUSB7"));
    EXPECT_EQ(fileText(lockFile()), lockText(getpid()));
}

TEST_F(UucpLockIn, AStaleLockIsTakenOver)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a process that has ended", lockText(endedProcess())},
        {"no process at all", "\n"},
        {"an empty file", ""},
        {"words", "not a lock\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(lockFile(), c.text);
        UucpLock lock({locks.path()});
        ASSERT_TRUE(lock.take("/dev/ttyUSB7"));
        EXPECT_EQ(fileText(lockFile()), lockText(getpid()));
    }
}

TEST_F(UucpLockIn, EveryDirectoryIsLookedAtAndTheFirstThatTakesItHoldsIt)
{
    ScratchDir second;
    const std::string missing = locks / "missing";
    // A second name of the first directory is the same directory.
    ASSERT_EQ(symlink(locks.path().c_str(), (second / "same").c_str()), 0);
    {
        UucpLock lock({missing, locks.path(), second / "same", second.path()});
        ASSERT_TRUE(lock.take("/dev/ttyUSB7"));
        EXPECT_EQ(lock.files(), std::vector<std::string>{lockFile()});
        EXPECT_FALSE(exists(second / "LCK..ttyUSB7"));
    }
    // A live holder's lock in a later directory is honoured as well.
    writeFile(second / "LCK..ttyUSB7", lockText(getpid()));
    UucpLock lock({locks.path(), second.path()});
    EXPECT_FALSE(lock.take("/dev/ttyUSB7"));
    EXPECT_FALSE(exists(lockFile()));
}

TEST_F(UucpLockIn, NoDirectoryThatTakesAFileLeavesNone)
{
    UucpLock lock({locks / "missing", "/proc"});
    EXPECT_TRUE(lock.take("/dev/ttyUSB7"));
    EXPECT_TRUE(lock.files().empty());
    EXPECT_FALSE(lock.held());
}

TEST_F(UucpLockIn, ALinkBelowDevIsLockedUnderBothNames)
{
    // /dev/stdin leads elsewhere: its own name and the device's.
    char* resolved = realpath("/dev/stdin", nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string device = uucpLockName(resolved);
    free(resolved);
    ASSERT_NE(device, "stdin");
    UucpLock lock({locks.path()});
    ASSERT_TRUE(lock.take("/dev/stdin"));
    EXPECT_EQ(lock.files(), (std::vector<std::string>{lockFile(device), lockFile("stdin")}));
    EXPECT_EQ(fileText(lockFile("stdin")), lockText(getpid()));
    lock.remove();
    EXPECT_FALSE(exists(lockFile("stdin")));
    EXPECT_FALSE(exists(lockFile(device)));

    // Either one held by another refuses the lock, and takes nothing.
    writeFile(lockFile("stdin"), lockText(getpid()));
    EXPECT_FALSE(lock.take("/dev/stdin"));
    EXPECT_FALSE(exists(lockFile(device)));

    // A link outside /dev: the device's name alone.
    std::remove(lockFile("stdin").c_str());
    const std::string link = locks / "line";
    ASSERT_EQ(symlink("/dev/stdin", link.c_str()), 0);
    ASSERT_TRUE(lock.take(link.c_str()));
    EXPECT_EQ(lock.files(), std::vector<std::string>{lockFile(device)});
}

} // namespace
} // namespace tavlin
