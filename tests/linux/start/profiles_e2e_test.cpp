// The real tavlin60 with a configuration file in a scratch XDG_CONFIG_HOME:
// a profile gives the run that the same options on the command line give
// (the screen byte for byte, the line's settings), [default] applies to
// every run, the command line wins; a mistake in the file and a profile
// that is not there stop the start with the terminal and the line untouched.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "tests/linux/support/answered_prompts.h"
#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

// What one run came to: all the terminal got, and the line's settings
// while it ran.
struct Outcome {
    std::string screen;
    DeviceTermios line{};
};

class Profiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.ok());
        ASSERT_FALSE(home_.path().empty());
        ASSERT_EQ(mkdir((home_ / "tavlin").c_str(), 0700), 0);
    }

    std::string path() const { return home_ / "tavlin/config"; }
    // The file, with $LINE for the line's path.
    void write(const std::string& text) const { robust::writeFile(path(), replaced(text, "$LINE", line.path())); }
    PtyProgram::Options options(std::vector<std::string> arguments) const
    {
        PtyProgram::Options options;
        for (std::string& argument : arguments) {
            argument = replaced(argument, "$LINE", line.path());
        }
        options.arguments = std::move(arguments);
        options.environment = {"XDG_CONFIG_HOME=" + home_.path()};
        return options;
    }

    // A run on the line: the help and the answers, a line from the far
    // side, and ESC.
    Outcome run(const std::vector<std::string>& arguments)
    {
        Outcome result;
        PtyProgram program(TAVLIN60_PATH, options(arguments));
        const std::string help = terminalHelp(0x60);
        result.screen = program.screen(help.size());
        result.screen += program.moreScreen(500); // the answered prompts
        line.write("ok\r");
        result.screen += program.screen(3);
        EXPECT_EQ(tty_ioctl::readTermios(line.slave(), result.line), 0);
        program.type("\x1B");
        EXPECT_EQ(program.waitExit(), 0);
        result.screen += program.moreScreen();
        return result;
    }

    PtyPair line;

private:
    robust::ScratchDir home_;
};

// The profiles every comparison reads.
const std::string kFile = "; the lab's boards\n"
                          "[default]\n"
                          "auto-lf = off\n"
                          "\n"
                          "[board]\n"
                          "line = $LINE\n"
                          "rate = 9600\n"
                          "data-bits = 8\n"
                          "parity = none\n"
                          "\n"
                          "[other]\n"
                          "line = /dev/ttyS9\n"
                          "rate = 50\n";

struct Same {
    const char* name;
    std::vector<std::string> withProfile;
    std::vector<std::string> onTheCommandLine;
};

// Parameters print by their names.
void PrintTo(const Same& value, std::ostream* out)
{
    *out << value.name;
}

class ProfileRuns : public Profiles, public ::testing::WithParamInterface<Same> {};

TEST_P(ProfileRuns, AreTheRunsOfTheSameOptionsOnTheCommandLine)
{
    write(kFile);
    const Outcome profiled = run(GetParam().withProfile);
    const Outcome given = run(GetParam().onTheCommandLine);
    EXPECT_EQ(profiled.screen, given.screen);
    EXPECT_TRUE(profiled.line == given.line);
    // The options did something: a prompt follows the help screen.
    EXPECT_EQ(profiled.screen.substr(terminalHelp(0x60).size(), 4), "\n\rF1");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileRuns,
    ::testing::Values(
        Same{"line_names_the_profile", {"board"}, {"-b", "9600", "-d", "8", "-p", "none", "--auto-lf", "off", "$LINE"}},
        Same{"profile_option", {"--profile", "board"}, {"--rate=9600", "--data-bits=8", "--parity=none",
                                                        "--auto-lf=off", "$LINE"}},
        Same{"default_alone", {"$LINE"}, {"--auto-lf", "off", "$LINE"}},
        Same{"command_line_wins", {"-b", "1200", "--auto-lf", "on", "board"},
             {"-b", "1200", "-d", "8", "-p", "none", "--auto-lf", "on", "$LINE"}},
        Same{"command_line_line_wins", {"--profile", "other", "-b", "300", "$LINE"},
             {"-b", "300", "--auto-lf", "off", "$LINE"}}),
    [](const ::testing::TestParamInfo<Same>& s) { return s.param.name; });
// clang-format on

TEST_F(Profiles, TheLinesSettingsAreTheProfiles)
{
    write(kFile);
    const Outcome profiled = run({"board"});
    EXPECT_EQ(profiled.line.outputSpeed, 9600u);
    // The board's answers, then [default]'s auto-lf = off: a CR alone.
    EXPECT_EQ(profiled.screen, terminalHelp(0x60) + screenOf({kRate9600, kDataBits8, kParityNone, kAutoLfOff}) +
                                   "ok\r" + NORMAL + kTidyEnd);
}

struct Refusal {
    const char* name;
    std::string file; // empty: no file at all
    std::vector<std::string> arguments;
    std::string message; // $PATH for the file's path
};

// Parameters print by their names.
void PrintTo(const Refusal& value, std::ostream* out)
{
    *out << value.name;
}

class ProfileRefusals : public Profiles, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ProfileRefusals, StopTheStartWithTheTerminalAndTheLineUntouched)
{
    if (!GetParam().file.empty()) {
        write(GetParam().file);
    }
    const termios lineBefore = line.modes();
    expectRefusedStart(TAVLIN60_PATH, options(GetParam().arguments), replaced(GetParam().message, "$PATH", path()));
    EXPECT_TRUE(sameModes(line.modes(), lineBefore));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileRefusals,
    ::testing::Values(
        Refusal{"unknown_option", kFile + "rats = 9600\n", {"board"},
                "tavlin60: $PATH:14: unknown option 'rats'\n"},
        Refusal{"mistake_in_a_profile_not_asked_for", kFile + "parity = mark\n", {"$LINE"},
                "tavlin60: $PATH:14: bad value 'mark' for 'parity': none, odd or even\n"},
        Refusal{"not_a_setting", kFile + "9600\n", {"$LINE"},
                "tavlin60: $PATH:14: not a [PROFILE] line, a KEY = VALUE or a comment\n"},
        Refusal{"unknown_profile", kFile, {"--profile", "nope", "$LINE"}, "tavlin60: $PATH: no profile 'nope'\n"},
        Refusal{"unknown_profile_without_a_file", "", {"--profile", "board"},
                "tavlin60: $PATH: no profile 'board' (there is no such file)\n"},
        // A LINE without '/' that names no profile is a path, as it always was.
        Refusal{"line_that_names_no_profile", kFile, {"nope"}, "tavlin60: nope: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<Refusal>& r) { return r.param.name; });
// clang-format on

} // namespace
} // namespace tavlin::testing
