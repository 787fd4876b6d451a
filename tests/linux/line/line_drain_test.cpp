// A send into a LINE that fills up and drains again, under the real
// tavlin60: F5 three times into a pseudo-terminal that nobody reads, so the
// program waits for TxRDY, then the far side reads whatever comes as soon
// as it comes. Room made while the program is on its way to sleep must
// still wake it: every byte goes out and every send shows its message. The
// moment that matters comes by chance, so four rounds give it more tries.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

#include "tests/linux/support/robustness_support.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {
namespace {

// Reads the far side as soon as anything comes, and the screen too (the
// program shows every byte it sends), until the far side has `size` bytes.
// A reader that wakes on every write makes room at the moments the program
// is between finding the line full and going to sleep.
struct Drained {
    std::string line;
    std::string screen;
};

Drained drainAsItComes(PtyPair& line, PtyPair& console, size_t size)
{
    Drained got;
    const uint64_t until = nowMillis() + 3 * kPatienceMillis;
    while (got.line.size() < size && nowMillis() < until) {
        pollfd both[2] = {{line.master(), POLLIN, 0}, {console.master(), POLLIN, 0}};
        if (poll(both, 2, 100) <= 0) {
            continue;
        }
        std::string* into[2] = {&got.line, &got.screen};
        for (int i = 0; i < 2; ++i) {
            if ((both[i].revents & POLLIN) == 0) {
                continue;
            }
            char bytes[65536];
            const ssize_t taken = read(both[i].fd, bytes, sizeof(bytes));
            if (taken > 0) {
                into[i]->append(bytes, static_cast<size_t>(taken));
            }
        }
    }
    return got;
}

TEST(LineDrain, SendsIntoAFullLineGoOnAsTheFarSideReadsWhatComes)
{
    ScratchDir drive;
    LinkedLine line(drive / "line");
    ASSERT_TRUE(line.ok());
    PtyProgram::Options options = onLine(drive, line);
    ProgramRun run(TAVLIN60_PATH, options);
    ASSERT_TRUE(run.showsHelp());

    const std::string text = letters(16000);
    ASSERT_TRUE(captureFromLine(run, line, text));

    // Three buffers are more than the pseudo-terminal holds: the program
    // waits in the first or second send with nothing read yet. Every round
    // is another chance to miss a wake-up.
    const std::string oneSend = NORMAL + text + kSent + FAINT;
    for (int round = 0; round < 4; ++round) {
        run.type(kF5 + kF5 + kF5);
        usleep(300'000);
        Drained drained = drainAsItComes(line.pty(), run.program().console(), 3 * text.size());
        EXPECT_EQ(drained.line.size(), 3 * text.size()) << "round " << round;
        EXPECT_EQ(drained.line, text + text + text) << "round " << round;
        const std::string expected = oneSend + oneSend + oneSend;
        readUntilSize(run.program().console().master(), drained.screen, expected.size());
        ASSERT_EQ(drained.screen, expected) << "round " << round;
    }
    EXPECT_TRUE(run.leaves());
}

} // namespace
} // namespace tavlin::testing::robust
