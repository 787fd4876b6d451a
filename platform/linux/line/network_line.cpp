#include "platform/linux/line/network_line.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <libtelnet.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/linux/line/com_port_option.h"
#include "platform/linux/line/telnet_library.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

constexpr char kClosedByServer[] = "connection closed by the server";
constexpr char kNoAnswer[] = "no telnet answer from the server";
constexpr char kRefused[] = "the server does not take the COM-PORT option";
constexpr char kNotTelnet[] = "the server does not speak telnet";
constexpr char kStuck[] = "the server takes nothing";
constexpr char kCompressed[] = "the server sent compressed data unasked";
constexpr char kTooLong[] = "the server sent a subnegotiation too long to keep";
constexpr char kTooMuch[] = "telnet gave more data than the server sent";

// libtelnet's warnings after which it holds less than the server sent: its
// subnegotiation buffer is full (it goes on with the rest as data), or an
// allocation failed (the same, or an option's state is lost). It recovers
// from the others (a negotiation answered out of turn, a stray IAC inside a
// subnegotiation, a malformed subnegotiation of an option we refuse) with
// nothing lost or turned into data. libtelnet 0.21 sets no error code on
// them, so they are told by the text they begin with. An allocation failure
// is no fault of the server's (null).
struct WarningFault {
    const char* begins;
    const char* fault;
};
constexpr WarningFault kWarningFaults[] = {
    {"subnegotiation buffer size limit reached", kTooLong},
    {"realloc() failed", nullptr},
};

// What the answers to one read can take: libtelnet answers a negotiation
// with at most as many bytes (IAC WONT x for IAC DO x) and sends nothing of
// its own for anything else it is fed, but a negotiation begun in the read
// before is answered in full by the byte that ends it here, two more than
// that byte. The settings the server asks for go at most once a read
// (settleComPort). So a read of no more than the room above the reserve
// leaves the reserve room for both.
constexpr size_t kNegotiationCarry = 2;
static_assert(com_port::kMostSettingsBytes + kNegotiationCarry <= NetworkLine::kCommandReserve,
              "the reserve holds the settings owed after a read");

// Telnet options: BINARY both ways, so that every byte passes as it is;
// SUPPRESS-GO-AHEAD where the server offers it; the COM-PORT option from
// our side. Everything else is refused.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {com_port::kOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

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

NetworkLine::NetworkLine(NetworkProtocol protocol, std::vector<Endpoint> endpoints)
    : protocol_(protocol), endpoints_(std::move(endpoints))
{
}

NetworkLine::~NetworkLine()
{
    close();
}

std::unique_ptr<NetworkLine> NetworkLine::open(const NetworkAddress& address, std::string& error)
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
        return nullptr;
    }
    std::vector<Endpoint> endpoints;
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
        return nullptr;
    }

    std::unique_ptr<NetworkLine> line(new NetworkLine(address.protocol, std::move(endpoints)));
    if (address.protocol == NetworkProtocol::Rfc2217) {
        line->telnetCalls_ = openTelnetLibrary(error);
        if (line->telnetCalls_ == nullptr) {
            return nullptr;
        }
    }
    // Each address once, in the order the lookup gave them.
    for (size_t i = 0; i < line->endpoints_.size() && !line->connected(); ++i) {
        line->startAttempt();
        while (line->state_ == State::Connecting) {
            line->waitAndHandle(static_cast<int>(kConnectNanos / 1'000'000u));
        }
    }
    if (!line->connected()) {
        error = line->lostReason_;
        return nullptr;
    }
    if (address.protocol == NetworkProtocol::Rfc2217) {
        const uint64_t until = monotonicNanos() + static_cast<uint64_t>(kAnswerMillis) * 1'000'000u;
        // libtelnet reports no refusal of an option asked for, so a server
        // that says no is told apart from one that says nothing by whether
        // it has spoken telnet at all.
        while (line->connected() && !line->comPortTaken_) {
            const uint64_t now = monotonicNanos();
            if (now >= until) {
                error = line->telnetHeard_ ? kRefused : kNoAnswer;
                return nullptr;
            }
            line->waitAndHandle(static_cast<int>((until - now + 999'999u) / 1'000'000u));
        }
        if (!line->connected()) {
            error = line->lostReason_;
            return nullptr;
        }
    }
    return line;
}

void NetworkLine::waitAndHandle(int millis)
{
    pollfd waitFor{fd_, pollEvents(true), 0};
    const int ready = ::poll(&waitFor, 1, millis);
    handle(ready > 0 ? waitFor.revents : 0);
}

void NetworkLine::startAttempt()
{
    attemptEndpoint_ = nextEndpoint_;
    nextEndpoint_ = (nextEndpoint_ + 1) % endpoints_.size();
    const Endpoint& endpoint = endpoints_[attemptEndpoint_];
    const int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failAttempt(errno);
        return;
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
        beginSession();
        return;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        state_ = State::Connecting;
        deadlineNanos_ = monotonicNanos() + kConnectNanos;
        return;
    }
    failAttempt(errno);
}

void NetworkLine::finishAttempt()
{
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        failAttempt(error);
        return;
    }
    beginSession();
}

