// A TCP connection as a queued line's transport, for the network lines.
//
// The host is looked up once, at the start; the addresses found are tried
// in turn, each attempt without blocking. A connection that goes away
// (server stopped, connection reset, silent to keep-alive probes for about
// half a minute) is dropped and the addresses are tried again every
// kRetryIntervalNanos, the one that answered last first; a connection that
// ends within kSteadyNanos of being made doubles the wait, up to
// kRetryLimitNanos, so that a server that accepts and closes at once (as
// ser2net does while its port is busy) does not flood the screen with
// notices.
//
// The socket is given no more than a small amount it has not sent yet (its
// own buffer would take one segment of up to 64 KiB whatever size it is set
// to), so that no more is in flight than a device would hold. At the end,
// once the line's last bytes are written, the far end reads everything
// before it hears of the end.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/linux/line/network_address.h"
#include "platform/linux/line/transport.h"

namespace tavlin {

class SocketTransport final : public Transport {
public:
    // The socket's send buffer asked for (the kernel doubles it).
    static constexpr int kSocketSendBuffer = 4096;
    // The most the socket is given that it has not sent yet.
    static constexpr int kSocketUnsent = 4096;
    static constexpr uint64_t kRetryIntervalNanos = 250'000'000;
    static constexpr uint64_t kSteadyNanos = 2'000'000'000;
    static constexpr uint64_t kRetryLimitNanos = 4'000'000'000;
    // How long one connection attempt may take.
    static constexpr uint64_t kConnectNanos = 10'000'000'000;
    // At close, once the output is drained: how long to wait for the far
    // end to close in turn.
    static constexpr int kCloseLingerMillis = 500;

    struct Endpoint {
        sockaddr_storage address;
        socklen_t size;
    };
    // The addresses of `address`'s host, or false with `error` set to the
    // lookup's reason.
    static bool lookUp(const NetworkAddress& address, std::vector<Endpoint>& endpoints, std::string& error);

    explicit SocketTransport(std::vector<Endpoint> endpoints) : endpoints_(std::move(endpoints)) {}
    ~SocketTransport() override;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // One attempt at the next address: true when it connected at once.
    bool startAttempt();
    bool connecting() const { return state_ == State::Connecting; }
    size_t endpointCount() const { return endpoints_.size(); }
    // Why the last attempt or connection ended.
    const char* lastReason() const { return lastReason_; }

    // Transport
    bool up() const override { return state_ == State::Up; }
    int fd() const override { return up() ? fd_ : -1; }
    bool isSocket() const override { return true; }
    size_t writeRoom() const override;
    bool endsOnHangUp() const override { return false; }
    void wasRead() override;
    int attemptFd() const override { return connecting() ? fd_ : -1; }
    short attemptEvents() const override;
    bool attemptDue(uint64_t& atNanos) const override;
    bool attend(short revents, const AskedSettings& asked) override;
    void drop(const char* reason) override;
    void close(bool drained) override;

private:
    enum class State : uint8_t { Away, Connecting, Up, Closed };

    bool finishAttempt();
    void failAttempt(int error);
    void cameUp();
    void release();

    const std::vector<Endpoint> endpoints_;
    size_t nextEndpoint_ = 0;
    size_t attemptEndpoint_ = 0;
    State state_ = State::Away;
    int fd_ = -1;
    // Retry at (Away), give up the attempt at (Connecting).
    uint64_t deadlineNanos_ = 0;
    // The wait before the next attempt, and when the connection was made.
    uint64_t retryNanos_ = kRetryIntervalNanos;
    uint64_t upSinceNanos_ = 0;
    const char* lastReason_ = "";
};

} // namespace tavlin
