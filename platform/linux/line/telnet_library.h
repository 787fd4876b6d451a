// libtelnet, opened when the first rfc2217 line opens instead of linked:
// a run on a device, a pseudo-terminal or a tcp line maps neither it nor
// the zlib it brings (about 120 KiB resident, a tenth of the program's).
// Only the calls the network line makes; the build names the library by
// its soname (TAVLIN_LIBTELNET_SONAME).
#pragma once

#include <stddef.h>

#include <libtelnet.h>

#include <string>

namespace tavlin {

struct TelnetLibrary {
    decltype(&::telnet_init) init;
    decltype(&::telnet_free) free;
    decltype(&::telnet_recv) recv;
    decltype(&::telnet_send) send;
    decltype(&::telnet_negotiate) negotiate;
    decltype(&::telnet_subnegotiation) subnegotiation;
};

// Opens it on the first call and keeps it for the run. Null when it cannot
// be opened or lacks a call, with `error` set to the loader's reason.
const TelnetLibrary* openTelnetLibrary(std::string& error);

} // namespace tavlin
