// F7, F9, F10 and F11 on the software machine: the prompts and their words,
// the defaults that follow the last answer, the flags the loop acts on with
// the next character, and F7's one read-modify-write of the command register.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// The expected port numbers are built from this base plus an offset: 0 reads data, 1 reads status,
// 3 reads the command register back and 7 writes it.
constexpr uint16_t kBase = 0x60;

// The fields are positional. The third, fourth and fifth are the echo, print mode and auto line
// feed flags, so these must agree with the `initial` answers in kOnOff. 'F' is the full intensity
// that start-up leaves behind.
const ProgramState kStartState{0, false, 0, 0, 1, 0x79, 5, 'F'};

// One row drives the whole parameterized test, so the bodies need no branch per prompt. `initial`
// is the answer that Return stands for until another one is given.
struct OnOffCase {
    const char* name;
    PromptId id;
    char initial;
    uint8_t ProgramState::*flag; // none for F7: RTS lives in the controller
};

// The order matters: kAnswers picks these rows by index, so moving one would pair a test name such
// as F9_0 with another prompt.
const OnOffCase kOnOff[] = {
    {"F7", PromptId::Rts, '1', nullptr},
    {"F9", PromptId::Echo, '0', &ProgramState::echoMode},
    {"F10", PromptId::PrintMode, '0', &ProgramState::printMode},
    {"F11", PromptId::AutoLineFeed, '1', &ProgramState::autoLineFeed},
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure names the case instead
// of dumping the bytes of the struct.
void PrintTo(const OnOffCase& c, std::ostream* out)
{
    *out << c.name;
}

// Anything but '1' gives the word for off, so a Return must be turned into the default it stands
// for before it gets here.
std::string word(char answer)
{
    return answer == '1' ? kOn : kOff;
}

// The state after an answer: the start state with the flag set as answered.
ProgramState stateAfter(const OnOffCase& p, char answer)
{
    ProgramState state = kStartState;
    // An answered prompt leaves the screen at half intensity, even though it started from full.
    state.intensity = 'H';
    // F7 has no flag in the program state, so its expected state differs from the start in the
    // intensity alone.
    if (p.flag != nullptr) {
        state.*(p.flag) = answer == '1' ? 1 : 0;
    }
    return state;
}

// F7's read-back and write for an answer when the register holds `held`.
PortLog rtsWrite(const OnOffCase& p, uint8_t held, char answer)
{
    // An empty log adds nothing to the expected accesses, which lets one list describe all four
    // prompts while still proving that F9 to F11 leave the controller alone.
    if (p.id != PromptId::Rts) {
        return {};
    }
    // RTS is bit 0x20. It is cleared first and then set again for '1': a held 0x27 becomes 0x07
    // for '0' and stays 0x27 for '1'. The other bits pass through unchanged.
    const uint8_t written = static_cast<uint8_t>((held & ~0x20) | (answer == '1' ? 0x20 : 0x00));
    return {portIn(kBase + 3, held), portOut(kBase + 7, written)};
}

class OnOffPrompt : public ::testing::TestWithParam<OnOffCase> {};

TEST_P(OnOffPrompt, ReturnAtFirstPromptAppliesBuiltInDefault)
{
    const OnOffCase& p = GetParam();
    Scenario s(kBase);
    // Clearing the records here drops the start-up output and port accesses, so what follows is
    // compared from the function key onward.
    s.start().clearRecords();
    s.key(functionKeyOf(p.id)); // the prompt waits
    EXPECT_EQ(s.screen(), promptMessage(p.id, p.initial));
    EXPECT_EQ(s.waiting(), Wait::Key);
    s.key(kReturn);

    EXPECT_EQ(s.screen(), bytes({promptMessage(p.id, p.initial), word(p.initial), HALF}));
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(functionKeyOf(p.id)), keyWait(), keyTaken(kReturn),
                                         rtsWrite(p, 0x27, p.initial), loopWait(kBase)}));
    EXPECT_EQ(s.state(), stateAfter(p, p.initial));
    EXPECT_EQ(s.view().promptDefault(p.id), p.initial);
    // This holds for all four rows: F7 writes 0x27 over 0x27 because its default is on, and the
    // other prompts do not touch the register.
    EXPECT_EQ(s.machine.controller.command(), 0x27);
    EXPECT_EQ(s.sent(), "");
}

