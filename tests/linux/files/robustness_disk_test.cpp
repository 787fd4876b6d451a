// Disk faults under the real tavlin60, with a pseudo-terminal console and a
// pseudo-terminal LINE to capture from: a file-size limit, a read-only
// directory, a name that is a directory, a FIFO under the name, a file too
// large. Each gives its message, the earlier file stays as it was, nothing
// stray is left in drive A:, and the run goes on to a clean exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

const std::string kOldFile = "what was saved before\x1A";

class DiskFaults : public ::testing::Test {
protected:
    DiskFaults() : line(drive / "line") {}

    // tavlin60 on the line with drive A: in the scratch directory, started
    // through `wrapper` (a program and its arguments before tavlin60's).
    void start(std::vector<std::string> wrapper = {})
    {
        PtyProgram::Options options;
        options.directory = drive.path();
        std::string program = TAVLIN60_PATH;
        if (!wrapper.empty()) {
            program = wrapper.front();
            options.arguments.assign(wrapper.begin() + 1, wrapper.end());
            options.arguments.push_back(TAVLIN60_PATH);
        }
        options.arguments.push_back(line.path());
        run = std::make_unique<ProgramRun>(program, options);
    }

    ::testing::AssertionResult capture(const std::string& text, bool fromStart)
    {
        return captureFromLine(*run, line, text, fromStart);
    }

    ::testing::AssertionResult command(const std::string& key, const std::string& prompt, const std::string& name,
                                       const std::string& message, bool fromFull = false)
    {
        return nameCommand(*run, key, prompt, name, message, fromFull);
    }

    ScratchDir drive;
    LinkedLine line;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(DiskFaults, AFileSizeLimitGivesDiskErrorAndKeepsTheOldFile)
{
    ASSERT_TRUE(line.ok());
    writeFile(drive / "notes.TXT", kOldFile);
    // Files of at most 1,024 bytes; the save needs 3,001.
    start({"/usr/bin/prlimit", "--fsize=1024"});
    ASSERT_TRUE(run->showsHelp());
    ASSERT_TRUE(capture(letters(3000), true));
    EXPECT_TRUE(command(kF4, kSavePrompt, "notes", kDiskError));
    EXPECT_EQ(fileText(drive / "notes.TXT"), kOldFile);
    EXPECT_EQ(drive.entries(), (std::vector<std::string>{"line", "notes.TXT"}));

    // A save within the limit still works in the same run.
    ASSERT_TRUE(capture("short", false));
    EXPECT_TRUE(command(kF4, kSavePrompt, "notes", kSaved));
    EXPECT_EQ(fileText(drive / "notes.TXT"), "short\x1A");
    EXPECT_TRUE(run->leaves());
}

TEST_F(DiskFaults, ADirectorySyncThatFailsAfterTheRenameIsASave)
{
    // The new file is in place and the old one gone once the rename has
    // happened: the message must say so.
    ASSERT_TRUE(line.ok());
    writeFile(drive / "notes.TXT", kOldFile);
    // A sanitized tavlin60 would refuse to start with a library loaded
    // before the sanitizer's runtime.
    start({"/usr/bin/env", "ASAN_OPTIONS=verify_asan_link_order=0",
           std::string("LD_PRELOAD=") + TAVLIN_FSYNC_DIRECTORY_FAILS});
    ASSERT_TRUE(run->showsHelp());
    ASSERT_TRUE(capture(letters(300), true));
    EXPECT_TRUE(command(kF4, kSavePrompt, "notes", kSaved));
    EXPECT_EQ(fileText(drive / "notes.TXT"), letters(300) + "\x1A");
    EXPECT_TRUE(command(kF4, kSavePrompt, "fresh", kSaved));
    EXPECT_EQ(fileText(drive / "fresh.TXT"), letters(300) + "\x1A");
    EXPECT_EQ(drive.entries(), (std::vector<std::string>{"fresh.TXT", "line", "notes.TXT"}));
    EXPECT_TRUE(run->leaves());
}

TEST_F(DiskFaults, AReadOnlyDirectoryGivesDiskErrorAndKeepsTheOldFile)
{
    ASSERT_TRUE(line.ok());
    writeFile(drive / "notes.TXT", kOldFile);
    std::vector<std::string> wrapper;
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(drive.path().c_str(), 0555), 0);
    } else {
        // Permissions do not stop root: the directory is mounted read-only
        // onto itself in a mount namespace of the program's own.
        const std::string readOnly =
            "mount --bind \"$PWD\" \"$PWD\" && mount -o remount,bind,ro \"$PWD\" && cd \"$PWD\" && ";
        const std::string probe = "cd '" + drive.path() + "' && unshare -m --propagation private /bin/sh -c '" +
                                  replaced(readOnly, "'", "") + "! touch probe' 2>/dev/null";
        if (system(probe.c_str()) != 0) {
            GTEST_SKIP() << "running as root, and no read-only mount can be made here";
        }
        wrapper = {
            "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", readOnly + "exec \"$0\" \"$@\""};
    }
    start(wrapper);
    ASSERT_TRUE(run->showsHelp());
    ASSERT_TRUE(capture(letters(100), true));
    EXPECT_TRUE(command(kF4, kSavePrompt, "notes", kDiskError));
    EXPECT_TRUE(command(kF4, kSavePrompt, "fresh", kDiskError));
    // The old file still loads.
    EXPECT_TRUE(command(kF6, kLoadPrompt, "notes", kLoaded));
    EXPECT_TRUE(run->leaves());
    chmod(drive.path().c_str(), 0755);
    EXPECT_EQ(fileText(drive / "notes.TXT"), kOldFile);
    EXPECT_EQ(drive.entries(), (std::vector<std::string>{"line", "notes.TXT"}));
}

