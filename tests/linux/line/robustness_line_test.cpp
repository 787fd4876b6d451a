// A LINE that hangs up and comes back under the real tavlin60: a
// pseudo-terminal reached through a symbolic link is closed and another
// takes its place, in the main loop, while a prompt waits and while F5
// sends into a line that takes nothing. The run goes on as with a cable
// pulled (what is sent goes nowhere; the host's notice says the line is
// gone) and takes up the new line when it is there (a notice says it is
// back): typed keys go out, received text shows, echo works.
// And a line that takes nothing for a while, then everything at once, again
// and again: every send goes on to its end.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <random>
#include <string>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

const std::string kEchoPrompt = promptMessage(PromptId::Echo, '0');

class LineHangUps : public ::testing::Test {
protected:
    LineHangUps() : line(drive / "line") {}

    void start()
    {
        PtyProgram::Options options = onLine(drive, line);
        run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
    }

    // The program holds the line again (its lock is on it).
    ::testing::AssertionResult heldAgain()
    {
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (nowMillis() < until) {
            if (!lineIsFree(line.path())) {
                return ::testing::AssertionSuccess();
            }
            usleep(20'000);
        }
        return ::testing::AssertionFailure() << "the line was not taken up again";
    }

    // Gone: the program has seen the hang-up when a reopen would find
    // nothing; give it a few of its retries.
    void hangUpAndWait()
    {
        line.hangUp();
        usleep(600'000);
    }

    ScratchDir drive;
    LinkedLine line;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(LineHangUps, InTheMainLoopTheRunGoesOnAndTakesUpTheNewLine)
{
    ASSERT_TRUE(line.ok());
    start();
    ASSERT_TRUE(run->showsHelp());
    run->type("a");
    EXPECT_EQ(line.receive(1), "a");
    line.send("b");
    EXPECT_TRUE(run->shows(FAINT + "b"));

    hangUpAndWait();
    EXPECT_TRUE(run->shows(lineNotice(line.path(), kGone, true)));
    run->type("lost"); // into a pulled cable
    EXPECT_EQ(run->program().moreScreen(), "");

    line.comeBack();
    ASSERT_TRUE(heldAgain());
    EXPECT_TRUE(run->shows(lineNotice(line.path(), kBack)));
    run->type("y");
    EXPECT_EQ(line.receive(1), "y");
    line.send("cd\r");
    EXPECT_TRUE(run->shows("cd\r\n"));
    EXPECT_EQ(line.receiveQuietly(), "");
    EXPECT_TRUE(run->leaves());
    EXPECT_TRUE(lineIsFree(line.path()));
}

TEST_F(LineHangUps, WhileAPromptWaitsTheAnswerStillApplies)
{
    ASSERT_TRUE(line.ok());
    start();
    ASSERT_TRUE(run->showsHelp());
    run->type(kF9);
    ASSERT_TRUE(run->shows(kEchoPrompt));

    hangUpAndWait();
    line.comeBack();
    // A prompt does not look at the line: the loop notices the hang-up after
    // the answer and takes up the new line then.
    run->type("1");
    EXPECT_TRUE(run->shows("on\r\n\n" + FAINT + lineNotice(line.path(), kGone) + lineNotice(line.path(), kBack)));
    ASSERT_TRUE(heldAgain());
    // Echo on the new line.
    line.send("echo\r");
    EXPECT_TRUE(run->shows("echo\r\n"));
    EXPECT_EQ(line.receive(6), "echo\r\n");
    EXPECT_TRUE(run->leaves());
}

TEST_F(LineHangUps, DuringASendIntoALineThatTakesNothingTheSendEnds)
{
    ASSERT_TRUE(line.ok());
    start();
    ASSERT_TRUE(run->showsHelp());
    // A full buffer from the line.
    const std::string text = letters(16384);
    ASSERT_TRUE(captureFromLine(*run, line, text));

    // Five sends: more than the pseudo-terminal holds while nobody reads the
    // far side, so the program waits for the line inside one of them.
    const int sends = 5;
    for (int i = 0; i < sends; ++i) {
        run->type(kF5);
    }
    std::string expected;
    for (int i = 0; i < sends; ++i) {
        expected += NORMAL + text + kSent + FAINT;
    }
    const std::string stalled = run->program().moreScreen(1000);
    ASSERT_LT(stalled.size(), expected.size()) << "the sends never waited for the line";

    hangUpAndWait();
    // The rest goes nowhere and the sends end; the notice waits for their
    // end, so that it does not split the text.
    expected += lineNotice(line.path(), kGone);
    const std::string rest = run->program().screen(expected.size() - stalled.size());
    EXPECT_EQ(stalled.size() + rest.size(), expected.size());
    EXPECT_TRUE(stalled + rest == expected) << "the screen of the sends differs";

    line.comeBack();
    ASSERT_TRUE(heldAgain());
    EXPECT_TRUE(run->shows(lineNotice(line.path(), kBack)));
    run->type("z");
    EXPECT_EQ(line.receive(1), "z");
    EXPECT_TRUE(run->leaves());
}

TEST_F(LineHangUps, SendsWaitingForALineThatDrainsInFitsAndStartsAllGoOn)
{
    ASSERT_TRUE(line.ok());
    start();
    ASSERT_TRUE(run->showsHelp());
    const std::string text = letters(16384);
    ASSERT_TRUE(captureFromLine(*run, line, text));

    // Each send fills the line; the far side reads in bursts with pauses
    // between, so the program often finds room just as it would sleep.
    std::mt19937 random(7);
    const int master = line.pty().master();
    for (int round = 0; round < 100; ++round) {
        run->type(kF5);
        std::string got;
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (got.size() < text.size() && nowMillis() < until) {
            (void)run->program().moreScreen(1);
            if (random() % 2 == 0) {
                usleep(random() % 3000);
            }
            // A burst: whatever comes within a fraction of a millisecond
            // or two.
            const uint64_t burstEnd = monotonicNanos() + 1000u * (100 + random() % 1900);
            while (monotonicNanos() < burstEnd) {
                pollfd in{master, POLLIN, 0};
                if (poll(&in, 1, 1) > 0) {
                    char bytes[65536];
                    const ssize_t n = read(master, bytes, sizeof bytes);
                    if (n > 0) {
                        got.append(bytes, static_cast<size_t>(n));
                    }
                }
            }
        }
        ASSERT_EQ(got.size(), text.size()) << "send " << round << " stopped with the line drained";
        ASSERT_TRUE(got == text) << "send " << round << " sent other bytes";
    }
    (void)run->program().moreScreen(300);
    EXPECT_TRUE(run->leaves());
}

} // namespace
} // namespace tavlin::testing::robust
