// The line controller's far side across a network: a serial port behind a
// server (ser2net, a console server) reached by rfc2217://HOST:PORT, or a
// plain byte stream reached by tcp://HOST:PORT. A queued line
// (queued_line.h) over a TCP connection (socket_transport.h), with the
// telnet session and its COM-PORT option as the filter and the setter of
// the far port for rfc2217 (telnet_filter.h), and no filter and nobody
// setting the port for tcp: there format and modem lines stay in the
// controller model, as on a pseudo-terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/network_address.h"
#include "platform/linux/line/plain_bytes.h"
#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/socket_transport.h"
#include "platform/linux/line/telnet_filter.h"

namespace tavlin {

// The parts a network line sits on, made before the line itself.
struct NetworkLineParts {
    explicit NetworkLineParts(std::vector<SocketTransport::Endpoint> endpoints)
        : transport(std::move(endpoints)), plain(TelnetFilter::kCommandReserve)
    {
    }
    SocketTransport transport;
    TelnetFilter telnet;
    PlainBytes plain;
};

class NetworkLine final : private NetworkLineParts, public QueuedLine {
public:
    static constexpr int kSocketUnsent = SocketTransport::kSocketUnsent;
    // At start-up: how long an rfc2217 server has to answer the COM-PORT
    // option.
    static constexpr int kAnswerMillis = 5000;

    // Looks the host up, connects and, for rfc2217, waits for the server to
    // take the COM-PORT option; the far port's format starts as `start`
    // says. On failure returns null with `error` set to a short reason for
    // "tavlin60: LINE: reason".
    static std::unique_ptr<NetworkLine> open(const NetworkAddress& address, std::string& error,
                                             const LineStart& start = {});

    ~NetworkLine() override;

private:
    NetworkLine(NetworkProtocol protocol, std::vector<SocketTransport::Endpoint> endpoints, const LineStart& start);
};

} // namespace tavlin
