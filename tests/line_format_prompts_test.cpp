// F12 to F15 on the software machine: every answer against the ModeByte or
// RateCode it gives, the three controller writes that follow at once and the
// line format the controller model hands its wire; the worked example; and
// on the loopback plug, a typed character coming back after one character
// time at the format in force.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// Port base for the tests that do not vary it; only the Return cases below also run at 0x70.
constexpr uint16_t kBase = 0x60;

// The line format as the wire sees it, written out for each case.
constexpr LineFormat format(uint32_t rateTenths, uint8_t dataBits, Parity parity, StopBits stopBits)
{
    // The rate counts tenths of a bit per second, so that 134.5 bit/s stays a whole number: 1345.
    return LineFormat{rateTenths, dataBits, parity, stopBits};
}
// The format in force after start-up. A character takes 10 bits in it: one start, seven data, one
// parity and one stop bit.
constexpr LineFormat k300_7E1 = format(3000, 7, Parity::Even, StopBits::One);

// One of the four line-format prompts together with the default it offers in a freshly started
// program.
struct FormatPrompt {
    PromptId id;
    // Has to agree with the built-in format, mode byte 0x79 and rate code 5, because Return alone
    // chooses it.
    char initial;
};
// Rate letters count from A as code 0, so F is code 5.
constexpr FormatPrompt kRate{PromptId::Rate, 'F'};
// The length sits in bits 3-2 as the number of data bits less five: '7' gives 10, which is the 8
// in 0x79.
constexpr FormatPrompt kCharLength{PromptId::CharLength, '7'};
// Stop bits sit in bits 7-6 with the digit's own value: '1' gives 01.
constexpr FormatPrompt kStopBits{PromptId::StopBits, '1'};
// Parity sits in bits 5-4, and there the digit is not the field's value: '0' gives 00, '1' gives
// 01, but '2' gives 11.
constexpr FormatPrompt kParity{PromptId::Parity, '2'};

// One answer given to a fresh program, with the complete result expected from it.
struct AnswerCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters,
    // digits and underscores.
    const char* name;
    FormatPrompt prompt;
    char answer;
    // The whole byte, not just the changed field, so a prompt that disturbs a neighbouring field
    // fails. For example '8' on F13 turns 0x79 into 0x7D, and only bits 3-2 differ.
    uint8_t modeByte;
    uint8_t rateCode;
    LineFormat line;
};

// From the built-in format: 0x79, rate code 5, 300 bit/s 7E1.
const AnswerCase kAnswers[] = {
    {"F12_A", kRate, 'A', 0x79, 0, format(500, 7, Parity::Even, StopBits::One)},
    {"F12_B", kRate, 'B', 0x79, 1, format(750, 7, Parity::Even, StopBits::One)},
    {"F12_C", kRate, 'C', 0x79, 2, format(1100, 7, Parity::Even, StopBits::One)},
    {"F12_D", kRate, 'D', 0x79, 3, format(1345, 7, Parity::Even, StopBits::One)},
    {"F12_E", kRate, 'E', 0x79, 4, format(1500, 7, Parity::Even, StopBits::One)},
    {"F12_F", kRate, 'F', 0x79, 5, format(3000, 7, Parity::Even, StopBits::One)},
    {"F12_G", kRate, 'G', 0x79, 6, format(6000, 7, Parity::Even, StopBits::One)},
    {"F12_H", kRate, 'H', 0x79, 7, format(12000, 7, Parity::Even, StopBits::One)},
    {"F12_I", kRate, 'I', 0x79, 8, format(18000, 7, Parity::Even, StopBits::One)},
    {"F12_J", kRate, 'J', 0x79, 9, format(20000, 7, Parity::Even, StopBits::One)},
    {"F12_K", kRate, 'K', 0x79, 10, format(24000, 7, Parity::Even, StopBits::One)},
    {"F12_L", kRate, 'L', 0x79, 11, format(36000, 7, Parity::Even, StopBits::One)},
    {"F12_M", kRate, 'M', 0x79, 12, format(48000, 7, Parity::Even, StopBits::One)},
    {"F12_N", kRate, 'N', 0x79, 13, format(72000, 7, Parity::Even, StopBits::One)},
    {"F12_O", kRate, 'O', 0x79, 14, format(96000, 7, Parity::Even, StopBits::One)},
    {"F13_5", kCharLength, '5', 0x71, 5, format(3000, 5, Parity::Even, StopBits::One)},
    {"F13_6", kCharLength, '6', 0x75, 5, format(3000, 6, Parity::Even, StopBits::One)},
    {"F13_7", kCharLength, '7', 0x79, 5, format(3000, 7, Parity::Even, StopBits::One)},
    {"F13_8", kCharLength, '8', 0x7D, 5, format(3000, 8, Parity::Even, StopBits::One)},
    {"F14_1", kStopBits, '1', 0x79, 5, format(3000, 7, Parity::Even, StopBits::One)},
    {"F14_2", kStopBits, '2', 0xB9, 5, format(3000, 7, Parity::Even, StopBits::OneAndHalf)},
    {"F14_3", kStopBits, '3', 0xF9, 5, format(3000, 7, Parity::Even, StopBits::Two)},
    {"F15_0", kParity, '0', 0x49, 5, format(3000, 7, Parity::None, StopBits::One)},
    {"F15_1", kParity, '1', 0x59, 5, format(3000, 7, Parity::Odd, StopBits::One)},
    {"F15_2", kParity, '2', 0x79, 5, format(3000, 7, Parity::Even, StopBits::One)},
};

