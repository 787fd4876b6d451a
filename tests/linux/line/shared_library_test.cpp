// The loader of the libraries the host opens by soname instead of linking
// (libtelnet, libinih): a name found or not, a library that is not there,
// each with the loader's own reason; the calls found once and kept for the
// run, a failure tried again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string.h>

#include <string>

#include "platform/linux/line/shared_library.h"

namespace tavlin {
namespace {

constexpr char kThere[] = "libc.so.6";
constexpr char kNotThere[] = "libtavlin-not-there.so.0";

// The loader's reason for a name `kThere` lacks: it names the library by
// the path it was found at, which the loader tells.
std::string undefinedInThere(const char* name)
{
    void* handle = dlopen(kThere, RTLD_NOW | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) {
        ADD_FAILURE() << "no " << kThere << " loaded";
        return "";
    }
    const std::string path = map->l_name;
    dlclose(handle);
    return path + ": undefined symbol: " + name;
}

TEST(SharedLibrary, FindsWhatItHasAndSaysWhyNot)
{
    struct Case {
        const char* soname;
        const char* name;
        bool found;
        std::string reason; // error(), where not found
    };
    const Case cases[] = {
        {kThere, "strlen", true, ""},
        {kThere, "tavlin_no_such_call", false, undefinedInThere("tavlin_no_such_call")},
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
            EXPECT_EQ(library.error(), c.reason);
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
    EXPECT_EQ(error, undefinedInThere("tavlin_no_such_call"));
    error.clear();
    EXPECT_EQ(openSharedLibrary<Missing>(kNotThere, findMissing, error), nullptr);
    EXPECT_EQ(error, "libtavlin-not-there.so.0: cannot open shared object file: No such file or directory");
    EXPECT_EQ(missingLooks, 2);
}

} // namespace
} // namespace tavlin
