// What a freestanding image needs beyond the compiled program: the byte
// functions the compiler may call on its own, the handler for a call of a
// pure virtual function, and the step from the assembly start-up into C++:
// static constructors, then the program's entry. The linker keeps only
// what is called: today no byte function and no handler.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/dos_platform.h"

extern "C" {

using Constructor = void (*)();
extern const Constructor __init_array_start[];
extern const Constructor __init_array_end[];

[[noreturn]] void tavlinMain();

void* memcpy(void* to, const void* from, size_t count)
{
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < count; ++i) {
        out[i] = in[i];
    }
    return to;
}

void* memmove(void* to, const void* from, size_t count)
{
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    if (out < in) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = in[i];
        }
    } else {
        for (size_t i = count; i > 0; --i) {
            out[i - 1] = in[i - 1];
        }
    }
    return to;
}

void* memset(void* to, int value, size_t count)
{
    auto* out = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(value);
    }
    return to;
}

int memcmp(const void* left, const void* right, size_t count)
{
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Only a broken object could get here; end rather than run on.
[[noreturn]] void __cxa_pure_virtual()
{
    tavlin::DosProcess().terminate(0xFF);
}

[[noreturn]] void tavlinStart()
{
    for (const Constructor* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    tavlinMain();
}

} // extern "C"