void NetworkLine::failAttempt(int error)
{
    lostReason_ = std::strerror(error);
    release();
    state_ = State::Away;
    deadlineNanos_ = monotonicNanos() + retryNanos_;
}

void NetworkLine::beginSession()
{
    state_ = State::Up;
    upSinceNanos_ = monotonicNanos();
    // Only set once the run is under way: the first connection is no news.
    if (report_ != nullptr) {
        report_->lineBack();
    }
    // Once lost, the address that answered is tried first.
    nextEndpoint_ = attemptEndpoint_;
    // Whatever the server sends first is read first.
    reader_.setWaiting(true);
    suspended_ = false;
    pendingErrors_ = 0;
    comPortTaken_ = false;
    settingsOwed_ = false;
    telnetHeard_ = false;
    broken_ = false;
    lostFault_ = nullptr;
    formatReplies_.clear();
    sent_.clear();
    if (protocol_ != NetworkProtocol::Rfc2217) {
        return;
    }
    telnet_ = telnetCalls_->init(kTelnetOptions, &NetworkLine::onTelnetEvent, 0, this);
    if (telnet_ == nullptr) {
        fail(std::strerror(ENOMEM));
        return;
    }
    intoTelnet([this] {
        telnetCalls_->negotiate(telnet_, TELNET_WILL, com_port::kOption);
        telnetCalls_->negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnetCalls_->negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    });
}

template <typename Call>
void NetworkLine::intoTelnet(Call call)
{
    ++telnetDepth_;
    call();
    --telnetDepth_;
    if (telnetDepth_ != 0) {
        return;
    }
    tellKept();
    if (broken_) {
        broken_ = false;
        lose();
    }
}

void NetworkLine::onTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self)
{
    (void)telnet;
    static_cast<NetworkLine*>(self)->telnetEvent(*event);
}

