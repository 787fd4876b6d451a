#include "platform/linux/line/socket_transport.h"

#include <errno.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

// Keep-alive probes: a far end gone without a word (a server switched
// off) is noticed within about half a minute.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 3;

void setOption(int fd, int level, int name, int value)
{
    // A socket that refuses one of these works all the same.
    (void)setsockopt(fd, level, name, &value, sizeof(value));
}

} // namespace

bool SocketTransport::lookUp(const NetworkAddress& address, std::vector<Endpoint>& endpoints, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int lookup = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        error = lookup == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookup);
        return false;
    }
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        Endpoint endpoint{};
        if (at->ai_addrlen <= sizeof(endpoint.address)) {
            std::memcpy(&endpoint.address, at->ai_addr, at->ai_addrlen);
            endpoint.size = at->ai_addrlen;
            endpoints.push_back(endpoint);
        }
    }
    freeaddrinfo(found);
    if (endpoints.empty()) {
        error = gai_strerror(EAI_NONAME);
        return false;
    }
    return true;
}

SocketTransport::~SocketTransport()
{
    release();
}

bool SocketTransport::startAttempt()
{
    attemptEndpoint_ = nextEndpoint_;
    nextEndpoint_ = (nextEndpoint_ + 1) % endpoints_.size();
    const Endpoint& endpoint = endpoints_[attemptEndpoint_];
    const int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failAttempt(errno);
        return false;
    }
    // Typed keys go out at once, not gathered behind an unanswered segment.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_SNDBUF, kSocketSendBuffer);
    // Writable only while less than half the unsent bytes allowed wait, so
    // that a socket given all it may hold is not polled awake.
    setOption(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kSocketUnsent);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    fd_ = fd;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.size) == 0) {
        cameUp();
        return true;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        state_ = State::Connecting;
        deadlineNanos_ = monotonicNanos() + kConnectNanos;
        return false;
    }
    failAttempt(errno);
    return false;
}

bool SocketTransport::finishAttempt()
{
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        failAttempt(error);
        return false;
    }
    cameUp();
    return true;
}

void SocketTransport::failAttempt(int error)
{
    lastReason_ = std::strerror(error);
    release();
    state_ = State::Away;
    deadlineNanos_ = monotonicNanos() + retryNanos_;
}

void SocketTransport::cameUp()
{
    state_ = State::Up;
    upSinceNanos_ = monotonicNanos();
    // Once lost, the address that answered is tried first.
    nextEndpoint_ = attemptEndpoint_;
}

size_t SocketTransport::writeRoom() const
{
    // Where the kernel cannot say, the socket's own buffer is the bound.
    int unsent = 0;
    if (ioctl(fd_, SIOCOUTQNSD, &unsent) != 0) {
        return SIZE_MAX;
    }
    return unsent < kSocketUnsent ? static_cast<size_t>(kSocketUnsent - unsent) : 0;
}

void SocketTransport::wasRead()
{
    // What came is acknowledged at once, not up to 40 ms later: a server
    // that holds its next small segment until the last one is acknowledged
    // (Nagle's rule, ser2net's default) would otherwise keep the end of
    // every burst back that long. The kernel leaves quick mode by itself,
    // so it is asked again after every read.
    setOption(fd_, IPPROTO_TCP, TCP_QUICKACK, 1);
}

short SocketTransport::attemptEvents() const
{
    return connecting() ? POLLOUT : 0;
}

bool SocketTransport::attemptDue(uint64_t& atNanos) const
{
    if (state_ != State::Away && state_ != State::Connecting) {
        return false;
    }
    atNanos = deadlineNanos_;
    return true;
}

bool SocketTransport::attend(short revents, const AskedSettings&)
{
    switch (state_) {
    case State::Away:
        return monotonicNanos() >= deadlineNanos_ && startAttempt();
    case State::Connecting:
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            return finishAttempt();
        }
        if (monotonicNanos() >= deadlineNanos_) {
            failAttempt(ETIMEDOUT);
        }
        return false;
    case State::Up:
    case State::Closed:
        break;
    }
    return false;
}

void SocketTransport::drop(const char* reason)
{
    const bool wasUp = state_ == State::Up;
    if (reason != nullptr) {
        lastReason_ = reason;
    }
    release();
    if (state_ == State::Closed) {
        return;
    }
    state_ = State::Away;
    const uint64_t now = monotonicNanos();
    if (wasUp && now - upSinceNanos_ >= kSteadyNanos) {
        retryNanos_ = kRetryIntervalNanos;
    } else if (wasUp) {
        retryNanos_ = std::min(retryNanos_ * 2, kRetryLimitNanos);
    }
    deadlineNanos_ = now + retryNanos_;
}

void SocketTransport::close(bool drained)
{
    if (state_ == State::Closed) {
        return;
    }
    // The far end reads everything before it hears of the end; a close
    // with its bytes unread would reset the connection instead.
    if (drained && up() && shutdown(fd_, SHUT_WR) == 0) {
        const uint64_t until = monotonicNanos() + static_cast<uint64_t>(kCloseLingerMillis) * 1'000'000u;
        for (uint64_t now = monotonicNanos(); now < until; now = monotonicNanos()) {
            if (EventLoop::waitFor(fd_, POLLIN, static_cast<int>((until - now) / 1'000'000u) + 1) <= 0) {
                break;
            }
            char away[4096];
            if (::recv(fd_, away, sizeof(away), 0) <= 0) {
                break;
            }
        }
    }
    release();
    state_ = State::Closed;
}

void SocketTransport::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace tavlin
