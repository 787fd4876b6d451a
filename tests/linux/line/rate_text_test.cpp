// A rate as the log, the notices and the command line write it: whole
// bit/s, the tenth only where there is one, from the slowest to the largest
// a format can hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/line/rate_text.h"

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

} // namespace
} // namespace tavlin
