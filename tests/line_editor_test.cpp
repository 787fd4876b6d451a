// Buffered line input over raw key codes: what is kept, what is echoed, and
// where the room ends, for each kind of key.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/devices/line_editor.h"
#include "platform/key_codes.h"

namespace tavlin {
namespace {

constexpr uint8_t kReturn = ReturnKeyCode;

class EchoLog final : public EchoSink {
public:
    void echo(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    std::string text;
};

struct EditCase {
    const char* name;
    uint8_t maximum;
    std::vector<uint8_t> keys; // Return is added behind them
    std::string echo;          // the whole echo, the closing CR included
    std::string kept;          // the record's text up to its CR
};

// Parameters print by their names.
void PrintTo(const EditCase& value, std::ostream* out)
{
    *out << value.name;
}

class LineEditorCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorCases, KeepsAndEchoesAsTheLineInputServiceDoes)
{
    const EditCase& c = GetParam();
    EchoLog log;
    LineEditor editor(log);
    LineInputRecord record{};
    record.maximum = c.maximum;
    record.count = 0xAA; // whatever was there before
    editor.begin(record);

    for (const uint8_t key : c.keys) {
        ASSERT_FALSE(editor.feed(key)) << "only Return ends the line";
    }
    ASSERT_TRUE(editor.feed(kReturn));

    EXPECT_EQ(log.text, c.echo);
    ASSERT_LE(record.count, sizeof(record.text) - 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.text), record.count), c.kept);
    EXPECT_EQ(record.text[record.count], 0x0D);
}

std::vector<uint8_t> keys(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorCases,
    ::testing::Values(
        EditCase{"ReturnAlone", 9, {}, "\r", ""}, EditCase{"Printable", 9, keys("a Z~"), "a Z~\r", "a Z~"},
        EditCase{"EightFit", 9, keys("12345678"), "12345678\r", "12345678"},
        EditCase{"PastRoomRingsBel", 9, keys("1234567890"), "12345678\a\a\r", "12345678"},
        EditCase{"DelTakesBack", 9, keys("ab\x7F"), "ab\b \b\r", "a"},
        // clang-format off
        EditCase{"CtrlHTakesBack", 9, keys("ab\x08" "c"), "ab\b \bc\r", "ac"},
        EditCase{"BackspaceOnEmptyIsSilent", 9, keys("\x7F\x08" "a\x7F\x7F"), "a\b \b\r", ""},
        EditCase{"RoomAgainAfterBackspace", 9, keys("12345678\x7F" "xy"), "12345678\b \bx\a\r", "1234567x"},
        // clang-format on
        EditCase{"OtherKeysIgnored", 9, {0x00, 0x01, 0x0D, 0x1B, 0x80, 0x84, 0x9F, 0xE0, 0xF3, 0xFF}, "\r", ""},
        EditCase{"MaximumOneHasNoRoom", 1, keys("a"), "\a\r", ""},
        EditCase{"MaximumZeroHasNoRoom", 0, keys("a"), "\a\r", ""},
        EditCase{"MaximumBeyondTheRecordStopsAtItsText", 255, keys("123456789"), "12345678\a\r", "12345678"},
        EditCase{"SmallerMaximum", 4, keys("abcd"), "abc\a\r", "abc"}),
    [](const ::testing::TestParamInfo<EditCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tavlin