// GoogleTest finds this overload by the parameter's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class FormatAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Each row runs in its own Scenario, so every answer starts from 0x79 and rate code 5. The answer
// is then followed outwards: screen, port accesses, program state, controller registers, wire, and
// finally the default that the prompt offers next.
TEST_P(FormatAnswer, SetsItsFieldEchoesAndReprogramsTheController)
{
    const AnswerCase& c = GetParam();
    const uint8_t key = functionKeyOf(c.prompt.id);
    Scenario s(kBase);
    // Clearing drops what start-up put on the screen and the ports, but not the line's list of
    // formats, which is why the start-up format is still expected first below.
    s.start().clearRecords().key(key).key(static_cast<uint8_t>(c.answer));

    // No switch to full intensity comes first, because the program is still at full intensity
    // after start-up; the answer leaves it at half.
    EXPECT_EQ(s.screen(), bytes({promptMessage(c.prompt.id, c.prompt.initial), formatEcho(c.answer), HALF}));
    // The log is compared whole and in order: the wait lies between the two keys, and the
    // controller writes follow the answer with nothing in between.
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(key), keyWait(), keyTaken(static_cast<uint8_t>(c.answer)),
                                         initWrites(kBase, c.modeByte, c.rateCode), loopWait(kBase)}));
    // Only the mode byte, the rate code and the intensity depend on the answer; the leading fields
    // are the same for every row.
    EXPECT_EQ(s.state(), (ProgramState{0, false, 0, 0, 1, c.modeByte, c.rateCode, 'H'}));
    EXPECT_EQ(s.machine.controller.modeRegister1(), c.modeByte);
    // The rate code fills the low four bits beside a fixed 0x30, so 'O', code 14, gives 0x3E.
    EXPECT_EQ(s.machine.controller.modeRegister2(), 0x30 | c.rateCode);
    // Both mode registers have been written, so the pointer must be back at the first one;
    // otherwise the next mode byte would land in the wrong register.
    EXPECT_FALSE(s.machine.controller.modePointerAtRegister2());
    // Bit 0x20 is RTS: the same command with RTS dropped is 0x07, as the F7 test below shows.
    EXPECT_EQ(s.machine.controller.command(), 0x27);
    // The second entry is expected even where the answer repeats the format in force, as in F12_F,
    // F13_7, F14_1 and F15_2.
    EXPECT_EQ(s.machine.line.formats(), (std::vector<LineFormat>{k300_7E1, c.line}));
    EXPECT_EQ(s.machine.line.controls().back(), (ControlLines{true, true, true, true}));
    EXPECT_EQ(s.view().promptDefault(c.prompt.id), c.answer);
    EXPECT_EQ(s.view().promptText(c.prompt.id), promptMessage(c.prompt.id, c.answer));
    // The prompt consumes the answer; it must not go out on the line as a typed character.
    EXPECT_EQ(s.sent(), "");
}

