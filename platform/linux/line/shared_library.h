// A shared library opened by its soname when the run first needs it instead
// of linked, so that a run which never needs it maps nothing of it: the
// rfc2217 line's libtelnet (telnet_library.h) and the profiles' libinih
// (start/inih_library.h).
#pragma once

#include <string>

namespace tavlin {

class SharedLibrary {
public:
    // Opens it; whether that worked, the first find() tells.
    explicit SharedLibrary(const char* soname);

    // `into` set to the address of `name` in the library: false where the
    // library did not open or has no such name.
    template <typename Pointer>
    bool find(const char* name, Pointer& into) const
    {
        into = reinterpret_cast<Pointer>(address(name));
        return into != nullptr;
    }

    // Why the open or the last find() failed: the loader's reason, or that
    // the library cannot be opened.
    std::string error() const;

private:
    void* address(const char* name) const;

    const char* soname_;
    void* handle_;
};

// The `Calls` of the library `soname`, one set for the run: filled by
// `findAll(library, calls)` on the first call that finds them all, and kept,
// the library never closed (its calls are the run's from then on). Null
// where it cannot be opened or lacks a name, with `error` set to the
// loader's reason; the next call tries again.
template <typename Calls>
const Calls* openSharedLibrary(const char* soname, bool (*findAll)(const SharedLibrary&, Calls&), std::string& error)
{
    static Calls calls{};
    static bool opened = false;
    if (!opened) {
        const SharedLibrary library(soname);
        if (!findAll(library, calls)) {
            error = library.error();
            return nullptr;
        }
        opened = true;
    }
    return &calls;
}

} // namespace tavlin