TEST_F(DiskFaults, ANameThatIsADirectoryIsNeitherSavedNorLoaded)
{
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(mkdir((drive / "box.TXT").c_str(), 0755), 0);
    writeFile(drive / "box.TXT/inside", "x");
    start();
    ASSERT_TRUE(run->showsHelp());
    ASSERT_TRUE(capture("kept", true));
    EXPECT_TRUE(command(kF4, kSavePrompt, "box", kDiskError));
    EXPECT_TRUE(command(kF6, kLoadPrompt, "box", kNoEntry));
    // The buffer is as captured.
    run->type(kF3);
    EXPECT_TRUE(run->shows(NORMAL + FAINT + "kept" + NORMAL + kShowed + FAINT));
    EXPECT_TRUE(run->leaves());
    struct stat st {};
    ASSERT_EQ(lstat((drive / "box.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(fileText(drive / "box.TXT/inside"), "x");
    EXPECT_EQ(drive.entries(), (std::vector<std::string>{"box.TXT", "line"}));
}

TEST_F(DiskFaults, AFifoUnderTheNameIsNoFileToLoadAndHoldsNothingUp)
{
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(mkfifo((drive / "pipe.TXT").c_str(), 0644), 0);
    start();
    ASSERT_TRUE(run->showsHelp());
    EXPECT_TRUE(command(kF6, kLoadPrompt, "pipe", kNoEntry, true));
    // The run goes on: received text still shows.
    line.send("on");
    EXPECT_TRUE(run->shows("on"));
    EXPECT_TRUE(run->leaves());
}

TEST_F(DiskFaults, AFileTooLargeIsRefusedAndTheBufferKept)
{
    ASSERT_TRUE(line.ok());
    writeFile(drive / "big.TXT", std::string(16384, 'b'));
    writeFile(drive / "huge.TXT", std::string(70000, 'h'));
    start();
    ASSERT_TRUE(run->showsHelp());
    ASSERT_TRUE(capture("mine", true));
    EXPECT_TRUE(command(kF6, kLoadPrompt, "big", kTooLarge));
    EXPECT_TRUE(command(kF6, kLoadPrompt, "huge", kTooLarge));
    run->type(kF3);
    EXPECT_TRUE(run->shows(NORMAL + FAINT + "mine" + NORMAL + kShowed + FAINT));
    EXPECT_TRUE(run->leaves());
}

} // namespace
} // namespace tavlin::testing::robust
