// The manual page against the bytes it names: troff joins the source lines
// of a paragraph with a space, so a sequence broken across two of them is
// shown with a space inside it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ascii.h"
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

// A sequence as the page writes it: ESC and the bytes after it, "ESC [0m",
// a backslash as troff's \e; a lone control character by its name.
std::string written(const std::string& sequence)
{
    const struct {
        uint8_t control;
        const char* name;
    } names[] = {{kSi, "SI"}, {kLf, "LF"}};
    for (const auto& named : names) {
        if (sequence == std::string(1, static_cast<char>(named.control))) {
            return named.name;
        }
    }
    std::string text = "ESC ";
    for (const char c : sequence.substr(1)) {
        text += c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    return text;
}

TEST(ManualPage, NamesEachResetOfTheEndOfTheRunWhole)
{
    const std::string page = filledManualPage();
    ASSERT_FALSE(page.empty());
    // Each sequence runs from its ESC to the next control character.
    const std::string tidyEnd = std::string(ScreenTranslator::kTidyEnd) + ScreenTranslator::kFrameEnd;
    for (size_t start = 0; start < tidyEnd.size();) {
        size_t next = start + 1;
        if (static_cast<uint8_t>(tidyEnd[start]) == kEsc) {
            while (next < tidyEnd.size() && static_cast<uint8_t>(tidyEnd[next]) >= kFirstPrintable) {
                ++next;
            }
        }
        const std::string sequence = tidyEnd.substr(start, next - start);
        EXPECT_NE(page.find(written(sequence)), std::string::npos) << written(sequence);
        start = next;
    }
}

} // namespace
} // namespace tavlin
