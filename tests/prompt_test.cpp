// What every one of the eight prompts shares: keys outside the valid range
// leave no trace, each prompt keeps a default of its own, the screen is at
// full intensity inside a prompt and half after it, and nothing is taken
// from the line while a prompt waits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

constexpr uint16_t kBase = 0x60;

struct PromptCase {
    const char* name;
    PromptId id;
    char initial;           // built-in default, agreeing with the start state
    char other;             // a valid answer other than the default
    bool onOff;             // shows "on"/"off" rather than echoing the key
    std::string outOfRange; // codes next to and around the valid range
};

const PromptCase kPrompts[] = {
    // clang-format off
    {"F7", PromptId::Rts, '1', '0', true, "2/\xB0\xB1" "aA"},
    {"F9", PromptId::Echo, '0', '1', true, "2/\xB0\xB1" "aA"},
    {"F10", PromptId::PrintMode, '0', '1', true, "2/\xB0\xB1" "aA"},
    {"F11", PromptId::AutoLineFeed, '1', '0', true, "2/\xB0\xB1" "aA"},
    {"F12", PromptId::Rate, 'F', 'K', false, "@Pafkoz\xC1\xC6\xCF" "0"},
    {"F13", PromptId::CharLength, '7', '5', false, "49\xB5\xB7\xB8" "0"},
    // clang-format on
    {"F14", PromptId::StopBits, '1', '3', false, "04\xB1\xB3"},
    {"F15", PromptId::Parity, '2', '0', false, "3/\xB0\xB2"},
};

void PrintTo(const PromptCase& c, std::ostream* out)
{
    *out << c.name;
}

// Keys that are invalid in every prompt: ESC, CR as a raw code, the other
// keys the terminal turns into CR, codes that decode to nothing, DEL, NUL,
// and every function key including the prompt's own and F20.
std::string invalidEverywhere()
{
    std::string codes = "\x1B\x0D\x8D\x98\x80\x7F\xA0\xFF";
    codes.push_back('\0');
    for (int n = 1; n <= 20; ++n) {
        codes.push_back(static_cast<char>(F(n)));
    }
    return codes;
}

const ProgramState kStartState{0, false, 0, 0, 1, 0x79, 5, 'F'};

ProgramState afterCommand(ProgramState state)
{
    state.intensity = 'H';
    return state;
}

// What the screen shows behind a prompt once `answer` is accepted.
std::string closing(const PromptCase& p, char answer)
{
    if (p.onOff) {
        return answer == '1' ? kOn : kOff;
    }
    return formatEcho(answer);
}

class EveryPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(EveryPrompt, InvalidKeysLeaveNoTraceAndReturnStillTakesTheDefault)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().clearRecords().key(functionKeyOf(p.id));
    ASSERT_EQ(s.screen(), promptMessage(p.id, p.initial));
    const ProgramState waitingState = s.state();
    const uint8_t command = s.machine.controller.command();
    const size_t formats = s.machine.line.formats().size();
    const size_t controls = s.machine.line.controls().size();

    const std::string invalid = p.outOfRange + invalidEverywhere();
    s.clearRecords().type(invalid).run();

    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.sent(), "");
    PortLog expected;
    for (const char code : invalid) {
        const PortLog taken = keyTaken(static_cast<uint8_t>(code));
        expected.insert(expected.end(), taken.begin(), taken.end());
    }
    const PortLog wait = keyWait();
    expected.insert(expected.end(), wait.begin(), wait.end());
    EXPECT_EQ(s.machine.ports, expected); // the keyboard alone: nothing reached the controller
    EXPECT_EQ(s.state(), waitingState);
    EXPECT_EQ(s.view().promptDefault(p.id), p.initial);
    EXPECT_EQ(s.view().promptText(p.id), promptMessage(p.id, p.initial));
    EXPECT_EQ(s.machine.controller.command(), command);
    EXPECT_EQ(s.machine.line.formats().size(), formats);
    EXPECT_EQ(s.machine.line.controls().size(), controls);
    EXPECT_EQ(s.waiting(), Wait::Key); // ESC among them did not end anything
    EXPECT_FALSE(s.machine.ended());

    s.clearRecords().key(kReturn);
    EXPECT_EQ(s.screen(), bytes({closing(p, p.initial), HALF}));
    EXPECT_EQ(s.state(), afterCommand(kStartState));
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
    EXPECT_FALSE(s.machine.ended());

    // The ESC typed inside the prompt is gone; one typed now ends the run.
    s.key(kEscKey);
    EXPECT_TRUE(s.machine.ended());
}

