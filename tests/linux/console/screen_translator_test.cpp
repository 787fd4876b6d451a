// The screen's escape sequences as a user's terminal gets them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/linux/console/screen_translator.h"

namespace tavlin {
namespace {

// Feeds the bytes one at a time and joins what comes back. The translator belongs to the caller,
// so a sequence begun in one call can be finished in the next; a byte it holds back is missing
// from the result until a later put or release.
std::string put(ScreenTranslator& screen, const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const ScreenBytes step = screen.put(static_cast<uint8_t>(c));
        // One byte in may give none, one or several out: for "\x1BG4" the first two steps are
        // empty and the third gives the four bytes "\x1B[7m". Appending by count rather than as a
        // C string keeps a zero byte, which text_passes relies on.
        out.append(reinterpret_cast<const char*>(step.bytes), step.count);
    }
    return out;
}

// Gives up what the translator holds, as the raw bytes that came in; empty when nothing is held.
// It also ends any sequence under way, so the next byte is read as the start of something new.
std::string release(ScreenTranslator& screen)
{
    const ScreenBytes step = screen.release();
    return std::string(reinterpret_cast<const char*>(step.bytes), step.count);
}

// Everything written, with whatever is still held given up at the end.
std::string translate(const std::string& bytes)
{
    ScreenTranslator screen;
    // A statement of its own, because the operands of + may be evaluated in either order and the
    // release must come after the last byte.
    std::string out = put(screen, bytes);
    return out + release(screen);
}

// Input and expected output are std::string, not char pointers, so that a case can contain a zero
// byte.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// Parameters print by their names.
void PrintTo(const Case& value, std::ostream* out)
{
    *out << value.name;
}

// Each starts at full intensity on a new translator. text_passes gives its length, 7, since the
// literal would otherwise stop at its zero byte. ESC before "c" is spelled \033 because a hex
// escape would take the "c" as one more digit.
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
    // A remote's renditions pass as they are; at full intensity nothing is
    // added to them.
    {"full_reset_at_full_intensity", "\x1B[0mA\x1B[mB\x1B[22m", "\x1B[0mA\x1B[mB\x1B[22m"},
    {"control_sequences_pass", "\x1B[2J\x1B[?25l\x1B[1;34mX", "\x1B[2J\x1B[?25l\x1B[1;34mX"},
    {"terminal_resets_at_full_intensity", "\033cA\x1B[!pB", "\033cA\x1B[!pB"},
};

