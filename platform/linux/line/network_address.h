// The LINE forms of a network line: rfc2217://HOST:PORT (telnet with the
// COM-PORT option, as ser2net and console servers speak it) and
// tcp://HOST:PORT (a plain byte stream). HOST is a name, an IPv4 address or
// an IPv6 address in brackets; PORT is a number from 1 to 65535. Anything
// not starting with one of the two schemes is a device path.
#pragma once

#include <stdint.h>

#include <string>

namespace tavlin {

enum class NetworkProtocol : uint8_t { Rfc2217, Tcp };

struct NetworkAddress {
    NetworkProtocol protocol;
    std::string host; // without the brackets of an IPv6 address
    uint16_t port;

    bool operator==(const NetworkAddress&) const = default;
};

// True when `line` starts with one of the schemes, well formed or not.
bool isNetworkLine(const char* line);

// False with `error` set to a short reason when `line` is not of the form.
bool parseNetworkAddress(const char* line, NetworkAddress& address, std::string& error);

} // namespace tavlin
