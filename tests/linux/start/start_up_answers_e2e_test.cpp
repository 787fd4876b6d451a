// The real tavlin60 started with start-up answers on a pseudo-terminal
// LINE: after the help screen each answer's prompt is on the screen,
// answered, exactly as if the keys had been typed, and the line and the
// program behave as those answers make them. The line gets the answers'
// format as one, once they are all in, and what it did not keep of it is
// told after them; a pseudo-terminal carries bytes without framing, so
// its forced 8 data bits without parity are no news. With --line-settings
// only the fields the answers changed reach the line; a rate the line
// refuses at open ends the start.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "tests/linux/support/answered_prompts.h"
#include "tests/linux/support/line_calls.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/tavlin60_on_a_pty_line.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

class StartUpAnswers : public Tavlin60OnAPtyLine {
protected:
    // Starts tavlin60 on the line with `arguments` and waits for the help
    // screen and the answered prompts.
    void start(const std::vector<std::string>& arguments, const std::vector<Exchange>& exchanges)
    {
        ASSERT_NO_FATAL_FAILURE(startOnTheLine(arguments));
        const std::string expected = terminalHelp(0x60) + screenOf(exchanges);
        ASSERT_EQ(program->screen(expected.size()), expected);
        ASSERT_EQ(program->moreScreen(), "");
    }
};

TEST_F(StartUpAnswers, RateAndStopBitsReachTheDevice)
{
    start({"-b", "9600", "--stop-bits", "2"}, {kRate9600, kStopBits2});
    EXPECT_EQ(device().outputSpeed, 9600u);
    EXPECT_EQ(device().inputSpeed, 9600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
}

TEST_F(StartUpAnswers, OneAndAHalfStopBitsAt50BitsPerSecond)
{
    start({"--stop-bits=1.5", "--rate=50"}, {kRate50, kStopBits15});
    EXPECT_EQ(device().outputSpeed, 50u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u); // 1.5 is set as 2
}

TEST_F(StartUpAnswers, TheFormatAnswersComeInTheirFixedOrder)
{
    // Typed as rate, data bits, parity, stop bits, whatever the order given.
    // A pseudo-terminal keeps neither the data bits nor the parity asked,
    // which tells nothing.
    start({"-s", "1.5", "-p", "odd", "-d", "5", "-b", "50"}, {kRate50, kDataBits5, kParityOdd, kStopBits15});
    EXPECT_EQ(device().outputSpeed, 50u);
}

TEST_F(StartUpAnswers, EightDataBitsWithoutParityShowTheProgramsBytesAlone)
{
    start({"-d", "8", "-p", "none"}, {kDataBits8, kParityNone});
    EXPECT_EQ(device().controlFlags & (CSIZE | PARENB), static_cast<uint32_t>(CS8));
}

TEST_F(StartUpAnswers, NoParityAtTheBuiltInSevenDataBitsTellsNothingOnAPseudoTerminal)
{
    start({"-p", "none"}, {kParityNone});
    EXPECT_EQ(device().controlFlags & (CSIZE | PARENB), static_cast<uint32_t>(CS8));
}

TEST_F(StartUpAnswers, EchoOnSendsReceivedTextBack)
{
    start({"--echo", "on"}, {kEchoOn});
    line.write("hi\r");
    EXPECT_EQ(program->screen(4), "hi\r\n");
    EXPECT_EQ(lineReceives(4), "hi\r\n");
}

TEST_F(StartUpAnswers, PrintModeOnShowsTypedKeysAtFullIntensity)
{
    start({"--print", "on"}, {kPrintOn});
    program->type("ab\r");
    EXPECT_EQ(lineReceives(3), "ab\r");
    const std::string shown = NORMAL + "ab\r\n";
    EXPECT_EQ(program->screen(shown.size()), shown);
}

TEST_F(StartUpAnswers, AutomaticLineFeedOffShowsACrAlone)
{
    start({"--auto-lf", "off"}, {kAutoLfOff});
    line.write("a\rb");
    EXPECT_EQ(program->screen(3), "a\rb");
    EXPECT_EQ(program->moreScreen(), "");
}

TEST_F(StartUpAnswers, EveryOptionAtOnceAndTheKeysTypedAfterThem)
{
    start({"--auto-lf", "off", "--print", "on", "--echo", "on", "--rts", "off", "-s", "2", "-p", "none", "-d", "8",
           "-b", "9600"},
          {kRate9600, kDataBits8, kParityNone, kStopBits2, kRtsOff, kEchoOn, kPrintOn, kAutoLfOff});
    EXPECT_EQ(device().outputSpeed, 9600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    // The prompts' defaults now follow the answers, as after typed ones.
    program->type("\x1B[1;2Q"); // F14
    const std::string prompt = NORMAL + promptMessage(PromptId::StopBits, '3');
    EXPECT_EQ(program->screen(prompt.size()), prompt);
    program->type("\r");
    EXPECT_EQ(program->screen(4 + FAINT.size()), "3\r\n\n" + FAINT);
    EXPECT_EQ(device().outputSpeed, 9600u);
}

// A pseudo-terminal LINE that passes for a serial port: tavlin60 runs under
// output_queue_shim.cpp, which logs the calls on the line.
class OnAShimmedLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.ok()); }

    // env's arguments for tavlin60 with `arguments` and the line's path,
    // `shim` the shim's settings besides the line and the log.
    PtyProgram::Options shimmed(const std::vector<std::string>& shim, const std::vector<std::string>& arguments) const
    {
        PtyProgram::Options options;
        options.arguments = {"ASAN_OPTIONS=verify_asan_link_order=0",
                             std::string("LD_PRELOAD=") + TAVLIN_OUTPUT_QUEUE_SHIM, "TAVLIN_SHIM_LINE=" + line.path(),
                             "TAVLIN_SHIM_LOG=" + log};
        options.arguments.insert(options.arguments.end(), shim.begin(), shim.end());
        options.arguments.push_back(TAVLIN60_PATH);
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.arguments.push_back(line.path());
        return options;
    }

    robust::ScratchDir drive;
    PtyPair line;
    const std::string log = drive / "calls";
};

