// The LINE forms of the network lines, and what is left a device path.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/line/network_address.h"

namespace tavlin {
namespace {

// A line that must parse, with the address it must give. The addresses are compared whole, so a
// wrong protocol, host or port each fails the case.
struct Good {
    const char* line;
    NetworkAddress address;
};

TEST(NetworkAddress, WellFormedLinesGiveProtocolHostAndPort)
{
    // The brackets of an IPv6 host are dropped but its zone stays: [fe80::1%eth0] gives
    // fe80::1%eth0. Ports 1 and 65535 are the ends of the range, and leading zeros do not make a
    // port octal or invalid: 007 gives 7.
    const Good cases[] = {
        {"rfc2217://127.0.0.1:7000", {NetworkProtocol::Rfc2217, "127.0.0.1", 7000}},
        {"tcp://127.0.0.1:1", {NetworkProtocol::Tcp, "127.0.0.1", 1}},
        {"rfc2217://localhost:65535", {NetworkProtocol::Rfc2217, "localhost", 65535}},
        {"rfc2217://console-3.lab_a.example:2002", {NetworkProtocol::Rfc2217, "console-3.lab_a.example", 2002}},
        {"tcp://[::1]:4001", {NetworkProtocol::Tcp, "::1", 4001}},
        {"rfc2217://[fe80::1%eth0]:7000", {NetworkProtocol::Rfc2217, "fe80::1%eth0", 7000}},
        {"tcp://[::ffff:127.0.0.1]:23", {NetworkProtocol::Tcp, "::ffff:127.0.0.1", 23}},
        {"tcp://127.0.0.1:007", {NetworkProtocol::Tcp, "127.0.0.1", 7}},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(isNetworkLine(c.line));
        NetworkAddress address{};
        std::string error;
        // A failed parse ends the whole test here, since the address would then mean nothing; the
        // later cases do not run.
        ASSERT_TRUE(parseNetworkAddress(c.line, address, error)) << error;
        EXPECT_EQ(address, c.address);
    }
}

// A line that must be refused, with the exact text of the error.
struct Bad {
    const char* line;
    const char* error;
};

TEST(NetworkAddress, MalformedLinesSayWhatIsWrong)
{
    // No colon after the host is an error of form, while a colon with nothing behind it is a bad
    // port, shown as (none). For an unbracketed IPv6 address the hint depends on the end: ::1:7000
    // is taken as ::1 and a port, fe80::1 as an address still lacking one, hence :PORT.
    const Bad cases[] = {
        {"rfc2217://", "expected rfc2217://HOST:PORT"},
        {"rfc2217://host", "expected rfc2217://HOST:PORT"},
        {"tcp://:7000", "expected tcp://HOST:PORT"},
        {"tcp://ho st:7000", "expected tcp://HOST:PORT"},
        {"tcp://host/x:7000", "expected tcp://HOST:PORT"},
        {"rfc2217://host:", "not a port number: (none)"},
        {"rfc2217://host:0", "not a port number: 0"},
        {"rfc2217://host:65536", "not a port number: 65536"},
        {"rfc2217://host:123456", "not a port number: 123456"},
        {"rfc2217://host:70a", "not a port number: 70a"},
        {"rfc2217://host:+70", "not a port number: +70"},
        {"rfc2217://::1:7000", "an IPv6 address goes in brackets: [::1]"},
        {"tcp://fe80::1", "an IPv6 address goes in brackets: [fe80::1]:PORT"},
        // A colon too many is no IPv6 address.
        {"tcp://127.0.0.1:7000:7000", "expected tcp://HOST:PORT"},
        {"tcp://host:7000:7000", "expected tcp://HOST:PORT"},
        {"rfc2217://[::1]", "expected rfc2217://HOST:PORT"},
        {"rfc2217://[::1:7000", "expected rfc2217://HOST:PORT"},
        {"rfc2217://[::1]7000", "expected rfc2217://HOST:PORT"},
        {"rfc2217://[host]:7000", "not an IPv6 address: [host]"},
        {"rfc2217://[]:7000", "not an IPv6 address: []"},
        {"rfc2217://[::1%]:7000", "not an IPv6 address: [::1%]"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.line);
        // The prefix alone makes it a network line, so a mistyped address gets its own error and
        // is not taken for a device path.
        EXPECT_TRUE(isNetworkLine(c.line));
        NetworkAddress address{};
        std::string error;
        EXPECT_FALSE(parseNetworkAddress(c.line, address, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(NetworkAddress, EverythingElseIsADevicePath)
{
    for (const char* line : {"/dev/ttyUSB0", "rfc2217:/host:7000", "RFC2217://host:7000", "telnet://host:23",
                             "./tcp://host:1", "tcp:", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(isNetworkLine(line));
    }
}

} // namespace
} // namespace tavlin
