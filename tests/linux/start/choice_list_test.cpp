// The values an option takes, as --help and a bad value's problem list
// them, for every count the options have and the edges around them.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/start/choice_list.h"

namespace tavlin {
namespace {

TEST(ChoiceList, CommasBetweenAndOrBeforeTheLast)
{
    static constexpr const char* kValues[] = {"raw", "text", "hex", "delta", "9600"};
    struct Case {
        size_t count;
        const char* list;
    };
    const Case cases[] = {
        {0, ""},
        {1, "raw"},
        {2, "raw or text"},
        {3, "raw, text or hex"},
        {4, "raw, text, hex or delta"},
        {5, "raw, text, hex, delta or 9600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choiceList(c.count, [](size_t i) { return kValues[i]; }), c.list) << c.count;
        EXPECT_EQ(choiceList(c.count, [](size_t i) { return std::string(kValues[i]); }), c.list) << c.count;
    }
}

} // namespace
} // namespace tavlin
