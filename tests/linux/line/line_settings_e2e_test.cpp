// The real tavlin60 on a pseudo-terminal LINE: the settings the device holds
// after start-up and after each answer of the rate and stop-bit prompts,
// read back from the device the way another program on the line would see
// them, also where the line keeps its own format (--noinit) or is given one
// (--line-settings). A pseudo-terminal keeps only the rate and the stop
// bits.
#include <gtest/gtest.h>

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "settings/rate_table.h"
#include "tests/linux/support/tavlin60_on_a_pty_line.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

class LineSettings : public Tavlin60OnAPtyLine {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startOnTheLine());
        const std::string help = terminalHelp(0x60);
        ASSERT_EQ(program->screen(help.size()), help);
    }

    // Answers a prompt and waits until its whole exchange is on the screen.
    void answer(const std::string& key, const std::string& prompt, char answer)
    {
        program->type(key + std::string(1, answer));
        // From half intensity after the first command, back to it after.
        const std::string before = firstCommand_ ? "" : NORMAL;
        firstCommand_ = false;
        const std::string expected = before + prompt + std::string(1, answer) + "\r\n\n" + FAINT;
        ASSERT_EQ(program->screen(expected.size()), expected);
    }

private:
    bool firstCommand_ = true;
};

TEST_F(LineSettings, StartUpLeaves300BitsPerSecondOneStopBitRawNoFlowControl)
{
    const DeviceTermios settings = device();
    EXPECT_EQ(settings.outputSpeed, 300u);
    EXPECT_EQ(settings.inputSpeed, 300u);
    EXPECT_EQ(settings.controlFlags & CBAUD, static_cast<uint32_t>(B300)); // the classic constant too
    EXPECT_EQ(settings.controlFlags & CSTOPB, 0u);
    EXPECT_EQ(settings.controlFlags & CRTSCTS, 0u);
    EXPECT_NE(settings.controlFlags & CLOCAL, 0u);
    EXPECT_NE(settings.controlFlags & CREAD, 0u);
    EXPECT_EQ(settings.inputFlags & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(settings.outputFlags & OPOST, 0u);
    EXPECT_EQ(settings.localFlags & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    termios classic{};
    ASSERT_EQ(tcgetattr(line.slave(), &classic), 0);
    EXPECT_EQ(cfgetospeed(&classic), static_cast<speed_t>(B300));
    EXPECT_EQ(cfgetispeed(&classic), static_cast<speed_t>(B300));
}

TEST_F(LineSettings, EveryRateAnswerReachesTheDeviceExactly)
{
    // 134.5 bit/s is asked for as B134, which the kernel reads back as 134.
    const uint32_t expected[15] = {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600};
    char shownDefault = 'F';
    for (int code = 0; code < 15; ++code) {
        const char letter = RateTable[code].letter;
        SCOPED_TRACE(std::string(1, letter));
        answer(kF12, promptMessage(PromptId::Rate, shownDefault), letter);
        shownDefault = letter;
        const DeviceTermios settings = device();
        EXPECT_EQ(settings.outputSpeed, expected[code]);
        EXPECT_EQ(settings.inputSpeed, expected[code]);
    }
}

TEST_F(LineSettings, EveryStopBitAnswerReachesTheDevice)
{
    struct Case {
        char answer;
        bool twoStopBits; // 1.5 is set as 2
    };
    const Case cases[] = {{'3', true}, {'1', false}, {'2', true}, {'1', false}};
    char shownDefault = '1';
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.answer));
        answer(kF14, promptMessage(PromptId::StopBits, shownDefault), c.answer);
        shownDefault = c.answer;
        EXPECT_EQ((device().controlFlags & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(device().outputSpeed, 300u); // the rate stays
    }
}

// The line's own format: the screen is the help screen and nothing else,
// as without the options; the device holds what it had, or was given,
// until an answer changes a field.
class LineOwnFormat : public Tavlin60OnAPtyLine {
protected:
    void start(const std::vector<std::string>& arguments)
    {
        ASSERT_NO_FATAL_FAILURE(startOnTheLine(arguments));
        const std::string help = terminalHelp(0x60);
        ASSERT_EQ(program->screen(help.size()), help);
        ASSERT_EQ(program->moreScreen(), "");
    }
    void answer(const std::string& key, const std::string& prompt, char letter, bool first)
    {
        program->type(key + std::string(1, letter));
        const std::string expected = (first ? "" : NORMAL) + prompt + std::string(1, letter) + "\r\n\n" + FAINT;
        ASSERT_EQ(program->screen(expected.size()), expected);
    }
    // The device as another program left it: 57600 bit/s, two stop bits.
    void setFound()
    {
        termios settings{};
        ASSERT_EQ(tcgetattr(line.slave(), &settings), 0);
        cfsetspeed(&settings, B57600);
        settings.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(line.slave(), TCSANOW, &settings), 0);
    }
};

