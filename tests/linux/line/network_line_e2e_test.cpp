// The real tavlin60 on network lines. Against a real ser2net with a
// pseudo-terminal behind it: every byte value both ways, the rate and stop
// bits read back from that pseudo-terminal after start-up and after every
// answer, ser2net stopped and started again under a running tavlin60, and
// tcp:// on ser2net's raw accepter, and the hex log of an rfc2217 line with
// the serial line's bytes, not telnet's. Against a server of the test's own that
// records every byte: the telnet negotiation, the COM-PORT commands of every
// character length, stop-bit, parity and RTS answer and of the exit, flow
// control from the server, its line-state reports and its replies to the
// format commands told as a format not kept; a server that compresses
// unasked, floods the line with requests or sends a subnegotiation too long
// to keep; and the same server on ::1 (skipped where there is no IPv6
// loopback). And the start-up failures. Only loopback addresses are used.
#include <gtest/gtest.h>

#ifdef TAVLIN_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "settings/rate_table.h"
#include "tests/linux/support/log_entries.h"
#include "tests/linux/support/network_support.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

using robust::fileText;
using robust::kBack;
using robust::kEscKey;
using robust::kGone;
using robust::lineNotice;
using robust::ProgramRun;
using robust::ScratchDir;

std::string allBytes()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// What the screen shows for received text: automatic line feed after CR.
std::string shownAsReceived(const std::string& bytes)
{
    return replaced(bytes, "\r", "\r\n");
}

std::string rfc2217Line(uint16_t port)
{
    return "rfc2217://127.0.0.1:" + std::to_string(port);
}

PtyProgram::Options onNetworkLine(const ScratchDir& drive, const std::string& line)
{
    PtyProgram::Options options;
    options.arguments = {line};
    options.directory = drive.path();
    return options;
}

// Reads the screen until it has shown `text`; false when it does not come.
bool screenShows(ProgramRun& run, std::string& seen, const std::string& text)
{
    const uint64_t until = nowMillis() + kPatienceMillis;
    while (seen.find(text) == std::string::npos) {
        if (nowMillis() > until) {
            return false;
        }
        seen += run.program().moreScreen(20);
    }
    seen.erase(0, seen.find(text) + text.size());
    return true;
}

// The device behind ser2net, as another program on it would see it, once
// `wanted` holds (or after the patience, as it then is).
template <typename Wanted>
DeviceTermios deviceOnce(const PtyPair& device, Wanted wanted)
{
    DeviceTermios settings{};
    const uint64_t until = nowMillis() + kPatienceMillis;
    do {
        EXPECT_EQ(tty_ioctl::readTermios(device.slave(), settings), 0);
        if (wanted(settings)) {
            break;
        }
        usleep(5'000);
    } while (nowMillis() < until);
    return settings;
}

bool hasRate(const DeviceTermios& settings, uint32_t bps)
{
    return settings.outputSpeed == bps && settings.inputSpeed == bps;
}

// Loads a file holding every byte value (and the one byte a load drops)
// with F6 and sends it with F5. `first`: no command has run yet.
::testing::AssertionResult sendEveryByte(ProgramRun& run, const ScratchDir& drive, bool first)
{
    robust::writeFile(drive / "bytes.TXT", allBytes() + "\x1A");
    run.type(kF6);
    auto shown = run.shows((first ? "" : NORMAL) + kLoadPrompt);
    if (!shown) {
        return shown;
    }
    run.type("bytes\r");
    if (!(shown = run.shows("bytes\r" + kLoaded + FAINT))) {
        return shown;
    }
    // Each byte is shown as it goes.
    run.type(kF5);
    return run.shows(NORMAL + allBytes() + kSent + FAINT);
}

std::string readDevice(const PtyPair& device, size_t size)
{
    std::string got;
    readUntilSize(device.master(), got, size);
    return got + readQuietly(device.master(), 200);
}

// --- a real ser2net -------------------------------------------------------

class Ser2netLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ser2netPath().empty()) {
            GTEST_SKIP() << kSer2netMissing;
        }
        ASSERT_TRUE(device.ok());
        server = std::make_unique<Ser2net>(accepter(), device.path());
        ASSERT_TRUE(server->start());
        PtyProgram::Options options = onNetworkLine(drive, lineName());
        options.arguments.insert(options.arguments.begin(), options_.begin(), options_.end());
        run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
        ASSERT_TRUE(run->showsHelp());
    }
    void TearDown() override
    {
        if (run) {
            run->type(kEscKey);
            EXPECT_EQ(run->program().waitExit(), 0);
        }
    }

    virtual std::string accepter() const { return "telnet(rfc2217),tcp"; }
    virtual std::string lineName() const { return rfc2217Line(server->port()); }

    PtyPair device;
    ScratchDir drive;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<ProgramRun> run;
    // Options before LINE.
    std::vector<std::string> options_;
};

