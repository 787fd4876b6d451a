// The manual page against the bytes it names: troff joins the source lines
// of a paragraph with a space, so a sequence broken across two of them is
// shown with a space inside it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/console/screen_translator.h"

namespace tavlin {
namespace {

// The page as troff fills it: lines joined by a space, runs of blanks one.
std::string filledManualPage()
{
    const std::string root = TAVLIN_SOURCE_DIR;
    std::ifstream page(root + "/docs/tavlin.1");
    std::string filled;
    std::string line;
    while (std::getline(page, line)) {
        filled += line + " ";
    }
    std::string joined;
    for (const char c : filled) {
        if (c != ' ' || joined.empty() || joined.back() != ' ') {
            joined += c;
        }
    }
    return joined;
}

// ESC and the bytes after it, as the page writes a sequence: "ESC [0m".
std::string written(const std::string& sequence)
{
    return "ESC " + sequence.substr(1);
}

TEST(ManualPage, NamesEachResetOfTheEndOfTheRunWhole)
{
    const std::string page = filledManualPage();
    ASSERT_FALSE(page.empty());
    const std::string tidyEnd = ScreenTranslator::kTidyEnd;
    for (size_t start = 0; start < tidyEnd.size();) {
        const size_t next = tidyEnd.find('\x1B', start + 1);
        const std::string sequence = tidyEnd.substr(start, next - start);
        EXPECT_NE(page.find(written(sequence)), std::string::npos) << written(sequence);
        start = next == std::string::npos ? tidyEnd.size() : next;
    }
}

} // namespace
} // namespace tavlin
