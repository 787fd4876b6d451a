/*
 * Makes a queued line over a TCP connection and brings it up before the caller gets it. Opening
 * blocks: it looks the host up, tries the endpoints in turn and, for rfc2217, keeps handling the
 * line until the server takes the option or time runs out. Each failure returns null, and the
 * half-made line is closed by its destructor.
 */
#include "platform/linux/line/network_line.h"

#include <utility>

#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

constexpr char kNoAnswer[] = "no telnet answer from the server";
constexpr char kRefused[] = "the server does not take the COM-PORT option";

} // namespace

NetworkLine::NetworkLine(NetworkProtocol protocol, std::vector<SocketTransport::Endpoint> endpoints,
                         const LineStart& start)
    : NetworkLineParts(std::move(endpoints)),
      QueuedLine(transport, protocol == NetworkProtocol::Rfc2217 ? static_cast<LineFilter&>(telnet) : plain,
                 protocol == NetworkProtocol::Rfc2217 ? &telnet : nullptr, start)
{
    // Needed before the line can come up, since the filter in use reaches the line through this
    // sink.
    telnet.serve(sink());
    plain.serve(sink());
}

// Out of line, so that the line's tables are made here, with the library.
NetworkLine::~NetworkLine()
{
    // The base destructor closes again, which does nothing once the line is closed.
    close();
}

std::unique_ptr<NetworkLine> NetworkLine::open(const NetworkAddress& address, std::string& error,
                                               const LineStart& start)
{
    const bool rfc2217 = address.protocol == NetworkProtocol::Rfc2217;
    std::vector<SocketTransport::Endpoint> endpoints;
    if (!SocketTransport::lookUp(address, endpoints, error)) {
        return nullptr;
    }
    std::unique_ptr<NetworkLine> line(new NetworkLine(address.protocol, std::move(endpoints), start));
    if (rfc2217 && !line->telnet.load(error)) {
        return nullptr;
    }
    // Each address once, in the order the lookup gave them.
    for (size_t i = 0; i < line->transport.endpointCount() && !line->connected(); ++i) {
        // An attempt that succeeds at once never passes through handle(), so cameUp() is called
        // here; one still under way gets it from handle() in the wait below.
        if (line->transport.startAttempt()) {
            line->cameUp();
        }
        while (line->transport.connecting()) {
            line->waitAndHandle(static_cast<int>(SocketTransport::kConnectNanos / 1'000'000u));
        }
    }
    if (!line->connected()) {
        error = line->transport.lastReason();
        return nullptr;
    }
    if (rfc2217) {
        // One deadline for the whole wait: bytes that wake the line early do not extend it.
        const uint64_t until = monotonicNanos() + static_cast<uint64_t>(kAnswerMillis) * 1'000'000u;
        while (line->connected() && !line->telnet.comPortTaken()) {
            const uint64_t now = monotonicNanos();
            if (now >= until) {
                error = line->telnet.telnetHeard() ? kRefused : kNoAnswer;
                return nullptr;
            }
            // Rounded up: with 0.4 ms left this waits 1 ms, where rounding down would give 0 and
            // spin.
            line->waitAndHandle(static_cast<int>((until - now + 999'999u) / 1'000'000u));
        }
        if (!line->connected()) {
            error = line->transport.lastReason();
            return nullptr;
        }
    }
    return line;
}

} // namespace tavlin
