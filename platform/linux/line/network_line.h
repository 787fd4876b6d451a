// The line controller's far side across a network: a serial port behind a
// server (ser2net, a console server) reached by rfc2217://HOST:PORT, or a
// plain byte stream reached by tcp://HOST:PORT.
//
// rfc2217 speaks telnet (through libtelnet) with BINARY both ways and the
// COM-PORT option: every byte value passes unchanged, and the far port gets
// the controller's format whenever the controller sets one, and DTR and RTS
// with every command write. A server's
// FLOWCONTROL-SUSPEND clears TxRDY until its RESUME; its line-state reports
// of errors and breaks mark the next character received; its replies to
// the format commands say what the far port holds, and a part it did not
// keep is reported as format_watch.h says. tcp passes bytes
// only: format and modem lines stay in the controller model, as on a
// pseudo-terminal.
//
// Received characters wait in the same bounded ring as on the tty line, and
// what does not fit waits in the socket. On rfc2217 a read also takes no
// more than the transmit queue has room for the answers to it, so that a
// server that floods the line with requests is slowed to the pace it reads
// the answers at. A server that compresses what it sends (never asked for)
// or sends a subnegotiation longer than libtelnet keeps is dropped and tried
// again, and nothing it sent from there on is taken as received text.
// Sent bytes are gathered and
// written in blocks; TxRDY is clear while the gathered bytes fill the queue,
// and the socket is given no more than a small amount it has not sent yet
// (its own buffer would take one segment of up to 64 KiB whatever size it
// is set to), so that no more is in flight than a device would hold.
//
// A far end that goes away (server stopped, connection reset) leaves a line
// with the cable pulled: nothing arrives, what is sent is dropped. The
// addresses found at start-up are tried again on a timer; when one answers,
// the far port gets every setting in force again. Both are reported (see
// line_report.h).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/block_reader.h"
#include "platform/linux/line/com_port_option.h"
#include "platform/linux/line/format_watch.h"
#include "platform/linux/line/host_line.h"
#include "platform/linux/line/network_address.h"
#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/receive_queue.h"
#include "platform/linux/line/transmit_queue.h"

struct telnet_t;
union telnet_event_t;

namespace tavlin {

struct TelnetLibrary;

class NetworkLine final : public HostLine {
public:
    static constexpr size_t kReceiveCapacity = ReceiveQueue::kCapacity;
    // Room in the transmit queue kept for our own commands: the settings
    // that a read may owe the server (once a read at most) and the commands
    // the controller writes meanwhile. Sent data and telnet's answers fill
    // the rest.
    static constexpr size_t kCommandReserve = 256;
    // The socket's send buffer asked for (the kernel doubles it).
    static constexpr int kSocketSendBuffer = 4096;
    // The most the socket is given that it has not sent yet.
    static constexpr int kSocketUnsent = 4096;
    // How often a far end that went away is tried again.
    static constexpr uint64_t kRetryIntervalNanos = 250'000'000;
    // A connection that ends sooner than this after it was made (a server
    // that accepts and closes at once, as ser2net does while its port is
    // busy) doubles the wait before the next attempt, up to the limit, so
    // that its notices do not flood the screen; one that lasted starts
    // again at the interval.
    static constexpr uint64_t kSteadyNanos = 2'000'000'000;
    static constexpr uint64_t kRetryLimitNanos = 4'000'000'000;
    // How long one connection attempt may take.
    static constexpr uint64_t kConnectNanos = 10'000'000'000;
    // At start-up: how long an rfc2217 server has to answer the COM-PORT
    // option.
    static constexpr int kAnswerMillis = 5000;
    // At close, once the output is drained (see transmit_queue.h): how long
    // to wait for the far end to close in turn.
    static constexpr int kCloseLingerMillis = 500;