void NetworkLine::telnetEvent(const telnet_event_t& event)
{
    // Nothing more the server sent counts once the connection is broken:
    // libtelnet goes on through the rest of what it was given (and would
    // inflate it after a compression marker).
    if (broken_) {
        return;
    }
    switch (event.type) {
    case TELNET_EV_DATA:
        deliver(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
        break;
    case TELNET_EV_SEND:
        queueOut(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
        break;
    case TELNET_EV_DO:
        telnetHeard_ = true;
        // libtelnet passes on a DO only when it turns the option on: a server
        // that says DO again and again gets nothing more (DONT and DO in turn
        // get the settings once a read).
        if (event.neg.telopt == com_port::kOption) {
            comPortTaken_ = true;
            settingsOwed_ = true;
        }
        break;
    case TELNET_EV_DONT:
        telnetHeard_ = true;
        if (event.neg.telopt == com_port::kOption) {
            comPortTaken_ = false; // settings from now on would be refused
        }
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_IAC:
        telnetHeard_ = true;
        break;
    case TELNET_EV_SUBNEGOTIATION: {
        telnetHeard_ = true;
        if (event.sub.telopt == TELNET_TELOPT_COMPRESS2) {
            // What follows the marker is compressed, which we refuse and never
            // ask for; libtelnet reports it before it inflates anything.
            fault(kCompressed);
            break;
        }
        if (event.sub.telopt != com_port::kOption) {
            break;
        }
        takeFormatReply(reinterpret_cast<const uint8_t*>(event.sub.buffer), event.sub.size);
        const com_port::Notice notice =
            com_port::noticeOf(reinterpret_cast<const uint8_t*>(event.sub.buffer), event.sub.size);
        switch (notice.kind) {
        case com_port::Notice::Kind::Suspend:
            suspended_ = true;
            break;
        case com_port::Notice::Kind::Resume:
            suspended_ = false;
            break;
        case com_port::Notice::Kind::RxErrors:
            pendingErrors_ |= notice.rxErrors;
            break;
        case com_port::Notice::Kind::None:
            break;
        }
        break;
    }
    case TELNET_EV_COMPRESS:
        if (event.compress.state != 0) {
            fault(kCompressed);
        }
        break;
    case TELNET_EV_WARNING:
        telnetWarning(event.error.msg);
        break;
    case TELNET_EV_ERROR:
        fault(kNotTelnet);
        break;
    default:
        break;
    }
}

void NetworkLine::telnetWarning(const char* message)
{
    if (message == nullptr) {
        return;
    }
    for (const WarningFault& warning : kWarningFaults) {
        if (std::strncmp(message, warning.begins, std::strlen(warning.begins)) == 0) {
            if (warning.fault != nullptr) {
                fault(warning.fault);
            } else {
                fail(std::strerror(ENOMEM));
            }
            return;
        }
    }
}

void NetworkLine::settleComPort()
{
    // A DONT after the DO in the same read leaves nothing owed.
    const bool owed = settingsOwed_ && comPortTaken_ && !broken_;
    settingsOwed_ = false;
    if (owed) {
        sendSessionSettings();
    }
}

void NetworkLine::sendCommands(const void* commands, size_t count)
{
    const auto* list = static_cast<const com_port::Command*>(commands);
    intoTelnet([&] {
        for (size_t i = 0; i < count; ++i) {
            telnetCalls_->subnegotiation(telnet_, com_port::kOption, reinterpret_cast<const char*>(list[i].bytes),
                                         list[i].size);
        }
    });
}

void NetworkLine::sendSessionSettings()
{
    com_port::Command session[com_port::kSessionCommands];
    com_port::sessionCommands(session);
    sendCommands(session, com_port::kSessionCommands);
    if (asked_.formatSet) {
        sendFormat();
    }
    if (asked_.controlSet) {
        sendControl();
    }
}

void NetworkLine::sendFormat()
{
    com_port::Command format[com_port::kFormatCommands];
    com_port::formatCommands(asked_.format, format);
    sendCommands(format, com_port::kFormatCommands);
    formatReplies_.sent(com_port::farFormat(asked_.format));
}

void NetworkLine::takeFormatReply(const uint8_t* payload, size_t size)
{
    LineFormat held{};
    if (formatReplies_.take(payload, size, held)) {
        const uint8_t kept = formatWatch_.look(com_port::farFormat(asked_.format), held);
        if (kept != 0) {
            keptParts_ |= kept;
            keptHeld_ = held;
        }
    }
}

void NetworkLine::tellKept()
{
    const uint8_t parts = keptParts_;
    keptParts_ = 0;
    if (parts != 0 && report_ != nullptr) {
        report_->formatKept(keptHeld_, parts);
    }
}

void NetworkLine::sendControl()
{
    com_port::Command control[com_port::kControlCommands];
    com_port::controlCommands(asked_.control, control);
    sendCommands(control, com_port::kControlCommands);
}

void NetworkLine::applyFormat(const LineFormat& format)
{
    if (asked_.setFormat(format) && connected() && comPortTaken_) {
        sendFormat();
    }
}

void NetworkLine::holdFormat(bool held)
{
    if (asked_.holdFormat(held)) {
        applyFormat(asked_.format);
    }
}

bool NetworkLine::applyControl(const ControlLines& lines)
{
    asked_.setControl(lines);
    if (protocol_ != NetworkProtocol::Rfc2217) {
        return false; // a byte stream has no modem lines
    }
    // As on a device, every command write reaches the pins, also one that
    // changes nothing.
    if (connected() && comPortTaken_) {
        sendControl();
    }
    return true;
}

bool NetworkLine::readyToSend()
{
    // With no connection, or with the transmitter off, a byte goes nowhere
    // at once.
    if (!connected() || !asked_.control.transmitterEnabled) {
        return true;
    }
    return !suspended_ && sent_.room() > kCommandReserve;
}

void NetworkLine::send(uint8_t byte)
{
    if (!connected() || !asked_.control.transmitterEnabled) {
        return;
    }
    if (protocol_ == NetworkProtocol::Rfc2217) {
        intoTelnet([&] { telnetCalls_->send(telnet_, reinterpret_cast<const char*>(&byte), 1); });
    } else {
        queueOut(&byte, 1);
    }
    if (connected() && sent_.room() <= kCommandReserve) {
        writeOutput();
    }
}

void NetworkLine::queueOut(const uint8_t* bytes, size_t size)
{
    if (!connected()) {
        return;
    }
    if (size > sent_.room()) {
        writeOutput();
    }
    if (!connected()) {
        return;
    }
    if (size > sent_.room()) {
        // Only telnet's own answers come this far: a server that sends
        // more of them than the reserve while it reads nothing.
        fail(kStuck);
        return;
    }
    sent_.push(bytes, size);
}

void NetworkLine::writeOutput()
{
    // Where the kernel cannot say, the socket's own buffer is the bound.
    size_t most = TransmitQueue::kCapacity;
    int unsent = 0;
    if (ioctl(fd_, SIOCOUTQNSD, &unsent) == 0) {
        most = unsent < kSocketUnsent ? static_cast<size_t>(kSocketUnsent - unsent) : 0;
    }
    if (sent_.writeTo(fd_, true, most) == TransmitQueue::Written::Failed) {
        fail(std::strerror(errno != 0 ? errno : EPIPE));
    }
}

bool NetworkLine::receive(RxChar& received, bool holdingFull)
{
    if (holdingFull) {
        return false;
    }
    if (received_.empty()) {
        // The only read outside handle(): the ring ran dry while the socket
        // was known to hold more.
        if (!reader_.waiting() || !connected() || !asked_.control.receiverEnabled) {
            return false;
        }
        readInput();
    }
    return received_.take(received);
}

size_t NetworkLine::readLimit() const
{
    if (telnet_ == nullptr) {
        return BlockReader::kBlock;
    }
    // While the transmit queue lacks room the socket is left unread (and
    // unpolled) until the server has taken some: a server that reads
    // nothing is held by the connection's own flow control.
    const size_t room = sent_.room();
    return room > kCommandReserve ? room - kCommandReserve : 0;
}

void NetworkLine::readInput()
{
    // Telnet gives no more data than it was fed (compression is refused),
    // so a read of at most the room left always fits.
    switch (reader_.read(fd_, true, received_, readLimit())) {
    case BlockReader::Got::Bytes:
        if (telnet_ != nullptr) {
            intoTelnet([&] {
                telnetCalls_->recv(telnet_, reinterpret_cast<const char*>(reader_.bytes()), reader_.count());
                settleComPort();
            });
        } else {
            deliver(reader_.bytes(), reader_.count());
        }
        return;
    case BlockReader::Got::Nothing:
        return;
    case BlockReader::Got::End:
        fail(kClosedByServer);
        return;
    case BlockReader::Got::Failed:
        fail(std::strerror(errno));
        return;
    }
}

void NetworkLine::deliver(const uint8_t* bytes, size_t size)
{
    // Never more than the ring has room for (see readInput); should telnet
    // give more all the same, the connection goes, not the ring's contents.
    if (size > received_.room()) {
        fault(kTooMuch);
        return;
    }
    if (size == 0) {
        return;
    }
    if (pendingErrors_ != 0) {
        received_.append(RxChar{bytes[0], pendingErrors_});
        pendingErrors_ = 0;
        ++bytes;
        --size;
    }
    received_.appendPlain(bytes, size);
}

short NetworkLine::pollEvents(bool receiving) const
{
    if (state_ == State::Connecting) {
        return POLLOUT;
    }
    if (state_ != State::Up) {
        return 0;
    }
    short events = 0;
    if (receiving && asked_.control.receiverEnabled && !received_.full() && readLimit() != 0) {
        events |= POLLIN;
    }
    if (!sent_.empty()) {
        events |= POLLOUT;
    }
    return events;
}

void NetworkLine::handle(short revents)
{
    switch (state_) {
    case State::Closed:
        return;
    case State::Away:
        if (monotonicNanos() >= deadlineNanos_) {
            startAttempt();
        }
        return;
    case State::Connecting:
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            finishAttempt();
        } else if (monotonicNanos() >= deadlineNanos_) {
            failAttempt(ETIMEDOUT);
        }
        return;
    case State::Up:
        break;
    }
    if ((revents & POLLNVAL) != 0) {
        fail(std::strerror(EBADF));
        return;
    }
    const bool hungUp = (revents & (POLLHUP | POLLERR)) != 0;
    if ((revents & POLLIN) != 0 || hungUp) {
        reader_.setWaiting(true);
        if (asked_.control.receiverEnabled || hungUp) {
            // A hang-up reads as the end of the stream or its error.
            readInput();
        }
    }
    if (connected() && (revents & POLLOUT) != 0 && !sent_.empty()) {
        writeOutput();
    }
}

void NetworkLine::flushOutput()
{
    if (connected() && !sent_.empty()) {
        writeOutput();
    }
}

bool NetworkLine::nextEvent(uint64_t& atNanos)
{
    if (state_ != State::Away && state_ != State::Connecting) {
        return false;
    }
    atNanos = deadlineNanos_;
    return true;
}

void NetworkLine::fault(const char* reason)
{
    if (!broken_) {
        lostFault_ = reason;
    }
    fail(reason);
}

void NetworkLine::fail(const char* reason)
{
    // The first reason found is the one told.
    if (broken_) {
        return;
    }
    lostReason_ = reason;
    if (telnetDepth_ != 0) {
        broken_ = true; // lost once libtelnet has returned
        return;
    }
    lose();
}

void NetworkLine::lose()
{
    const bool wasUp = state_ == State::Up;
    release();
    // As with the cable pulled: what was waiting to go is gone. What was
    // received before stays to be read.
    sent_.clear();
    pendingErrors_ = 0;
    suspended_ = false;
    comPortTaken_ = false;
    reader_.setWaiting(false);
    state_ = State::Away;
    const uint64_t now = monotonicNanos();
    if (wasUp && now - upSinceNanos_ >= kSteadyNanos) {
        retryNanos_ = kRetryIntervalNanos;
    } else if (wasUp) {
        retryNanos_ = std::min(retryNanos_ * 2, kRetryLimitNanos);
    }
    deadlineNanos_ = now + retryNanos_;
    if (wasUp && report_ != nullptr) {
        report_->lineGone(lostFault_);
    }
}

void NetworkLine::release()
{
    if (telnet_ != nullptr) {
        telnetCalls_->free(telnet_);
        telnet_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void NetworkLine::close()
{
    if (state_ == State::Closed) {
        return;
    }
    if (connected()) {
        sent_.drain(fd_, true);
        // The far end reads everything before it hears of the end; a close
        // with its bytes unread would reset the connection instead.
        if (shutdown(fd_, SHUT_WR) == 0) {
            const uint64_t until = monotonicNanos() + static_cast<uint64_t>(kCloseLingerMillis) * 1'000'000u;
            for (uint64_t now = monotonicNanos(); now < until; now = monotonicNanos()) {
                pollfd waitFor{fd_, POLLIN, 0};
                if (::poll(&waitFor, 1, static_cast<int>((until - now) / 1'000'000u) + 1) <= 0) {
                    break;
                }
                if (!reader_.readAway(fd_, true)) {
                    break;
                }
            }
        }
    }
    release();
    state_ = State::Closed;
    sent_.clear();
}

} // namespace tavlin
