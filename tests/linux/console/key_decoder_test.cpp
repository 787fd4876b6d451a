// The host keyboard's decoder: terminal bytes in, raw key codes out, with
// time given explicitly.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/linux/console/key_decoder.h"

namespace tavlin {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint8_t F(int n)
{
    return tavlin::functionKeyCode(n);
}

// Feeds every byte at the same moment and collects what comes out.
std::vector<uint8_t> decode(KeyDecoder& decoder, const std::string& bytes, uint64_t now = 0)
{
    std::vector<uint8_t> codes;
    for (const char c : bytes) {
        const DecodedKeys keys = decoder.feed(static_cast<uint8_t>(c), now);
        codes.insert(codes.end(), keys.codes, keys.codes + keys.count);
    }
    return codes;
}

std::vector<uint8_t> decode(const std::string& bytes)
{
    KeyDecoder decoder;
    std::vector<uint8_t> codes = decode(decoder, bytes);
    const DecodedKeys late = decoder.expire(KeyDecoder::kLoneEscNanos);
    codes.insert(codes.end(), late.codes, late.codes + late.count);
    return codes;
}

struct Encoding {
    const char* name;
    std::string bytes;
    uint8_t code;
};

// Parameters print by their names.
void PrintTo(const Encoding& value, std::ostream* out)
{
    *out << value.name;
}

class EveryEncoding : public ::testing::TestWithParam<Encoding> {};

TEST_P(EveryEncoding, GivesItsKeyCode)
{
    EXPECT_EQ(decode(GetParam().bytes), std::vector<uint8_t>{GetParam().code});
}

TEST_P(EveryEncoding, GivesItsKeyCodeWhenSplitAtAnyByte)
{
    const std::string& bytes = GetParam().bytes;
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        KeyDecoder decoder;
        std::vector<uint8_t> codes = decode(decoder, bytes.substr(0, cut), 10 * kMs);
        EXPECT_TRUE(codes.empty()) << "cut at " << cut;
        EXPECT_TRUE(decoder.expire(10 * kMs + 50 * kMs).count == 0) << "cut at " << cut;
        codes = decode(decoder, bytes.substr(cut), 10 * kMs + 60 * kMs);
        EXPECT_EQ(codes, std::vector<uint8_t>{GetParam().code}) << "cut at " << cut;
    }
}

TEST_P(EveryEncoding, FollowedAtOnceByTextGivesTheKeyThenTheText)
{
    EXPECT_EQ(decode(GetParam().bytes + "ab"), (std::vector<uint8_t>{GetParam().code, 'a', 'b'}));
}

const Encoding kEncodings[] = {
    {"xterm_F1", "\x1BOP", F(1)},
    {"xterm_F2", "\x1BOQ", F(2)},
    {"xterm_F3", "\x1BOR", F(3)},
    {"xterm_F4", "\x1BOS", F(4)},
    {"vt220_F1", "\x1B[11~", F(1)},
    {"vt220_F2", "\x1B[12~", F(2)},
    {"vt220_F3", "\x1B[13~", F(3)},
    {"vt220_F4", "\x1B[14~", F(4)},
    {"linux_F1", "\x1B[[A", F(1)},
    {"linux_F2", "\x1B[[B", F(2)},
    {"linux_F3", "\x1B[[C", F(3)},
    {"linux_F4", "\x1B[[D", F(4)},
    {"linux_F5", "\x1B[[E", F(5)},
    {"F5", "\x1B[15~", F(5)},
    {"F6", "\x1B[17~", F(6)},
    {"F7", "\x1B[18~", F(7)},
    {"F8", "\x1B[19~", F(8)},
    {"F9", "\x1B[20~", F(9)},
    {"F10", "\x1B[21~", F(10)},
    {"F11", "\x1B[23~", F(11)},
    {"F12", "\x1B[24~", F(12)},
    {"xterm_shift_F1_is_F13", "\x1B[1;2P", F(13)},
    {"xterm_shift_F2_is_F14", "\x1B[1;2Q", F(14)},
    {"xterm_shift_F3_is_F15", "\x1B[1;2R", F(15)},
    {"xterm_shift_F4_is_F16", "\x1B[1;2S", F(16)},
    {"xterm_shift_F5_is_F17", "\x1B[15;2~", F(17)},
    {"xterm_shift_F6_is_F18", "\x1B[17;2~", F(18)},
    {"xterm_shift_F7_is_F19", "\x1B[18;2~", F(19)},
    {"xterm_shift_F8_is_F20", "\x1B[19;2~", F(20)},
    {"vt220_F13", "\x1B[25~", F(13)},
    {"vt220_F14", "\x1B[26~", F(14)},
    {"vt220_F15", "\x1B[28~", F(15)},
    {"vt220_F16", "\x1B[29~", F(16)},
    {"vt220_F17", "\x1B[31~", F(17)},
    {"vt220_F18", "\x1B[32~", F(18)},
    {"vt220_F19", "\x1B[33~", F(19)},
    {"vt220_F20", "\x1B[34~", F(20)},
    {"csi_up", "\x1B[A", 0x84},
    {"csi_down", "\x1B[B", 0x83},
    {"csi_right", "\x1B[C", 0x85},
    {"csi_left", "\x1B[D", 0x82},
    {"ss3_up", "\x1BOA", 0x84},
    {"ss3_down", "\x1BOB", 0x83},
    {"ss3_right", "\x1BOC", 0x85},
    {"ss3_left", "\x1BOD", 0x82},
};

