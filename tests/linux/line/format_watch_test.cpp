// Which parts of a format a device did not keep are told, look after look,
// and the words they are told in.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/line/format_watch.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {
namespace {

constexpr LineFormat kStartUp{3000, 7, Parity::Even, StopBits::One};

// What a pseudo-terminal holds of a format: 8 data bits without parity.
LineFormat onPty(LineFormat asked)
{
    // Rate and stop bits pass through unchanged, so only the character part can differ from what
    // was asked.
    asked.dataBits = 8;
    asked.parity = Parity::None;
    return asked;
}

TEST(FormatWatch, ALookTellsWhatWasAskedAnewOrHeldBeforeAndNotKept)
{
    struct Step {
        const char* what;
        LineFormat asked;
        LineFormat held;
        uint8_t told;
    };
    // One watch sees all steps, so each row rests on those before it. Data bits and parity are one
    // part: asking 8E1 and getting 8N1 tells the character although the 8 was kept. A refusal is
    // told once, then again only when its part is asked or held differently. In the last row the
    // stop bits differ too, but were asked and held just so in the row before, so they are left
    // out.
    const Step steps[] = {
        {"the start-up format, not kept", kStartUp, onPty(kStartUp), 0},
        {"the same again", kStartUp, onPty(kStartUp), 0},
        {"a rate, kept", {96000, 7, Parity::Even, StopBits::One}, onPty({96000, 7, Parity::Even, StopBits::One}), 0},
        {"8 data bits",
         {96000, 8, Parity::Even, StopBits::One},
         onPty({96000, 8, Parity::Even, StopBits::One}),
         kFormatCharacter},
        {"odd parity",
         {96000, 8, Parity::Odd, StopBits::One},
         onPty({96000, 8, Parity::Odd, StopBits::One}),
         kFormatCharacter},
        {"odd parity again", {96000, 8, Parity::Odd, StopBits::One}, onPty({96000, 8, Parity::Odd, StopBits::One}), 0},
        {"no parity, all kept", {96000, 8, Parity::None, StopBits::One}, {96000, 8, Parity::None, StopBits::One}, 0},
        {"a device that keeps its old rate",
         {24000, 8, Parity::None, StopBits::One},
         {96000, 8, Parity::None, StopBits::One},
         kFormatRate},
        {"the same device again", {24000, 8, Parity::None, StopBits::One}, {96000, 8, Parity::None, StopBits::One}, 0},
        {"another device there, keeping less",
         {24000, 8, Parity::None, StopBits::One},
         {96000, 8, Parity::None, StopBits::Two},
         kFormatStopBits},
        {"everything refused at once",
         {12000, 7, Parity::Odd, StopBits::One},
         {96000, 8, Parity::None, StopBits::Two},
         kFormatRate | kFormatCharacter},
    };
    // Without a call of tellFromTheFirst() the first look only takes note, which is why the
    // start-up format tells 0.
    FormatWatch watch;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(watch.look(step.asked, step.held), step.told);
    }
}

// A port that keeps its own format is given only the fields an answer
// changed: only their parts are judged, the first look tells as every
// other, and a part not judged keeps what the looks before found of it.
TEST(FormatWatch, OnlyThePartsJudgedCountAndTheFirstLookTellsWhereAsked)
{
    struct Step {
        const char* what;
        LineFormat asked;
        LineFormat held;
        // The parts this look may tell of; differences in the others are passed over.
        uint8_t judged;
        uint8_t told;
    };
    constexpr LineFormat k115200n81{1152000, 8, Parity::None, StopBits::One};
    // The fourth row asks 9600 and finds 115200 as in the second, and tells 0: the look between,
    // which did not judge the rate, left its memory alone. The 2400 of the fifth and sixth rows is
    // not judged either, so the last row's 4800 is new against 9600 and is told.
    const Step steps[] = {
        {"a rate refused at once", {96000, 8, Parity::None, StopBits::One}, k115200n81, kFormatRate, kFormatRate},
        {"the same rate again", {96000, 8, Parity::None, StopBits::One}, k115200n81, kFormatRate, 0},
        {"7 data bits, the rate not judged",
         {96000, 7, Parity::None, StopBits::One},
         {1152000, 7, Parity::None, StopBits::One},
         kFormatCharacter,
         0},
        {"the rate judged again, still refused",
         {96000, 7, Parity::None, StopBits::One},
         {1152000, 7, Parity::None, StopBits::One},
         kFormatRate,
         0},
        {"stop bits not kept, the rest differing but not judged",
         {24000, 5, Parity::Odd, StopBits::Two},
         k115200n81,
         kFormatStopBits,
         kFormatStopBits},
        {"nothing judged", {24000, 5, Parity::Odd, StopBits::Two}, k115200n81, 0, 0},
        {"another rate, refused", {48000, 7, Parity::None, StopBits::Two}, k115200n81, kFormatRate, kFormatRate},
    };
    FormatWatch watch;
    // Must come before the first look, which would otherwise tell nothing of the rate refused in
    // the first row.
    watch.tellFromTheFirst();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(watch.look(step.asked, step.held, step.judged), step.told);
    }
}

TEST(FormatWatch, TheWordsForEachPartRateFirst)
{
    struct Case {
        LineFormat held;
        uint8_t parts;
        const char* text;
    };
    // The words name what the device holds, not what was asked. The character part gives data bits
    // and parity together. Tenths show only where there are any: 1345 is 134.5, 96000 is 9600.
    // Only a single stop bit is written without the plural, 1.5 has it.
    const Case cases[] = {
        {{3000, 8, Parity::None, StopBits::One}, kFormatCharacter, "kept 8 data bits, no parity"},
        {{3000, 7, Parity::Odd, StopBits::One}, kFormatCharacter, "kept 7 data bits, odd parity"},
        {{3000, 5, Parity::Even, StopBits::One}, kFormatCharacter, "kept 5 data bits, even parity"},
        {{96000, 8, Parity::None, StopBits::One}, kFormatRate, "kept 9600 bit/s"},
        {{1345, 8, Parity::None, StopBits::One}, kFormatRate, "kept 134.5 bit/s"},
        {{3000, 8, Parity::None, StopBits::One}, kFormatStopBits, "kept 1 stop bit"},
        {{3000, 8, Parity::None, StopBits::OneAndHalf}, kFormatStopBits, "kept 1.5 stop bits"},
        {{3000, 8, Parity::None, StopBits::Two}, kFormatStopBits, "kept 2 stop bits"},
        {{500, 6, Parity::Odd, StopBits::Two},
         kFormatRate | kFormatCharacter | kFormatStopBits,
         "kept 50 bit/s, 6 data bits, odd parity, 2 stop bits"},
    };
    for (const Case& c : cases) {
        char text[128];
        const size_t size = keptText(c.held, c.parts, text, sizeof(text));
        EXPECT_EQ(std::string(text, size), c.text);
        // The size returned does not count the terminator, which stands right after the text.
        EXPECT_EQ(text[size], '\0');
    }
}

TEST(FormatWatch, AShortRoomGetsAsMuchAsFitsTerminated)
{
    // Room for nine characters and the terminator. "kept 9600" is just nine, so the text is cut in
    // the middle of the rate part, not at a comma.
    char text[10];
    const size_t size =
        keptText({96000, 8, Parity::None, StopBits::One}, kFormatRate | kFormatCharacter, text, sizeof(text));
    // The size is that of the text that fitted, not of the whole text as snprintf would return, so
    // it can be used to read the buffer.
    EXPECT_EQ(std::string(text, size), "kept 9600");
    EXPECT_EQ(text[size], '\0');
}

} // namespace
} // namespace tavlin
