// The terminal loop on the software machine: start-up, the receive road,
// typed keys, function-key intensity switches and exit.
#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

class BothPrograms : public ::testing::TestWithParam<uint16_t> {};

TEST_P(BothPrograms, StartUpProgramsTheLineThenDiscardsThenShowsHelp)
{
    const uint16_t base = GetParam();
    Scenario s(base);
    s.start();

    const PortLog expected = {
        {PortAccess::Out, static_cast<uint16_t>(base + 6), 0x79},
        {PortAccess::Out, static_cast<uint16_t>(base + 6), 0x35},
        {PortAccess::Out, static_cast<uint16_t>(base + 7), 0x27},
        {PortAccess::In, static_cast<uint16_t>(base + 1), 0x01}, // discard: nothing waiting
        // The loop polls the line and the keyboard until the machine sees it
        // spin.
        {PortAccess::In, static_cast<uint16_t>(base + 1), 0x01},
        {PortAccess::In, 0x41, 0x00},
        {PortAccess::In, static_cast<uint16_t>(base + 1), 0x01},
    };
    EXPECT_EQ(s.machine.ports, expected);
    EXPECT_EQ(s.screen(), helpScreen(base));
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
    EXPECT_EQ(s.machine.typeAheadFlushes, 1);
}

TEST_P(BothPrograms, EscEndsWithCommandOffAndStatusZero)
{
    const uint16_t base = GetParam();
    Scenario s(base);
    s.start().lineSends("A").run().clearRecords().key(kEscKey);

    EXPECT_TRUE(s.machine.ended());
    EXPECT_EQ(s.machine.exitStatus(), 0);
    EXPECT_EQ(s.screen(), FULL);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.machine.controller.command(), 0x00);
    EXPECT_EQ(s.machine.typeAheadFlushes, 2);
}

INSTANTIATE_TEST_SUITE_P(Bases, BothPrograms, ::testing::Values(0x60, 0x70),
                         [](const ::testing::TestParamInfo<uint16_t>& base) { return base.param == 0x60 ? "tavlin60" : "tavlin70"; });

TEST(TerminalLoop, WorkedExampleAbThenF1ThenC)
{
    Scenario s;
    s.start().clearRecords();
    s.lineSends("AB").run().key(F(1)).lineSends("C").run();
    EXPECT_EQ(s.screen(), bytes({HALF, "AB", FULL, LF, CR, "F1 - Buffer opened", LF, CR, HALF, "C"}));
}

} // namespace
} // namespace tavlin::testing