INSTANTIATE_TEST_SUITE_P(LineFormat, FormatAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& c) { return c.param.name; });

struct BasePrompt {
    const char* name;
    uint16_t base;
    FormatPrompt prompt;
};

void PrintTo(const BasePrompt& c, std::ostream* out)
{
    *out << c.name;
}

class ReturnAtOnce : public ::testing::TestWithParam<BasePrompt> {};

// Return stands for the default, so the echo shows the default's character while the port log
// holds the Return key's own code. The controller is written again although no value changes.
TEST_P(ReturnAtOnce, EchoesTheDefaultAndReprogramsWithTheSameFormat)
{
    const BasePrompt& c = GetParam();
    const uint8_t key = functionKeyOf(c.prompt.id);
    Scenario s(c.base);
    s.start().clearRecords().key(key).key(kReturn);

    EXPECT_EQ(s.screen(), bytes({promptMessage(c.prompt.id, c.prompt.initial), formatEcho(c.prompt.initial), HALF}));
    EXPECT_EQ(s.machine.ports,
              accesses({keyTaken(key), keyWait(), keyTaken(kReturn), initWrites(c.base, 0x79, 5), loopWait(c.base)}));
    EXPECT_EQ(s.state(), (ProgramState{0, false, 0, 0, 1, 0x79, 5, 'H'}));
    EXPECT_EQ(s.machine.line.formats(), (std::vector<LineFormat>{k300_7E1, k300_7E1}));
    // One setting of the control lines from start-up and one from the answer.
    EXPECT_EQ(s.machine.line.controls().size(), 2u);
    EXPECT_EQ(s.view().promptDefault(c.prompt.id), c.prompt.initial);
}

const BasePrompt kReturnCases[] = {
    {"tavlin60_F12", 0x60, kRate},     {"tavlin60_F13", 0x60, kCharLength}, {"tavlin60_F14", 0x60, kStopBits},
    {"tavlin60_F15", 0x60, kParity},   {"tavlin70_F12", 0x70, kRate},       {"tavlin70_F13", 0x70, kCharLength},
    {"tavlin70_F14", 0x70, kStopBits}, {"tavlin70_F15", 0x70, kParity},
};

INSTANTIATE_TEST_SUITE_P(LineFormat, ReturnAtOnce, ::testing::ValuesIn(kReturnCases),
                         [](const ::testing::TestParamInfo<BasePrompt>& c) { return c.param.name; });

// Answers in a row in one run, each with the prompt as it shows then.
struct Step {
    FormatPrompt prompt;
    // Either the answer's character or kReturn, which accepts shownDefault.
    uint8_t key;
    // The last answer accepted by this same prompt, or its initial default if it has had none in
    // the run.
    char shownDefault;
    // Carries the effect of all earlier steps too, so rows cannot be reordered or removed without
    // recomputing those that follow.
    uint8_t modeByte;
    uint8_t rateCode;
    LineFormat line;
};

