// A line's format as the log, the notices and the command line write it:
// the rate in whole bit/s with the tenth only where there is one, from the
// slowest to the largest a format can hold, and the short form's parity
// letter and stop bits, the same that --line-settings reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/line/format_text.h"
#include "platform/linux/start/line_settings_option.h"

namespace tavlin {
namespace {

TEST(RateText, WholeBitsPerSecondAndATenthWhereThereIsOne)
{
    struct Case {
        uint32_t rateTenths;
        const char* text;
    };
    const Case cases[] = {
        {500, "50"},
        {750, "75"},
        {1100, "110"},
        {1345, "134.5"},
        {96000, "9600"},
        {192000, "19200"},
        {1152000, "115200"},
        {5, "0.5"},
        {0, "0"},
        {10, "1"},
        {4294967290u, "429496729"},
        {4294967295u, "429496729.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(rateText(c.rateTenths).text), c.text) << c.rateTenths;
    }
}

// Each format written in the short form, and that form read back in
// either case as the same format.
TEST(FormatText, TheShortFormWrittenAndReadBack)
{
    struct Case {
        uint8_t dataBits;
        Parity parity;
        StopBits stopBits;
        const char* written;
        const char* lower;
    };
    const Case cases[] = {
        {8, Parity::None, StopBits::One, "8N1", "8n1"},
        {7, Parity::Even, StopBits::One, "7E1", "7e1"},
        {7, Parity::Odd, StopBits::Two, "7O2", "7o2"},
        {5, Parity::None, StopBits::OneAndHalf, "5N1.5", "5n1.5"},
        {6, Parity::Even, StopBits::OneAndHalf, "6E1.5", "6e1.5"},
    };
    for (const Case& c : cases) {
        const std::string written = std::to_string(c.dataBits) + parityLetter(c.parity) + stopBitsText(c.stopBits);
        EXPECT_EQ(written, c.written);
        for (const std::string& form : {written, std::string(c.lower)}) {
            LineFormat read{};
            ASSERT_TRUE(parseLineSettings(("134.5," + form).c_str(), read)) << form;
            EXPECT_EQ(read, (LineFormat{1345, c.dataBits, c.parity, c.stopBits})) << form;
        }
    }
}

} // namespace
} // namespace tavlin