// The steps run in a single scenario because each one depends on the default left by the one
// before. For F9 the prompts show 0, 1, 1, 1, 0 and the answers applied are 1, 1, 1, 0, 0.
TEST_P(OnOffPrompt, ChangedDefaultIsShownNextAndKeptByReturnUntilAnsweredAgain)
{
    const OnOffCase& p = GetParam();
    const char changed = p.initial == '1' ? '0' : '1';
    Scenario s(kBase);
    s.start();

    struct Step {
        uint8_t key;
        char shownDefault; // in the prompt as it appears
        char applied;
    };
    const Step steps[] = {
        {static_cast<uint8_t>(changed), p.initial, changed},
        {kReturn, changed, changed}, // Return keeps the change
        {kReturn, changed, changed},
        {static_cast<uint8_t>(p.initial), changed, p.initial}, // typed back
        {kReturn, p.initial, p.initial},
    };
    // Tracks what the command register holds between steps, since F7's next read-back must return
    // what its previous answer wrote.
    uint8_t held = 0x27;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << int(step.key));
        // This has to be read before the keys go in, because answering sets the intensity to 'H'.
        // The first prompt opens on a full screen and shows no switch; the later ones open on a
        // half screen and start with FULL.
        const bool fromHalf = s.state().intensity == 'H';
        s.clearRecords().key(functionKeyOf(p.id)).key(step.key);
        EXPECT_EQ(s.screen(),
                  bytes({fromHalf ? FULL : "", promptMessage(p.id, step.shownDefault), word(step.applied), HALF}));
        EXPECT_EQ(s.machine.ports, accesses({keyTaken(functionKeyOf(p.id)), keyWait(), keyTaken(step.key),
                                             rtsWrite(p, held, step.applied), loopWait(kBase)}));
        EXPECT_EQ(s.state(), stateAfter(p, step.applied));
        EXPECT_EQ(s.view().promptDefault(p.id), step.applied);
        // The stored text already carries the new default here, before the prompt is shown again.
        EXPECT_EQ(s.view().promptText(p.id), promptMessage(p.id, step.applied));
        if (p.id == PromptId::Rts) {
            // Updated after the port log was compared, because rtsWrite needs the value from
            // before this answer.
            held = step.applied == '1' ? 0x27 : 0x07;
            EXPECT_EQ(s.machine.controller.command(), held);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, OnOffPrompt, ::testing::ValuesIn(kOnOff),
                         [](const ::testing::TestParamInfo<OnOffCase>& c) { return c.param.name; });

// Each row carries its own copy of the prompt's row, combined with one explicit answer. Return is
// left to the tests above.
struct AnswerCase {
    const char* name;
    OnOffCase prompt;
    char answer;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnOffAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OnOffAnswer, AnswerSetsItsOptionShowsItsWordAndBecomesTheDefault)
{
    const AnswerCase& c = GetParam();
    const OnOffCase& p = c.prompt;
    Scenario s(kBase);
    s.start().clearRecords().key(functionKeyOf(p.id)).key(static_cast<uint8_t>(c.answer));

    // The key itself is never shown: the word stands in its place.
    EXPECT_EQ(s.screen(), bytes({promptMessage(p.id, p.initial), word(c.answer), HALF}));
    EXPECT_EQ(s.machine.ports,
              accesses({keyTaken(functionKeyOf(p.id)), keyWait(), keyTaken(static_cast<uint8_t>(c.answer)),
                        rtsWrite(p, 0x27, c.answer), loopWait(kBase)}));
    EXPECT_EQ(s.state(), stateAfter(p, c.answer));
    EXPECT_EQ(s.view().promptDefault(p.id), c.answer);
    EXPECT_EQ(s.sent(), "");

    // The next prompt offers the answer for Return.
    s.clearRecords().key(functionKeyOf(p.id));
    // FULL comes first this time because the answer before it left the screen at half intensity.
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(p.id, c.answer)}));
}

const AnswerCase kAnswers[] = {
    {"F7_0", kOnOff[0], '0'},  {"F7_1", kOnOff[0], '1'},  {"F9_0", kOnOff[1], '0'},  {"F9_1", kOnOff[1], '1'},
    {"F10_0", kOnOff[2], '0'}, {"F10_1", kOnOff[2], '1'}, {"F11_0", kOnOff[3], '0'}, {"F11_1", kOnOff[3], '1'},
};

INSTANTIATE_TEST_SUITE_P(Options, OnOffAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& c) { return c.param.name; });

// F7 on a command register in various states: one read-back, one write,
// every bit but RTS written back as read.
struct RtsCase {
    const char* name;
    // Runs after start-up and must leave the command register at `held`; the test asserts this
    // before it presses F7.
    std::function<void(Scenario&)> before;
    uint8_t held; // what the read-back gives
    uint8_t key;
    uint8_t written;
};

// Goes through the prompt itself, so F7's default turns to '0' along with the register. That is
// why Return in the OffAnsweredReturn row writes 0x07 and not 0x27.
void rtsOff(Scenario& s)
{
    s.key(F(7)).key('0');
}

