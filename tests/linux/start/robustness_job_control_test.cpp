// Job control under the real tavlin60 on a pty LINE, run as the foreground
// job of a shell: SIGTSTP gives the terminal back as it was found (modes and
// normal intensity) and stops the program; SIGCONT takes it again (raw, and
// the intensity the screen had) and the program goes on where it was. A
// stop that gives no warning (SIGSTOP) is made good on SIGCONT, whatever
// the shell set meanwhile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

enum class Place { MainLoop, OptionPrompt, NameInput, PausedDisplay };

struct PlaceCase {
    const char* name;
    Place place;
};

void PrintTo(const PlaceCase& value, std::ostream* out)
{
    *out << value.name;
}

const PlaceCase kPlaces[] = {
    {"MainLoop", Place::MainLoop},
    {"OptionPrompt", Place::OptionPrompt},
    {"NameInput", Place::NameInput},
    {"PausedDisplay", Place::PausedDisplay},
};

const std::string kEchoPrompt = promptMessage(PromptId::Echo, '0');

class JobControl : public ::testing::Test {
protected:
    JobControl() : line(drive / "line") {}

    // tavlin60 on the line, its help screen shown; `raw` holds the modes it
    // set.
    void start(bool jobControl = true, bool stopIgnored = false)
    {
        PtyProgram::Options options = onLine(drive, line);
        options.jobControl = jobControl;
        options.stopIgnored = stopIgnored;
        run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
        ASSERT_TRUE(run->showsHelp());
        raw = run->program().modes();
        ASSERT_FALSE(sameModes(raw, run->program().modesBefore()));
    }

    // The program has set its raw modes again (it does so once it runs).
    bool becomesRaw()
    {
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (!sameModes(run->program().modes(), raw)) {
            if (nowMillis() >= until) {
                return false;
            }
            usleep(5'000);
        }
        return true;
    }

    // SIGTERM ends the run with the terminal as it was found.
    void endWithSignal()
    {
        kill(run->program().programPid(), SIGTERM);
        const int status = run->program().waitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_TRUE(sameModes(run->program().modes(), run->program().modesBefore()));
    }

    ScratchDir drive;
    LinkedLine line;
    std::unique_ptr<ProgramRun> run;
    termios raw{};
};

class JobControlEverywhere : public JobControl, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(JobControlEverywhere, StopGivesTheTerminalBackAndContinueTakesItAgain)
{
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(start());
    PtyProgram& program = run->program();

    // Where the screen is left at half intensity, the stop switches to
    // normal and the continue back to half.
    bool half = false;
    switch (GetParam().place) {
    case Place::MainLoop:
        line.send("text");
        ASSERT_TRUE(run->shows(FAINT + "text"));
        half = true;
        break;
    case Place::OptionPrompt:
        run->type(kF9);
        ASSERT_TRUE(run->shows(kEchoPrompt));
        break;
    case Place::NameInput:
        run->type(kF4);
        ASSERT_TRUE(run->shows(kSavePrompt));
        run->type("ha");
        ASSERT_TRUE(run->shows("ha"));
        break;
    case Place::PausedDisplay:
        run->type(kF1);
        ASSERT_TRUE(run->shows(kOpened + FAINT));
        line.send(std::string(500, 'x'));
        ASSERT_TRUE(run->shows(std::string(500, 'x')));
        // The key right behind F3 pauses the display at once.
        run->type(kF2 + kF3 + "p");
        ASSERT_TRUE(run->shows(NORMAL + kClosed + FAINT + NORMAL + FAINT));
        half = true;
        break;
    }
    // What the paused display showed before the pause.
    const std::string before = program.moreScreen();

    EXPECT_TRUE(staysAsleep(program.programPid()));

    kill(program.programPid(), SIGTSTP);
    ASSERT_EQ(program.jobEvent(), 'S');
    EXPECT_EQ(program.moreScreen(), half ? NORMAL : "");
    EXPECT_TRUE(sameModes(program.modes(), program.modesBefore()));

    kill(program.programPid(), SIGCONT);
    ASSERT_EQ(program.jobEvent(), 'C');
    EXPECT_TRUE(becomesRaw());
    EXPECT_EQ(program.moreScreen(), half ? FAINT : "");
    // Back to sleep, not woken again and again by the continue.
    EXPECT_TRUE(staysAsleep(program.programPid()));

    switch (GetParam().place) {
    case Place::MainLoop:
        line.send("more");
        EXPECT_TRUE(run->shows("more"));
        run->type("k");
        EXPECT_EQ(line.receive(1), "k");
        break;
    case Place::OptionPrompt:
        run->type("1");
        EXPECT_TRUE(run->shows("on\r\n\n" + FAINT));
        break;
    case Place::NameInput:
        run->type("lf");
        EXPECT_TRUE(run->shows("lf"));
        break;
    case Place::PausedDisplay:
        run->type("r");
        EXPECT_EQ(before + program.screen(500 - before.size() + NORMAL.size() + kShowed.size() + FAINT.size()),
                  std::string(500, 'x') + NORMAL + kShowed + FAINT);
        break;
    }
    endWithSignal();
}

INSTANTIATE_TEST_SUITE_P(Places, JobControlEverywhere, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& which) { return which.param.name; });

TEST_F(JobControl, AStopWithoutWarningIsMadeGoodOnContinue)
{
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(start());
    PtyProgram& program = run->program();
    kill(program.programPid(), SIGSTOP);
    ASSERT_EQ(program.jobEvent(), 'S');
    // The shell puts its own modes on the terminal meanwhile.
    ASSERT_EQ(tcsetattr(program.console().slave(), TCSANOW, &program.modesBefore()), 0);

    kill(program.programPid(), SIGCONT);
    ASSERT_EQ(program.jobEvent(), 'C');
    EXPECT_TRUE(becomesRaw());
    // Normal intensity all along: nothing to switch back on.
    EXPECT_EQ(program.moreScreen(), "");
    EXPECT_TRUE(staysAsleep(program.programPid()));
    run->type("k");
    EXPECT_EQ(line.receive(1), "k");
    EXPECT_TRUE(run->leaves(false));
}

TEST_F(JobControl, WhereNoShellCouldContinueItTheProgramDoesNotStop)
{
    // An orphaned process group: the kernel drops the stop itself, so the
    // program gives the terminal back and takes it again at once.
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(start(false));
    line.send("text");
    ASSERT_TRUE(run->shows(FAINT + "text"));
    kill(run->program().pid(), SIGTSTP);
    EXPECT_TRUE(run->shows(NORMAL + FAINT));
    EXPECT_TRUE(becomesRaw());
    line.send("more");
    EXPECT_TRUE(run->shows("more"));
    EXPECT_TRUE(run->leaves());
}

TEST_F(JobControl, AStopIgnoredAtTheStartStaysIgnored)
{
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(start(true, true));
    PtyProgram& program = run->program();
    kill(program.programPid(), SIGTSTP);
    EXPECT_EQ(program.jobEvent(300), 0);
    EXPECT_EQ(program.moreScreen(), "");
    EXPECT_TRUE(sameModes(program.modes(), raw));
    EXPECT_TRUE(run->leaves(false));
}

} // namespace
} // namespace tavlin::testing::robust
