// The real tavlin60 with a pseudo-terminal as the user's terminal and another
// as its LINE, in a fresh working directory: text captured from the line is
// saved with F4, loaded back with F6 in a second run and sent with F5, the
// file's bytes, the line's bytes and the screen checked whole; and names the
// host refuses, with the run going on after them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

using namespace std::string_literals;

class DiskEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(directory.path().empty());
        ASSERT_TRUE(line.ok());
    }

    // tavlin60 on the line, with drive A: in the directory.
    PtyProgram::Options onTheLine() const
    {
        PtyProgram::Options options;
        options.directory = directory.path();
        options.arguments = {line.path()};
        return options;
    }

    ScratchDir directory;
    PtyPair line;
};

TEST_F(DiskEndToEnd, CapturedTextSavedLoadedInANewRunAndSentBack)
{
    // Every byte the far side may send through a raw line, the screen's own
    // sequences among them; a CR gains a LF on capture (automatic line feed).
    const std::string fromLine =
        "Hello, tavlin!\r\x1B(bold\x1B)faint\x1BG4rev\x1BG0\tTAB\x7F\x00\x01\x1B[2J\xC3\xA9\xFF"s;
    std::string held = fromLine;
    held.insert(held.find('\r') + 1, "\n");
    // The same as the terminal gets it: the screen's sequences translated,
    // every other byte as it came.
    const std::string shown = "Hello, tavlin!\r\n" + NORMAL + "bold" + FAINT + "faint" + REVERSE + "rev" + REVERSE_OFF +
                              "\tTAB\x7F\x00\x01\x1B[2J\xC3\xA9\xFF"s;

    {
        ProgramRun first(TAVLIN60_PATH, onTheLine());
        ASSERT_TRUE(first.showsHelp());
        ASSERT_TRUE(captureSent(
            first, [&] { line.write(fromLine); }, shown));
        ASSERT_TRUE(nameCommand(first, kF4, kSavePrompt, "notes", kSaved));
        EXPECT_TRUE(first.leaves());
    }
    EXPECT_EQ(fileText(directory / "notes.TXT"), held + "\x1A");
    EXPECT_EQ(readQuietly(line.master(), 100), "") << "nothing is sent while echo is off";

    {
        ProgramRun second(TAVLIN60_PATH, onTheLine());
        ASSERT_TRUE(second.showsHelp());
        ASSERT_TRUE(nameCommand(second, kF6, kLoadPrompt, "notes", kLoaded, true));
        // F5 shows what it sends as it is, from full intensity; the far
        // side's own ESC ")" in it leaves the message behind it faint.
        second.type(kF5);
        ASSERT_TRUE(second.shows(NORMAL + shown + kSent + FAINT));
        std::string sent;
        readUntilSize(line.master(), sent, held.size());
        sent += readQuietly(line.master(), 200); // anything more would come within a moment
        EXPECT_EQ(sent, held);
        EXPECT_TRUE(second.leaves());
    }
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"notes.TXT"});
}

TEST_F(DiskEndToEnd, NamesTheHostRefusesTakeTheFailurePathsAndTheRunGoesOn)
{
    ASSERT_EQ(mkfifo((directory / "pipe.TXT").c_str(), 0644), 0);
    ProgramRun run(TAVLIN60_PATH, onTheLine());
    ASSERT_TRUE(run.showsHelp());

    // Return alone: eight blanks, which drive A: does not take.
    ASSERT_TRUE(nameCommand(run, kF4, kSavePrompt, "", kDiskError, true));
    // A FIFO is no file to load, and opening it must not hang.
    ASSERT_TRUE(nameCommand(run, kF6, kLoadPrompt, "pipe", kNoEntry));
    ASSERT_TRUE(nameCommand(run, kF6, kLoadPrompt, "../x", kNoEntry));

    EXPECT_TRUE(run.leaves());
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"pipe.TXT"});
}

} // namespace
} // namespace tavlin::testing::robust
