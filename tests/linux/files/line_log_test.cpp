// The log's text and hex forms, entry by entry, on the host's clock as the
// tests move it: lines received and sent stamped with their first byte and
// kept in the order of their stamps, sequences and controls left out, UTF-8
// made valid; every read one hex entry over as many lines as it takes, the
// bytes sent one after another one entry; events between them where they
// happened, a modem line only when it changed, an overrun once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/files/line_log.h"
#include "platform/linux/line/line_report.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

using testing::robust::fileText;
using testing::robust::ScratchDir;

constexpr uint64_t kMilli = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;

class LogOf {
public:
    explicit LogOf(LineLog::Form form, StampForm stamps = StampForm::SinceStart)
        : path_(directory_ / "line.log"),
          fd_(open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644)),
          log_(std::make_unique<LineLog>(fd_, path_.c_str(), form, stamps, clock, 0))
    {
    }
    ~LogOf() { close(fd_); }

    void receive(const std::string& bytes, uint64_t at, std::vector<uint8_t> errors = {})
    {
        std::vector<RxChar> characters;
        for (size_t i = 0; i < bytes.size(); ++i) {
            characters.push_back(RxChar{static_cast<uint8_t>(bytes[i]), i < errors.size() ? errors[i] : uint8_t{0}});
        }
        // Split in two runs, as where the queue wraps.
        const size_t half = characters.size() / 2;
        log_->received(ReceivedRuns{characters.data(), half, characters.data() + half, characters.size() - half}, at);
    }
    void send(const std::string& bytes, uint64_t at, uint64_t apart = 0)
    {
        for (const char byte : bytes) {
            log_->sent(static_cast<uint8_t>(byte), at);
            at += apart;
        }
    }
    void happen(LineEvent event) { log_->happened(event); }
    LineLog& log() { return *log_; }
    // One of the machine's waits at `at`.
    void wakeAt(uint64_t at)
    {
        clock.advanceTo(at);
        const WaitKind idle{WaitKind::Why::Idle, Wait::MainLoop};
        (void)log_->want(idle);
        log_->woken(idle, 0);
    }
    std::string text()
    {
        log_->file().drain(0);
        return fileText(path_);
    }

    ManualClock clock;

private:
    ScratchDir directory_;
    std::string path_;
    int fd_;
    std::unique_ptr<LineLog> log_;
};

TEST(LineLogText, EachLineIsStampedWithItsFirstByteAndLeavesOutWhatATerminalActsOn)
{
    LogOf log(LineLog::Form::Text);
    // clang-format off
    log.receive("one\r", 1 * kSecond);
    log.receive("\ntw", 2 * kSecond);           // CR LF across reads: one end
    log.receive("o\r\n\r\n", 3 * kSecond);      // and a blank line
    log.receive("\x1B[1;31mred\x1B[0m\tand\x07 \x1B]0;title\x07" "plain\n", 4 * kSecond);
    log.receive("\x1BP+q544e\x1B\\" "dcs \x1B(" "full \x1B)" "half \x1BG4" "rev\x1BG0\x08!\x7F\n", 5 * kSecond);
    log.receive("\r\r\n" "lf cr\n\r" "end\n\n", 6 * kSecond);
    log.receive("caf\xC3", 7 * kSecond);        // a sequence split across reads
    log.receive("\xA9 \xFF\xC3(\n", 8 * kSecond); // and bytes that are not UTF-8
    // clang-format on
    EXPECT_EQ(log.text(), "1.000000 < one\n"
                          "2.000000 < two\n"
                          "3.000000 <\n"
                          "4.000000 < red\tand plain\n"
                          "5.000000 < dcs full half rev!\n"
                          "6.000000 <\n"
                          "6.000000 < lf cr\n"
                          "6.000000 < end\n"
                          "6.000000 <\n"
                          "7.000000 < caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD(\n");
}

