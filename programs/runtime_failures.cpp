// What the C++ runtime's failures do in the Linux programs: one line on
// standard error, then abort, as std::terminate does here
// (terminate_handler.cpp), so that the fault signal's handler gives the
// terminal and the line back.
//
// The programs are built without exceptions, but libstdc++'s own failure
// paths (an allocation that fails, a length past a string's limit) throw,
// and linking them brings the exception runtime and the unwinder with
// their tables: some 50 KiB resident in every run, for a throw that can
// only end the run anyway. Defined here, none of that is taken from the
// static libstdc++. The program itself allocates nothing; the host's
// allocations (start-up, drive A:'s open files) end the run on a failure,
// as the uncaught throw did before.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

namespace {

[[noreturn]] void fail(const char* what, const char* detail)
{
    const char* separator = detail != nullptr ? ": " : "";
    const char* parts[] = {program_invocation_short_name, ": ", what, separator, detail != nullptr ? detail : "", "\n"};
    for (const char* part : parts) {
        (void)!write(2, part, strlen(part));
    }
    abort();
}

} // namespace

void* operator new(size_t size)
{
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        fail("out of memory", nullptr);
    }
    return block;
}

void operator delete(void* block) noexcept
{
    free(block);
}

void operator delete(void* block, size_t) noexcept
{
    free(block);
}

namespace std {

void __throw_bad_alloc()
{
    fail("out of memory", nullptr);
}

void __throw_bad_array_new_length()
{
    fail("out of memory", "array length");
}

void __throw_length_error(const char* what)
{
    fail("internal error", what);
}

void __throw_logic_error(const char* what)
{
    fail("internal error", what);
}

void __throw_out_of_range_fmt(const char* what, ...)
{
    fail("internal error", what);
}

} // namespace std
