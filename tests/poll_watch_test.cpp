// How the poll watch tells a program that only spins from one that works,
// and where it spins: on the line and the keyboard in turn, on the keyboard
// alone, or on the line status alone.
#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/poll_watch.h"

namespace tavlin {
namespace {

// One step the program takes: a poll of a register with the value it gave,
// or anything else (a data read, a write, output).
struct Step {
    enum Kind : uint8_t { Line, Key, Progress };
    Kind kind;
    uint8_t value;
};

constexpr Step line(uint8_t value)
{
    return {Step::Line, value};
}
constexpr Step key(uint8_t value)
{
    return {Step::Key, value};
}
constexpr Step progress()
{
    return {Step::Progress, 0};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Wait> expected; // what each step gives
};

const Wait N = Wait::None;
const Wait M = Wait::MainLoop;
const Wait K = Wait::Key;
const Wait T = Wait::Transmit;

TEST(PollWatch, ClassifiesTheSpin)
{
    const Case cases[] = {
        {"main loop on a quiet line", {line(1), key(0), line(1), key(0), line(1)}, {N, N, M, M, M}},
        {"prompt waiting for a key", {key(0), key(0), key(0)}, {N, K, K}},
        {"waiting for TxRDY", {line(0), line(0), line(0)}, {N, T, T}},
        {"status that moves is progress", {line(0), line(0), line(1), line(1)}, {N, T, N, T}},
        {"moving line value restarts the main loop count",
         {line(1), key(0), line(3), key(0), line(3)},
         {N, N, N, N, M}},
        {"key that arrives is progress", {key(0), key(1), key(1)}, {N, N, K}},
        {"work between polls is progress", {line(1), key(0), progress(), line(1), key(0), line(1)}, {N, N, N, N, N, M}},
        {"transmit wait after the loop turns into a main loop wait again",
         {line(0), line(0), line(1), key(0), line(1)},
         {N, T, N, N, M}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollWatch watch;
        std::vector<Wait> got;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Line:
                got.push_back(watch.polled(PollWatch::LineStatus, step.value));
                break;
            case Step::Key:
                got.push_back(watch.polled(PollWatch::KeyStatus, step.value));
                break;
            case Step::Progress:
                watch.progress();
                got.push_back(Wait::None);
                break;
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
} // namespace tavlin