TEST_F(Ser2netLine, EveryByteValuePassesBothWaysUnchanged)
{
    ASSERT_TRUE(sendEveryByte(*run, drive, true));
    EXPECT_EQ(readDevice(device, 256), allBytes());

    device.write(allBytes());
    EXPECT_TRUE(run->shows(shownAsReceived(allBytes())));
    EXPECT_EQ(run->program().moreScreen(200), "");
}

TEST_F(Ser2netLine, RateAndStopBitsReachThePortAfterStartUpAndEveryAnswer)
{
    // ser2net opens the port at 115200 bit/s: what is seen now came from
    // tavlin60.
    DeviceTermios settings = deviceOnce(device, [](const DeviceTermios& s) { return hasRate(s, 300); });
    EXPECT_TRUE(hasRate(settings, 300));
    EXPECT_EQ(settings.controlFlags & CSTOPB, 0u);

    // 134.5 bit/s goes out as 134.
    const uint32_t expected[15] = {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600};
    for (int code = 0; code < 15; ++code) {
        SCOPED_TRACE(code);
        run->type(kF12 + std::string(1, RateTable[code].letter));
        settings = deviceOnce(device, [&](const DeviceTermios& s) { return hasRate(s, expected[code]); });
        EXPECT_TRUE(hasRate(settings, expected[code]));
    }

    struct Case {
        char answer;
        bool twoStopBits;
    };
    // 1.5 stop bits go out as 1.5, which ser2net refuses: the port keeps
    // what it had.
    const Case cases[] = {{'3', true}, {'2', true}, {'1', false}, {'2', false}};
    std::string seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.answer));
        run->type(kF14 + std::string(1, c.answer));
        ASSERT_TRUE(screenShows(*run, seen, std::string(1, c.answer) + "\r\n\n" + FAINT));
        settings = deviceOnce(
            device, [&](const DeviceTermios& s) { return ((s.controlFlags & CSTOPB) != 0) == c.twoStopBits; });
        EXPECT_EQ((settings.controlFlags & CSTOPB) != 0, c.twoStopBits);
        EXPECT_TRUE(hasRate(settings, 9600));
    }
}

TEST_F(Ser2netLine, Ser2netStoppedAndStartedAgainGetsTheSettingsAndTextFlows)
{
    run->type(kF12 + "O");
    EXPECT_TRUE(hasRate(deviceOnce(device, [](const DeviceTermios& s) { return hasRate(s, 9600); }), 9600));
    run->type(kF14 + "3");
    EXPECT_NE(deviceOnce(device, [](const DeviceTermios& s) { return (s.controlFlags & CSTOPB) != 0; }).controlFlags &
                  CSTOPB,
              0u);

    server->stop();
    std::string seen;
    ASSERT_TRUE(screenShows(*run, seen, lineNotice(rfc2217Line(server->port()), kGone)));
    // Keys while the server is away go nowhere; the program runs on. The
    // answer behind them shows that the program has taken them all before
    // the server is back.
    run->type("lost" + kF12 + "O");
    ASSERT_TRUE(screenShows(*run, seen, "O\r\n\n" + FAINT));
    ASSERT_TRUE(server->start());

    // ser2net opens the port at 115200 bit/s again; tavlin60 sets it back.
    const DeviceTermios settings =
        deviceOnce(device, [](const DeviceTermios& s) { return hasRate(s, 9600) && (s.controlFlags & CSTOPB) != 0; });
    EXPECT_TRUE(hasRate(settings, 9600));
    EXPECT_NE(settings.controlFlags & CSTOPB, 0u);

    run->type("back");
    EXPECT_EQ(readDevice(device, 4), "back");
    run->program().moreScreen(100);
    device.write("again");
    EXPECT_TRUE(run->shows("again"));
}

// --noinit: the port keeps the 115200 8N1 ser2net opens it at, through a
// restart of ser2net, until an answer changes a field.
class Ser2netLineAsFound : public Ser2netLine {
protected:
    Ser2netLineAsFound() { options_ = {"--noinit"}; }