INSTANTIATE_TEST_SUITE_P(Keys, EveryEncoding, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& e) { return e.param.name; });

// What a remote can make the user's terminal send back, and what a key
// typed in the same burst gives with it.
struct Answer {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> codes;
};

void PrintTo(const Answer& value, std::ostream* out)
{
    *out << value.name;
}

class EveryAnswer : public ::testing::TestWithParam<Answer> {};

TEST_P(EveryAnswer, GivesNoKeyOfItsOwnAndEndsWhole)
{
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, GetParam().bytes), GetParam().codes);
    EXPECT_TRUE(decoder.idle());
    uint64_t at = 0;
    EXPECT_FALSE(decoder.deadline(at));
}

TEST_P(EveryAnswer, GivesTheSameWhenSplitAtAnyByte)
{
    const std::string& bytes = GetParam().bytes;
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        KeyDecoder decoder;
        std::vector<uint8_t> codes = decode(decoder, bytes.substr(0, cut), 10 * kMs);
        EXPECT_TRUE(decoder.expire(10 * kMs + 50 * kMs).count == 0) << "cut at " << cut;
        const std::vector<uint8_t> rest = decode(decoder, bytes.substr(cut), 10 * kMs + 60 * kMs);
        codes.insert(codes.end(), rest.begin(), rest.end());
        EXPECT_EQ(codes, GetParam().codes) << "cut at " << cut;
        EXPECT_TRUE(decoder.idle()) << "cut at " << cut;
    }
}

TEST_P(EveryAnswer, FollowedAtOnceByTextGivesTheText)
{
    std::vector<uint8_t> expected = GetParam().codes;
    expected.push_back('a');
    expected.push_back('b');
    EXPECT_EQ(decode(GetParam().bytes + "ab"), expected);
}

// clang-format off
const Answer kAnswers[] = {
    {"tmux_version_dcs", "\x1BP>|tmux 3.3a\x1B\\", {}},
    {"dcs_with_bel_inside", "\x1BP1$r0\x07m\x07q\x1B\\", {}},
    {"dcs_with_control_and_high_bytes", "\x1BP\r\n\x18\x1A\x7F\x80\x9C\xFF\x1B\\", {}},
    {"osc_colour_ending_in_bel", "\x1B]11;rgb:0000/0000/0000\x07", {}},
    {"osc_colour_ending_in_st", "\x1B]10;rgb:ffff/ffff/ffff\x1B\\", {}},
    // "café “notes”": 0x9C inside the closing quote is text, not ST.
    {"osc_title_report_in_utf8", "\x1B]lcaf\xC3\xA9 \xE2\x80\x9Cnotes\xE2\x80\x9D\x1B\\", {}},
    {"osc_title_with_cr_and_tab", "\x1B]lsh\r\tx\x1B\\", {}},
    {"apc", "\x1B_Gi=31;OK\x1B\\", {}},
    {"pm", "\x1B^private\x1B\\", {}},
    {"sos", "\x1BXstart of string\x1B\\", {}},
    {"empty_dcs", "\x1BP\x1B\\", {}},
    {"empty_osc", "\x1B]\x07", {}},
    {"x10_mouse_press", "\x1B[M !!", {}},
    {"x10_mouse_far_right_in_high_bytes", "\x1B[M#\xFF\x80", {}},
    {"x10_mouse_of_control_bytes", std::string("\x1B[M\x00\r\x7F", 6), {}},
    {"x10_mouse_of_esc_and_a_sequence", "\x1B[M\x1B[A", {}},
    {"x10_mouse_of_esc_bytes", "\x1B[M\x1B\x1B\x1B", {}},
    // An ESC inside a string that ST does not follow ends the string and
    // begins anew: a sequence, an Alt key, another string.
    {"esc_sequence_inside_dcs", "\x1BPab\x1B[A", {kUpKeyCode}},
    {"esc_ss3_inside_osc", "\x1B]ab\x1BOP", {F(1)}},
    {"alt_key_inside_osc", "\x1B]ab\x1Bx", {}},
    {"alt_esc_inside_apc", "\x1B_ab\x1B\x1B", {}},
    {"dcs_inside_osc", "\x1B]ab\x1BP>|tmux 3.3a\x1B\\", {}},
    {"mouse_inside_dcs", "\x1BPab\x1B[M !!", {}},
    {"keys_right_after_an_answer", "\x1B]11;rgb:0000/0000/0000\x07x\r\x1B[A", {'x', ReturnKeyCode, kUpKeyCode}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Answers, EveryAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<Answer>& a) { return a.param.name; });

