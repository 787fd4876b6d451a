/*
 * Looks up six libtelnet calls by name in the library the build names and gathers them into one
 * table, so a caller holds either the full set or null.
 */
#include "platform/linux/line/telnet_library.h"

#include "platform/linux/line/shared_library.h"

#ifndef TAVLIN_LIBTELNET_SONAME
#error "TAVLIN_LIBTELNET_SONAME must name the libtelnet to open"
#endif

namespace tavlin {

namespace {

bool findAll(const SharedLibrary& library, TelnetLibrary& calls)
{
    // Stops at the first name not found, leaving later pointers unset.
    return library.find("telnet_init", calls.init) && library.find("telnet_free", calls.free) &&
           library.find("telnet_recv", calls.recv) && library.find("telnet_send", calls.send) &&
           library.find("telnet_negotiate", calls.negotiate) &&
           library.find("telnet_subnegotiation", calls.subnegotiation);
}

} // namespace

const TelnetLibrary* openTelnetLibrary(std::string& error)
{
    return openSharedLibrary<TelnetLibrary>(TAVLIN_LIBTELNET_SONAME, findAll, error);
}

} // namespace tavlin
