// The screen's intensity as the terminal drives it: one switch per change,
// function keys between full and half, received text at half, and what
// the far side's own escape sequences do not change.
#include <gtest/gtest.h>

#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

// The empty slots still switch: to full before, to half after.
TEST(Intensity, EmptySlotsSwitchTwiceFromHalfAndOnceFromFull)
{
    constexpr uint16_t base = 0x60;
    for (const int key : {8, 16, 17, 18, 19}) {
        for (const bool fromHalf : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "F" << key << (fromHalf ? " from half" : " from full"));
            Scenario s(base);
            s.start();
            if (fromHalf) {
                s.lineSends("r").run();
            }
            s.clearRecords().key(F(key));

            EXPECT_EQ(s.screen(), fromHalf ? FULL + HALF : HALF);
            EXPECT_EQ(s.sent(), "");
            EXPECT_EQ(s.state().intensity, 'H');
            // The command touches no port.
            EXPECT_EQ(s.machine.ports, accesses({keyTaken(F(key)), loopWait(base)}));
        }
    }
}

TEST(Intensity, FunctionKeyRightAfterStartSendsNoFullSwitch)
{
    Scenario s;
    s.start().clearRecords().key(F(2));
    EXPECT_EQ(s.screen(), kClosed + HALF);
}

TEST(Intensity, TwoFunctionKeysInARowSwitchBetweenTheirOutputs)
{
    Scenario s;
    s.start().clearRecords();
    s.press(F(1)).press(F(2)).run();
    EXPECT_EQ(s.screen(), kOpened + HALF + FULL + kClosed + HALF);
}

// The far side's ESC "(" reaches the screen but not Intensity: what follows
// gets no switch, and the next function key still sends ESC "(".
TEST(Intensity, RemoteFullIntensityDoesNotChangeIntensity)
{
    Scenario s;
    s.start().clearRecords();
    s.lineSends("a" + FULL + "b").run();
    EXPECT_EQ(s.state().intensity, 'H');
    s.lineSends("c").run();
    s.key(F(8));
    s.lineSends("d").run();
    EXPECT_EQ(s.screen(), HALF + "a" + FULL + "bc" + FULL + HALF + "d");
}

TEST(Intensity, RemoteHalfIntensityGetsTheProgramsOwnSwitchInFrontLikeAnyText)
{
    Scenario s;
    s.start().clearRecords();
    s.key(F(8)); // at half now
    s.key(F(10)).key('1').clearRecords();
    s.key('t');                    // typed and shown: full
    s.lineSends(HALF + "u").run(); // the far side's own ESC ")" comes after the program's
    EXPECT_EQ(s.screen(), FULL + "t" + HALF + HALF + "u");
    EXPECT_EQ(s.state().intensity, 'H');
}

// Messages of the capture buffer on the receive road stand before the
// character's own switch, at whatever intensity was in force.
TEST(Intensity, ReceiveRoadMessagesComeBeforeTheSwitchToHalf)
{
    struct Case {
        const char* name;
        bool typedShownFirst;
        std::string screen;
    };
    const Case cases[] = {
        {"after a function key, at half", false, kNoControlZ + "Z"},
        {"after a typed character shown locally, at full", true, FULL + "k" + kNoControlZ + HALF + "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.start().key(F(10)).key('1').key(F(1)).clearRecords();
        if (c.typedShownFirst) {
            s.key('k');
        }
        s.lineSends(SUB).run();
        EXPECT_EQ(s.screen(), c.screen);
        EXPECT_EQ(s.buffer(), "Z");
    }
}

TEST(Intensity, ReceivedTextAndLocalTextAlternate)
{
    Scenario s;
    s.start().key(F(10)).key('1').clearRecords();
    s.key('a');
    s.key('b');
    s.lineSends("C").run();
    s.lineSends("D").run();
    s.key('e');
    EXPECT_EQ(s.screen(), FULL + "ab" + HALF + "CD" + FULL + "e");
    EXPECT_EQ(s.sent(), "abe");
}

// Switches go through the display-string service, received bytes one by one
// through the byte service.
TEST(Intensity, SwitchesAreMessagesAndReceivedBytesSingleBytes)
{
    Scenario s;
    s.start().clearRecords();
    s.lineSends("xy").run().key(F(8));
    EXPECT_EQ(s.machine.screen.writes(), (std::vector<ConsoleWrite>{{ConsoleService::DisplayString, HALF},
                                                                    {ConsoleService::PutByte, "xy"},
                                                                    {ConsoleService::DisplayString, FULL + HALF}}));
}

} // namespace
} // namespace tavlin::testing