    // Text both ways; what reaches the port came after the settings
    // tavlin60 sent before it. `first`: nothing received was shown yet.
    void textFlows(const std::string& out, const std::string& in, bool first)
    {
        run->type(out);
        EXPECT_EQ(readDevice(device, out.size()), out);
        device.write(in);
        EXPECT_TRUE(run->shows((first ? FAINT : "") + in));
    }
    ::testing::AssertionResult at115200n81()
    {
        DeviceTermios settings{};
        if (tty_ioctl::readTermios(device.slave(), settings) != 0) {
            return ::testing::AssertionFailure() << "no settings";
        }
        if (!hasRate(settings, 115200) || (settings.controlFlags & (CSIZE | PARENB | CSTOPB)) != CS8) {
            return ::testing::AssertionFailure()
                   << settings.outputSpeed << " bit/s, flags " << std::hex << settings.controlFlags;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Ser2netLineAsFound, ThePortKeepsItsFormatThroughARestartUntilAnF12Answer)
{
    ASSERT_NO_FATAL_FAILURE(textFlows("out", "in", true));
    EXPECT_TRUE(at115200n81());

    server->stop();
    std::string seen;
    const std::string line = rfc2217Line(server->port());
    ASSERT_TRUE(screenShows(*run, seen, lineNotice(line, kGone)));
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(screenShows(*run, seen, lineNotice(line, kBack)));
    ASSERT_NO_FATAL_FAILURE(textFlows("again", "back", false));
    EXPECT_TRUE(at115200n81());

    run->type(kF12 + "O");
    const DeviceTermios settings = deviceOnce(device, [](const DeviceTermios& s) { return hasRate(s, 9600); });
    EXPECT_TRUE(hasRate(settings, 9600));
    EXPECT_EQ(settings.controlFlags & (CSIZE | PARENB | CSTOPB), static_cast<uint32_t>(CS8));
}

// The hex log of an rfc2217 line: every byte value both ways once, as the
// serial line carries it, however telnet doubles 0xFF on the connection.
TEST(Ser2netLog, HoldsTheSerialLinesBytesNotTelnets)
{
    if (ser2netPath().empty()) {
        GTEST_SKIP() << kSer2netMissing;
    }
    PtyPair device;
    ASSERT_TRUE(device.ok());
    Ser2net server("telnet(rfc2217),tcp", device.path());
    ASSERT_TRUE(server.start());
    ScratchDir drive;
    const std::string log = drive / "line.log";
    PtyProgram::Options options = onNetworkLine(drive, rfc2217Line(server.port()));
    options.arguments.insert(options.arguments.begin(), {"--log", log, "--log-format", "hex", "--log-time", "start"});
    ProgramRun run(TAVLIN60_PATH, options);
    ASSERT_TRUE(run.showsHelp());
    ASSERT_TRUE(sendEveryByte(run, drive, true));
    EXPECT_EQ(readDevice(device, 256), allBytes());
    device.write(allBytes());
    EXPECT_TRUE(run.shows(shownAsReceived(allBytes())));
    run.type(kEscKey);
    EXPECT_EQ(run.program().waitExit(), 0);

    bool ok = false;
    std::string received;
    std::string sent;
    for (const LogEntry& entry : logEntries(robust::fileText(log), true, ok)) {
        if (entry.mark != '*') {
            (entry.mark == '<' ? received : sent) += entry.bytes;
        }
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(sent, allBytes());
    EXPECT_EQ(received, allBytes());
}

// What the tests above stand on: another process that takes the port found
// free before ser2net binds it leaves ser2net running without listening
// (and perhaps deaf to SIGTERM); the start moves to another port.
TEST(Ser2netStart, APortTakenBeforeItBindsIsLeftForAnother)
{
    if (ser2netPath().empty()) {
        GTEST_SKIP() << kSer2netMissing;
    }
    PtyPair device;
    ASSERT_TRUE(device.ok());
    Ser2net server("telnet(rfc2217),tcp", device.path());
    const uint16_t taken = server.port();
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(taken);
    ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(other, 1), 0);
    ASSERT_TRUE(server.start());
    EXPECT_NE(server.port(), taken);
    close(other);

    ScratchDir drive;
    ProgramRun run(TAVLIN60_PATH, onNetworkLine(drive, rfc2217Line(server.port())));
    ASSERT_TRUE(run.showsHelp());
    EXPECT_TRUE(hasRate(deviceOnce(device, [](const DeviceTermios& s) { return hasRate(s, 300); }), 300));
    run.type(kEscKey);
    EXPECT_EQ(run.program().waitExit(), 0);
}

// ser2net's raw accepter: bytes only; the rate stays where ser2net put it.
class Ser2netRawLine : public Ser2netLine {
protected:
    std::string accepter() const override { return "tcp"; }
    std::string lineName() const override { return "tcp://127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(Ser2netRawLine, BytesPassBothWaysAndSettingsStayInTheModel)
{
    ASSERT_TRUE(sendEveryByte(*run, drive, true));
    EXPECT_EQ(readDevice(device, 256), allBytes());

    device.write(allBytes());
    EXPECT_TRUE(run->shows(shownAsReceived(allBytes())));

    run->type(kF12 + "O");
    std::string seen;
    ASSERT_TRUE(screenShows(*run, seen, "O\r\n\n" + FAINT));
    EXPECT_EQ(readDevice(device, 0), "");
    DeviceTermios settings{};
    ASSERT_EQ(tty_ioctl::readTermios(device.slave(), settings), 0);
    EXPECT_TRUE(hasRate(settings, 115200));
}

// --- a server of the test's own -----------------------------------------

std::string payload(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int b : bytes) {
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE; the server's
// replies to them carry the code plus 100.
std::string formatCommands(uint32_t bps, int dataBits, int parity, int stopSize, int code = 0)
{
    return comPort(payload({code + 1, static_cast<int>(bps >> 24), static_cast<int>((bps >> 16) & 0xFF),
                            static_cast<int>((bps >> 8) & 0xFF), static_cast<int>(bps & 0xFF)})) +
           comPort(payload({code + 2, dataBits})) + comPort(payload({code + 3, parity})) +
           comPort(payload({code + 4, stopSize}));
}

// SET-CONTROL: DTR, then RTS.
std::string controlCommands(bool dtr, bool rts)
{
    return comPort(payload({5, dtr ? 8 : 9})) + comPort(payload({5, rts ? 11 : 12}));
}

const std::string kNegotiation = std::string{IAC, WILL, kComPort, IAC, WILL, kBinary, IAC, DO, kBinary};
const std::string kServerAgrees = std::string{IAC, DO, kComPort, IAC, DO, kBinary, IAC, WILL, kBinary};
// Line-state reports of errors and breaks, no modem-state reports, no flow
// control on the far port.
const std::string kSession = comPort(payload({10, 0x1E})) + comPort(payload({11, 0})) + comPort(payload({5, 1}));
// Start-up: 300 bit/s, 7 data bits, even parity, 1 stop bit; DTR and RTS.
const std::string kStartUpSettings = formatCommands(300, 7, 3, 1) + controlCommands(true, true);

class OwnServer : public ::testing::Test {
protected:
    OwnServer() : OwnServer(AF_INET) {}
    // `logged`: with --log (logPath()).
    explicit OwnServer(int family, bool logged = false) : server(family), family_(family), logged_(logged) {}

    void SetUp() override
    {
        if (family_ == AF_INET6 && !server.ok()) {
            GTEST_SKIP() << "needs an IPv6 loopback address (::1): this machine has none";
        }
        ASSERT_TRUE(server.ok());
        PtyProgram::Options options = onNetworkLine(drive, lineName());
        if (logged_) {
            options.arguments = {"--log", logPath(), lineName()};
        }
        options.arguments.insert(options.arguments.begin(), options_.begin(), options_.end());
        run = std::make_unique<ProgramRun>(TAVLIN60_PATH, options);
        ASSERT_TRUE(comesBack());
        ASSERT_TRUE(run->showsHelp());
    }

    // The next connection, with the start-up settings taken.
    ::testing::AssertionResult comesBack()
    {
        if (!server.accept()) {
            return ::testing::AssertionFailure() << "no connection";
        }
        if (const std::string got = server.take(kNegotiation.size()); got != kNegotiation) {
            return ::testing::AssertionFailure() << "negotiation " << ::testing::PrintToString(got);
        }
        server.write(kServerAgrees);
        const std::string settled = kSession + settings_;
        if (const std::string got = server.take(settled.size()); got != settled) {
            return ::testing::AssertionFailure() << "settings " << ::testing::PrintToString(got);
        }
        return ::testing::AssertionSuccess();
    }
    void TearDown() override
    {
        if (run && run->program().waitExit(0) < 0) {
            run->type(kEscKey);
            EXPECT_EQ(run->program().waitExit(), 0);
        }
    }

    // Answers a prompt: exactly `expected` reaches the server.
    void answer(const std::string& key, char letter, const std::string& expected)
    {
        SCOPED_TRACE(std::string(1, letter));
        run->type(key + std::string(1, letter));
        EXPECT_EQ(server.take(expected.size()), expected);
        EXPECT_EQ(server.more(50), "");
    }

    std::string lineName() const
    {
        return family_ == AF_INET6 ? "rfc2217://[::1]:" + std::to_string(server.port()) : rfc2217Line(server.port());
    }
    std::string logPath() const { return drive / "received.log"; }

    // ESC: the run ends, and the log holds all it took.
    ::testing::AssertionResult leaves()
    {
        run->type(kEscKey);
        const int status = run->program().waitExit();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return ::testing::AssertionFailure() << "exit status " << status;
        }
        return ::testing::AssertionSuccess();
    }

    RecordingServer server;
    ScratchDir drive;
    std::unique_ptr<ProgramRun> run;
    // Options before LINE, and the settings that follow the session's
    // commands at the start.
    std::vector<std::string> options_;
    std::string settings_ = kStartUpSettings;

private:
    int family_;
    bool logged_;
};

TEST_F(OwnServer, EveryLineFormatAnswerSendsTheFormatAndTheModemLines)
{
    struct Case {
        const std::string& key;
        char letter;
        int dataBits;
        int parity;   // 1 none, 2 odd, 3 even
        int stopSize; // 1 one, 2 two, 3 one and a half
    };
    // clang-format off
    const Case cases[] = {
        {kF13, '5', 5, 3, 1}, {kF13, '6', 6, 3, 1}, {kF13, '8', 8, 3, 1}, {kF13, '7', 7, 3, 1},
        {kF14, '2', 7, 3, 3}, {kF14, '3', 7, 3, 2}, {kF14, '1', 7, 3, 1},
        {kF15, '0', 7, 1, 1}, {kF15, '1', 7, 2, 1}, {kF15, '2', 7, 3, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        answer(c.key, c.letter, formatCommands(300, c.dataBits, c.parity, c.stopSize) + controlCommands(true, true));
    }
}

TEST_F(OwnServer, RtsAnswersReachThePortAndAFormatAnswerRaisesRtsAgain)
{
    answer(kF7, '0', controlCommands(true, false));
    answer(kF7, '0', controlCommands(true, false));
    answer(kF7, '1', controlCommands(true, true));
    answer(kF7, '0', controlCommands(true, false));
    answer(kF12, 'O', formatCommands(9600, 7, 3, 1) + controlCommands(true, true));
}

TEST_F(OwnServer, ExitDropsDtrAndRtsThenCloses)
{
    run->type(kEscKey);
    EXPECT_EQ(server.take(controlCommands(false, false).size()), controlCommands(false, false));
    EXPECT_TRUE(server.closedByClient());
    EXPECT_EQ(server.more(0), "");
    EXPECT_EQ(run->program().waitExit(), 0);
}

TEST_F(OwnServer, TypedBytesGoOutAndReceivedIacIsUndoubled)
{
    run->type("a\rb\x7F");
    EXPECT_EQ(server.take(4), "a\rb\x7F");
    server.write(std::string("x\r\0y", 4) + std::string{IAC, IAC} + "z");
    EXPECT_TRUE(run->shows(FAINT + std::string("x\r\n\0y\xFFz", 7)));
}

TEST_F(OwnServer, FlowControlSuspendHoldsTypedKeysUntilResume)
{
    // Data after the notice shows that tavlin60 has read it.
    server.write(comPort(payload({108})) + "S");
    ASSERT_TRUE(run->shows(FAINT + "S"));
    run->type("held");
    EXPECT_EQ(server.more(300), "");
    server.write(comPort(payload({109})));
    EXPECT_EQ(server.take(4), "held");
}

TEST_F(OwnServer, LineStateErrorsAndBreaksMarkTheNextCharacter)
{
    // Overrun, parity, framing, break: each makes the next character a DEL,
    // and only that one; data ready alone marks nothing. (A plain character
    // between two marked ones: the error reset after a DEL also clears the
    // flags of a character that has moved up meanwhile, as on the chip.)
    server.write(comPort(payload({106, 0x02})) + "a1" + comPort(payload({106, 0x04})) + "b2" +
                 comPort(payload({106, 0x08})) + "c3" + comPort(payload({106, 0x10})) + "d4" +
                 comPort(payload({106, 0x01})) + "e");
    // clang-format off
    EXPECT_TRUE(run->shows(FAINT + "\x7F" "1\x7F" "2\x7F" "3\x7F" "4e"));
    // clang-format on
}

TEST_F(OwnServer, ServerGoneAndBackGetsEverySettingAgain)
{
    answer(kF12, 'K', formatCommands(2400, 7, 3, 1) + controlCommands(true, true));
    answer(kF7, '0', controlCommands(true, false));
    (void)run->program().moreScreen(100);
    server.hangUp();
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(server.take(kNegotiation.size()), kNegotiation);
    server.write(kServerAgrees);
    const std::string again = kSession + formatCommands(2400, 7, 3, 1) + controlCommands(true, false);
    EXPECT_EQ(server.take(again.size()), again);
    const std::string line = rfc2217Line(server.port());
    EXPECT_TRUE(run->shows(lineNotice(line, kGone) + lineNotice(line, kBack)));
    run->type("on");
    EXPECT_EQ(server.take(2), "on");
    EXPECT_EQ(run->program().moreScreen(), "");
}

std::string formatReplies(uint32_t bps, int dataBits, int parity, int stopSize)
{
    return formatCommands(bps, dataBits, parity, stopSize, 100);
}

TEST_F(OwnServer, APartThatTheServerSaysItDidNotKeepIsToldOnceForEachNewAsk)
{
    struct Step {
        const char* name;
        const std::string& key;
        char letter;
        std::string commands; // what the answer sends
        std::string replies;  // what the server answers to it
        std::string told;     // the notice that follows, if any
    };
    const Step steps[] = {
        // The start-up format asked 7E1 at 300 bit/s; the first answer too.
        {"8E1 kept as 8N1", kF13, '8', formatCommands(300, 8, 3, 1), formatReplies(300, 8, 1, 1),
         "kept 8 data bits, no parity"},
        {"the same again", kF13, '8', formatCommands(300, 8, 3, 1), formatReplies(300, 8, 1, 1), ""},
        {"9600 kept as 4800", kF12, 'O', formatCommands(9600, 8, 3, 1), formatReplies(4800, 8, 1, 1),
         "kept 4800 bit/s"},
        // 1.5 stop bits left unanswered, as ser2net does: nothing is told,
        // and the next answer is taken on its own.
        {"1.5 unanswered", kF14, '2', formatCommands(9600, 8, 3, 3), formatReplies(4800, 8, 1, 1).substr(0, 24), ""},
        {"2 kept as 1", kF14, '3', formatCommands(9600, 8, 3, 2), formatReplies(4800, 8, 1, 1), "kept 1 stop bit"},
        {"all kept", kF15, '0', formatCommands(9600, 8, 1, 2), formatReplies(9600, 8, 1, 2), ""},
        {"7O2 kept as 8E1", kF13, '7', formatCommands(9600, 7, 1, 2), formatReplies(9600, 8, 3, 1),
         "kept 8 data bits, even parity, 1 stop bit"},
    };
    // Replies to the start-up format that differ tell nothing.
    server.write(formatReplies(300, 8, 1, 1));
    const std::string line = rfc2217Line(server.port());
    std::string seen;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        answer(step.key, step.letter, step.commands + controlCommands(true, true));
        ASSERT_TRUE(screenShows(*run, seen, std::string(1, step.letter) + "\r\n\n" + FAINT));
        server.write(step.replies);
        if (step.told.empty()) {
            EXPECT_EQ(seen + run->program().moreScreen(300), "");
        } else {
            EXPECT_TRUE(run->shows(seen + lineNotice(line, step.told)));
            EXPECT_EQ(run->program().moreScreen(100), "");
        }
        seen.clear();
    }
}

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE alone.
std::string rateCommand(uint32_t bps, int code = 0)
{
    return comPort(payload({code + 1, static_cast<int>(bps >> 24), static_cast<int>((bps >> 16) & 0xFF),
                            static_cast<int>((bps >> 8) & 0xFF), static_cast<int>(bps & 0xFF)}));
}
std::string dataSizeCommand(int dataBits)
{
    return comPort(payload({2, dataBits}));
}
std::string parityCommand(int parity)
{
    return comPort(payload({3, parity}));
}
std::string stopSizeCommand(int stopSize)
{
    return comPort(payload({4, stopSize}));
}

// The server gone and back: the settings it gets, after the session's.
::testing::AssertionResult getsAgain(RecordingServer& server, const std::string& settings)
{
    server.hangUp();
    if (!server.accept()) {
        return ::testing::AssertionFailure() << "no connection";
    }
    if (const std::string got = server.take(kNegotiation.size()); got != kNegotiation) {
        return ::testing::AssertionFailure() << "negotiation " << ::testing::PrintToString(got);
    }
    server.write(kServerAgrees);
    const std::string expected = kSession + settings;
    if (const std::string got = server.take(expected.size()); got != expected) {
        return ::testing::AssertionFailure() << "settings " << ::testing::PrintToString(got);
    }
    if (const std::string more = server.more(100); !more.empty()) {
        return ::testing::AssertionFailure() << "then " << ::testing::PrintToString(more);
    }
    return ::testing::AssertionSuccess();
}

// --noinit: no format command at the start; each answer sends the commands
// of the fields it changed, and a connection made again gets those fields.
class OwnServerAsFound : public OwnServer {
protected:
    OwnServerAsFound()
    {
        options_ = {"--noinit"};
        settings_ = controlCommands(true, true);
    }
};

TEST_F(OwnServerAsFound, OnlyTheFieldsAnAnswerChangesGoOutAndAgainOnReconnect)
{
    answer(kF12, 'O', rateCommand(9600) + controlCommands(true, true));
    answer(kF13, '8', dataSizeCommand(8) + controlCommands(true, true));
    // Nothing changes: the modem lines alone.
    answer(kF13, '8', controlCommands(true, true));
    answer(kF15, '0', parityCommand(1) + controlCommands(true, true));
    // Back to the program's own 7 data bits: a change all the same.
    answer(kF13, '7', dataSizeCommand(7) + controlCommands(true, true));
    (void)run->program().moreScreen(100);
    EXPECT_TRUE(
        getsAgain(server, rateCommand(9600) + dataSizeCommand(7) + parityCommand(1) + controlCommands(true, true)));
}

TEST_F(OwnServerAsFound, AConnectionMadeAgainBeforeAnyAnswerGetsNoFormat)
{
    (void)run->program().moreScreen(100);
    EXPECT_TRUE(getsAgain(server, controlCommands(true, true)));
}

// --line-settings: the format given at the start and on every connection,
// with the fields answers changed on top.
class OwnServerGiven : public OwnServer {
protected:
    OwnServerGiven()
    {
        options_ = {"--line-settings", "115200,8N1"};
        settings_ = formatCommands(115200, 8, 1, 1) + controlCommands(true, true);
    }
};

TEST_F(OwnServerGiven, TheFormatGivenThenTheFieldsAnswersChange)
{
    answer(kF14, '3', stopSizeCommand(2) + controlCommands(true, true));
    answer(kF12, 'O', rateCommand(9600) + controlCommands(true, true));
    (void)run->program().moreScreen(100);
    EXPECT_TRUE(getsAgain(server, formatCommands(9600, 8, 1, 2) + controlCommands(true, true)));
}

TEST_F(OwnServerGiven, WhatTheServerSaysItDidNotKeepIsToldOfTheFieldsAskedAlone)
{
    const std::string line = rfc2217Line(server.port());
    // The format given, kept at another rate: told, though it is the first
    // (under the help screen, at the full intensity it left).
    server.write(formatReplies(9600, 8, 1, 1));
    EXPECT_TRUE(run->shows("tavlin60: " + line + ": kept 9600 bit/s\r\n"));
    // An F14 answer: only the stop size is asked and judged.
    answer(kF14, '3', stopSizeCommand(2) + controlCommands(true, true));
    std::string seen;
    ASSERT_TRUE(screenShows(*run, seen, "3\r\n\n" + FAINT));
    server.write(comPort(payload({104, 1})));
    EXPECT_TRUE(run->shows(seen + lineNotice(line, "kept 1 stop bit")));
    EXPECT_EQ(run->program().moreScreen(100), "");
}

// --- a server that breaks the telnet layer --------------------------------

// Records numbered `first` on, each ending in CR.
std::string records(int first, int count)
{
    std::string text;
    for (int n = first; n < first + count; ++n) {
        char record[16];
        snprintf(record, sizeof(record), "record %05d\r", n);
        text += record;
    }
    return text;
}

// The notice of a server dropped for `fault`.
std::string faultNotice(const std::string& line, const std::string& fault)
{
    return lineNotice(line, fault + "; " + kGone);
}

// Where two strings first differ, for a failure message.
size_t firstDifference(const std::string& a, const std::string& b)
{
    const size_t common = std::min(a.size(), b.size());
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(common), b.begin()).first -
                               a.begin());
}

class OwnServerLogged : public OwnServer {
protected:
    OwnServerLogged() : OwnServer(AF_INET, true) {}
};

// A server that starts compressing (MCCP2) without being asked: what came
// before the marker, in the same write, is shown and logged once and in
// order; nothing compressed is; the server is dropped with a notice, and
// what it sends after the reconnection is shown.
TEST_F(OwnServerLogged, AServerThatCompressesUnaskedIsDroppedAndNoneOfItIsShown)
{
#ifndef TAVLIN_HAVE_ZLIB
    GTEST_SKIP() << "needs zlib (the Debian package zlib1g-dev, which .ci/run installs): not found";
#else
    const std::string plain = records(1, 200);
    const std::string inflated = records(201, 30'000);
    uLongf size = compressBound(inflated.size());
    std::string deflated(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                        reinterpret_cast<const Bytef*>(inflated.data()), inflated.size(), Z_BEST_COMPRESSION),
              Z_OK);
    deflated.resize(size);
    server.write(plain + std::string{IAC, SB, kCompress2, IAC, SE} + deflated);
    const std::string line = lineName();
    EXPECT_TRUE(run->shows(FAINT + shownAsReceived(plain) + faultNotice(line, kCompressedUnasked)));
    ASSERT_TRUE(comesBack());
    const std::string after = records(30'201, 200);
    server.write(after);
    EXPECT_TRUE(run->shows(lineNotice(line, kBack) + shownAsReceived(after)));
    EXPECT_EQ(run->program().moreScreen(), "");
    ASSERT_TRUE(leaves());
    const std::string logged = fileText(logPath());
    EXPECT_EQ(logged.size(), (plain + after).size());
    EXPECT_TRUE(logged == plain + after) << "first difference at " << firstDifference(logged, plain + after);
#endif
}

// 1 MiB of subnegotiation with no end, far more than libtelnet keeps (16
// KiB): none of it is shown or logged, the server is dropped with a notice,
// and the line comes back.
TEST_F(OwnServerLogged, ASubnegotiationTooLongToKeepIsDroppedAndNoneOfItIsShown)
{
    const std::string before = "before\r";
    server.write(before + std::string{IAC, SB, kComPort} + std::string(1 << 20, 'x') + "after\r");
    const std::string line = lineName();
    EXPECT_TRUE(run->shows(FAINT + shownAsReceived(before) + faultNotice(line, kSubnegotiationTooLong)));
    ASSERT_TRUE(comesBack());
    server.write("again\r");
    EXPECT_TRUE(run->shows(lineNotice(line, kBack) + shownAsReceived("again\r")));
    EXPECT_EQ(run->program().moreScreen(), "");
    ASSERT_TRUE(leaves());
    EXPECT_EQ(fileText(logPath()), before + "again\r");
}

// A server that asks again and again, and reads the answers: every request
// is answered, the connection stays, and text after the flood arrives
// whole. A DO of the COM-PORT option, already on, is answered with nothing
// (no settings again).
TEST_F(OwnServer, AFloodOfRequestsIsAnsweredAndTheConnectionStays)
{
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"refused option", std::string{IAC, DO, '\xC8'}, std::string{IAC, WONT, '\xC8'}},
        {"COM-PORT again", std::string{IAC, DO, kComPort}, ""},
    };
    constexpr size_t kRequests = 200'000;
    std::string shown = FAINT;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string flood;
        std::string answers;
        for (size_t i = 0; i < kRequests; ++i) {
            flood += c.request;
            answers += c.answer;
        }
        const std::string text = std::string("after ") + c.name + "\r";
        ASSERT_TRUE(server.writeReading(flood + text));
        const std::string got = server.take(answers.size());
        EXPECT_EQ(got.size(), answers.size());
        EXPECT_TRUE(got == answers) << "first difference at " << firstDifference(got, answers);
        EXPECT_TRUE(run->shows(shown + shownAsReceived(text)));
        EXPECT_EQ(server.more(100), "");
        shown.clear();
    }
    run->type("kept");
    EXPECT_EQ(server.take(4), "kept");
    EXPECT_EQ(run->program().moreScreen(), "");
}