    // Looks the host up, connects and, for rfc2217, waits for the server to
    // take the COM-PORT option. On failure returns null with `error` set to
    // a short reason for "tavlin60: LINE: reason".
    static std::unique_ptr<NetworkLine> open(const NetworkAddress& address, std::string& error);

    ~NetworkLine() override;
    NetworkLine(const NetworkLine&) = delete;
    NetworkLine& operator=(const NetworkLine&) = delete;

    // Wire
    void applyFormat(const LineFormat& format) override;
    bool applyControl(const ControlLines& lines) override;
    bool readyToSend() override;
    void send(uint8_t byte) override;
    bool receive(RxChar& received, bool holdingFull) override;
    bool nextEvent(uint64_t& atNanos) override;

    // HostLine
    int pollFd() const override { return fd_; }
    short pollEvents(bool receiving) const override;
    void handle(short revents) override;
    void flushOutput() override;
    void close() override;
    void holdFormat(bool held) override;
    void setReport(LineReport& report) override { report_ = &report; }

    // True while a connection stands (for rfc2217: also before the server
    // has taken the option).
    bool connected() const { return state_ == State::Up; }
    // Received characters waiting in the ring, for tests.
    size_t charactersHeld() const { return received_.count(); }

private:
    enum class State : uint8_t { Away, Connecting, Up, Closed };
    struct Endpoint {
        sockaddr_storage address;
        socklen_t size;
    };

    NetworkLine(NetworkProtocol protocol, std::vector<Endpoint> endpoints);

    // Connecting: one attempt at the next address.
    void startAttempt();
    void finishAttempt();
    void failAttempt(int error);
    void beginSession();
    // Start-up: waits up to `millis` for the poll events the line asks for
    // (`receiving`) and hands them over.
    void waitAndHandle(int millis);

    // The telnet layer: every call into libtelnet goes through intoTelnet,
    // so that a failure found inside a callback ends the connection only
    // once libtelnet has returned.
    template <typename Call>
    void intoTelnet(Call call);
    static void onTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void telnetEvent(const telnet_event_t& event);
    void sendCommands(const void* commands, size_t count);
    void sendSessionSettings();
    void sendFormat();
    void sendControl();
    void takeFormatReply(const uint8_t* payload, size_t size);
    void tellKept();

    void telnetWarning(const char* message);
    // After a read: the settings the server's DO asked for, once.
    void settleComPort();

    void deliver(const uint8_t* bytes, size_t size);
    void queueOut(const uint8_t* bytes, size_t size);
    // The most the next read may take for what its answers need.
    size_t readLimit() const;
    void readInput();
    void writeOutput();
    // The connection is of no more use: `reason` says why (for start-up).
    void fail(const char* reason);
    // The same for a fault of the server's, which the notice names.
    void fault(const char* reason);
    void lose();
    void release();

    const NetworkProtocol protocol_;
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
    // Why the last attempt or connection ended; the server's fault, if that
    // was why.
    const char* lostReason_ = "";
    const char* lostFault_ = nullptr;

    // rfc2217's calls into libtelnet (telnet_library.h).
    const TelnetLibrary* telnetCalls_ = nullptr;
    telnet_t* telnet_ = nullptr;
    int telnetDepth_ = 0;
    bool broken_ = false;
    bool comPortTaken_ = false;
    // The server asked for the COM-PORT option in the read under way.
    bool settingsOwed_ = false;
    // Any telnet command from the server so far.
    bool telnetHeard_ = false;
    bool suspended_ = false;
    // Error bits for the next character received.
    uint8_t pendingErrors_ = 0;

    // What the controller asked for last, sent again on every connection.
    AskedSettings asked_;

    com_port::FormatReplies formatReplies_;
    FormatWatch formatWatch_;
    // Parts not kept, told once libtelnet has returned.
    uint8_t keptParts_ = 0;
    LineFormat keptHeld_{};

    ReceiveQueue received_;
    BlockReader reader_;
    TransmitQueue sent_;

    LineReport* report_ = nullptr;
};

} // namespace tavlin