TEST(LineLogText, LinesOfBothSidesStayInTheOrderOfTheirStamps)
{
    LogOf log(LineLog::Form::Text);
    log.receive("login: ", 1 * kSecond);
    // Typed, and echoed as typed.
    const std::string typed = "root\r";
    for (size_t i = 0; i < typed.size(); ++i) {
        const uint64_t at = 1 * kSecond + (i + 1) * 100 * kMilli;
        log.send(typed.substr(i, 1), at);
        log.receive(typed[i] == '\r' ? "\r\n" : typed.substr(i, 1), at + kMilli);
    }
    log.receive("Password:", 2 * kSecond);
    log.send("x\r", 3 * kSecond);
    log.receive("\r\nok\r\n", 4 * kSecond);
    // Then an echo that comes after the line sent has ended.
    log.send("ab\r", 5 * kSecond);
    log.receive("$ ab\r\n", 5 * kSecond + 200 * kMilli);
    // The line received first is written as far as it came before the line
    // sent; its end alone gives no entry.
    EXPECT_EQ(log.text(), "1.000000 < login: root\n"
                          "1.100000 > root\n"
                          "2.000000 < Password:\n"
                          "3.000000 > x\n"
                          "4.000000 < ok\n"
                          "5.000000 > ab\n"
                          "5.200000 < $ ab\n");
}

TEST(LineLogText, ALineNotEndedIsWrittenAfterASecondAndALongOneInPieces)
{
    LogOf log(LineLog::Form::Text);
    log.receive("$ ", 1 * kSecond);
    const WaitKind idle{WaitKind::Why::Idle, Wait::MainLoop};
    const EventSource::Want want = log.log().want(idle);
    ASSERT_TRUE(want.timed);
    EXPECT_EQ(want.atNanos, 1 * kSecond + LineLog::kOpenLineNanos);
    log.wakeAt(1 * kSecond + LineLog::kOpenLineNanos - 1);
    log.wakeAt(1 * kSecond + LineLog::kOpenLineNanos);
    // Written out at once, without waiting for the file's own time.
    EXPECT_EQ(log.log().file().waiting(), 0u);
    log.receive("ls\r\n", 3 * kSecond);
    log.receive(std::string(LineLog::kLineLimit + 5, 'x') + "\n", 4 * kSecond);
    EXPECT_EQ(log.text(), "1.000000 < $ \n"
                          "3.000000 < ls\n"
                          "4.000000 < " +
                              std::string(LineLog::kLineLimit, 'x') + "\n4.000000 < xxxxx\n");
}

TEST(LineLogHex, EveryReadIsOneEntryOverItsLinesAndBytesSentTogetherAnother)
{
    LogOf log(LineLog::Form::Hex);
    log.receive("Hello", 1 * kSecond);
    log.receive("0123456789abcdefXYZ\r\n", 2 * kSecond);
    // Typed at once, then a key 5 ms later: two entries.
    log.send("ls\r", 2 * kSecond + 500 * kMilli, 1000);
    log.send("q", 2 * kSecond + 505 * kMilli);
    log.receive("!", 3 * kSecond);
    EXPECT_EQ(log.text(), "1.000000 < 48 65 6C 6C 6F                                   |Hello|\n"
                          "2.000000 < 30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 |0123456789abcdef|\n"
                          "         < 58 59 5A 0D 0A                                   |XYZ..|\n"
                          "2.500000 > 6C 73 0D                                         |ls.|\n"
                          "2.505000 > 71                                               |q|\n"
                          "3.000000 < 21                                               |!|\n");
}

TEST(LineLogHex, ACharacterWithAnErrorIsAnEventThenTheCharacterInTheNextEntry)
{
    LogOf log(LineLog::Form::Hex);
    log.receive(std::string("ab\0cd", 5), 1 * kSecond, {0, 0, kRxFramingError, kRxParityError | kRxOverrun, 0});
    EXPECT_EQ(log.text(), "1.000000 < 61 62                                            |ab|\n"
                          "1.000000 * break\n"
                          "1.000000 < 00                                               |.|\n"
                          "1.000000 * overrun: characters lost before 0x63\n"
                          "1.000000 * receive error (parity) on 0x63\n"
                          "1.000000 < 63 64                                            |cd|\n");
}

