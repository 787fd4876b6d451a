// The host's notices about the line under the real tavlin60: a format
// answer that the device does not keep is told once the program is back in
// its main loop, under the prompt it answered, once for each answer that
// asks anew; nothing where the device keeps what was asked or the answer
// asks what it asked before. A pseudo-terminal carries bytes without
// framing: a character length or parity it does not keep is no news there.
// A line whose far side closes is told gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"

namespace tavlin::testing::robust {
namespace {

// tavlin60 on a pseudo-terminal LINE, its help screen shown; with
// `asSerialPort` under output_queue_shim.cpp, which makes the device pass
// for a serial port (it still forces 8 data bits without parity).
class LineNotices : public ::testing::Test {
protected:
    void start(bool asSerialPort)
    {
        ASSERT_TRUE(line.ok());
        PtyProgram::Options options;
        if (asSerialPort) {
            options.arguments = {"ASAN_OPTIONS=verify_asan_link_order=0",
                                 std::string("LD_PRELOAD=") + TAVLIN_OUTPUT_QUEUE_SHIM,
                                 "TAVLIN_SHIM_LINE=" + line.path(), TAVLIN60_PATH, line.path()};
            run = std::make_unique<ProgramRun>("/usr/bin/env", options);
        } else {
            options.arguments = {line.path()};
            run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
        }
        // Nothing for the built-in 7 data bits with even parity, which the
        // device does not keep either.
        ASSERT_TRUE(run->showsHelp());
    }

    struct Step {
        std::string key;
        std::string prompt;
        char answer;
        bool told; // the notice follows the prompt's end
    };
    void answerInTurn(const std::vector<Step>& steps)
    {
        const std::string notice = lineNotice(line.path(), "kept 8 data bits, no parity");
        bool first = true;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.prompt + step.answer);
            run->type(step.key + step.answer);
            EXPECT_TRUE(run->shows((first ? "" : NORMAL) + step.prompt + step.answer + "\r\n\n" + FAINT +
                                   (step.told ? notice : "")));
            first = false;
        }
        EXPECT_EQ(run->program().moreScreen(), "");
        EXPECT_TRUE(run->leaves());
    }

    PtyPair line;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(LineNotices, AFormatAnswerNotKeptIsToldAfterItsPromptOnceForEachNewAsk)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    answerInTurn({
        {kF12, promptMessage(PromptId::Rate, 'F'), 'O', false},       // 9600 bit/s is kept
        {kF13, promptMessage(PromptId::CharLength, '7'), '8', true},  // 8E1 asked
        {kF15, promptMessage(PromptId::Parity, '2'), '1', true},      // 8O1
        {kF15, promptMessage(PromptId::Parity, '1'), '1', false},     // 8O1 again: nothing new
        {kF15, promptMessage(PromptId::Parity, '1'), '0', false},     // 8N1 is what it holds
        {kF13, promptMessage(PromptId::CharLength, '8'), '7', true},  // 7N1
        {kF14, promptMessage(PromptId::StopBits, '1'), '3', false},   // 2 stop bits are kept
        {kF13, promptMessage(PromptId::CharLength, '7'), '8', false}, // 8N1 again
    });
}

TEST_F(LineNotices, APseudoTerminalTellsNothingOfCharacterLengthOrParity)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    answerInTurn({
        {kF13, promptMessage(PromptId::CharLength, '7'), '8', false},
        {kF15, promptMessage(PromptId::Parity, '2'), '1', false},
        {kF13, promptMessage(PromptId::CharLength, '8'), '5', false},
        {kF12, promptMessage(PromptId::Rate, 'F'), 'O', false},
        {kF14, promptMessage(PromptId::StopBits, '1'), '3', false},
    });
}

TEST_F(LineNotices, ALineWhoseFarSideClosesIsToldGoneOnceAndTheRunGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    line.write("abc");
    EXPECT_TRUE(run->shows(FAINT + "abc"));

    // The test keeps its slave open, so that no other pseudo-terminal can
    // take the number while the program looks for it again.
    line.closeMaster();
    EXPECT_TRUE(run->shows(lineNotice(line.path(), kGone, true)));
    // Retries that find nothing say nothing.
    EXPECT_EQ(run->program().moreScreen(1000), "");
    EXPECT_TRUE(run->leaves());
}

} // namespace
} // namespace tavlin::testing::robust
