// What std::terminate does in the Linux programs: abort at once, as the
// fault signal's handler then gives the terminal and the line back.
//
// libstdc++'s own handler names the exception, and for that links its C++
// demangler (some 45 KiB of code and tables, resident in every run). The
// programs throw nothing and catch nothing, so a terminate can only come of
// a fault; the name is not worth the pages. Defined here, the library's
// handler is not taken from the static libstdc++ at all.
#include <stdlib.h>
#include <unistd.h>

namespace __gnu_cxx {

void __verbose_terminate_handler();

void __verbose_terminate_handler()
{
    static const char kText[] = "terminate called\n";
    (void)!write(2, kText, sizeof(kText) - 1);
    abort();
}

} // namespace __gnu_cxx
