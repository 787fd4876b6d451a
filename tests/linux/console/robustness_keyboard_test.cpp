// Keys under the real tavlin60 while it is busy: a function or arrow key
// right behind a paste, at rates slow enough that the paste takes longer
// to send than a lone ESC may wait, still is that key and not ESC; and a
// key typed part-way into a display to a console that reads slowly pauses
// the display there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/linux/console/host_screen.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

const std::string kUp = "\x1B[A";
const std::string kUpApplication = "\x1BOA";

struct PasteCase {
    const char* name;
    char rate;      // F12's letter, or 0 for the 300 bit/s of the start
    size_t letters; // typed in one write with the key behind them
    std::string key;
    // What the key sends, or empty for F1, which opens the buffer.
    std::string sent;
};

void PrintTo(const PasteCase& value, std::ostream* out)
{
    *out << value.name;
}

// 31 letters put F1's ESC last in a read of 32 bytes, 63 in the second one;
// at 300 bit/s the letters take a second and more to send, at 2400 bit/s
// 31 of them take 130 ms.
const PasteCase kPastes[] = {
    {"F1_behind_31_at_300", 0, 31, kF1, ""},
    {"F1_behind_63_at_300", 0, 63, kF1, ""},
    {"F1_behind_95_at_300", 0, 95, kF1, ""},
    {"Up_behind_31_at_300", 0, 31, kUp, "\x05"},
    {"Up_in_application_mode_behind_31_at_300", 0, 31, kUpApplication, "\x05"},
    {"F1_behind_31_at_2400", 'K', 31, kF1, ""},
    {"Up_behind_63_at_2400", 'K', 63, kUp, "\x05"},
};

class KeyBehindAPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(KeyBehindAPaste, IsThatKeyNotEscAndTheRunGoesOn)
{
    const PasteCase& paste = GetParam();
    ScratchDir drive;
    PtyProgram::Options options;
    options.directory = drive.path();
    ProgramRun run(TAVLIN60_PATH, options); // on the loopback plug
    ASSERT_TRUE(run.showsHelp());
    bool half = false;
    if (paste.rate != 0) {
        run.type(kF12 + std::string(1, paste.rate));
        ASSERT_TRUE(run.shows(promptMessage(PromptId::Rate, 'F') + std::string(1, paste.rate) + "\r\n\n" + FAINT));
        half = true;
    }

    const std::string text = letters(paste.letters);
    run.type(text + paste.key);
    if (!paste.sent.empty()) {
        // All of it goes out and comes back in order, shown faint.
        EXPECT_TRUE(run.shows((half ? "" : FAINT) + text + paste.sent));
    } else {
        // F1 runs between two letters that came back, wherever the program
        // was in the paste when it took the key; no letter is lost.
        const std::string opened = kOpened + FAINT;
        std::string screen =
            run.program().screen((half ? 0 : FAINT.size()) + text.size() + NORMAL.size() + opened.size());
        screen += run.program().moreScreen();
        const size_t at = screen.find(kOpened);
        ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(screen);
        const size_t before = at == 0 ? 0 : at - NORMAL.size() - (half ? 0 : FAINT.size());
        std::string expected;
        if (before == 0 && !half) {
            expected = opened + text;
        } else {
            expected = (half ? "" : FAINT) + text.substr(0, before) + NORMAL + opened + text.substr(before);
        }
        EXPECT_EQ(screen, expected);
    }
    EXPECT_TRUE(run.leaves());
}

INSTANTIATE_TEST_SUITE_P(Pastes, KeyBehindAPaste, ::testing::ValuesIn(kPastes),
                         [](const ::testing::TestParamInfo<PasteCase>& which) { return which.param.name; });