// The same answers on a LINE that passes for a serial port: the line is set
// once for all the answers, and what it did not keep of their format is
// told once they are all in.
using StartUpAnswersOnASerialPort = OnAShimmedLine;

TEST_F(StartUpAnswersOnASerialPort, ReachTheLineAsOneFormatAndTellWhatItKeptAfterThem)
{
    robust::ProgramRun run("/usr/bin/env", shimmed({}, {"-b", "9600", "-p", "none"}));
    ASSERT_TRUE(run.showsHelp());
    // 7N1 asked, 8N1 held: told once, after both answers.
    EXPECT_TRUE(
        run.shows(screenOf({kRate9600, kParityNone}) + robust::lineNotice(line.path(), "kept 8 data bits, no parity")));
    EXPECT_EQ(run.program().moreScreen(), "");
    // Raw mode at the rate found, low latency, the program's own 300 bit/s
    // with DTR and RTS, RTS again with each answer, and then the answers'
    // format once.
    EXPECT_EQ(robust::callsOnLine(log),
              (std::vector<std::string>{"TCSETS2 38400", "TIOCSSERIAL 8192", "TIOCOUTQ 0", "TCSETS2 300", "TIOCMBIS 6",
                                        "TIOCMBIS 6", "TIOCMBIS 6", "TIOCOUTQ 0", "TCSETS2 9600"}));
    EXPECT_TRUE(run.leaves());
}

// With --line-settings the start-up answers' format is compared with the
// program's built-in one: only the fields it changed reach the line, on top
// of the settings given, which stay otherwise. On a LINE that passes for a
// serial port, the termios writes are logged with their character format.
struct GivenCase {
    const char* name;
    std::vector<std::string> answers;
    Exchange exchange;
    std::vector<std::string> afterAnswers; // the calls once DTR and RTS are up
    std::string told;                      // the notice after the answers
};

