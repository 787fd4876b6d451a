// A start the program refuses, checked whole: it ends with its status (2
// for a refusal), says exactly its message on standard error, and leaves
// the user's terminal as it found it, nothing written and its modes kept.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {

// `run` was started with standard error into a pipe (stderrToPipe); what
// happens around the start (a server's answer) is done before this call.
inline void expectRefusedStart(PtyProgram& run, const std::string& message, int exitStatus = 2)
{
    ASSERT_TRUE(run.started());
    const int status = run.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), exitStatus);
    EXPECT_EQ(run.errors(), message);
    EXPECT_EQ(run.moreScreen(), "");
    EXPECT_TRUE(sameModes(run.modes(), run.modesBefore()));
}

// Starts `program` with `options` and standard error into a pipe.
inline void expectRefusedStart(const char* program, PtyProgram::Options options, const std::string& message,
                               int exitStatus = 2)
{
    options.stderrToPipe = true;
    PtyProgram run(program, options);
    expectRefusedStart(run, message, exitStatus);
}

} // namespace tavlin::testing
