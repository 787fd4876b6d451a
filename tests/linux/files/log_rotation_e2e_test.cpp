// The real tavlin60's log under a flood: with --log-rotate the files
// together hold every byte received once and in order, each file whole
// entries under its size; a log moved away from under the run, as
// logrotate does, loses nothing, and the new file is at the path within a
// second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linux/support/log_entries.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/session_run.h"

namespace tavlin::testing {
namespace {

using robust::exists;
using robust::fileText;
using robust::ScratchDir;

struct Form {
    const char* name;
    bool hex;
    std::vector<std::string> arguments; // after --log FILE
    uint64_t size;                      // the rotation's, or 0
};

void PrintTo(const Form& value, std::ostream* out)
{
    *out << value.name;
}

// What a log in `form` says was received, from its files' texts in order;
// `ok` false where a file does not begin with an entry or end with one.
std::string receivedIn(const Form& form, const std::vector<std::string>& files, bool& ok)
{
    ok = true;
    if (!form.hex) {
        std::string all;
        for (const std::string& text : files) {
            all += text;
        }
        return all;
    }
    std::string all;
    for (const std::string& text : files) {
        if (text.empty() || text[0] == ' ' || text.back() != '\n') {
            ok = false;
        }
        bool parsed = false;
        for (const LogEntry& entry : logEntries(text, true, parsed)) {
            if (entry.mark == '<') {
                all += entry.bytes;
            }
        }
        ok = ok && parsed;
    }
    return all;
}

class RotatedUnderAFlood : public ::testing::TestWithParam<Form> {};

TEST_P(RotatedUnderAFlood, TheFilesTogetherHoldEveryByteOnceInOrder)
{
    ScratchDir directory;
    const std::string log = directory / "flood.log";
    std::vector<std::string> arguments = {"--log", log};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    SessionRun run(arguments);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    const std::string text = everyByte(1'000'000, 2651);
    run.receive(text);
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);

    // The oldest first; none dropped at this count.
    std::vector<std::string> files;
    unsigned moved = 0;
    while (exists(log + "." + std::to_string(moved + 1))) {
        ++moved;
    }
    ASSERT_GE(moved, 3u);
    for (unsigned n = moved; n >= 1; --n) {
        files.push_back(fileText(log + "." + std::to_string(n)));
        EXPECT_LE(files.back().size(), GetParam().size) << n;
        // Full up to the size, but for the last entry that would not fit.
        EXPECT_GT(files.back().size(), GetParam().size / 2) << n;
    }
    files.push_back(fileText(log));
    bool ok = false;
    const std::string logged = receivedIn(GetParam(), files, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(logged.size(), text.size());
    EXPECT_TRUE(logged == text) << "first difference at "
                                << std::mismatch(logged.begin(), logged.end(), text.begin()).first - logged.begin();
}

INSTANTIATE_TEST_SUITE_P(
    Log, RotatedUnderAFlood,
    ::testing::Values(
        Form{"raw", false, {"--log-rotate", "64k,50"}, 65536},
        Form{"hex", true, {"--log-format", "hex", "--log-time", "start", "--log-rotate", "512k,50"}, 524288}),
    [](const ::testing::TestParamInfo<Form>& f) { return f.param.name; });

class MovedAway : public ::testing::TestWithParam<Form> {};

TEST_P(MovedAway, LosesNothingAndTheNewFileIsAtThePathWithinASecond)
{
    ScratchDir directory;
    const std::string log = directory / "session.log";
    std::vector<std::string> arguments = {"--log", log};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    SessionRun run(arguments);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    const std::string text = everyByte(600'000, 16);
    uint64_t movedAt = 0;
    uint64_t backAt = 0;
    // Moved in the middle of the flood, as logrotate moves it.
    run.receive(text, [&](size_t sent) {
        if (sent >= text.size() / 2 && movedAt == 0) {
            ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
            movedAt = nowMillis();
        }
        if (movedAt != 0 && backAt == 0 && exists(log)) {
            backAt = nowMillis();
        }
    });
    // And once more while the run is idle.
    const uint64_t idleMove = nowMillis();
    ASSERT_EQ(rename(log.c_str(), (log + ".2").c_str()), 0);
    while (!exists(log) && nowMillis() < idleMove + 2000) {
        usleep(1000);
    }
    const uint64_t idleBack = nowMillis();
    run.line.write("tail");
    EXPECT_EQ(run.program->screen(4), "tail");
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);

    ASSERT_NE(backAt, 0u);
    EXPECT_LT(backAt - movedAt, 1000u);
    EXPECT_LT(idleBack - idleMove, 1000u);
    bool ok = false;
    const std::string logged = receivedIn(GetParam(), {fileText(log + ".1"), fileText(log + ".2"), fileText(log)}, ok);
    EXPECT_TRUE(ok);
    const std::string expected = text + "tail";
    ASSERT_EQ(logged.size(), expected.size());
    EXPECT_TRUE(logged == expected) << "first difference at "
                                    << std::mismatch(logged.begin(), logged.end(), expected.begin()).first -
                                           logged.begin();
}

INSTANTIATE_TEST_SUITE_P(Log, MovedAway,
                         ::testing::Values(Form{"raw", false, {}, 0},
                                           Form{"hex", true, {"--log-format", "hex", "--log-time", "delta"}, 0}),
                         [](const ::testing::TestParamInfo<Form>& f) { return f.param.name; });

} // namespace
} // namespace tavlin::testing
