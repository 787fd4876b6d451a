// The loader of the libraries the host opens by soname instead of linking
// (libtelnet, libinih): a name found or not, a library that is not there,
// each with the loader's own reason; the calls found once and kept for the
// run, a failure tried again.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/linux/line/shared_library.h"

namespace tavlin {
namespace {

constexpr char kThere[] = "libc.so.6";
constexpr char kNotThere[] = "libtavlin-not-there.so.0";

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SharedLibrary, FindsWhatItHasAndSaysWhyNot)
{
    struct Case {
        const char* soname;
        const char* name;
        bool found;
        const char* reasonEnd; // of error(), where not found
    };
    const Case cases[] = {
        {kThere, "strlen", true, ""},
        {kThere, "tavlin_no_such_call", false, ": undefined symbol: tavlin_no_such_call"},
        {kNotThere, "strlen", false,
         "libtavlin-not-there.so.0: cannot open shared object file: No such file or directory"},
    };
    for (const Case& c : cases) {
        const SharedLibrary library(c.soname);
        decltype(&::strlen) call = nullptr;
        EXPECT_EQ(library.find(c.name, call), c.found) << c.soname << " " << c.name;
        EXPECT_EQ(call != nullptr, c.found) << c.soname << " " << c.name;
        if (c.found) {
            EXPECT_EQ(call("four"), 4u);
        } else {
            const std::string reason = library.error();
            EXPECT_TRUE(endsWith(reason, c.reasonEnd)) << reason;
        }
    }
}

// Each opener's calls are a type of their own, as in the host.
struct Kept {
    decltype(&::strlen) length;
};
struct Missing {
    decltype(&::strlen) length;
};
int keptLooks = 0;
int missingLooks = 0;

bool findKept(const SharedLibrary& library, Kept& calls)
{
    ++keptLooks;
    return library.find("strlen", calls.length);
}

bool findMissing(const SharedLibrary& library, Missing& calls)
{
    ++missingLooks;
    return library.find("strlen", calls.length) && library.find("tavlin_no_such_call", calls.length);
}

TEST(OpenSharedLibrary, KeepsTheCallsFoundAndTriesAgainAfterAFailure)
{
    std::string error;
    const Kept* first = openSharedLibrary<Kept>(kThere, findKept, error);
    const Kept* second = openSharedLibrary<Kept>(kThere, findKept, error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(keptLooks, 1);
    EXPECT_EQ(first->length("kept"), 4u);
    EXPECT_EQ(error, "");

    EXPECT_EQ(openSharedLibrary<Missing>(kThere, findMissing, error), nullptr);
    EXPECT_TRUE(endsWith(error, ": undefined symbol: tavlin_no_such_call")) << error;
    error.clear();
    EXPECT_EQ(openSharedLibrary<Missing>(kNotThere, findMissing, error), nullptr);
    EXPECT_EQ(error, "libtavlin-not-there.so.0: cannot open shared object file: No such file or directory");
    EXPECT_EQ(missingLooks, 2);
}

} // namespace
} // namespace tavlin
