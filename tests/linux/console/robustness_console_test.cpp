// The user's terminal goes away under the real tavlin60 on a pty LINE: the
// console's master side is closed in the main loop, in a prompt, in the
// file-name input, in a paused display and while received text streams to
// the screen, with the console as the controlling terminal and without. The
// program ends by the hang-up within a short while and gives the line back:
// a fresh open of LINE and an exclusive lock on it succeed. (The modem lines
// it drops are not there to see on a pseudo-terminal.)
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

enum class Place { MainLoop, Prompt, NameInput, PausedDisplay, Streaming };

struct PlaceCase {
    const char* name;
    Place place;
};

// Parameters print by their names.
void PrintTo(const PlaceCase& value, std::ostream* out)
{
    *out << value.name;
}

const PlaceCase kPlaces[] = {
    {"MainLoop", Place::MainLoop},           {"Prompt", Place::Prompt},       {"NameInput", Place::NameInput},
    {"PausedDisplay", Place::PausedDisplay}, {"Streaming", Place::Streaming},
};

class ConsoleGone : public ::testing::TestWithParam<std::tuple<PlaceCase, bool>> {
protected:
    ConsoleGone() : line(drive / "line") {}

    ScratchDir drive;
    LinkedLine line;
};

TEST_P(ConsoleGone, TheRunEndsAndGivesTheLineBack)
{
    const Place place = std::get<0>(GetParam()).place;
    ASSERT_TRUE(line.ok());
    PtyProgram::Options options = onLine(drive, line);
    options.controllingTerminal = std::get<1>(GetParam());
    ProgramRun run(TAVLIN60_PATH, options);
    ASSERT_TRUE(run.showsHelp());
    EXPECT_FALSE(lineIsFree(line.path())) << "the line is not held while the program runs";

    switch (place) {
    case Place::MainLoop:
        break;
    case Place::Prompt:
        run.type(kF7);
        ASSERT_TRUE(run.shows(promptMessage(PromptId::Rts, '1')));
        break;
    case Place::NameInput:
        run.type(kF6);
        ASSERT_TRUE(run.shows(kLoadPrompt));
        break;
    case Place::PausedDisplay:
        run.type(kF1);
        ASSERT_TRUE(run.shows(kOpened + FAINT));
        line.send(std::string(500, 'x'));
        ASSERT_TRUE(run.shows(std::string(500, 'x')));
        run.type(kF2 + kF3 + "p");
        ASSERT_TRUE(run.shows(NORMAL + kClosed + FAINT + NORMAL + FAINT));
        break;
    case Place::Streaming:
        // More than the console takes while nobody reads it: the program
        // waits on the screen with received text still coming.
        ASSERT_GT(line.sendSome(std::string(60000, 's')), 1000u);
        ASSERT_EQ(run.program().screen(FAINT.size() + 100).size(), FAINT.size() + 100);
        break;
    }

    // The terminal window is closed.
    run.program().console().closeSlave();
    run.program().console().closeMaster();
    const int status = run.program().waitExit();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_TRUE(lineIsFree(line.path()));
}

INSTANTIATE_TEST_SUITE_P(Everywhere, ConsoleGone, ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PlaceCase, bool>>& which) {
                             return std::string(std::get<0>(which.param).name) +
                                    (std::get<1>(which.param) ? "_Controlling" : "_NotControlling");
                         });

} // namespace
} // namespace tavlin::testing::robust