// The same server on ::1, reached as rfc2217://[::1]:PORT.
class OwnServerIpv6 : public OwnServer {
protected:
    OwnServerIpv6() : OwnServer(AF_INET6) {}
};

TEST_F(OwnServerIpv6, BytesPassBothWaysAndTheExitDropsDtrAndRts)
{
    run->type("v6");
    EXPECT_EQ(server.take(2), "v6");
    server.write("six" + std::string{IAC, IAC});
    EXPECT_TRUE(run->shows(FAINT + "six\xFF"));
    answer(kF12, 'O', formatCommands(9600, 7, 3, 1) + controlCommands(true, true));
    run->type(kEscKey);
    EXPECT_EQ(server.take(controlCommands(false, false).size()), controlCommands(false, false));
    EXPECT_TRUE(server.closedByClient());
    EXPECT_EQ(run->program().waitExit(), 0);
}

// --- start-up failures ----------------------------------------------------

struct StartFailure {
    const char* name;
    std::string line;
    std::string reason;
};

// A server that accepts and closes at once, as ser2net does while its port
// is busy, is tried again after waits that double from half a second; a
// connection that lasted starts them again at a quarter of a second.
TEST(NetworkLineRetry, ConnectionsThatEndAtOnceAreTriedAgainLessAndLessOften)
{
    RecordingServer server;
    ASSERT_TRUE(server.ok());
    ScratchDir drive;
    ProgramRun run(TAVLIN60_PATH, onNetworkLine(drive, "tcp://127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(run.showsHelp());
    // Three connections ended at once: 0.5 + 1 + 2 s of waits at least
    // (a quarter of a second each without the doubling).
    const uint64_t brief = nowMillis();
    for (int i = 0; i < 3; ++i) {
        server.hangUp();
        ASSERT_TRUE(server.accept(10'000)) << i;
    }
    EXPECT_GE(nowMillis() - brief, 3'500u);
    // Held past two seconds, the next loss is tried again at once (after
    // the 4 s the doubling had reached otherwise).
    EXPECT_EQ(server.more(2'500), "");
    server.hangUp();
    const uint64_t lasted = nowMillis();
    ASSERT_TRUE(server.accept(10'000));
    EXPECT_LT(nowMillis() - lasted, 2'000u);
    run.type(kEscKey);
    EXPECT_EQ(run.program().waitExit(), 0);
}

TEST(NetworkLineStart, MalformedOrRefusedGivesStatus2AndOneLine)
{
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::string port = std::to_string(closed.port());
    const StartFailure cases[] = {
        {"refused", "rfc2217://127.0.0.1:" + port, "Connection refused"},
        {"refusedTcp", "tcp://127.0.0.1:" + port, "Connection refused"},
        {"refusedIpv6", "rfc2217://[::1]:" + port, "Connection refused"},
        {"noPort", "rfc2217://127.0.0.1", "expected rfc2217://HOST:PORT"},
        {"badPort", "tcp://127.0.0.1:70000", "not a port number: 70000"},
        {"emptyPort", "tcp://127.0.0.1:", "not a port number: (none)"},
        {"bareIpv6", "rfc2217://::1:" + port, "an IPv6 address goes in brackets: [::1]"},
        {"noHost", "tcp://:" + port, "expected tcp://HOST:PORT"},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram::Options options;
        options.arguments = {c.line};
        expectRefusedStart(TAVLIN60_PATH, options, "tavlin60: " + c.line + ": " + c.reason + "\n");
    }
}

TEST(NetworkLineStart, AServerThatDoesNotTakeTheComPortOptionGivesStatus2)
{
    struct Case {
        const char* name;
        std::string greeting; // what the server sends, then it waits or hangs up
        bool hangsUp;
        std::string reason;
    };
    const Case cases[] = {
        {"refuses", std::string{IAC, DONT, kComPort, IAC, WILL, 3}, false,
         "the server does not take the COM-PORT option"},
        {"plainText", "login: ", true, "connection closed by the server"},
        {"silent", "", false, "no telnet answer from the server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        ASSERT_TRUE(server.ok());
        PtyProgram::Options options;
        options.arguments = {rfc2217Line(server.port())};
        options.stderrToPipe = true;
        PtyProgram program(TAVLIN60_PATH, options);
        ASSERT_TRUE(server.accept());
        ASSERT_EQ(server.take(kNegotiation.size()), kNegotiation);
        server.write(c.greeting);
        if (c.hangsUp) {
            server.hangUp();
        }
        expectRefusedStart(program, "tavlin60: " + rfc2217Line(server.port()) + ": " + c.reason + "\n");
    }
}

} // namespace
} // namespace tavlin::testing
