// The real tavlin60 with --log-format text and hex on a pseudo-terminal
// LINE whose far end sends lines with gaps of 0, 5, 50 and 500 ms: every
// stamp within a millisecond of when its bytes came, every byte of both
// directions in order and once, and each event where it happened: the
// start, a rate answer and what the pseudo-terminal kept, RTS off and on
// by F7, the line gone and back, the exit. What comes while a prompt waits
// is stamped when it came, not when the prompt was answered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/linux/support/log_entries.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

using robust::fileText;
using robust::LinkedLine;
using robust::ScratchDir;

constexpr int64_t kMilliInMicros = 1000;

// The test's own clock, in microseconds.
int64_t nowMicros()
{
    return static_cast<int64_t>(monotonicNanos() / 1000);
}

struct Form {
    const char* name;
    const char* format;
    const char* stamps;
};

void PrintTo(const Form& value, std::ostream* out)
{
    *out << value.name;
}

// When the far end wrote something, or the user typed it: the clock just
// before and just after.
struct Moment {
    int64_t before;
    int64_t after;
};

class Session : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.ok());
        PtyProgram::Options options;
        options.directory = directory.path();
        options.arguments = {"--log",      logPath,           "--log-format", GetParam().format,
                             "--log-time", GetParam().stamps, line.path()};
        program = std::make_unique<PtyProgram>(TAVLIN60_PATH, options);
        screen = std::make_unique<ScreenWatch>(*program);
        ASSERT_TRUE(screen->shows(terminalHelp(0x60)));
    }

    Moment farEndSends(const std::string& bytes)
    {
        const int64_t before = nowMicros();
        line.send(bytes);
        return Moment{before, nowMicros()};
    }
    Moment userTypes(const std::string& keys)
    {
        const int64_t before = nowMicros();
        program->type(keys);
        return Moment{before, nowMicros()};
    }
    bool hex() const { return std::string(GetParam().format) == "hex"; }

    ScratchDir directory;
    std::string logPath = directory / "session.log";
    LinkedLine line{directory / "line"};
    std::unique_ptr<PtyProgram> program;
    std::unique_ptr<ScreenWatch> screen;
};