TEST_P(EveryPrompt, AnswerChangesOnlyItsOwnDefault)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().key(functionKeyOf(p.id)).key(static_cast<uint8_t>(p.other));
    ASSERT_EQ(s.view().promptDefault(p.id), p.other);
    EXPECT_EQ(s.view().promptText(p.id), promptMessage(p.id, p.other));
    const ProgramState answered = s.state();

    for (const PromptCase& q : kPrompts) {
        if (q.id == p.id) {
            continue;
        }
        SCOPED_TRACE(q.name);
        EXPECT_EQ(s.view().promptDefault(q.id), q.initial);
        // Return there applies that prompt's own default, which leaves the
        // state as the first answer made it.
        s.clearRecords().key(functionKeyOf(q.id)).key(kReturn);
        EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(q.id, q.initial), closing(q, q.initial), HALF}));
        EXPECT_EQ(s.state(), answered);
        EXPECT_EQ(s.view().promptDefault(q.id), q.initial);
    }
    EXPECT_EQ(s.view().promptDefault(p.id), p.other);
}

TEST_P(EveryPrompt, RunsAtFullIntensityFromAFullScreen)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    // Start-up leaves the screen at full intensity: no switch before.
    s.start().clearRecords().key(functionKeyOf(p.id));
    EXPECT_EQ(s.screen(), promptMessage(p.id, p.initial));
    EXPECT_EQ(s.state().intensity, 'F');
    s.key(kReturn);
    EXPECT_EQ(s.screen(), bytes({promptMessage(p.id, p.initial), closing(p, p.initial), HALF}));
}

TEST_P(EveryPrompt, RunsAtFullIntensityFromAHalfScreen)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().lineSends("x").run(); // received text leaves the screen at half
    s.clearRecords().key(functionKeyOf(p.id));
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(p.id, p.initial)}));
    s.key(static_cast<uint8_t>(p.other));
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(p.id, p.initial), closing(p, p.other), HALF}));
    EXPECT_EQ(s.state().intensity, 'H');
}

TEST_P(EveryPrompt, LineTextWaitsAtTheFarSideUntilThePromptEnds)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().key(functionKeyOf(p.id)).clearRecords();
    s.lineSends("AB").run();
    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.machine.ports, keyWait()); // the line is not even looked at
    EXPECT_EQ(s.machine.line.stillOffered(), 2u);

    s.key(kReturn);
    EXPECT_EQ(s.screen(), bytes({closing(p, p.initial), HALF, "AB"}));
    EXPECT_EQ(s.machine.line.stillOffered(), 0u);
}

TEST_P(EveryPrompt, CharacterInTheControllerWaitsUntilThePromptEnds)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().key(functionKeyOf(p.id));
    s.machine.controller.characterArrives(RxChar{'x', 0});
    // clang-format off
    s.clearRecords().type("\x1B" "\xE0").run(); // invalid keys: the prompt goes on waiting
    // clang-format on
    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.machine.controller.peekStatus(), 0x03); // still there, RxRDY
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(0x1B), keyTaken(0xE0), keyWait()}));

    s.key(kReturn);
    EXPECT_EQ(s.screen(), bytes({closing(p, p.initial), HALF, "x"}));
    EXPECT_EQ(s.machine.controller.peekStatus(), 0x01);
}

// What the controller sees when a prompt's built-in default is taken.
PortLog defaultApplied(PromptId prompt)
{
    switch (prompt) {
    case PromptId::Rts:
        return {portIn(kBase + 3, 0x27), portOut(kBase + 7, 0x27)};
    case PromptId::Rate:
    case PromptId::CharLength:
    case PromptId::StopBits:
    case PromptId::Parity:
        return initWrites(kBase, 0x79, 5);
    case PromptId::Echo:
    case PromptId::PrintMode:
    case PromptId::AutoLineFeed:
        break;
    }
    return {};
}

TEST_P(EveryPrompt, TwoArrivalsDuringThePromptBecomeOneDel)
{
    const PromptCase& p = GetParam();
    Scenario s(kBase);
    s.start().key(functionKeyOf(p.id));
    s.machine.controller.characterArrives(RxChar{'x', 0});
    s.machine.controller.characterArrives(RxChar{'y', 0}); // overruns the unread 'x'
    s.clearRecords().key(kReturn);

    EXPECT_EQ(s.screen(), bytes({closing(p, p.initial), HALF, DEL}));
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(kReturn),
                                         defaultApplied(p.id),
                                         {portIn(kBase + 1, 0x13),   // TxRDY, RxRDY, overrun
                                          portIn(kBase + 0, 'y'),    // dropped
                                          portIn(kBase + 3, 0x27),   // read back
                                          portOut(kBase + 7, 0x37)}, // with the error reset
                                         loopWait(kBase)}));
    EXPECT_EQ(s.machine.controller.peekStatus(), 0x01);
    EXPECT_EQ(s.sent(), "");
}

INSTANTIATE_TEST_SUITE_P(Prompts, EveryPrompt, ::testing::ValuesIn(kPrompts),
                         [](const ::testing::TestParamInfo<PromptCase>& c) { return c.param.name; });

} // namespace
} // namespace tavlin::testing
