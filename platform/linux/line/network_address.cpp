/*
 * Splits the text of a network line into protocol, host and port by looking at characters alone,
 * without resolving any name. The scheme found in one table fixes the protocol, and what follows
 * it is cut at the colon before the port. A bracketed host and a bare one go through different
 * checks, and the port is checked last. The caller's address is written only once every part has
 * passed; each refusal leaves it as it was and sets the error.
 */
#include "platform/linux/line/network_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tavlin {

namespace {

struct Scheme {
    const char* prefix;
    NetworkProtocol protocol;
};

constexpr Scheme kSchemes[] = {
    {"rfc2217://", NetworkProtocol::Rfc2217},
    {"tcp://", NetworkProtocol::Tcp},
};

const Scheme* schemeOf(const char* line)
{
    for (const Scheme& scheme : kSchemes) {
        if (std::strncmp(line, scheme.prefix, std::strlen(scheme.prefix)) == 0) {
            return &scheme;
        }
    }
    return nullptr;
}

bool parsePort(const std::string& text, uint16_t& port)
{
    // Five digits keep the value at 99999 or less, so the sum below cannot overflow. Leading zeros
    // count: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // Tested before the cast to 16 bits, which would turn 65536 into 0.
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// A name or an IPv4 address: letters, digits, '-', '.', '_'.
bool plainHost(const std::string& host)
{
    for (const char c : host) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (!fits) {
            return false;
        }
    }
    return !host.empty();
}

// Inside the brackets: hex digits, ':', '.' (an IPv4 tail), and a zone
// after '%'.
bool ipv6Host(const std::string& host)
{
    const size_t zone = host.find('%');
    // Without a '%' the position is npos, and the whole host is taken.
    const std::string address = host.substr(0, zone);
    for (const char c : address) {
        const bool fits =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        if (!fits) {
            return false;
        }
    }
    // An empty zone is refused too: "fe80::1%" fails in plainHost.
    if (zone != std::string::npos && !plainHost(host.substr(zone + 1))) {
        return false;
    }
    return address.find(':') != std::string::npos;
}

// An IPv6 address written as it would stand in the brackets.
bool isIpv6Address(const std::string& text)
{
    in6_addr address{};
    // inet_pton takes no zone, so it is cut off first.
    return inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &address) == 1;
}

} // namespace

bool isNetworkLine(const char* line)
{
    return schemeOf(line) != nullptr;
}

bool parseNetworkAddress(const char* line, NetworkAddress& address, std::string& error)
{
    const Scheme* scheme = schemeOf(line);
    const std::string expected =
        std::string("expected ") + (scheme != nullptr ? scheme->prefix : "rfc2217://") + "HOST:PORT";
    if (scheme == nullptr) {
        error = expected;
        return false;
    }
    const std::string rest = line + std::strlen(scheme->prefix);
    std::string host;
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        // The size is tested before the character after the bracket is read; "[::1]" alone ends
        // here.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = expected;
            return false;
        }
        // For "[::1]:4000" the bracket closes at 4: the host is the 3 characters from 1, the port
        // starts at 6.
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (!ipv6Host(host)) {
            error = "not an IPv6 address: [" + host + "]";
            return false;
        }
    } else {
        // The last colon is taken, so "::1:4000" gives the host "::1" and the first hint below,
        // while a bare "::1" gives the host ":" and the second.
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = expected;
            return false;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!plainHost(host)) {
            // The hint only for what is an IPv6 address: as the host with a
            // port after it, or whole, with no port that could follow.
            if (isIpv6Address(host)) {
                error = "an IPv6 address goes in brackets: [" + host + "]";
            } else if (isIpv6Address(rest)) {
                error = "an IPv6 address goes in brackets: [" + rest + "]:PORT";
            } else {
                error = expected;
            }
            return false;
        }
    }
    uint16_t number = 0;
    if (!parsePort(port, number)) {
        error = "not a port number: " + (port.empty() ? std::string("(none)") : port);
        return false;
    }
    address = NetworkAddress{scheme->protocol, host, number};
    return true;
}

} // namespace tavlin
