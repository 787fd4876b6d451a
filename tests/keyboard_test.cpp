// What each of the 256 raw key codes means, and what a poll of the
// keyboard then does on the line, the screen and the ports.
#include <gtest/gtest.h>

#include "core/keyboard.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// The keys 0x80-0x9F stand for, written out once more as the keyboard's
// documentation lists them; 0x00 means none.
constexpr uint8_t kTranslated[32] = {
    0x00, 0x17, 0x13, 0x18, 0x05, 0x04, 0x18, 0x07, 0x0D, 0x09, 0x2C, 0x08, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x17, 0x13, 0x18, 0x05, 0x04, 0x18, 0x17, 0x0D, 0x19, 0x2C, 0x08, 0x1C, 0x1D, 0x1E, 0x1F,
};

KeyMeaning expectedMeaning(unsigned code)
{
    if (code <= 0x7F) {
        return {KeyMeaning::Character, static_cast<uint8_t>(code)};
    }
    if (code <= 0x9F && kTranslated[code - 0x80] != 0) {
        return {KeyMeaning::Character, kTranslated[code - 0x80]};
    }
    if (code >= 0xE0 && code <= 0xF3) {
        return {KeyMeaning::FunctionKey, static_cast<uint8_t>(code - 0xE0)};
    }
    return {KeyMeaning::Nothing, 0};
}

TEST(Keyboard, MeaningOfEveryCode)
{
    for (unsigned code = 0; code <= 0xFF; ++code) {
        SCOPED_TRACE(code);
        const KeyMeaning got = meaningOf(static_cast<KeyCode>(code));
        const KeyMeaning want = expectedMeaning(code);
        EXPECT_EQ(got.kind, want.kind);
        if (want.kind != KeyMeaning::Nothing) {
            EXPECT_EQ(got.value, want.value);
        }
        // Only the raw ESC code can end the program.
        if (code >= 0x80) {
            EXPECT_FALSE(got.kind == KeyMeaning::Character && got.value == 0x1B);
        }
    }
}

TEST(Keyboard, KeysThatShareAMeaning)
{
    for (const KeyCode code : {0x88, 0x8D, 0x98}) {
        EXPECT_EQ(meaningOf(code).value, 0x0D) << int(code);
    }
    for (const KeyCode code : {0x8A, 0x9A}) {
        EXPECT_EQ(meaningOf(code).value, 0x2C) << int(code);
    }
    for (const KeyCode code : {0x83, 0x86, 0x93, 0x96}) {
        EXPECT_EQ(meaningOf(code).value, 0x18) << int(code);
    }
    EXPECT_EQ(meaningOf(ReturnKeyCode).kind, KeyMeaning::Character);
}

// One key pressed with the screen at half intensity (received text came
// before): a character goes out and nothing shows; a code without meaning
// leaves no trace; a function key sends nothing; ESC ends the program. In
// every case but the last two the next key is polled as usual.
TEST(Keyboard, PollOfEveryCodeOnTheLine)
{
    constexpr uint16_t base = 0x60;
    for (unsigned code = 0; code <= 0xFF; ++code) {
        SCOPED_TRACE(code);
        const KeyMeaning want = expectedMeaning(code);
        Scenario s(base);
        s.start().lineSends("r").run().clearRecords();
        s.key(static_cast<uint8_t>(code));

        if (code == 0x1B) {
            EXPECT_TRUE(s.machine.ended());
            EXPECT_EQ(s.sent(), "");
            continue;
        }
        if (want.kind == KeyMeaning::FunctionKey) {
            EXPECT_EQ(s.sent(), "");
            // The command runs at full intensity; the switch comes first.
            EXPECT_EQ(s.screen().substr(0, 2), FULL);
            continue;
        }
        const std::string character =
            want.kind == KeyMeaning::Character ? std::string(1, static_cast<char>(want.value)) : "";
        PortLog expected = keyTaken(static_cast<uint8_t>(code));
        if (!character.empty()) {
            expected = accesses({expected, {portIn(base + 1, 0x01), portOut(base + 4, want.value)}});
        }
        EXPECT_EQ(s.machine.ports, accesses({expected, loopWait(base)}));
        EXPECT_EQ(s.sent(), character);
        EXPECT_EQ(s.screen(), "");
        EXPECT_EQ(s.state().intensity, 'H');
        EXPECT_EQ(s.waiting(), Wait::MainLoop);

        s.key('x');
        EXPECT_EQ(s.sent(), character + "x");
        EXPECT_EQ(s.screen(), "");
    }
}

// One poll takes one code: a second key waits for the next quiet pass.
TEST(Keyboard, OnePollTakesOneCode)
{
    constexpr uint16_t base = 0x60;
    Scenario s(base);
    s.start().clearRecords();
    s.type("ab").run();
    EXPECT_EQ(s.machine.ports, accesses({keyTaken('a'),
                                         {portIn(base + 1, 0x01), portOut(base + 4, 'a'), portIn(base + 1, 0x01)},
                                         keyTaken('b'),
                                         {portIn(base + 1, 0x01), portOut(base + 4, 'b')},
                                         loopWait(base)}));
}

} // namespace
} // namespace tavlin::testing