void PrintTo(const GivenCase& c, std::ostream* out)
{
    *out << c.name;
}

const Exchange kDataBits6{promptMessage(PromptId::CharLength, '7'), "6\r\n\n"};
const Exchange kDataBits7{promptMessage(PromptId::CharLength, '7'), "7\r\n\n"};

const GivenCase kGivenCases[] = {
    // 6 data bits differ from the program's 7: the character length alone
    // changes, at the rate given. The pseudo-terminal under the shim keeps
    // 8 data bits, which is told.
    {"SixDataBits",
     {"-d", "6"},
     kDataBits6,
     {"TIOCMBIS 6", "TIOCOUTQ 0", "TCSETS2 115200 6N1"},
     "kept 8 data bits, no parity"},
    // 7 data bits are what the program holds already: no field changes, and
    // the line keeps what was given.
    {"SevenDataBitsAsTheProgramHas", {"-d", "7"}, kDataBits7, {"TIOCMBIS 6"}, ""},
};

class StartUpAnswersWithLineSettings : public OnAShimmedLine, public ::testing::WithParamInterface<GivenCase> {};

TEST_P(StartUpAnswersWithLineSettings, ChangeOnlyTheFieldsTheyChange)
{
    const GivenCase& c = GetParam();
    std::vector<std::string> arguments = {"--line-settings", "115200,8N1"};
    arguments.insert(arguments.end(), c.answers.begin(), c.answers.end());
    robust::ProgramRun run("/usr/bin/env", shimmed({"TAVLIN_SHIM_FORMATS=1"}, arguments));
    ASSERT_TRUE(run.showsHelp());
    EXPECT_TRUE(run.shows(screenOf({c.exchange}) + (c.told.empty() ? "" : robust::lineNotice(line.path(), c.told))));
    EXPECT_EQ(run.program().moreScreen(), "");
    // Raw mode at the format found, low latency, the settings given; the
    // program's own format is no change; DTR and RTS up.
    std::vector<std::string> calls = {"TCSETS2 38400 8N1", "TIOCSSERIAL 8192", "TCSETS2 115200 8N1", "TIOCMBIS 6"};
    calls.insert(calls.end(), c.afterAnswers.begin(), c.afterAnswers.end());
    EXPECT_EQ(robust::callsOnLine(log), calls);
    DeviceTermios settings{};
    ASSERT_EQ(tty_ioctl::readTermios(line.slave(), settings), 0);
    EXPECT_EQ(settings.outputSpeed, 115200u);
    EXPECT_TRUE(run.leaves());
}

INSTANTIATE_TEST_SUITE_P(Answers, StartUpAnswersWithLineSettings, ::testing::ValuesIn(kGivenCases),
                         [](const ::testing::TestParamInfo<GivenCase>& which) {
                             return std::string(which.param.name);
                         });

// A rate the device refuses at open ends the start with what it kept: the
// terminal untouched, the device's settings given back.
using StartUpWithLineSettings = OnAShimmedLine;

TEST_F(StartUpWithLineSettings, ARateTheDeviceRefusesEndsTheStartWithWhatItKept)
{
    expectRefusedStart("/usr/bin/env", shimmed({"TAVLIN_SHIM_RATE_LIMIT=921600"}, {"--line-settings", "1000000,8N1"}),
                       "tavlin60: " + line.path() + ": kept 38400 bit/s\n");
    // Raw mode, low latency, the rate refused; then the line's close: DTR
    // and RTS drop, the settings found and the latency come back.
    EXPECT_EQ(robust::callsOnLine(log),
              (std::vector<std::string>{"TCSETS2 38400", "TIOCSSERIAL 8192", "TCSETS2 1000000 refused", "TIOCOUTQ 0",
                                        "TIOCMBIC 6", "TCSETS2 38400", "TIOCSSERIAL 0"}));
    EXPECT_TRUE(robust::lineIsFree(line.path()));
}

} // namespace
} // namespace tavlin::testing
