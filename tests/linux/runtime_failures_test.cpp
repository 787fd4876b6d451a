// The C++ runtime's failures in the real programs: a failed allocation ends
// the run with one line and SIGABRT, and the fault's handler leaves the
// user's terminal as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(RuntimeFailures, AnAllocationThatFailsAtStartEndsTheRunWithOneLine)
{
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer's allocator stands where the failing one would";
    }
    // The line's buffers are the one large allocation of a start.
    PtyPair line;
    ASSERT_TRUE(line.ok());
    PtyProgram::Options options;
    options.arguments = {std::string("LD_PRELOAD=") + TAVLIN_LARGE_ALLOCATIONS_FAIL, TAVLIN60_PATH, line.path()};
    options.stderrToPipe = true;
    PtyProgram run("/usr/bin/env", options);
    const int status = run.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(run.errors(), "tavlin60: out of memory\n");
    EXPECT_TRUE(sameModes(run.modes(), run.modesBefore()));
}

} // namespace
} // namespace tavlin::testing
