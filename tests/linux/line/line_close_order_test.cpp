// The end of a run on a LINE that is a UART with an output queue, under the
// real tavlin60: a pseudo-terminal with output_queue_shim.cpp put under
// the program, so that the driver holds the last bytes for a while after
// they are written. Whichever way the run ends (ESC, a signal), the last
// bytes are sent before DTR and RTS drop and before the settings found at
// open come back (a fault gives those back at once); a queue that does not move holds the exit only as long
// as the close allows, and a device gone before it sent them is asked for
// nothing more than its settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/linux/support/line_calls.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing::robust {
namespace {

enum class End { Esc, Sigterm, Sigsegv };

struct CloseCase {
    const char* name;
    End end;
    // What the shim does with the queue: "TAVLIN_SHIM_STUCK=1",
    // "TAVLIN_SHIM_GONE=1" or nothing.
    const char* queue;
    std::vector<std::string> calls;
};

// Raw mode at the rate found, low latency, the program's 300 bit/s, DTR
// and RTS up; "abc" typed goes out.
const std::vector<std::string> kStart = {"TCSETS2 38400", "TIOCSSERIAL 8192", "TIOCOUTQ 0",
                                         "TCSETS2 300",   "TIOCMBIS 6",       "write 3"};
// The program's exit step (receiver, DTR and RTS off), then the close
// (DTR and RTS off again, the settings found, low latency off).
std::vector<std::string> started(std::vector<std::string> end)
{
    std::vector<std::string> calls = kStart;
    calls.insert(calls.end(), end.begin(), end.end());
    return calls;
}

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

const CloseCase kCases[] = {
    {"Esc", End::Esc, "",
     started({"TIOCOUTQ 3", "TIOCOUTQ 2", "TIOCOUTQ 1", "TIOCOUTQ 0", "TCSETS2 300", "TIOCMBIC 6", "TIOCOUTQ 0",
              "TIOCMBIC 6", "TCSETS2 38400", "TIOCSSERIAL 0"})},
    {"Sigterm", End::Sigterm, "",
     started({"TIOCOUTQ 3", "TIOCOUTQ 2", "TIOCOUTQ 1", "TIOCOUTQ 0", "TCSETS2 300", "TIOCMBIC 6", "TIOCOUTQ 0",
              "TIOCMBIC 6", "TCSETS2 38400", "TIOCSSERIAL 0"})},
    // Given up after the stall time, and not waited for again at the close
    // with nothing written since: the exit still comes.
    {"EscWithAStuckQueue", End::Esc, "TAVLIN_SHIM_STUCK=1",
     started({"TIOCOUTQ 3", "TCSETS2 300", "TIOCMBIC 6", "TIOCMBIC 6", "TCSETS2 38400", "TIOCSSERIAL 0"})},
    // Gone before the last bytes went: nothing more is asked of it but the
    // settings, which it takes or not.
    {"SigtermWithTheDeviceGone", End::Sigterm, "TAVLIN_SHIM_GONE=1",
     started({"TIOCOUTQ gone", "TCSETS2 38400", "TIOCSSERIAL 0"})},
    // A fault gives back at once, with async-signal-safe calls, what the
    // device had: its settings and its latency; the lines drop as the
    // kernel closes it.
    {"Sigsegv", End::Sigsegv, "", started({"TCSETS2 38400", "TIOCSSERIAL 0"})},
};

class CloseOrder : public ::testing::TestWithParam<CloseCase> {
protected:
    CloseOrder() : line(drive / "line") {}

    ScratchDir drive;
    LinkedLine line;
};

TEST_P(CloseOrder, TheLastBytesGoOutBeforeTheLinesDropAndTheSettingsComeBack)
{
    const CloseCase& c = GetParam();
    ASSERT_TRUE(line.ok());
    const std::string log = drive / "calls";
    PtyProgram::Options options = onLine(drive, line);
    options.arguments = {"ASAN_OPTIONS=verify_asan_link_order=0",
                         std::string("LD_PRELOAD=") + TAVLIN_OUTPUT_QUEUE_SHIM,
                         "TAVLIN_SHIM_LINE=" + line.pty().path(),
                         "TAVLIN_SHIM_LOG=" + log,
                         TAVLIN60_PATH,
                         line.path()};
    if (*c.queue != '\0') {
        options.arguments.insert(options.arguments.begin(), c.queue);
    }
    ProgramRun run("/usr/bin/env", options);
    ASSERT_TRUE(run.showsHelp());
    run.type("abc");
    ASSERT_EQ(line.receive(3), "abc");

    if (c.end == End::Esc) {
        // Nothing was shown since the help: the screen was never left half.
        EXPECT_TRUE(run.leaves(false));
    } else {
        const int signal = c.end == End::Sigterm ? SIGTERM : SIGSEGV;
        kill(run.program().pid(), signal);
        const int status = run.program().waitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
    EXPECT_TRUE(lineIsFree(line.path()));
    EXPECT_EQ(callsOnLine(log), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Ends, CloseOrder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloseCase>& which) {
                             return std::string(which.param.name);
                         });

} // namespace
} // namespace tavlin::testing::robust
