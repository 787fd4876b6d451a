/*
 * Resolves the six libtelnet calls at run time into one static table that callers share by
 * pointer. The table is handed out only after the library has opened and every lookup has
 * succeeded; later calls return it without touching the loader.
 */
#include "platform/linux/line/telnet_library.h"

#include <dlfcn.h>

#ifndef TAVLIN_LIBTELNET_SONAME
#error "TAVLIN_LIBTELNET_SONAME must name the libtelnet to open"
#endif

namespace tavlin {

namespace {

template <typename Function>
bool find(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

} // namespace

const TelnetLibrary* openTelnetLibrary(std::string& error)
{
    static TelnetLibrary calls{};
    static bool opened = false;
    if (opened) {
        return &calls;
    }
    // Never closed: the calls are the run's from now on.
    void* library = dlopen(TAVLIN_LIBTELNET_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || !find(library, "telnet_init", calls.init) || !find(library, "telnet_free", calls.free) ||
        !find(library, "telnet_recv", calls.recv) || !find(library, "telnet_send", calls.send) ||
        !find(library, "telnet_negotiate", calls.negotiate) ||
        !find(library, "telnet_subnegotiation", calls.subnegotiation)) {
        // The lookups stop at the first null, so dlerror() tells of that one. `opened` stays
        // false, and a later call tries again.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : TAVLIN_LIBTELNET_SONAME ": cannot be opened";
        return nullptr;
    }
    opened = true;
    return &calls;
}

} // namespace tavlin