// Expects a started Scenario and leaves it changed for the next step. Each step opens the prompt,
// answers it, and checks screen, ports, state, wire and the new default against its row.
void runSteps(Scenario& s, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // The key codes are cast to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(::testing::Message() << "F" << int(functionKeyOf(step.prompt.id) - kFirstFunctionKey + 1)
                                          << " key 0x" << std::hex << int(step.key));
        const uint8_t key = functionKeyOf(step.prompt.id);
        const char accepted = step.key == kReturn ? step.shownDefault : static_cast<char>(step.key);
        // Must be read before the key is pressed. The first step after start-up finds full
        // intensity and shows no switch; each later one finds the half intensity left by the
        // answer before it.
        const bool fromHalf = s.state().intensity == 'H';
        // The list of formats survives clearRecords and grows by one with each answer, so it is
        // compared by its growth and its last entry.
        const size_t formats = s.machine.line.formats().size();
        s.clearRecords().key(key).key(step.key);
        EXPECT_EQ(s.screen(), bytes({fromHalf ? FULL : "", promptMessage(step.prompt.id, step.shownDefault),
                                     formatEcho(accepted), HALF}));
        EXPECT_EQ(s.machine.ports, accesses({keyTaken(key), keyWait(), keyTaken(step.key),
                                             initWrites(kBase, step.modeByte, step.rateCode), loopWait(kBase)}));
        EXPECT_EQ(s.state().modeByte, step.modeByte);
        EXPECT_EQ(s.state().rateCode, step.rateCode);
        ASSERT_EQ(s.machine.line.formats().size(), formats + 1);
        EXPECT_EQ(s.machine.line.formats().back(), step.line);
        EXPECT_EQ(s.view().promptDefault(step.prompt.id), accepted);
    }
}

// '8' sets bits 3-2 to 11 (0x79 to 0x7D), parity '0' clears bits 5-4 (0x4D), and stop bits '3'
// sets bits 7-6 to 11 (0xCD).
TEST(LineFormatSequence, WorkedExample79To7DTo4DToCD)
{
    Scenario s(kBase);
    s.start();
    runSteps(s, {
                    {kCharLength, '8', '7', 0x7D, 5, format(3000, 8, Parity::Even, StopBits::One)},
                    {kParity, '0', '2', 0x4D, 5, format(3000, 8, Parity::None, StopBits::One)},
                    {kStopBits, '3', '1', 0xCD, 5, format(3000, 8, Parity::None, StopBits::Two)},
                });
}

// Return is pressed twice, so that accepting a default is also shown to leave that default in
// place.
TEST(LineFormatSequence, RateKBecomesTheDefaultAndReturnChooses2400Again)
{
    Scenario s(kBase);
    s.start();
    const LineFormat k2400 = format(24000, 7, Parity::Even, StopBits::One);
    runSteps(s, {
                    {kRate, 'K', 'F', 0x79, 10, k2400},
                    {kRate, kReturn, 'K', 0x79, 10, k2400}, // "<CR>=K" on the second row
                    {kRate, kReturn, 'K', 0x79, 10, k2400},
                });
    EXPECT_EQ(s.view().promptText(PromptId::Rate), promptMessage(PromptId::Rate, 'K'));
}

// Going from 11 to 00 works only if the old field is cleared before the new value is put in.
TEST(LineFormatSequence, ParityOddThenEvenThenNone)
{
    Scenario s(kBase);
    s.start();
    runSteps(s, {
                    {kParity, '1', '2', 0x59, 5, format(3000, 7, Parity::Odd, StopBits::One)},  // bits 5-4: 01
                    {kParity, '2', '1', 0x79, 5, format(3000, 7, Parity::Even, StopBits::One)}, // 11
                    {kParity, '0', '2', 0x49, 5, format(3000, 7, Parity::None, StopBits::One)}, // 00
                    {kParity, kReturn, '0', 0x49, 5, format(3000, 7, Parity::None, StopBits::One)},
                });
}

// Fields move both up and down while the others hold non-initial values. A rate answer leaves the
// mode byte alone (0x91 stays), and a mode answer leaves the rate code alone. Stop bits '1' after
// '3' takes bits 7-6 from 11 back to 01, 0xC5 to 0x45.
TEST(LineFormatSequence, EachPromptRewritesOnlyItsOwnField)
{
    Scenario s(kBase);
    s.start();
    runSteps(s, {
                    {kStopBits, '2', '1', 0xB9, 5, format(3000, 7, Parity::Even, StopBits::OneAndHalf)},
                    {kCharLength, '5', '7', 0xB1, 5, format(3000, 5, Parity::Even, StopBits::OneAndHalf)},
                    {kParity, '1', '2', 0x91, 5, format(3000, 5, Parity::Odd, StopBits::OneAndHalf)},
                    {kRate, 'A', 'F', 0x91, 0, format(500, 5, Parity::Odd, StopBits::OneAndHalf)},
                    {kCharLength, kReturn, '5', 0x91, 0, format(500, 5, Parity::Odd, StopBits::OneAndHalf)},
                    {kStopBits, '3', '2', 0xD1, 0, format(500, 5, Parity::Odd, StopBits::Two)},
                    {kCharLength, '6', '5', 0xD5, 0, format(500, 6, Parity::Odd, StopBits::Two)},
                    {kParity, '0', '1', 0xC5, 0, format(500, 6, Parity::None, StopBits::Two)},
                    {kStopBits, '1', '3', 0x45, 0, format(500, 6, Parity::None, StopBits::One)},
                    {kRate, 'O', 'A', 0x45, 14, format(96000, 6, Parity::None, StopBits::One)},
                });
}

