// The help screen byte for byte in both programs, its layout, and F20.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

// The lines between the CR LF pairs, the opening empty one left out.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 2;
    for (size_t at = text.find("\r\n", from); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    EXPECT_EQ(from, text.size());
    return lines;
}

std::string withoutEscapes(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1B') {
            i += 2; // ESC "G4" and ESC "G0" take no column
            continue;
        }
        out.push_back(line[i]);
    }
    return out;
}

TEST(HelpScreen, Tavlin60ShowsItByteForByteAtStart)
{
    Scenario s(0x60);
    s.start();
    EXPECT_EQ(s.screen(), kHelp60);
    EXPECT_EQ(helpScreen(0x60), kHelp60);
}

TEST(HelpScreen, Tavlin70DiffersOnlyInTheBaseDigits)
{
    Scenario s(0x70);
    s.start();
    std::string expected = kHelp60;
    const size_t digits = expected.find(" 60H ");
    ASSERT_NE(digits, std::string::npos);
    expected[digits + 1] = '7';
    EXPECT_EQ(s.screen(), expected);
    EXPECT_EQ(helpScreen(0x70), expected);
}

TEST(HelpScreen, Layout)
{
    const std::vector<std::string> lines = linesOf(kHelp60);
    ASSERT_EQ(lines.size(), 18u);
    // Title and closing line are both 79 columns wide on the screen.
    EXPECT_EQ(withoutEscapes(lines.front()).size(), 79u);
    EXPECT_EQ(lines.back(), std::string(79, '-'));
    EXPECT_EQ(lines.front().substr(25, 3), "\x1BG4");
    // Every description starts in the ninth column.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].substr(3, 5), "  -  ");
        EXPECT_NE(lines[i][8], ' ');
    }
    // No byte of it ends a display-string message early.
    EXPECT_EQ(kHelp60.find('$'), std::string::npos);
}

// F20 shows the same help as start-up, through the function-key switches.
TEST(HelpScreen, F20ShowsTheSameHelpAtFullIntensity)
{
    for (const uint16_t base : {0x60, 0x70}) {
        SCOPED_TRACE(base);
        {
            Scenario s(base);
            s.start().clearRecords().key(F(20));
            EXPECT_EQ(s.screen(), helpScreen(base) + HALF);
            EXPECT_EQ(s.sent(), "");
        }
        {
            Scenario s(base);
            s.start().lineSends("r").run().clearRecords().key(F(20));
            EXPECT_EQ(s.screen(), FULL + helpScreen(base) + HALF);
            EXPECT_EQ(s.machine.screen.writes(),
                      (std::vector<ConsoleWrite>{{ConsoleService::DisplayString, FULL + helpScreen(base) + HALF}}));
            EXPECT_EQ(s.state().intensity, 'H');
        }
    }
}

} // namespace
} // namespace tavlin::testing
