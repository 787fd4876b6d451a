// The host's notices about the line under the real tavlin60, on a
// pseudo-terminal LINE: a format answer that the device does not keep
// (a pseudo-terminal forces 8 data bits without parity) is told under the
// answer, once for each answer that asks anew; nothing where the device
// keeps what was asked or the answer asks what it asked before; and a line
// whose far side closes is told gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/linux/robustness_support.h"
#include "tests/support/prompt_texts.h"

namespace tavlin::testing::robust {
namespace {

// tavlin60 on a pseudo-terminal LINE, its help screen shown.
class LineNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.ok());
        PtyProgram::Options options;
        options.arguments = {line.path()};
        run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
        // Nothing for the built-in 7 data bits with even parity, which the
        // pseudo-terminal does not keep either.
        ASSERT_TRUE(run->showsHelp());
    }

    PtyPair line;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(LineNotices, AFormatAnswerNotKeptIsToldUnderItOnceForEachNewAsk)
{
    struct Step {
        std::string key;
        std::string prompt;
        char answer;
        bool told; // the notice follows the answer
    };
    const Step steps[] = {
        {kF12, promptMessage(PromptId::Rate, 'F'), 'O', false},       // 9600 bit/s is kept
        {kF13, promptMessage(PromptId::CharLength, '7'), '8', true},  // 8E1 asked
        {kF15, promptMessage(PromptId::Parity, '2'), '1', true},      // 8O1
        {kF15, promptMessage(PromptId::Parity, '1'), '1', false},     // 8O1 again: nothing new
        {kF15, promptMessage(PromptId::Parity, '1'), '0', false},     // 8N1 is what it holds
        {kF13, promptMessage(PromptId::CharLength, '8'), '7', true},  // 7N1
        {kF14, promptMessage(PromptId::StopBits, '1'), '3', false},   // 2 stop bits are kept
        {kF13, promptMessage(PromptId::CharLength, '7'), '8', false}, // 8N1 again
    };
    const std::string notice = "tavlin60: " + line.path() + ": kept 8 data bits, no parity";
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.prompt + step.answer);
        run->type(step.key + step.answer);
        const std::string told = step.told ? "\r\n" + notice + "\r\n" : "";
        EXPECT_TRUE(run->shows((first ? "" : NORMAL) + step.prompt + step.answer + told + "\r\n\n" + FAINT));
        first = false;
    }
    EXPECT_EQ(run->program().moreScreen(), "");
    EXPECT_TRUE(run->leaves());
}

TEST_F(LineNotices, ALineWhoseFarSideClosesIsToldGoneOnceAndTheRunGoesOn)
{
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
