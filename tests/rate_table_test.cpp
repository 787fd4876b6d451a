// The F12 prompt text built from the rate table, against the text written
// out by hand: the 8-character fields, the default behind "<CR>=", ten
// blanks and "Choose: ".
#include <gtest/gtest.h>

#include <string>

#include "settings/line_format_prompts.h"
#include "settings/rate_table.h"
#include "tests/support/prompt_texts.h"

namespace tavlin {
namespace {

using testing::kRateChoices;
using testing::PromptId;
using testing::promptMessage;

const std::string kChoiceLineWithF = kRateChoices + "<CR>=F" + std::string(10, ' ') + "Choose: ";

std::string textOf(const RatePromptText& prompt)
{
    return std::string(prompt.text);
}

TEST(RateTable, BuiltPromptIsTitleThenChoiceLineThenDollar)
{
    EXPECT_EQ(textOf(buildRatePrompt('F')), promptMessage(PromptId::Rate, 'F') + "$");
    EXPECT_EQ(textOf(kRatePrompt), textOf(buildRatePrompt('F')));
    // The terminating NUL is the last byte of the array: nothing behind it.
    EXPECT_EQ(sizeof(kRatePrompt.text), 2 + 17 + 2 + 144 + 1 + 1);
}

TEST(RateTable, ChoiceLineLayout)
{
    ASSERT_EQ(kChoiceLineWithF.size(), 144u);
    ASSERT_EQ(kRateChoiceLineSize, 144u);
    const std::string line = textOf(kRatePrompt).substr(21, 144);
    EXPECT_EQ(line, kChoiceLineWithF);
    // A to J fill the first 80 columns exactly; the second row is 64 long.
    EXPECT_EQ(line.substr(72, 8), "J=2000  ");
    EXPECT_EQ(line.substr(80, 8), "K=2400  ");
    EXPECT_EQ(line.substr(120, 6), "<CR>=F");
    EXPECT_EQ(line.substr(126, 10), std::string(10, ' '));
    EXPECT_EQ(line.substr(136), "Choose: ");
    EXPECT_EQ(line.size() - 80, 64u);
}

TEST(RateTable, EveryFieldIsLetterEqualsRateThenBlanksToEight)
{
    const char* const shown[15] = {"50",   "75",   "110",  "134.5", "150",  "300",  "600", "1200",
                                   "1800", "2000", "2400", "3600",  "4800", "7200", "9600"};
    const std::string line = textOf(kRatePrompt).substr(21, 144);
    for (int code = 0; code < 15; ++code) {
        SCOPED_TRACE(code);
        std::string field = std::string(1, static_cast<char>('A' + code)) + "=" + shown[code];
        field.resize(8, ' ');
        EXPECT_EQ(line.substr(static_cast<size_t>(code) * 8, 8), field);
        EXPECT_EQ(RateTable[code].letter, 'A' + code);
        EXPECT_EQ(std::string(RateTable[code].shown), shown[code]);
    }
}

TEST(RateTable, DefaultLetterStandsDirectlyBehindMarker)
{
    for (char letter = 'A'; letter <= 'O'; ++letter) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(textOf(buildRatePrompt(letter)), promptMessage(PromptId::Rate, letter) + "$");
    }
}

TEST(RateTable, PromptHoldsNoDollarBeforeItsEnd)
{
    const std::string text = textOf(kRatePrompt);
    EXPECT_EQ(text.find('$'), text.size() - 1);
}

} // namespace
} // namespace tavlin
