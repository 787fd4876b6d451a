/*
 * Loads libinih at run time and resolves the three names the profile reader uses, keeping the
 * filled table in statics so that later calls get the same pointer without loading again.
 */
#include "platform/linux/start/inih_library.h"

#include <dlfcn.h>

#ifndef TAVLIN_LIBINIH_SONAME
#error "TAVLIN_LIBINIH_SONAME must name the libinih to open"
#endif

namespace tavlin {

namespace {

template <typename Name>
bool find(void* library, const char* name, Name& into)
{
    into = reinterpret_cast<Name>(dlsym(library, name));
    return into != nullptr;
}

} // namespace

const InihLibrary* openInihLibrary(std::string& error)
{
    static InihLibrary calls{};
    static bool opened = false;
    if (opened) {
        return &calls;
    }
    // Never closed: the calls are the run's from now on.
    void* library = dlopen(TAVLIN_LIBINIH_SONAME, RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first missing name, so dlerror() still holds that failure's reason.
    // `opened` then stays false and the next call tries again.
    if (library == nullptr || !find(library, "ini_parse_stream", calls.parseStream) ||
        !find(library, "ini_allow_multiline", calls.allowMultiline) ||
        !find(library, "ini_stop_on_first_error", calls.stopOnFirstError)) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : TAVLIN_LIBINIH_SONAME ": cannot be opened";
        return nullptr;
    }
    opened = true;
    return &calls;
}

} // namespace tavlin
