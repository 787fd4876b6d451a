#include "platform/linux/start/inih_library.h"

#include "platform/linux/line/shared_library.h"

#ifndef TAVLIN_LIBINIH_SONAME
#error "TAVLIN_LIBINIH_SONAME must name the libinih to open"
#endif

namespace tavlin {

namespace {

bool findAll(const SharedLibrary& library, InihLibrary& calls)
{
    return library.find("ini_parse_stream", calls.parseStream) &&
           library.find("ini_allow_multiline", calls.allowMultiline) &&
           library.find("ini_stop_on_first_error", calls.stopOnFirstError);
}

} // namespace

const InihLibrary* openInihLibrary(std::string& error)
{
    return openSharedLibrary<InihLibrary>(TAVLIN_LIBINIH_SONAME, findAll, error);
}

} // namespace tavlin