TEST_F(LineOwnFormat, GivenSettingsHoldFromTheStartWithTheHelpScreenAlone)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    ASSERT_NO_FATAL_FAILURE(start({"--line-settings", "115200,8N1"}));
    DeviceTermios settings = device();
    EXPECT_EQ(settings.outputSpeed, 115200u);
    EXPECT_EQ(settings.inputSpeed, 115200u);
    EXPECT_EQ(settings.controlFlags & CBAUD, static_cast<uint32_t>(B115200));
    EXPECT_EQ(settings.controlFlags & (CSIZE | PARENB | CSTOPB), static_cast<uint32_t>(CS8));
    EXPECT_EQ(settings.localFlags & (ICANON | ECHO | ISIG), 0u); // raw all the same

    // Two stop bits: that field alone changes.
    ASSERT_NO_FATAL_FAILURE(answer(kF14, promptMessage(PromptId::StopBits, '1'), '3', true));
    settings = device();
    EXPECT_EQ(settings.outputSpeed, 115200u);
    EXPECT_NE(settings.controlFlags & CSTOPB, 0u);
    EXPECT_EQ(program->moreScreen(), "");
}

TEST_F(LineOwnFormat, AsFoundTheRateStaysUntilAnF12AnswerChangesIt)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    ASSERT_NO_FATAL_FAILURE(start({"--noinit"}));
    EXPECT_EQ(device().outputSpeed, 57600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    EXPECT_EQ(device().localFlags & (ICANON | ECHO | ISIG), 0u);
    ASSERT_NO_FATAL_FAILURE(answer(kF12, promptMessage(PromptId::Rate, 'F'), 'O', true));
    EXPECT_EQ(device().outputSpeed, 9600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    // Back to the program's 300 bit/s: a change, so it reaches the line.
    ASSERT_NO_FATAL_FAILURE(answer(kF12, promptMessage(PromptId::Rate, 'O'), 'F', false));
    EXPECT_EQ(device().outputSpeed, 300u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    EXPECT_EQ(program->moreScreen(), "");
}

TEST_F(LineOwnFormat, AsFoundAnAnswerOfTheProgramsOwnRateChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    ASSERT_NO_FATAL_FAILURE(start({"--noinit"}));
    // 300 bit/s is what the program holds already: no field changes.
    ASSERT_NO_FATAL_FAILURE(answer(kF12, promptMessage(PromptId::Rate, 'F'), 'F', true));
    EXPECT_EQ(device().outputSpeed, 57600u);
}

TEST_F(LineOwnFormat, TheSettingsFoundComeBackAtTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    const DeviceTermios found = device();
    ASSERT_NO_FATAL_FAILURE(start({"--line-settings", "115200,8N1"}));
    program->type("\x1B");
    EXPECT_EQ(program->waitExit(), 0);
    program.reset();
    EXPECT_EQ(device(), found);
}

} // namespace
} // namespace tavlin::testing
