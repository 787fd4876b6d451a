// The network line on its own, against a server of the test's own on the
// loopback: a far end that reads nothing clears TxRDY after a bounded
// amount, and everything taken meanwhile arrives whole and in order once
// it reads again; on tcp and on rfc2217 (where IAC goes out doubled). And
// one that floods the rfc2217 line with requests and reads nothing is held
// until it reads, then gets every answer.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/line/network_line.h"
#include "tests/linux/support/network_support.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin::testing {
namespace {

using testing_pty::pump;
using testing_pty::pumpUntil;
using testing_pty::takeAll;

const std::string kNegotiation = std::string{IAC, WILL, kComPort, IAC, WILL, kBinary, IAC, DO, kBinary};
const std::string kServerAgrees = std::string{IAC, DO, kComPort, IAC, DO, kBinary, IAC, WILL, kBinary};

// Opens the line on `server`, which answers the telnet negotiation for
// rfc2217 meanwhile; what the line sent while it settled is taken.
std::unique_ptr<NetworkLine> openOn(RecordingServer& server, NetworkProtocol protocol)
{
    const NetworkAddress address{protocol, "127.0.0.1", server.port()};
    std::thread answering([&] {
        if (server.accept() && protocol == NetworkProtocol::Rfc2217 &&
            server.take(kNegotiation.size()) == kNegotiation) {
            server.write(kServerAgrees);
        }
    });
    std::string error;
    std::unique_ptr<NetworkLine> line = NetworkLine::open(address, error);
    answering.join();
    EXPECT_NE(line, nullptr) << error;
    if (line) {
        line->applyControl(ControlLines{true, true, true, true});
        line->flushOutput();
        (void)server.more(100);
    }
    return line;
}

// Every byte value over and over: IAC among them.
uint8_t patternByte(size_t at)
{
    return static_cast<uint8_t>(at * 7 + at / 256);
}

std::string onTheWire(const std::string& bytes, NetworkProtocol protocol)
{
    if (protocol == NetworkProtocol::Tcp) {
        return bytes;
    }
    std::string doubled;
    for (const char byte : bytes) {
        doubled.push_back(byte);
        if (byte == IAC) {
            doubled.push_back(IAC);
        }
    }
    return doubled;
}

TEST(NetworkLineTransmit, AFarEndThatReadsNothingClearsTxRdyAndLaterGetsItAllInOrder)
{
    struct Case {
        const char* name;
        NetworkProtocol protocol;
    };
    const Case cases[] = {{"tcp", NetworkProtocol::Tcp}, {"rfc2217", NetworkProtocol::Rfc2217}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        ASSERT_TRUE(server.ok());
        std::unique_ptr<NetworkLine> line = openOn(server, c.protocol);
        ASSERT_NE(line, nullptr);

        // The server reads nothing: the line takes bytes while it is ready,
        // and the host's loop turns meanwhile, until TxRDY stays clear.
        std::string sent;
        constexpr size_t kGiveUp = 16u << 20;
        for (int quietTurns = 0; quietTurns < 5 && sent.size() < kGiveUp;) {
            if (!line->readyToSend()) {
                pump(*line, 20, true);
                ++quietTurns;
                continue;
            }
            quietTurns = 0;
            while (line->readyToSend() && sent.size() < kGiveUp) {
                const uint8_t byte = patternByte(sent.size());
                line->send(byte);
                sent.push_back(static_cast<char>(byte));
            }
        }
        ASSERT_FALSE(line->readyToSend());
        ASSERT_TRUE(line->connected());
        // What has not reached the server's socket is on our side: the
        // gathered block and what our socket has not sent, at most.
        const std::string wire = onTheWire(sent, c.protocol);
        const size_t arrived = server.unread();
        ASSERT_LE(arrived, wire.size());
        EXPECT_LE(wire.size() - arrived, TransmitQueue::kCapacity + NetworkLine::kSocketUnsent)
            << wire.size() << " bytes taken, " << arrived << " at the server";

        // The server reads again: everything comes, in order, and TxRDY
        // sets again.
        std::string got;
        ASSERT_TRUE(pumpUntil(*line, [&] {
            got += server.more(1);
            return got.size() >= wire.size() && line->readyToSend();
        }));
        got += server.more(100);
        ASSERT_EQ(got.size(), wire.size());
        EXPECT_TRUE(got == wire) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), wire.begin()).first - got.begin();
    }
}

// A server that floods the line with requests and reads none of the
// answers is held, not dropped: the answers fill the transmit queue, the
// line stops reading (and polling for input) until the server takes some,
// and then every request is answered and the text after them arrives.
TEST(NetworkLineReceive, AServerThatAsksAndReadsNothingIsHeldAndLaterGetsEveryAnswer)
{
    RecordingServer server;
    ASSERT_TRUE(server.ok());
    std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::Rfc2217);
    ASSERT_NE(line, nullptr);
    constexpr size_t kRequests = 200'000;
    std::string flood;
    std::string answers;
    for (size_t i = 0; i < kRequests; ++i) {
        flood += std::string{IAC, DO, '\xC8'};
        answers += std::string{IAC, WONT, '\xC8'};
    }
    flood += "after";

    const size_t written = server.writeSome(flood);
    std::string got;
    for (int turn = 0; turn < 50; ++turn) {
        pump(*line, 20);
        got += takeAll(*line);
    }
    ASSERT_TRUE(line->connected());
    EXPECT_FALSE(line->readyToSend());
    EXPECT_EQ(line->pollEvents(true), POLLOUT);

    // The server reads again, and writes the rest meanwhile.
    bool allWritten = false;
    std::string answered;
    std::atomic<bool> serverDone{false};
    std::thread reading([&] {
        allWritten = server.writeReading(flood.substr(written));
        answered = server.take(answers.size());
        serverDone = true;
    });
    const bool arrived = pumpUntil(*line, [&] {
        got += takeAll(*line);
        return got.size() >= 5 && serverDone;
    });
    reading.join();
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(got, "after");
    EXPECT_TRUE(line->connected());
    EXPECT_EQ(answered.size(), answers.size());
    EXPECT_TRUE(answered == answers) << "first difference at "
                                     << std::mismatch(answered.begin(), answered.end(), answers.begin()).first -
                                            answered.begin();
    EXPECT_EQ(server.more(100), "");
}

} // namespace
} // namespace tavlin::testing