// This bypasses the prompt, so the rows that use it answer with an explicit '0' or '1' and do not
// depend on the default.
void poke(Scenario& s, uint8_t command)
{
    // Bits the program never sets itself, put there from outside.
    s.machine.controller.write(Usart2651::kCommand, command);
}

// Running the loop lets it take the bad character and reset the error before F7 is pressed. The
// reset bit does not stay in the register, so a held 0x27 reads back as 0x27.
void receiveError(Scenario& s)
{
    s.machine.line.offer(RxChar{'p', kRxParityError});
    s.run();
}

// `written` is `held` with bit 0x20 set or cleared: 0xEF answered off gives 0xCF, and 0x00
// answered on gives 0x20 with no other bit added.
const RtsCase kRtsCases[] = {
    {"OnAnsweredOn", [](Scenario&) {}, 0x27, '1', 0x27},
    {"OnAnsweredReturn", [](Scenario&) {}, 0x27, kReturn, 0x27},
    {"OnAnsweredOff", [](Scenario&) {}, 0x27, '0', 0x07},
    {"OffAnsweredOff", rtsOff, 0x07, '0', 0x07},
    {"OffAnsweredReturn", rtsOff, 0x07, kReturn, 0x07},
    {"OffAnsweredOn", rtsOff, 0x07, '1', 0x27},
    {"ForeignBitsAnsweredOff", [](Scenario& s) { poke(s, 0xEF); }, 0xEF, '0', 0xCF},
    {"ForeignBitsAnsweredOn", [](Scenario& s) { poke(s, 0xCF); }, 0xCF, '1', 0xEF},
    {"ForeignBitsRtsOnAnsweredOn", [](Scenario& s) { poke(s, 0xEF); }, 0xEF, '1', 0xEF},
    {"AllOffAnsweredOn", [](Scenario& s) { poke(s, 0x00); }, 0x00, '1', 0x20},
    {"AfterErrorResetAnsweredOff", receiveError, 0x27, '0', 0x07},
    {"AfterErrorResetWithRtsOffAnsweredOn",
     [](Scenario& s) {
         rtsOff(s);
         receiveError(s); // writes 0x17 back: the reset is a strobe, 0x07 stays
     },
     0x07, '1', 0x27},
};

void PrintTo(const RtsCase& c, std::ostream* out)
{
    *out << c.name;
}

class RtsCommand : public ::testing::TestWithParam<RtsCase> {};

TEST_P(RtsCommand, OneReadBackAndOneWriteWithOnlyRtsChanged)
{
    const RtsCase& c = GetParam();
    Scenario s(kBase);
    s.start();
    c.before(s);
    ASSERT_EQ(s.machine.controller.command(), c.held);
    // Counting the changes on the line proves that a write happened even where the value stays the
    // same, as with 0x27 over 0x27.
    const size_t controls = s.machine.line.controls().size();
    // F7 is pressed before the records are cleared, so the log starts with the answer key.
    s.key(F(7)).clearRecords().key(c.key);

    EXPECT_EQ(s.machine.ports,
              accesses({keyTaken(c.key), {portIn(kBase + 3, c.held), portOut(kBase + 7, c.written)}, loopWait(kBase)}));
    EXPECT_EQ(s.machine.controller.command(), c.written);
    ASSERT_EQ(s.machine.line.controls().size(), controls + 1);
    EXPECT_EQ(s.machine.line.controls().back(), Usart2651::controlOf(c.written));
    EXPECT_EQ(s.screen(), bytes({(c.written & 0x20) != 0 ? kOn : kOff, HALF}));
}

INSTANTIATE_TEST_SUITE_P(Rts, RtsCommand, ::testing::ValuesIn(kRtsCases),
                         [](const ::testing::TestParamInfo<RtsCase>& c) { return c.param.name; });

TEST(RtsPrompt, LeavesPendingErrorFlagsForTheLoop)
{
    Scenario s(kBase);
    s.start().key(F(7));
    // The status then reads 0x21, which is TxRDY (0x01) plus the framing flag (0x20). RxRDY is
    // clear, yet the loop still reads the data register before it writes 0x27 with the reset bit
    // 0x10, that is 0x37.
    s.machine.controller.raiseErrors(Usart2651::kFramingError); // while the prompt waits
    s.clearRecords().key('1');

    // The written command carries no error reset; the loop finds the flag
    // afterwards and turns it into one DEL.
    EXPECT_EQ(s.machine.ports, accesses({keyTaken('1'),
                                         {portIn(kBase + 3, 0x27), portOut(kBase + 7, 0x27), portIn(kBase + 1, 0x21),
                                          portIn(kBase + 0, 0x00), portIn(kBase + 3, 0x27), portOut(kBase + 7, 0x37)},
                                         loopWait(kBase)}));
    EXPECT_EQ(s.screen(), bytes({kOn, HALF, DEL}));
}

