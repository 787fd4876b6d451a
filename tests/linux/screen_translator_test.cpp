// The screen's escape sequences as a user's terminal gets them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/linux/screen_translator.h"

namespace tavlin {
namespace {

// Runs the bytes one at a time through the caller's translator and joins what the steps give. A
// step may give nothing while an escape is held back, or several bytes once it is settled. What is
// held stays in the translator, so a second call goes on where the first stopped.
std::string put(ScreenTranslator& screen, const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const ScreenBytes step = screen.put(static_cast<uint8_t>(c));
        // Appended by count, since the output may hold a NUL, as in text_passes, where a C string
        // would end early.
        out.append(reinterpret_cast<const char*>(step.bytes), step.count);
    }
    return out;
}

std::string release(ScreenTranslator& screen)
{
    const ScreenBytes step = screen.release();
    return std::string(reinterpret_cast<const char*>(step.bytes), step.count);
}

// Everything written, with whatever is still held given up at the end.
std::string translate(const std::string& bytes)
{
    ScreenTranslator screen;
    std::string out = put(screen, bytes);
    return out + release(screen);
}

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// Parameters print by their names.
void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

// ESC ( and ESC ) give full and half intensity, ESC G 4 and ESC G 0 reverse on and off. Held bytes
// that turn out to be no such sequence come out unchanged, and an ESC that breaks one off can
// start the next: ESC G ESC ( gives ESC G, then ESC [22m.
const Case kCases[] = {
    {"full_intensity", "\x1B(", "\x1B[22m"},
    {"half_intensity", "\x1B)", "\x1B[2m"},
    {"reverse_on", "\x1BG4", "\x1B[7m"},
    {"reverse_off", "\x1BG0", "\x1B[27m"},
    {"text_passes", std::string("AB\r\n\x7F\x00\xFF", 7), std::string("AB\r\n\x7F\x00\xFF", 7)},
    {"other_byte_after_esc", "\x1B[2J", "\x1B[2J"},
    {"other_byte_after_esc_g", "\x1BG1x", "\x1BG1x"},
    {"esc_g_then_esc_paren", "\x1BG\x1B(", "\x1BG\x1B[22m"},
    {"esc_then_esc_paren", "\x1B\x1B)", "\x1B\x1B[2m"},
    {"control_after_esc", "\x1B\r", "\x1B\r"},
    {"high_byte_after_esc_g", "\x1BG\xC3", "\x1BG\xC3"},
    {"help_title", "--\x1BG4 T a v l i n \x1BG0--", "--\x1B[7m T a v l i n \x1B[27m--"},
    {"received_text", "\x1B)AB\x1B(\n\rF1\n\r\x1B)C", "\x1B[2mAB\x1B[22m\n\rF1\n\r\x1B[2mC"},
    {"trailing_esc_released_raw", "A\x1B", "A\x1B"},
    {"trailing_esc_g_released_raw", "A\x1BG", "A\x1BG"},
};

class Translation : public ::testing::TestWithParam<Case> {};

TEST_P(Translation, WholeInput)
{
    EXPECT_EQ(translate(GetParam().in), GetParam().out);
}

TEST_P(Translation, SplitAtEveryPoint)
{
    const std::string& in = GetParam().in;
    // Both ends count as cuts, so each half is empty once. For ESC G 4 the cuts are 0 to 3, and
    // cut 2 leaves ESC G held between the calls.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        ScreenTranslator screen;
        const std::string first = put(screen, in.substr(0, cut));
        const std::string second = put(screen, in.substr(cut));
        // The two halves are named first because the operands of + have no fixed order, and the
        // release must come last.
        EXPECT_EQ(first + second + release(screen), GetParam().out) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, Translation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

TEST(ScreenTranslator, HoldsATrailingEscUntilTheNextByte)
{
    ScreenTranslator screen;
    EXPECT_EQ(put(screen, "A\x1B"), "A");
    EXPECT_TRUE(screen.holding());
    EXPECT_EQ(put(screen, "G"), "");
    EXPECT_TRUE(screen.holding());
    EXPECT_EQ(put(screen, "4"), "\x1B[7m");
    EXPECT_FALSE(screen.holding());
    EXPECT_EQ(release(screen), "");
}

TEST(ScreenTranslator, ReleaseWritesWhatIsHeldOnceAndStartsAfresh)
{
    ScreenTranslator screen;
    put(screen, "\x1BG");
    EXPECT_EQ(release(screen), "\x1BG");
    EXPECT_FALSE(screen.holding());
    // With ESC G given up, the 4 is plain text and no longer ends a sequence.
    EXPECT_EQ(put(screen, "4"), "4");
}

TEST(ScreenTranslator, RemembersTheRenditionsItSwitchedOn)
{
    ScreenTranslator screen;
    put(screen, "\x1B)\x1BG4");
    EXPECT_TRUE(screen.halfIntensity());
    EXPECT_TRUE(screen.reverseVideo());
    put(screen, "\x1B(\x1BG0");
    EXPECT_FALSE(screen.halfIntensity());
    EXPECT_FALSE(screen.reverseVideo());
    // Sequences the translator does not make leave them alone.
    put(screen, "\x1B[7m\x1B[2m");
    EXPECT_FALSE(screen.halfIntensity());
    EXPECT_FALSE(screen.reverseVideo());
}

} // namespace
} // namespace tavlin