TEST(LineLog, EventsInBothFormsWhereTheyHappened)
{
    for (const LineLog::Form form : {LineLog::Form::Text, LineLog::Form::Hex}) {
        SCOPED_TRACE(form == LineLog::Form::Text ? "text" : "hex");
        LogOf log(form);
        log.clock.advanceTo(500 * kMilli);
        log.log().note("start: tavlin60 on /dev/pts/9");
        LineEvent set{LineEvent::Kind::FormatSet, 1 * kSecond};
        set.format = LineFormat{3000, 7, Parity::Even, StopBits::One};
        log.happen(set);
        LineEvent held{LineEvent::Kind::FormatHeld, 1 * kSecond};
        held.format = LineFormat{1345, 8, Parity::None, StopBits::Two};
        held.notKept = kFormatRate | kFormatStopBits;
        log.happen(held);
        LineEvent control{LineEvent::Kind::Control, 1 * kSecond};
        control.control = ControlLines{true, true, true, true};
        control.settable = false;
        log.happen(control);
        log.happen(control); // the same again: no news
        control.atNanos = 2 * kSecond;
        control.control.rts = false;
        control.settable = true;
        log.happen(control);
        LineEvent gone{LineEvent::Kind::Gone, 3 * kSecond};
        gone.reason = "Input/output error";
        log.happen(gone);
        log.happen(LineEvent{LineEvent::Kind::Back, 4 * kSecond});
        // An overrun the driver counted, and the mark it puts on the next
        // character: told once.
        LineEvent overrun{LineEvent::Kind::Overrun, 5 * kSecond};
        overrun.lost = 3;
        log.happen(overrun);
        log.receive("z", 5 * kSecond, {kRxOverrun});
        LineEvent tcp{LineEvent::Kind::FormatSet, 6 * kSecond};
        tcp.format = LineFormat{96000, 8, Parity::None, StopBits::OneAndHalf};
        tcp.settable = false;
        log.happen(tcp);
        log.clock.advanceTo(7 * kSecond);
        log.log().note("exit: SIGTERM");
        const std::string z = form == LineLog::Form::Text
                                  ? "5.000000 < z\n"
                                  : "5.000000 < 7A                                               |z|\n";
        // The text form writes a line not ended when the next entry comes.
        EXPECT_EQ(log.text(), "0.500000 * start: tavlin60 on /dev/pts/9\n"
                              "1.000000 * format set: 300 bit/s 7E1\n"
                              "1.000000 * format held: 134.5 bit/s 8N2 (did not keep the rate and the stop bits)\n"
                              "1.000000 * DTR on, RTS on (in the controller only)\n"
                              "2.000000 * DTR on, RTS off\n"
                              "3.000000 * line gone: Input/output error\n"
                              "4.000000 * line back\n"
                              "5.000000 * overrun: 3 characters lost\n" +
                                  z +
                                  "6.000000 * format set: 9600 bit/s 8N1.5 (in the controller only: nobody sets the "
                                  "far port)\n"
                                  "7.000000 * exit: SIGTERM\n");
    }
}

// `text` has the shape `shape`: '#' stands for a digit, '~' for '+' or '-',
// every other character for itself.
bool shaped(const std::string& text, const std::string& shape)
{
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == '#'   ? c >= '0' && c <= '9'
                          : shape[i] == '~' ? c == '+' || c == '-'
                                            : c == shape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

TEST(LineLog, StampsInEachForm)
{
    struct Case {
        StampForm form;
        const char* shape; // of the whole log
    };
    for (const Case& c :
         {Case{StampForm::Iso, "####-##-##T##:##:##.###~##:## * a\n####-##-##T##:##:##.###~##:## * b\n"},
          Case{StampForm::IsoMicro, "####-##-##T##:##:##.######~##:## * a\n####-##-##T##:##:##.######~##:## * b\n"},
          Case{StampForm::SinceStart, "1.000000 * a\n2.000500 * b\n"},
          Case{StampForm::SinceLast, "+1.000000 * a\n+1.000500 * b\n"}}) {
        LogOf log(LineLog::Form::Text, c.form);
        log.clock.advanceTo(1 * kSecond);
        log.log().note("a");
        log.clock.advanceTo(2 * kSecond + 500'000);
        log.log().note("b");
        const std::string text = log.text();
        EXPECT_TRUE(shaped(text, c.shape)) << text;
    }
}

TEST(LineLog, TheWallClockIsTheSystemsInLocalTimeWithItsOffset)
{
    // Against the C library's own rendering of the same second.
    LogOf log(LineLog::Form::Text, StampForm::Iso);
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    log.clock.advanceTo(monotonicNanos());
    log.log().note("now");
    const std::string text = log.text();
    tm local{};
    localtime_r(&real.tv_sec, &local);
    char date[32];
    strftime(date, sizeof(date), "%Y-%m-%dT%H:%M", &local);
    char zone[8];
    strftime(zone, sizeof(zone), "%z", &local);
    const std::string offset = std::string(zone, 3) + ":" + std::string(zone + 3, 2);
    EXPECT_EQ(text.substr(0, 16), date) << text;
    EXPECT_EQ(text.substr(23, 6), offset) << text;
}

} // namespace
} // namespace tavlin
