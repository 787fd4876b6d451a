// The real tavlin60 started with start-up answers on a pseudo-terminal
// LINE: after the help screen each answer's prompt is on the screen,
// answered, exactly as if the keys had been typed, and the line and the
// program behave as those answers make them.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/tty_ioctl.h"
#include "tests/linux/tavlin60_on_a_pty_line.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// What the screen shows of each answered prompt, in the order typed.
struct Exchange {
    std::string prompt;
    std::string answer; // the echo, or the word behind an on/off prompt
    // The pseudo-terminal did not keep what the answer asked: the host's
    // notice stands under the echo, before the prompt's end.
    bool notKept = false;
};

// The prompt's end after a line-format answer's echo.
const std::string kFormatPromptEnd = "\r\n\n";

Exchange notKept(Exchange exchange)
{
    exchange.notKept = true;
    return exchange;
}

std::string screenOf(const std::vector<Exchange>& exchanges, const std::string& linePath)
{
    std::string screen;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const Exchange& exchange = exchanges[i];
        std::string answer = exchange.answer;
        if (exchange.notKept) {
            answer.insert(answer.size() - kFormatPromptEnd.size(),
                          "\r\ntavlin60: " + linePath + ": kept 8 data bits, no parity\r\n");
        }
        // Full intensity for each command; the first finds it so already.
        screen += (i == 0 ? "" : NORMAL) + exchange.prompt + answer + FAINT;
    }
    return screen;
}

const Exchange kRate9600{promptMessage(PromptId::Rate, 'F'), "O\r\n\n"};
const Exchange kRate50{promptMessage(PromptId::Rate, 'F'), "A\r\n\n"};
const Exchange kDataBits8{promptMessage(PromptId::CharLength, '7'), "8\r\n\n"};
const Exchange kDataBits5{promptMessage(PromptId::CharLength, '7'), "5\r\n\n"};
const Exchange kParityNone{promptMessage(PromptId::Parity, '2'), "0\r\n\n"};
const Exchange kParityOdd{promptMessage(PromptId::Parity, '2'), "1\r\n\n"};
const Exchange kStopBits2{promptMessage(PromptId::StopBits, '1'), "3\r\n\n"};
const Exchange kStopBits15{promptMessage(PromptId::StopBits, '1'), "2\r\n\n"};
const Exchange kRtsOff{promptMessage(PromptId::Rts, '1'), "off\r\n\n"};
const Exchange kEchoOn{promptMessage(PromptId::Echo, '0'), "on\r\n\n"};
const Exchange kPrintOn{promptMessage(PromptId::PrintMode, '0'), "on\r\n\n"};
const Exchange kAutoLfOff{promptMessage(PromptId::AutoLineFeed, '1'), "off\r\n\n"};

class StartUpAnswers : public Tavlin60OnAPtyLine {
protected:
    // Starts tavlin60 on the line with `arguments` and waits for the help
    // screen and the answered prompts.
    void start(const std::vector<std::string>& arguments, const std::vector<Exchange>& exchanges)
    {
        ASSERT_NO_FATAL_FAILURE(startOnTheLine(arguments));
        const std::string expected = terminalHelp(0x60) + screenOf(exchanges, line.path());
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
    // A pseudo-terminal keeps neither the data bits nor the parity asked.
    start({"-s", "1.5", "-p", "odd", "-d", "5", "-b", "50"},
          {kRate50, notKept(kDataBits5), notKept(kParityOdd), kStopBits15});
    EXPECT_EQ(device().outputSpeed, 50u);
}

TEST_F(StartUpAnswers, NoParityAtTheBuiltInSevenDataBitsIsNotKept)
{
    // No notice for the built-in 7 data bits with even parity at start,
    // which the pseudo-terminal does not keep either; one for the answer.
    start({"-p", "none"}, {notKept(kParityNone)});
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
          {kRate9600, notKept(kDataBits8), kParityNone, kStopBits2, kRtsOff, kEchoOn, kPrintOn, kAutoLfOff});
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

} // namespace
} // namespace tavlin::testing
