// When a script's run ends: the one timer of the quiet, set anew by what
// happens, never a wait that spins.
#include <gtest/gtest.h>

#include "platform/linux/quiet_end.h"

namespace tavlin {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;
const WaitKind kIdle{WaitKind::Why::Idle, Wait::MainLoop};

TEST(QuietEnd, IsOneTimerAtTheEndOfTheQuietSetAnewByWhatHappens)
{
    QuietEnd quiet(kSecond);
    EXPECT_FALSE(quiet.want(kIdle).timed); // nothing watched yet
    quiet.watch(5 * kSecond);
    EventSource::Want want = quiet.want(kIdle);
    EXPECT_TRUE(want.timed);
    EXPECT_EQ(want.atNanos, 6 * kSecond);
    EXPECT_FALSE(quiet.whole(6 * kSecond - 1));
    quiet.stir(5 * kSecond + kSecond / 2); // the far end answered
    EXPECT_FALSE(quiet.whole(6 * kSecond));
    EXPECT_EQ(quiet.want(kIdle).atNanos, 6 * kSecond + kSecond / 2);
    EXPECT_TRUE(quiet.whole(6 * kSecond + kSecond / 2));
}

TEST(QuietEnd, WaitsOnlyWhereTheProgramIdles)
{
    // A deadline gone by in a wait for the screen would wake it at once,
    // again and again: only the program's idle waits take it.
    QuietEnd quiet(kSecond);
    quiet.watch(0);
    EXPECT_FALSE(quiet.want(WaitKind{WaitKind::Why::Screen, Wait::None}).timed);
    EXPECT_FALSE(quiet.want(WaitKind{WaitKind::Why::Peek, Wait::None}).timed);
    EXPECT_TRUE(quiet.want(WaitKind{WaitKind::Why::Idle, Wait::LineInput}).timed);
}

TEST(QuietEnd, ALineStillSendingIsLookedAtAgainNoSoonerThanItsLookTime)
{
    // Even with no quiet at all: no busy wait while the driver drains.
    QuietEnd quiet(0);
    quiet.watch(kSecond);
    EXPECT_TRUE(quiet.whole(kSecond));
    EXPECT_TRUE(quiet.moved(100));
    quiet.stirLeaving(kSecond);
    EXPECT_EQ(quiet.want(kIdle).atNanos, kSecond + QuietEnd::kLeavingLookNanos);
    EXPECT_FALSE(quiet.whole(kSecond + QuietEnd::kLeavingLookNanos - 1));
    // Moving, emptied (one more quiet after that), then still empty.
    EXPECT_TRUE(quiet.moved(40));
    EXPECT_TRUE(quiet.moved(0));
    EXPECT_FALSE(quiet.moved(0));
    // Held and not moving: not waited for again.
    EXPECT_TRUE(quiet.moved(7));
    EXPECT_FALSE(quiet.moved(7));
}

} // namespace
} // namespace tavlin