TEST(KeyDuringADisplay, PausesItThereToAConsoleThatReadsSlowly)
{
    ScratchDir drive;
    const std::string contents = letters(16000);
    writeFile(drive / "big.TXT", contents + "\x1A");
    PtyProgram::Options options;
    options.directory = drive.path();
    ProgramRun run(TAVLIN60_PATH, options); // on the loopback plug: a key sent comes back
    ASSERT_TRUE(run.showsHelp());
    const pid_t pid = run.program().programPid();
    run.type(kF6);
    ASSERT_TRUE(run.shows(kLoadPrompt));
    run.type("big\r");
    ASSERT_TRUE(run.shows("big\r" + kLoaded + FAINT));

    // The console reads nothing for now: F3 until a display no longer fits
    // in what the terminal holds and the program waits for it part-way,
    // with more of it still to put than its own buffer holds.
    const std::string display = NORMAL + FAINT + contents + NORMAL + kShowed + FAINT;
    const long mustRemain = static_cast<long>(HostScreen::kBufferSize + ScreenBytes::kLimit);
    // At least the display's first renditions are on the way, so that what
    // it shows before the pause cannot be mistaken for nothing.
    const long mustHaveWritten = static_cast<long>(NORMAL.size() + FAINT.size());
    std::string unread; // written by the program, not yet read here
    long partWay = 0;
    long displayFrom = 0; // the bytes written before the display that pauses
    for (int round = 0; round < 10 && partWay == 0; ++round) {
        const long before = bytesWritten(pid);
        run.type(kF3);
        ASSERT_TRUE(fallsAsleep(pid));
        const long wrote = bytesWritten(pid) - before;
        if (wrote >= mustHaveWritten && static_cast<long>(display.size()) - wrote > mustRemain) {
            partWay = wrote;
            displayFrom = before;
            break;
        }
        // That display has been put, or all of it but what the program's
        // buffer may hold; read some of it, so that the next one stops at
        // another place.
        unread += display;
        const std::string got = run.program().screen(5000);
        ASSERT_TRUE(got == unread.substr(0, got.size()) && got.size() == 5000u);
        unread.erase(0, got.size());
        ASSERT_TRUE(fallsAsleep(pid));
        // The next F3 only once this display is written whole: one still
        // going would take it as its pause key. The bytes written tell, not
        // a sleep: under load the terminal may make room only late.
        while (bytesWritten(pid) - before < static_cast<long>(display.size())) {
            const std::string more = run.program().screen(std::min<size_t>(5000, unread.size()));
            ASSERT_TRUE(!more.empty() && more == unread.substr(0, more.size()));
            unread.erase(0, more.size());
            ASSERT_TRUE(fallsAsleep(pid));
        }
    }
    ASSERT_GT(partWay, 0);

    // A key now: the display stops soon after, well before its end, once the
    // console has taken what was written.
    run.type("x");
    ASSERT_TRUE(fallsAsleep(pid));
    const std::string earlier = run.program().screen(unread.size());
    EXPECT_TRUE(earlier == unread) << earlier.size() << " of " << unread.size() << " bytes as they were";
    // Then all that the program writes of this display until it sleeps
    // with nothing more written: the pause.
    std::string paused;
    for (;;) {
        ASSERT_TRUE(fallsAsleep(pid));
        const size_t shown = static_cast<size_t>(bytesWritten(pid) - displayFrom);
        if (shown <= paused.size()) {
            break;
        }
        paused += run.program().screen(shown - paused.size());
    }
    ASSERT_GE(paused.size(), NORMAL.size() + FAINT.size());
    const size_t stopped = paused.size() - NORMAL.size() - FAINT.size();
    ASSERT_LT(stopped, contents.size());
    EXPECT_TRUE(paused == NORMAL + FAINT + contents.substr(0, stopped)) << "not the display's start";

    // The second key lets it go on to its end; neither key was sent (the
    // loopback plug would have brought it back to the screen).
    run.type("y");
    const std::string rest = contents.substr(stopped) + NORMAL + kShowed + FAINT;
    EXPECT_TRUE(run.program().screen(rest.size()) == rest) << "not the rest of the display";
    EXPECT_EQ(run.program().moreScreen(), "");
    EXPECT_TRUE(run.leaves());
}

} // namespace
} // namespace tavlin::testing::robust
