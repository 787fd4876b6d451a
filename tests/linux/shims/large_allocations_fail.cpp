// Put under a real program with LD_PRELOAD: every allocation of 16 KiB or
// more fails, as when memory has run out; smaller ones (the C library's
// own) go through.
#include <errno.h>
#include <stddef.h>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size)
{
    if (size >= 16384) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