TEST(RtsPrompt, Tavlin70ReadsAndWritesItsOwnCommandPorts)
{
    Scenario s(0x70);
    s.start().key(F(7)).clearRecords().key('0');
    EXPECT_EQ(s.machine.ports, accesses({keyTaken('0'), {portIn(0x73, 0x27), portOut(0x77, 0x07)}, loopWait(0x70)}));
    // The second round reads back the 0x07 that the first one wrote, so it also shows that the two
    // ports reach the same register.
    s.clearRecords().key(F(7)).key('1');
    EXPECT_EQ(
        s.machine.ports,
        accesses(
            {keyTaken(F(7)), keyWait(), keyTaken('1'), {portIn(0x73, 0x07), portOut(0x77, 0x27)}, loopWait(0x70)}));
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(PromptId::Rts, '0'), kOn, HALF}));
}

TEST(OptionEffects, EchoSendsBackFromTheNextCharacter)
{
    Scenario s(kBase);
    s.start().lineSends("a").run();
    EXPECT_EQ(s.sent(), "");

    s.key(F(9)).key('1').lineSends("bc").run();
    // Nothing was cleared since start-up, so "bc" alone also proves that the earlier 'a' was not
    // sent back later.
    EXPECT_EQ(s.sent(), "bc");
    EXPECT_EQ(s.screen(),
              bytes({helpScreen(kBase), HALF, "a", FULL, promptMessage(PromptId::Echo, '0'), kOn, HALF, "bc"}));

    s.clearRecords().key(F(9)).key('0').lineSends("d").run();
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(PromptId::Echo, '1'), kOff, HALF, "d"}));
}

TEST(OptionEffects, EchoAppliesToACharacterThatWaitedThroughThePrompt)
{
    Scenario s(kBase);
    s.start().key(F(9));
    // Placed in the controller itself, not offered on the line, so it is already waiting when the
    // answer comes. The loop takes it after the flag is set and therefore echoes it.
    s.machine.controller.characterArrives(RxChar{'q', 0}); // arrives before the answer
    s.clearRecords().key('1');
    EXPECT_EQ(s.screen(), bytes({kOn, HALF, "q"}));
    EXPECT_EQ(s.sent(), "q");
}

TEST(OptionEffects, PrintModeShowsTypedCharactersFromTheNextOne)
{
    Scenario s(kBase);
    // Return keeps print mode off and leaves the screen at half intensity, the starting point for
    // the typed character.
    s.start().key(F(10)).key(kReturn).clearRecords();
    s.type("a").run();
    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.sent(), "a");

    s.key(F(10)).key('1').clearRecords();
    s.type("b\x88").run(); // Return sends CR and shows CR LF
    // One FULL covers the whole run: typed characters are shown at full intensity and the prompt
    // had left the screen at half.
    EXPECT_EQ(s.screen(), bytes({FULL, "b", CR, LF}));
    EXPECT_EQ(s.sent(), "b\r");

    s.key(F(10)).key('0').clearRecords();
    s.type("c").run();
    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.sent(), "c");
}

TEST(OptionEffects, AutoLineFeedFollowsReceivedCrFromTheNextOne)
{
    Scenario s(kBase);
    s.start().key(F(11)).key('0').clearRecords();
    s.lineSends("x\ry").run();
    // Received text is shown at half intensity, which the prompt already left, so no switch comes
    // before the 'x'.
    EXPECT_EQ(s.screen(), bytes({"x", CR, "y"}));

    s.key(F(11)).key('1').clearRecords();
    s.lineSends("\r").run();
    EXPECT_EQ(s.screen(), bytes({CR, LF}));
}

TEST(OptionEffects, ThreeFlagsAreIndependent)
{
    Scenario s(kBase);
    s.start().key(F(9)).key('1').key(F(10)).key('1').key(F(11)).key('0');
    // The flags read echo 1, print mode 1, line feed 0. The extra parentheses keep the
    // preprocessor from splitting the braces into several macro arguments.
    EXPECT_EQ(s.state(), (ProgramState{0, false, 1, 1, 0, 0x79, 5, 'H'}));
    s.key(F(10)).key('0');
    EXPECT_EQ(s.state(), (ProgramState{0, false, 1, 0, 0, 0x79, 5, 'H'}));
    EXPECT_EQ(s.view().promptDefault(PromptId::Echo), '1');
    EXPECT_EQ(s.view().promptDefault(PromptId::PrintMode), '0');
    EXPECT_EQ(s.view().promptDefault(PromptId::AutoLineFeed), '0');
    // F7 was not used, so its default is still the built-in one.
    EXPECT_EQ(s.view().promptDefault(PromptId::Rts), '1');
}

} // namespace
} // namespace tavlin::testing