TEST_P(Session, StampsBytesAndEventsAreWhereTheyHappened)
{
    // The far end's lines, each after its gap.
    const std::vector<std::pair<int, std::string>> lines = {
        {0, "one\r\n"}, {0, "two\r\n"}, {5, "three\r\n"}, {50, "four\r\n"}, {500, "five\r\n"}};
    std::vector<Moment> sentAt;
    std::string received;
    for (const auto& [gap, text] : lines) {
        usleep(static_cast<useconds_t>(gap) * 1000);
        sentAt.push_back(farEndSends(text));
        received += text;
    }
    ASSERT_TRUE(screen->shows("five\r\n"));
    const Moment typed = userTypes("abc\r");
    EXPECT_EQ(line.receive(4), "abc\r");

    // 9600 bit/s: the pseudo-terminal keeps the rate, and carries 8 data
    // bits without parity whatever is asked.
    const Moment rateAsked = userTypes(kF12);
    ASSERT_TRUE(screen->shows("Choose: "));
    userTypes("O");
    ASSERT_TRUE(screen->shows("\r\n"));
    const Moment rateDone{rateAsked.before, nowMicros()};
    const Moment rtsOff = userTypes(kF7 + "0");
    ASSERT_TRUE(screen->shows("off\r\n"));
    const Moment rtsOn = userTypes(kF7 + "1");
    ASSERT_TRUE(screen->shows("on\r\n"));
    const Moment rtsDone{rtsOff.before, nowMicros()};

    // A prompt waits while the far end sends: the characters wait in the
    // line's queue, and are logged when they came.
    userTypes(kF9);
    ASSERT_TRUE(screen->shows("<CR>="));
    const Moment waited = farEndSends("waited\r\n");
    received += "waited\r\n";
    usleep(300'000);
    const Moment answered = userTypes("0");
    ASSERT_TRUE(screen->shows("waited\r\n"));

    // The far end goes and comes back.
    const int64_t goneBefore = nowMicros();
    line.hangUp();
    ASSERT_TRUE(screen->shows(line.path() + ": gone, waiting for it"));
    const int64_t goneAfter = nowMicros();
    line.comeBack();
    ASSERT_TRUE(screen->shows(line.path() + ": back"));
    const Moment again = farEndSends("again\r\n");
    received += "again\r\n";
    ASSERT_TRUE(screen->shows("again\r\n"));
    const Moment left = userTypes("\x1B");
    EXPECT_EQ(program->waitExit(), 0);
    const int64_t end = nowMicros();

    bool ok = false;
    const std::vector<LogEntry> entries = logEntries(fileText(logPath), hex(), ok);
    ASSERT_TRUE(ok) << fileText(logPath);

    // What came and went, in order and once.
    std::string logReceived;
    std::string logSent;
    for (const LogEntry& entry : entries) {
        if (hex()) {
            (entry.mark == '<' ? logReceived : logSent) += entry.bytes;
        } else if (entry.mark != '*') {
            (entry.mark == '<' ? logReceived : logSent) += entry.text + "\n";
        }
    }
    if (hex()) {
        EXPECT_EQ(logReceived, received);
        EXPECT_EQ(logSent, "abc\r");
    } else {
        EXPECT_EQ(logReceived, "one\ntwo\nthree\nfour\nfive\nwaited\nagain\n");
        EXPECT_EQ(logSent, "abc\n");
    }

    // Where each thing is, by what it says; and when.
    const auto find = [&](char mark, const std::string& what, const LogEntry* after = nullptr) -> const LogEntry* {
        for (const LogEntry& entry : entries) {
            if (after != nullptr && &entry <= after) {
                continue;
            }
            const std::string& holds = hex() && mark != '*' ? entry.bytes : entry.text;
            if (entry.mark == mark && holds.find(what) != std::string::npos) {
                return &entry;
            }
        }
        return nullptr;
    };
    const LogEntry* first = find('<', "one");
    ASSERT_NE(first, nullptr);
    // The stamps of the far end's lines and of the typed keys apart as they
    // were written, within a millisecond.
    const auto within = [&](const LogEntry* entry, const Moment& at, int64_t slack, const char* what) {
        ASSERT_NE(entry, nullptr) << what;
        const int64_t logged = entry->micros - first->micros;
        EXPECT_GE(logged, at.before - sentAt[0].after - slack) << what;
        EXPECT_LE(logged, at.after - sentAt[0].before + slack) << what;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = lines[i].second.substr(0, lines[i].second.size() - 2);
        within(find('<', text), sentAt[i], kMilliInMicros, text.c_str());
    }
    within(find('>', "abc"), typed, kMilliInMicros, "typed");
    within(find('<', "waited"), waited, kMilliInMicros, "waited");
    EXPECT_LT(find('<', "waited")->micros - first->micros, answered.before - sentAt[0].after - 200'000);
    within(find('<', "again"), again, kMilliInMicros, "again");
    within(find('*', "format set: 9600 bit/s 7E1"), rateDone, kMilliInMicros, "rate set");
    within(find('*', "format held: 9600 bit/s 8N1"), rateDone, kMilliInMicros, "rate held");
    const LogEntry* off = find('*', "DTR on, RTS off");
    within(off, Moment{rtsOff.before, rtsOn.before}, kMilliInMicros, "RTS off");
    within(find('*', "DTR on, RTS on", off), rtsDone, kMilliInMicros, "RTS on");
    within(find('*', "line gone"), Moment{goneBefore, goneAfter}, kMilliInMicros, "gone");
    within(find('*', "exit: the program ended, status 0"), Moment{left.before, end}, kMilliInMicros, "exit");

    // The events in their order, and nothing else among them.
    std::vector<std::string> events;
    for (const LogEntry& entry : entries) {
        if (entry.mark == '*') {
            events.push_back(entry.text.rfind("line gone", 0) == 0 ? "line gone" : entry.text);
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{
                          "start: tavlin60 1.0.0 on " + line.path() + "; log format " + GetParam().format +
                              ", stamps " + GetParam().stamps,
                          "format set: 300 bit/s 7E1",
                          "format held: 300 bit/s 8N1",
                          "DTR on, RTS on (in the controller only)",
                          "format set: 9600 bit/s 7E1",
                          "format held: 9600 bit/s 8N1",
                          "DTR on, RTS off (in the controller only)",
                          "DTR on, RTS on (in the controller only)",
                          "line gone",
                          "line back",
                          "format held: 9600 bit/s 8N1",
                          "DTR off, RTS off (in the controller only)",
                          "exit: the program ended, status 0",
                      }));
}

INSTANTIATE_TEST_SUITE_P(LineLog, Session,
                         ::testing::Values(Form{"text_since_start", "text", "start"},
                                           Form{"hex_since_the_entry_before", "hex", "delta"}),
                         [](const ::testing::TestParamInfo<Form>& f) { return f.param.name; });

} // namespace
} // namespace tavlin::testing