TEST(KeyDecoder, ACutOffAnswerEnds100MsAfterItsLastByteGivingNoKey)
{
    // clang-format off
    const std::string cutOff[] = {
        "\x1BP>|tmu", "\x1B]11;rgb:00", "\x1B_Gi", "\x1B^pri", "\x1BXsta",
        "\x1B]l\x1B", "\x1BP\x1B", // an ESC last: not the ESC key
        "\x1B[M", "\x1B[M ", "\x1B[M !",
        "\x1BP", "\x1B]", // Alt+P, Alt+] typed alone
    };
    // clang-format on
    for (const std::string& bytes : cutOff) {
        const std::string name = ::testing::PrintToString(bytes);
        KeyDecoder decoder;
        EXPECT_TRUE(decode(decoder, bytes, 1000 * kMs).empty()) << name;
        uint64_t at = 0;
        ASSERT_TRUE(decoder.deadline(at)) << name;
        EXPECT_EQ(at, 1100 * kMs) << name;
        EXPECT_EQ(decoder.expire(1100 * kMs - 1).count, 0) << name;
        EXPECT_FALSE(decoder.idle()) << name;
        EXPECT_EQ(decoder.expire(1100 * kMs).count, 0) << name;
        EXPECT_TRUE(decoder.idle()) << name;
        EXPECT_FALSE(decoder.deadline(at)) << name;
        // What is typed after it counts again.
        EXPECT_EQ(decode(decoder, "x\x1BOP", 1200 * kMs), (std::vector<uint8_t>{'x', F(1)})) << name;

        // Nobody called expire(): the late byte settles it.
        KeyDecoder unasked;
        decode(unasked, bytes, 1000 * kMs);
        EXPECT_EQ(decode(unasked, "[A", 1100 * kMs), (std::vector<uint8_t>{'[', 'A'})) << name;
        decode(unasked, bytes, 2000 * kMs);
        EXPECT_EQ(decode(unasked, "\x1BOP", 2100 * kMs), std::vector<uint8_t>{F(1)}) << name;
    }
}

TEST(KeyDecoder, EachByteOfAnAnswerMovesItsDeadline)
{
    // A string and a mouse report a byte every 90 ms: one answer still.
    // clang-format off
    const std::string slow[] = {"\x1B]lslow title\x1B\\", "\x1BP>|tmux\x1B\\", "\x1B[M !!", "\x1B]11;rgb\x07"};
    // clang-format on
    for (const std::string& bytes : slow) {
        KeyDecoder decoder;
        uint64_t now = 0;
        for (const char c : bytes) {
            now += 90 * kMs;
            EXPECT_EQ(decoder.feed(static_cast<uint8_t>(c), now).count, 0) << ::testing::PrintToString(bytes);
            EXPECT_EQ(decoder.expire(now + 90 * kMs).count, 0);
            uint64_t at = 0;
            if (decoder.deadline(at)) {
                EXPECT_EQ(at, now + 100 * kMs) << ::testing::PrintToString(bytes);
            }
        }
        EXPECT_TRUE(decoder.idle()) << ::testing::PrintToString(bytes);
        EXPECT_EQ(decode(decoder, "x", now + 90 * kMs), std::vector<uint8_t>{'x'});
    }
}

