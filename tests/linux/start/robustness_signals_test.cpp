// SIGTERM, SIGHUP, SIGINT and SIGQUIT under the real tavlin60 on a pty
// LINE, each wherever the program can be: the main loop after received
// text, an option prompt, a line format prompt, the file-name input, a
// paused display, a send that waits for a line taking nothing. Each time the
// run ends by that signal, the console's modes are exactly as they were,
// the screen is left at normal intensity, and the line is given back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <tuple>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"

namespace tavlin::testing::robust {
namespace {

enum class Place { MainLoop, OptionPrompt, FormatPrompt, NameInput, PausedDisplay, StalledSend };

struct PlaceCase {
    const char* name;
    Place place;
};
struct SignalCase {
    const char* name;
    int signal;
};

// Parameters print by their names.
void PrintTo(const PlaceCase& value, std::ostream* out)
{
    *out << value.name;
}
void PrintTo(const SignalCase& value, std::ostream* out)
{
    *out << value.name;
}

const PlaceCase kPlaces[] = {
    {"MainLoop", Place::MainLoop},   {"OptionPrompt", Place::OptionPrompt},   {"FormatPrompt", Place::FormatPrompt},
    {"NameInput", Place::NameInput}, {"PausedDisplay", Place::PausedDisplay}, {"StalledSend", Place::StalledSend},
};
const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}};

class EndingSignals : public ::testing::TestWithParam<std::tuple<PlaceCase, SignalCase>> {
protected:
    EndingSignals() : line(drive / "line") {}

    ScratchDir drive;
    LinkedLine line;
};

TEST_P(EndingSignals, EndTheRunRestoreTheTerminalAndGiveTheLineBack)
{
    const Place place = std::get<0>(GetParam()).place;
    const int signal = std::get<1>(GetParam()).signal;
    ASSERT_TRUE(line.ok());
    PtyProgram::Options options = onLine(drive, line);
    ProgramRun run(TAVLIN60_PATH, options);
    ASSERT_TRUE(run.showsHelp());

    // What the screen gets after the signal: normal intensity back where the
    // program had left it half.
    std::string tail;
    bool checkTail = true;
    switch (place) {
    case Place::MainLoop:
        line.send("text");
        ASSERT_TRUE(run.shows(FAINT + "text"));
        tail = NORMAL;
        break;
    case Place::OptionPrompt:
        run.type(kF9);
        ASSERT_TRUE(run.shows(promptMessage(PromptId::Echo, '0')));
        break;
    case Place::FormatPrompt:
        run.type(kF12);
        ASSERT_TRUE(run.shows("\n\rF12 - Baud Rate :\n\r"));
        ASSERT_EQ(run.program().screen(144).size(), 144u);
        break;
    case Place::NameInput:
        run.type(kF4);
        ASSERT_TRUE(run.shows(kSavePrompt));
        run.type("half");
        ASSERT_TRUE(run.shows("half"));
        break;
    case Place::PausedDisplay:
        ASSERT_TRUE(captureFromLine(run, line, letters(2000)));
        // One key right behind F3 pauses the display; it waits for another.
        run.type(kF3 + "p");
        ASSERT_TRUE(run.shows(NORMAL + FAINT));
        EXPECT_LT(run.program().moreScreen(500).size(), 2000u);
        tail = NORMAL;
        break;
    case Place::StalledSend:
        ASSERT_TRUE(captureFromLine(run, line, letters(16384)));
        // Far more than the pseudo-terminal holds while nobody reads it.
        for (int i = 0; i < 5; ++i) {
            run.type(kF5);
        }
        EXPECT_LT(run.program().moreScreen(1000).size(), 5u * 16384u);
        checkTail = false;
        break;
    }

    kill(run.program().pid(), signal);
    const int status = run.program().waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    if (checkTail) {
        EXPECT_EQ(run.program().moreScreen(), tail + kTidyEnd);
    }
    EXPECT_TRUE(sameModes(run.program().modes(), run.program().modesBefore()));
    EXPECT_TRUE(lineIsFree(line.path()));
}

INSTANTIATE_TEST_SUITE_P(Everywhere, EndingSignals,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(kSignals)),
                         [](const ::testing::TestParamInfo<std::tuple<PlaceCase, SignalCase>>& which) {
                             return std::string(std::get<0>(which.param).name) + "_" + std::get<1>(which.param).name;
                         });

// Every other signal whose default ends the process: those that come from
// outside end the run in order as the four do, the faults give back what
// they can at once; either way the terminal gets its modes and normal
// rendition back and the line its settings, and the process ends by that
// signal.
const SignalCase kFatalSignals[] = {
    {"SIGSEGV", SIGSEGV},         {"SIGBUS", SIGBUS},       {"SIGABRT", SIGABRT},
    {"SIGFPE", SIGFPE},           {"SIGILL", SIGILL},       {"SIGTRAP", SIGTRAP},
    {"SIGSYS", SIGSYS},           {"SIGALRM", SIGALRM},     {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2},         {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},
    {"SIGVTALRM", SIGVTALRM},     {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},
    {"SIGPWR", SIGPWR},           {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN},
    {"SIGRTMIN_1", SIGRTMIN + 1}, {"SIGRTMAX", SIGRTMAX},
};

class FatalSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    FatalSignals() : line(drive / "line") {}

    ScratchDir drive;
    LinkedLine line;
};

TEST_P(FatalSignals, GiveTheTerminalAndTheLineBackAndEndByTheSignal)
{
    const int signal = GetParam().signal;
    ASSERT_TRUE(line.ok());
    const termios lineFound = line.pty().modes();
    ProgramRun run(TAVLIN60_PATH, onLine(drive, line));
    ASSERT_TRUE(run.showsHelp());
    line.send("text");
    ASSERT_TRUE(run.shows(FAINT + "text"));
    // Asleep, all written: a fault in the middle of a flush switches off
    // every rendition, since it cannot know what the terminal has.
    ASSERT_TRUE(fallsAsleep(run.program().pid()));

    kill(run.program().pid(), signal);
    const int status = run.program().waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(run.program().moreScreen(), NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.program().modes(), run.program().modesBefore()));
    EXPECT_TRUE(lineIsFree(line.path()));
    EXPECT_TRUE(sameModes(line.pty().modes(), lineFound));
}

INSTANTIATE_TEST_SUITE_P(Table, FatalSignals, ::testing::ValuesIn(kFatalSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& which) { return which.param.name; });

TEST(BrokenPipe, IsNoReasonToEnd)
{
    ScratchDir drive;
    LinkedLine line(drive / "line");
    ASSERT_TRUE(line.ok());
    ProgramRun run(TAVLIN60_PATH, onLine(drive, line));
    ASSERT_TRUE(run.showsHelp());
    kill(run.program().pid(), SIGPIPE);
    line.send("text");
    EXPECT_TRUE(run.shows(FAINT + "text"));
    run.type("k");
    EXPECT_EQ(line.receive(1), "k");
    EXPECT_TRUE(run.leaves());
}

} // namespace
} // namespace tavlin::testing::robust
