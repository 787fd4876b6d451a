#include "platform/linux/line/shared_library.h"

#include <dlfcn.h>

namespace tavlin {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::address(const char* name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

std::string SharedLibrary::error() const
{
    const char* reason = dlerror();
    return reason != nullptr ? std::string(reason) : std::string(soname_) + ": cannot be opened";
}

} // namespace tavlin