TEST(KeyDecoder, AltPTypedAloneTakesTheKeysOfThe100MsAfterItOnly)
{
    const std::string altKeys[] = {"\x1BP", "\x1B]", "\x1B_", "\x1B^", "\x1BX"};
    for (const std::string& alt : altKeys) {
        KeyDecoder decoder;
        decode(decoder, alt, 0);
        // A key within the wait is taken as the answer's...
        EXPECT_TRUE(decode(decoder, "q", 50 * kMs).empty()) << ::testing::PrintToString(alt);
        // ...one 100 ms after the last byte is a key again.
        EXPECT_EQ(decode(decoder, "x", 150 * kMs), std::vector<uint8_t>{'x'}) << ::testing::PrintToString(alt);
        EXPECT_TRUE(decoder.idle());
    }
}

TEST(KeyDecoder, ResetDropsAStringAndAMouseReport)
{
    // clang-format off
    const std::string partial[] = {"\x1BP>|", "\x1B]11;", "\x1B]l\x1B", "\x1B[M", "\x1B[M!"};
    // clang-format on
    for (const std::string& bytes : partial) {
        KeyDecoder decoder;
        decode(decoder, bytes);
        decoder.reset();
        uint64_t at = 0;
        EXPECT_FALSE(decoder.deadline(at));
        EXPECT_EQ(decode(decoder, "ab"), (std::vector<uint8_t>{'a', 'b'})) << ::testing::PrintToString(bytes);
    }
}

TEST(KeyDecoder, PlainBytesAreTheirOwnCodesAndReturnIs0x88)
{
    std::string every;
    std::vector<uint8_t> expected;
    for (int byte = 0x00; byte <= 0x7F; ++byte) {
        if (byte == 0x1B) {
            continue;
        }
        every.push_back(static_cast<char>(byte));
        expected.push_back(byte == 0x0D ? 0x88 : static_cast<uint8_t>(byte));
    }
    EXPECT_EQ(decode(every), expected);
}

TEST(KeyDecoder, BytesAbove0x7FGiveNothingAndSpoilNothingAfterThem)
{
    // "é" in UTF-8, then a key.
    EXPECT_EQ(decode("\xC3\xA9x\x80\xFF\x1BOP"), (std::vector<uint8_t>{'x', F(1)}));
}

TEST(KeyDecoder, UnknownSequencesGiveNothing)
{
    const std::string unknown[] = {
        "\x1B[16~",        // a gap between F5 and F6
        "\x1B[22~",        // a gap between F10 and F11
        "\x1B[3~",         // Delete
        "\x1B[1;5A",       // Ctrl+Up
        "\x1B[1;2A",       // Shift+Up
        "\x1B[20;2~",      // Shift+F9
        "\x1BOx",          // keypad in application mode
        "\x1BO2P",         // an old modifier form
        "\x1B[[F",         // past the Linux console's F5
        "\x1B[123456789~", // longer than any known one
        "\x1B[M !!",       // an X10 mouse report, read whole
        "\x1B[<0;1;1M",    // an SGR mouse report
        "\x1B[@",          // insert character: the lowest final byte
        "\x1B[ @",         // scroll left: an intermediate byte first
    };
    for (const std::string& bytes : unknown) {
        EXPECT_EQ(decode(bytes + "z"), std::vector<uint8_t>{'z'}) << bytes.substr(1);
    }
}

TEST(KeyDecoder, EscAloneIsTheEscKeyOnlyAfter100Ms)
{
    KeyDecoder decoder;
    EXPECT_TRUE(decode(decoder, "\x1B", 1000 * kMs).empty());
    uint64_t at = 0;
    ASSERT_TRUE(decoder.deadline(at));
    EXPECT_EQ(at, 1100 * kMs);
    EXPECT_EQ(decoder.expire(1099 * kMs).count, 0);
    const DecodedKeys keys = decoder.expire(1100 * kMs);
    ASSERT_EQ(keys.count, 1);
    EXPECT_EQ(keys.codes[0], 0x1B);
    EXPECT_FALSE(decoder.deadline(at));
    EXPECT_EQ(decoder.expire(5000 * kMs).count, 0);
}