// At half intensity (the screen's ESC ")" first): a rendition that resets
// the intensity is followed by faint again; any other passes unchanged.
const Case kFaintCases[] = {
    {"reset_all", "\x1B[0mA", "\x1B[0m\x1B[2mA"},
    {"no_parameter", "\x1B[mA", "\x1B[m\x1B[2mA"},
    {"empty_parameter_first", "\x1B[;1mA", "\x1B[;1m\x1B[2mA"},
    {"empty_parameter_last", "\x1B[1;mA", "\x1B[1;m\x1B[2mA"},
    {"reset_bold_blue", "\x1B[0;1;34mA", "\x1B[0;1;34m\x1B[2mA"},
    {"normal_intensity", "\x1B[22mA", "\x1B[22m\x1B[2mA"},
    {"leading_zeros", "\x1B[00;022mA", "\x1B[00;022m\x1B[2mA"},
    {"two_in_a_row", "\x1B[0m\x1B[0m", "\x1B[0m\x1B[2m\x1B[0m\x1B[2m"},
    {"bold_alone", "\x1B[1mA", "\x1B[1mA"},
    {"colour_alone", "\x1B[31;44mA", "\x1B[31;44mA"},
    {"reverse_alone", "\x1B[7mA\x1B[27m", "\x1B[7mA\x1B[27m"},
    {"underline_off_is_24", "\x1B[24mA", "\x1B[24mA"},
    {"indexed_colour_0", "\x1B[38;5;0mA", "\x1B[38;5;0mA"},
    {"indexed_background_22", "\x1B[48;5;22mA", "\x1B[48;5;22mA"},
    {"direct_colour_zeros", "\x1B[38;2;0;0;0mA", "\x1B[38;2;0;0;0mA"},
    {"underline_colour", "\x1B[58;5;0mA", "\x1B[58;5;0mA"},
    {"colour_then_reset", "\x1B[38;5;9;0mA", "\x1B[38;5;9;0m\x1B[2mA"},
    {"direct_colour_then_reset", "\x1B[38;2;1;2;3;22mA", "\x1B[38;2;1;2;3;22m\x1B[2mA"},
    {"colon_colour", "\x1B[38:5:0mA", "\x1B[38:5:0mA"},
    {"colon_colour_then_reset", "\x1B[38:2::0:0:0;0mA", "\x1B[38:2::0:0:0;0m\x1B[2mA"},
    {"huge_parameter", "\x1B[1000000000mA", "\x1B[1000000000mA"},
    {"private_marker", "\x1B[?0mA", "\x1B[?0mA"},
    {"greater_marker", "\x1B[>4;0mA", "\x1B[>4;0mA"},
    {"intermediate_byte", "\x1B[0 mA", "\x1B[0 mA"},
    {"other_final_byte", "\x1B[0JA\x1B[0K", "\x1B[0JA\x1B[0K"},
    {"control_byte_inside", "\x1B[0\r\nmA", "\x1B[0\r\nm\x1B[2mA"},
    {"cancelled", "\x1B[0\x18mA", "\x1B[0\x18mA"},
    {"substituted", "\x1B[0\x1AmA", "\x1B[0\x1AmA"},
    {"esc_starts_afresh", "\x1B[1\x1B[0mA", "\x1B[1\x1B[0m\x1B[2mA"},
    {"screen_sequence_inside", "\x1B[1\x1B(mA", "\x1B[1\x1B[22mmA"},
    {"high_byte_ends_it", "\x1B[0\xC3mA", "\x1B[0\xC3mA"},
    {"after_full_intensity_nothing", "\x1B(\x1B[0mA", "\x1B[22m\x1B[0mA"},
    {"trailing_sequence", "A\x1B[0", "A\x1B[0"},
    // The terminal reset by the remote, whole or soft: faint again.
    {"whole_terminal_reset", "\033cA", "\033c\x1B[2mA"},
    {"whole_terminal_reset_after_esc", "\x1B\033cA", "\x1B\033c\x1B[2mA"},
    {"soft_reset", "\x1B[!pA", "\x1B[!p\x1B[2mA"},
    {"soft_reset_parameter_ignored", "\x1B[5!pA", "\x1B[5!p\x1B[2mA"},
    {"soft_reset_split_by_control", "\x1B[!\rpA", "\x1B[!\rp\x1B[2mA"},
    {"bang_then_other_final", "\x1B[!qA", "\x1B[!qA"},
    {"two_intermediates", "\x1B[!!pA\x1B[ !pB", "\x1B[!!pA\x1B[ !pB"},
    {"parameter_after_bang", "\x1B[!1pA", "\x1B[!1pA"},
    {"private_soft_reset_is_not", "\x1B[?!pA", "\x1B[?!pA"},
    {"esc_g_then_c", "\x1BGcA", "\x1BGcA"},
};

// Adds nothing to the base; it is a separate suite so that these cases run with the half-intensity
// prefix and the others without it.
class FaintAfterReset : public ::testing::TestWithParam<Case> {};

TEST_P(FaintAfterReset, SplitAtEveryPoint)
{
    // The prefix is part of the string that gets cut, so a cut at 1 also parts its ESC from the
    // ")".
    const std::string in = "\x1B)" + GetParam().in;
    const std::string out = "\x1B[2m" + GetParam().out;
    // Both ends are included, leaving one half empty. For reset_all the input is 7 bytes with the
    // prefix, which makes eight rounds, and the result must be the same in each.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        ScreenTranslator screen;
        const std::string first = put(screen, in.substr(0, cut));
        const std::string second = put(screen, in.substr(cut));
        // Both halves are already in variables here, so the release is sure to run after them
        // whatever order the sum is evaluated in.
        EXPECT_EQ(first + second + release(screen), out) << "cut at " << cut;
    }
}