struct InvalidCase {
    const char* name;
    FormatPrompt prompt;
    // Raw key codes, some with the top bit set: 0xB8 is '8' plus 0x80 and must not be taken for
    // '8'.
    std::string invalid;
    char valid;
};

// Both ends are included. The last character must lie below the largest char value, or the loop
// would not end.
std::string range(char first, char last)
{
    std::string out;
    for (char c = first; c <= last; ++c) {
        out.push_back(c);
    }
    return out;
}

// clang-format off
const InvalidCase kInvalid[] = {
    {"F12_LowerCaseAndPastO", kRate, range('a', 'o') + range('P', 'Z') + "@[", 'O'},
    {"F13_4And9", kCharLength, "4" "9" "0" "\xB8", '8'},
    {"F14_0And4", kStopBits, "0" "4" "\xB2", '2'},
    {"F15_3", kParity, "3" "\xB1", '1'},
};
// clang-format on

void PrintTo(const InvalidCase& c, std::ostream* out)
{
    *out << c.name;
}

class InvalidAnswer : public ::testing::TestWithParam<InvalidCase> {};

// Invalid keys are taken from the keyboard but leave no echo, no controller write and no new
// default; the prompt stays open for a valid answer.
TEST_P(InvalidAnswer, IsIgnoredAndTheNextValidKeyCounts)
{
    const InvalidCase& c = GetParam();
    Scenario s(kBase);
    // The prompt is opened before the records are cleared, so anything on the screen afterwards
    // would come from the invalid keys.
    s.start().key(functionKeyOf(c.prompt.id)).clearRecords();
    s.type(c.invalid).run();
    EXPECT_EQ(s.screen(), "");
    PortLog keys;
    // All the keys are queued before the run, so they are taken back to back, and the wait comes
    // once, after the last.
    for (const char code : c.invalid) {
        const PortLog taken = keyTaken(static_cast<uint8_t>(code));
        keys.insert(keys.end(), taken.begin(), taken.end());
    }
    EXPECT_EQ(s.machine.ports, accesses({keys, keyWait()}));
    EXPECT_EQ(s.machine.line.formats().size(), 1u);
    EXPECT_EQ(s.view().promptDefault(c.prompt.id), c.prompt.initial);
    // Intensity is still 'F' because the prompt is still open; only an accepted answer switches to
    // half.
    EXPECT_EQ(s.state(), (ProgramState{0, false, 0, 0, 1, 0x79, 5, 'F'}));

    s.key(static_cast<uint8_t>(c.valid));
    // Just the echo and the switch: the prompt is not shown a second time.
    EXPECT_EQ(s.screen(), bytes({formatEcho(c.valid), HALF}));
    EXPECT_EQ(s.view().promptDefault(c.prompt.id), c.valid);
    EXPECT_EQ(s.machine.line.formats().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(LineFormat, InvalidAnswer, ::testing::ValuesIn(kInvalid),
                         [](const ::testing::TestParamInfo<InvalidCase>& c) { return c.param.name; });

// The sum is an int, so it prints as a number, such as F12, and not as a character.
void PrintTo(const FormatPrompt& p, std::ostream* out)
{
    *out << "F" << functionKeyOf(p.id) - kFirstFunctionKey + 1;
}

class RtsAgain : public ::testing::TestWithParam<FormatPrompt> {};

// Reprogramming writes the fixed command 0x27, which raises RTS whatever F7 chose before, while
// the default of F7 is kept apart and does not follow.
TEST_P(RtsAgain, AnyAnswerAssertsRtsWhileF7StillOffersOff)
{
    const FormatPrompt& p = GetParam();
    Scenario s(kBase);
    // RTS is dropped first, leaving the command at 0x07, so that its return can be seen.
    s.start().key(F(7)).key('0');
    ASSERT_EQ(s.machine.controller.command(), 0x07);

    s.key(functionKeyOf(p.id)).key(kReturn);
    EXPECT_EQ(s.machine.controller.command(), 0x27);
    EXPECT_EQ(s.machine.line.controls().back(), (ControlLines{true, true, true, true}));
    EXPECT_EQ(s.view().promptDefault(PromptId::Rts), '0');

    // F7 offers "<CR>=0" still, and Return there drops RTS again.
    s.clearRecords().key(F(7));
    // The format prompt's answer left the screen at half intensity, hence the switch in front.
    EXPECT_EQ(s.screen(), bytes({FULL, promptMessage(PromptId::Rts, '0')}));
    s.clearRecords().key(kReturn);
    // F7 reads the command register and writes it back with only bit 0x20 cleared, 0x27 to 0x07,
    // instead of sending a fixed command.
    EXPECT_EQ(s.machine.ports,
              accesses({keyTaken(kReturn), {portIn(kBase + 3, 0x27), portOut(kBase + 7, 0x07)}, loopWait(kBase)}));
    EXPECT_EQ(s.screen(), bytes({kOff, HALF}));
}

INSTANTIATE_TEST_SUITE_P(LineFormat, RtsAgain, ::testing::Values(kRate, kCharLength, kStopBits, kParity),
                         [](const ::testing::TestParamInfo<FormatPrompt>& c) {
                             return std::string("F") +
                                    std::to_string(functionKeyOf(c.param.id) - kFirstFunctionKey + 1);
                         });

// On the loopback plug: what the user answered, what one character then
// takes there and back, and what comes back.
struct LoopCase {
    const char* name;
    // Given in this order before the character is typed; an empty list keeps the built-in format.
    std::vector<std::pair<uint8_t, char>> answers; // function key, answer
    LineFormat line;
    // Start, data, parity and stop bits over the rate: 6O2 at 134.5 bit/s has 1+6+1+2 = 10 bits,
    // which take 74,349,442.4 ns.
    uint64_t characterNanos; // the exact time rounded down
    char typed;
    // 'a' is 0x61: five data bits leave 0x01, six leave 0x21, which is '!'.
    char received; // masked to the data bits
};

// clang-format off
const LoopCase kLoops[] = {
    // 10 bits at 300 bit/s
    {"300_7E1", {}, k300_7E1, 33'333'333, 'a', 'a'},
    // 11 bits at 9600 bit/s
    {"9600_8N2", {{F(12), 'O'}, {F(13), '8'}, {F(15), '0'}, {F(14), '3'}},
     format(96000, 8, Parity::None, StopBits::Two), 1'145'833, 'a', 'a'},
    // 7.5 bits at 50 bit/s
    {"50_5N1_5", {{F(12), 'A'}, {F(13), '5'}, {F(15), '0'}, {F(14), '2'}},
     format(500, 5, Parity::None, StopBits::OneAndHalf), 150'000'000, 'a', '\x01'},
    // 10 bits at 134.5 bit/s
    {"134_5_6O2", {{F(12), 'D'}, {F(13), '6'}, {F(15), '1'}, {F(14), '3'}},
     format(1345, 6, Parity::Odd, StopBits::Two), 74'349'442, 'a', '!'},
    // 11.5 bits at 2400 bit/s
    {"2400_8E1_5", {{F(12), 'K'}, {F(13), '8'}, {F(14), '2'}},
     format(24000, 8, Parity::Even, StopBits::OneAndHalf), 4'791'666, '~', '~'},
};
// clang-format on

// Types one character and gives the machine time it took to come back.
uint64_t roundTrip(Scenario& s, char typed)
{
    // This is the machine's simulated clock, so the result does not depend on the speed of the
    // host. Clearing the records also leaves only the returned character, and a possible intensity
    // switch, on the screen.
    const uint64_t before = s.machine.clock.nowNanos();
    s.clearRecords().type(std::string(1, typed)).run();
    return s.machine.clock.nowNanos() - before;
}

void PrintTo(const LoopCase& c, std::ostream* out)
{
    *out << c.name;
}

class Loopback : public ::testing::TestWithParam<LoopCase> {};

// The answers set the format, then one character goes round the plug; its time proves rate and bit
// count, and its value proves the data bits.
TEST_P(Loopback, TypedCharacterComesBackAfterOneCharacterTime)
{
    const LoopCase& c = GetParam();
    Scenario s(kBase, SoftwareMachine::Line::Loopback);
    s.start();
    for (const auto& [key, answer] : c.answers) {
        s.key(key).key(static_cast<uint8_t>(answer));
    }
    // Checked first, since a time measured in another format would mean nothing.
    ASSERT_EQ(s.machine.loopback.format(), c.line);
    // Received text shows at half intensity. Only the case without answers is still at full here
    // and needs the switch; a prompt's answer has already made it elsewhere.
    const bool fromFull = s.state().intensity == 'F';

    const uint64_t took = roundTrip(s, c.typed);
    EXPECT_EQ(s.screen(), bytes({fromFull ? HALF : "", std::string(1, c.received)}));
    // Never sooner than one character time; the machine moves its clock
    // only to the wire's next event, so no later either.
    EXPECT_GE(took, c.characterNanos);
    // The extra nanosecond allows for a fraction rounded up, as with 33,333,333.3 ns.
    EXPECT_LE(took, c.characterNanos + 1);
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
}

INSTANTIATE_TEST_SUITE_P(LineFormat, Loopback, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<LoopCase>& c) { return c.param.name; });

// One program goes through all the changes, so a time left over from the previous format would
// show at the next character.
TEST(LoopbackSequence, TimeFollowsEachChangeFromTheNextCharacter)
{
    Scenario s(kBase, SoftwareMachine::Line::Loopback);
    s.start();
    struct Change {
        uint8_t key;
        char answer;
        // Depends on all the rows so far: after 'O', '5' and '2', 8.5 bits at 9600 bit/s take
        // 885,416.7 ns.
        uint64_t characterNanos;
        // 'z' is 0x7A, and its low five bits are 0x1A.
        const char* received; // 'z' in the data bits in force
    };
    const Change changes[] = {
        {F(12), 'O', 1'041'666, "z"},    // 9600 7E1: 10 bits
        {F(13), '5', 833'333, "\x1A"},   // 9600 5E1: 8 bits
        {F(14), '2', 885'416, "\x1A"},   // 9600 5E1.5: 8.5 bits
        {F(15), '0', 781'250, "\x1A"},   // 9600 5N1.5: 7.5 bits
        {F(12), 'H', 6'250'000, "\x1A"}, // 1200 5N1.5
        {F(14), '3', 6'666'666, "\x1A"}, // 1200 5N2: 8 bits
        {F(13), '8', 9'166'666, "z"},    // 1200 8N2: 11 bits
    };
    // Measures the built-in 300 bit/s format before any change.
    uint64_t took = roundTrip(s, 'z');
    EXPECT_GE(took, 33'333'333u);
    EXPECT_LE(took, 33'333'334u);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.answer);
        s.key(change.key).key(static_cast<uint8_t>(change.answer));
        took = roundTrip(s, 'z');
        EXPECT_GE(took, change.characterNanos);
        EXPECT_LE(took, change.characterNanos + 1);
        // The prompt's own output was cleared in roundTrip and its answer left half intensity, so
        // the character stands alone.
        EXPECT_EQ(s.screen(), change.received);
    }
}

} // namespace
} // namespace tavlin::testing