TEST(KeyDecoder, BracketLaterThan100MsAfterEscIsItsOwnKey)
{
    KeyDecoder decoder;
    decode(decoder, "\x1B", 0);
    // Nobody called expire(): the late byte settles it.
    EXPECT_EQ(decode(decoder, "[A", 100 * kMs), (std::vector<uint8_t>{0x1B, '[', 'A'}));
}

TEST(KeyDecoder, BracketJustInsideTheWindowStartsASequence)
{
    KeyDecoder decoder;
    decode(decoder, "\x1B", 0);
    EXPECT_EQ(decode(decoder, "[A", 100 * kMs - 1), std::vector<uint8_t>{0x84});
}

TEST(KeyDecoder, EscFollowedWithin100MsByAnotherByteIsAMetaKeyAndGivesNothing)
{
    // Alt+x, Alt+Return, Alt+Backspace, Alt+ESC, Alt with UTF-8 text: each
    // gives no code at all, and the keys after it count as ever.
    // clang-format off
    const std::string metaKeys[] = {"\x1Bx", "\x1B\r", "\x1B\x7F", "\x1B\x1B", "\x1B\xC3\xA9", "\x1B" "1"};
    // clang-format on
    for (const std::string& bytes : metaKeys) {
        EXPECT_EQ(decode(bytes + "z"), std::vector<uint8_t>{'z'}) << ::testing::PrintToString(bytes);
        uint64_t at = 0;
        KeyDecoder decoder;
        decode(decoder, bytes);
        EXPECT_FALSE(decoder.deadline(at)) << ::testing::PrintToString(bytes); // no ESC left waiting
    }
    // Alt+ESC and then a key: the key is not swallowed.
    EXPECT_EQ(decode("\x1B\x1B\x1BOP"), std::vector<uint8_t>{F(1)});
}

TEST(KeyDecoder, AByteJustInsideTheWindowAfterEscIsStillMeta)
{
    KeyDecoder decoder;
    decode(decoder, "\x1B", 0);
    EXPECT_TRUE(decode(decoder, "x", 100 * kMs - 1).empty());
    EXPECT_EQ(decoder.expire(500 * kMs).count, 0);
}

TEST(KeyDecoder, EscWhoseTimeRanOutUnaskedIsTheEscKeyThenTheByte)
{
    // Nobody called expire(): the late byte settles it.
    const struct {
        std::string late;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"x", {0x1B, 'x'}},
        {"\r", {0x1B, 0x88}},
        {"\xC3", {0x1B}},
        {"\x1B", {0x1B}}, // the second ESC waits for its own answer
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        decode(decoder, "\x1B", 0);
        EXPECT_EQ(decode(decoder, c.late, 100 * kMs), c.codes) << ::testing::PrintToString(c.late);
    }
    KeyDecoder decoder;
    decode(decoder, "\x1B", 0);
    EXPECT_EQ(decode(decoder, "\x1BOP", 100 * kMs), (std::vector<uint8_t>{0x1B, F(1)}));
}

TEST(KeyDecoder, AControlByteInsideASequenceAbandonsItAndCounts)
{
    EXPECT_EQ(decode("\x1B[1\r"), std::vector<uint8_t>{0x88});
    EXPECT_EQ(decode("\x1B[1;\x1B[A"), std::vector<uint8_t>{0x84});
    EXPECT_EQ(decode("\x1BO\x7Fq"), (std::vector<uint8_t>{0x7F, 'q'}));
    EXPECT_EQ(decode("\x1B[[\xC3q"), std::vector<uint8_t>{'q'});
}

TEST(KeyDecoder, ResetDropsAPartialSequenceAndAWaitingEsc)
{
    KeyDecoder decoder;
    decode(decoder, "\x1B[1");
    decoder.reset();
    EXPECT_EQ(decode(decoder, "5~"), (std::vector<uint8_t>{'5', '~'}));

    decode(decoder, "\x1B");
    decoder.reset();
    uint64_t at = 0;
    EXPECT_FALSE(decoder.deadline(at));
    EXPECT_EQ(decoder.expire(KeyDecoder::kLoneEscNanos).count, 0);
}

TEST(KeyDecoder, KeysInARowAsATerminalSendsThemInOneRead)
{
    EXPECT_EQ(decode("a\x1B[20~\x1BOPb\r\x1B[A"), (std::vector<uint8_t>{'a', F(9), F(1), 'b', 0x88, 0x84}));
}

} // namespace
} // namespace tavlin