// The case's name becomes the end of the test's name, so it must be unique within its table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screen, FaintAfterReset, ::testing::ValuesIn(kFaintCases),
                         [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

TEST(ScreenTranslator, OutsideSequencesItIsTransparent)
{
    ScreenTranslator screen;
    EXPECT_TRUE(screen.transparent());
    put(screen, "\x1B");
    EXPECT_FALSE(screen.transparent());
    // Being inside a sequence and holding bytes are different states: once "[" has ruled out the
    // screen's own sequences, the ESC is let go, yet the translator must still follow the
    // parameters to the final byte.
    put(screen, "[1;");
    EXPECT_FALSE(screen.transparent());
    EXPECT_FALSE(screen.holding()); // the sequence's bytes went out as they came
    put(screen, "m");
    EXPECT_TRUE(screen.transparent());
    put(screen, "\x1B[3");
    // Nothing is held, so nothing is written, but the unfinished sequence is forgotten all the
    // same.
    EXPECT_EQ(release(screen), "");
    EXPECT_TRUE(screen.transparent());
    EXPECT_EQ(put(screen, ")"), ")");
}

// The translator reports the number of the private mode that switched the alternate screen on, or
// 0. The mode counts anywhere in the parameter list, and switching off 47 also clears a screen
// entered by 1049.
TEST(ScreenTranslator, NotesTheAlternateScreenLeftOn)
{
    // clang-format off
    const struct {
        const char* text;
        uint16_t mode;
    } cases[] = {
        {"\x1B[?1049h", 1049},
        {"\x1B[?1;1047h", 1047},
        {"\x1B[?47h", 47},
        {"\x1B[?1049h\x1B[?1049l", 0},
        {"\x1B[?1049h\x1B[?47l", 0},
        {"\x1B[?1049", 0},      // not ended
        {"\x1B[1049h", 0},      // not a private mode
        {"\x1B[?1049\x18h", 0}, // cancelled
        {"\x1B[?25;1000h", 0},
        {"\x1B[?38;1049h", 1049}, // 38 is a mode here, not a colour
        {"\x1B[?1049h\033c", 0},      // a full reset leaves it
        {"\x1B[?1049h\x1B[!p", 1049}, // a soft reset does not
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new one for each row, or a mode left on by one row would show in the next.
        ScreenTranslator screen;
        put(screen, c.text);
        EXPECT_EQ(screen.alternateScreen(), c.mode) << ::testing::PrintToString(std::string(c.text));
    }
}

class Translation : public ::testing::TestWithParam<Case> {};

TEST_P(Translation, WholeInput)
{
    EXPECT_EQ(translate(GetParam().in), GetParam().out);
}

TEST_P(Translation, SplitAtEveryPoint)
{
    const std::string& in = GetParam().in;
    // For "\x1BG4" the cuts at 1 and 2 fall while bytes are held, so the state has to survive
    // between the two calls.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        ScreenTranslator screen;
        const std::string first = put(screen, in.substr(0, cut));
        const std::string second = put(screen, in.substr(cut));
        // The release matters for the trailing cases: "A\x1B" gives only "A" from put, and the ESC
        // comes from here.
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
    // ESC G is still undecided, since only "4" or "0" makes it the screen's own, so both bytes
    // stay held.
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
    // Had the release kept the ESC G in mind, this "4" would have come out as "\x1B[7m".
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
    // The remote's "\x1B[2m" is the same text the translator writes for ESC ")", but only the
    // screen's own sequences set these two states.
    EXPECT_FALSE(screen.halfIntensity());
    EXPECT_FALSE(screen.reverseVideo());
}

} // namespace
} // namespace tavlin
