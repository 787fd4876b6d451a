// The host keyboard's queue between the user's terminal and the keyboard
// ports: bounded, in order, and never losing a code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/linux/console/host_keyboard.h"
#include "tests/linux/support/pty_program.h"

namespace tavlin {
namespace {

using testing::PtyPair;

// A pseudo-terminal whose slave side is raw, as the user's terminal is
// during a run.
class RawPty : public PtyPair {
public:
    RawPty()
    {
        termios raw = modes();
        cfmakeraw(&raw);
        tcsetattr(slave(), TCSANOW, &raw);
    }
};

// A pipe as the user's terminal: the keyboard reads one end, the test
// types into the other.
class KeyPipe {
public:
    KeyPipe()
    {
        if (pipe(fds_) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~KeyPipe()
    {
        closeTyping();
        if (fds_[0] >= 0) {
            close(fds_[0]);
        }
    }
    KeyPipe(const KeyPipe&) = delete;
    KeyPipe& operator=(const KeyPipe&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    int reader() const { return fds_[0]; }
    // True when all of `bytes` went in.
    bool type(const std::string& bytes) const
    {
        return write(fds_[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The end of what is typed, as at a script's end.
    void closeTyping()
    {
        if (fds_[1] >= 0) {
            close(fds_[1]);
            fds_[1] = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

// Waits, with patience, until the terminal has something to read.
bool readable(int fd)
{
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, testing::kPatienceMillis) == 1;
}

std::vector<uint8_t> takeAll(HostKeyboard& keys)
{
    std::vector<uint8_t> codes;
    while (keys.keyWaiting()) {
        codes.push_back(keys.takeKey());
    }
    return codes;
}

// Writes `bytes` and waits, with patience, until the terminal shows them
// waiting: a pseudo-terminal hands written bytes over a moment later.
void typeAndSee(const RawPty& terminal, const std::string& bytes)
{
    int before = 0;
    ioctl(terminal.slave(), FIONREAD, &before);
    terminal.write(bytes);
    const uint64_t until = testing::nowMillis() + testing::kPatienceMillis;
    for (int waiting = before; waiting < before + static_cast<int>(bytes.size()) && testing::nowMillis() < until;) {
        usleep(1000);
        ioctl(terminal.slave(), FIONREAD, &waiting);
    }
}

// Reads while the queue has room and the terminal has bytes.
void readWhileRoom(HostKeyboard& keys, int fd)
{
    int error = 0;
    while (keys.wantsInput()) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 200) <= 0) {
            return;
        }
        keys.readTerminal(0, error);
        ASSERT_LE(keys.waiting(), HostKeyboard::kQueueLimit);
    }
}

TEST(HostKeyboard, AFullQueueStopsReadingAndLosesNoCode)
{
    RawPty terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.slave());

    // Letters, Return and Alt+letters (ESC and a letter at once, which give
    // nothing), far more than the queue holds.
    std::string typed;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 150; ++i) {
        const char c = i % 7 == 0 ? '\r' : static_cast<char>('a' + i % 26);
        typed += i % 3 == 0 ? std::string("\x1B") + c : std::string(1, c);
        if (i % 3 != 0) {
            expected.push_back(c == '\r' ? 0x88 : static_cast<uint8_t>(c));
        }
    }
    terminal.write(typed);
    ASSERT_TRUE(readable(terminal.slave()));

    std::vector<uint8_t> got;
    for (int round = 0; round < 100 && got.size() < expected.size(); ++round) {
        readWhileRoom(keys, terminal.slave());
        EXPECT_FALSE(keys.wantsInput() && keys.waiting() == HostKeyboard::kQueueLimit);
        // The program takes a few keys, then the host reads on.
        for (int i = 0; i < 10 && keys.keyWaiting(); ++i) {
            got.push_back(keys.takeKey());
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(HostKeyboard, AKeySplitAcrossReadsStillDecodes)
{
    KeyPipe terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.reader());
    int error = 0;
    ASSERT_TRUE(terminal.type("\x1B[2"));
    EXPECT_EQ(keys.readTerminal(0, error), HostKeyboard::ReadResult::Read);
    EXPECT_FALSE(keys.keyWaiting());
    ASSERT_TRUE(terminal.type("0~"));
    EXPECT_EQ(keys.readTerminal(1'000'000, error), HostKeyboard::ReadResult::Read);
    EXPECT_EQ(takeAll(keys), std::vector<uint8_t>{0xE8});
}

TEST(HostKeyboard, BytesLeftWaitingForRoomAreDecodedByWhenTheyCame)
{
    RawPty terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.slave());

    // A paste with F1 behind it, taken by a program that needs a second
    // for each read's worth: F1's ESC is the last byte that finds room.
    std::string text;
    for (int i = 0; i < HostKeyboard::kQueueLimit - 1; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    terminal.write(text + "\x1BOP");
    ASSERT_TRUE(readable(terminal.slave()));
    std::vector<uint8_t> expected(text.begin(), text.end());
    expected.push_back(0xE0);
    std::vector<uint8_t> got;
    int error = 0;
    for (uint64_t second = 1; second < 10 && got.size() < expected.size(); ++second) {
        pollfd in{terminal.slave(), POLLIN, 0};
        if (poll(&in, 1, 0) == 1) {
            keys.readTerminal(second * 1'000'000'000u, error);
        }
        // The ESC is not given by the clock while its next byte waits.
        uint64_t at = 0;
        EXPECT_FALSE(keys.deadline(at));
        keys.expire(second * 1'000'000'000u + KeyDecoder::kLoneEscNanos);
        for (const uint8_t code : takeAll(keys)) {
            got.push_back(code);
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(HostKeyboard, KeysTypedWhileAPasteWaitsForRoomKeepTheirOwnTimes)
{
    RawPty terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.slave());

    // A paste far larger than the queue, taken two keys a second; while
    // its end still waits for room, ESC is typed at second 2 and 'q' at
    // second 3: ESC and then q, not Alt+q.
    std::string text;
    for (int i = 0; i < 2 * HostKeyboard::kQueueLimit; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    terminal.write(text);
    ASSERT_TRUE(readable(terminal.slave()));
    std::vector<uint8_t> expected(text.begin(), text.end());
    expected.push_back(0x1B);
    expected.push_back('q');
    std::vector<uint8_t> got;
    int error = 0;
    for (uint64_t second = 1; second < 200 && got.size() < expected.size(); ++second) {
        if (second == 2) {
            typeAndSee(terminal, "\x1B");
        }
        if (second == 3) {
            typeAndSee(terminal, "q");
        }
        pollfd in{terminal.slave(), POLLIN, 0};
        if (keys.wantsInput() && poll(&in, 1, 0) == 1) {
            keys.readTerminal(second * 1'000'000'000u, error);
        }
        keys.expire(second * 1'000'000'000u);
        for (int i = 0; i < 2 && keys.keyWaiting(); ++i) {
            got.push_back(keys.takeKey());
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(HostKeyboard, LoneEscComesWhenItsTimeIsUp)
{
    KeyPipe terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.reader());
    int error = 0;
    ASSERT_TRUE(terminal.type("\x1B"));
    keys.readTerminal(5'000'000, error);
    uint64_t at = 0;
    ASSERT_TRUE(keys.deadline(at));
    EXPECT_EQ(at, 5'000'000 + KeyDecoder::kLoneEscNanos);
    keys.expire(at - 1);
    EXPECT_FALSE(keys.keyWaiting());
    keys.expire(at);
    EXPECT_EQ(takeAll(keys), std::vector<uint8_t>{0x1B});
}

TEST(HostKeyboard, AnAnswerCutOffEndsAtItsDeadlineGivingNoKey)
{
    KeyPipe terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.reader());
    int error = 0;
    ASSERT_TRUE(terminal.type("\x1BP>|tm"));
    keys.readTerminal(5'000'000, error);
    uint64_t at = 0;
    ASSERT_TRUE(keys.deadline(at));
    EXPECT_EQ(at, 5'000'000 + KeyDecoder::kLoneEscNanos);
    keys.expire(at);
    EXPECT_FALSE(keys.keyWaiting());
    EXPECT_FALSE(keys.deadline(at));
    // What is typed after it counts again.
    ASSERT_TRUE(terminal.type("x"));
    keys.readTerminal(at + 1'000'000, error);
    EXPECT_EQ(takeAll(keys), std::vector<uint8_t>{'x'});
}

TEST(HostKeyboard, AFullQueueWakesOnlyForTheEndOfAnAnswer)
{
    // 62 letters, then the ESC of a key or of an answer, then two codes
    // typed: the queue is full. A lone ESC has no place in it, so its time
    // running out is no reason to wake (the host would wake at once, and
    // again, until the program took a key); an answer's end needs none.
    const std::string after[] = {"\x1B", "\x1BP>|"};
    for (const std::string& bytes : after) {
        KeyPipe terminal;
        ASSERT_TRUE(terminal.ok());
        HostKeyboard keys(terminal.reader());
        int error = 0;
        ASSERT_TRUE(terminal.type(std::string(HostKeyboard::kQueueLimit - 2, 'a') + bytes));
        keys.readTerminal(0, error);
        ASSERT_EQ(keys.waiting(), HostKeyboard::kQueueLimit - 2);
        const KeyCode two[] = {'y', 'z'};
        keys.type(two, 2);
        ASSERT_EQ(keys.waiting(), HostKeyboard::kQueueLimit);
        uint64_t at = 0;
        const bool esc = bytes == "\x1B";
        EXPECT_EQ(keys.deadline(at), !esc) << ::testing::PrintToString(bytes);
        keys.expire(KeyDecoder::kLoneEscNanos);
        EXPECT_FALSE(keys.deadline(at)) << ::testing::PrintToString(bytes) << " is over or waits for room";
        // The program takes a key: the ESC has its place and comes.
        keys.takeKey();
        EXPECT_EQ(keys.deadline(at), esc) << ::testing::PrintToString(bytes);
        keys.expire(KeyDecoder::kLoneEscNanos);
        std::vector<uint8_t> expected(HostKeyboard::kQueueLimit - 3, 'a');
        expected.push_back('y');
        expected.push_back('z');
        if (esc) {
            expected.push_back(0x1B);
        }
        EXPECT_EQ(takeAll(keys), expected) << ::testing::PrintToString(bytes);
    }
}

TEST(HostKeyboard, AClosedTerminalIsGone)
{
    KeyPipe terminal;
    ASSERT_TRUE(terminal.ok());
    terminal.closeTyping();
    HostKeyboard keys(terminal.reader());
    int error = 0;
    EXPECT_EQ(keys.readTerminal(0, error), HostKeyboard::ReadResult::Gone);
}

TEST(HostKeyboard, FlushDropsQueuedKeysAPartialSequenceAndUnreadBytes)
{
    RawPty terminal;
    ASSERT_TRUE(terminal.ok());
    HostKeyboard keys(terminal.slave());
    int error = 0;

    terminal.write("ab\x1B[1");
    ASSERT_TRUE(readable(terminal.slave()));
    keys.readTerminal(0, error);
    ASSERT_EQ(keys.waiting(), 2);
    terminal.write("5~ unread");
    ASSERT_TRUE(readable(terminal.slave()));

    keys.flush();
    EXPECT_FALSE(keys.keyWaiting());
    pollfd in{terminal.slave(), POLLIN, 0};
    EXPECT_EQ(poll(&in, 1, 0), 0);
    // What comes next is decoded from a clean start.
    terminal.write("~x");
    ASSERT_TRUE(readable(terminal.slave()));
    keys.readTerminal(0, error);
    EXPECT_EQ(takeAll(keys), (std::vector<uint8_t>{'~', 'x'}));
}

// A script: standard input a pipe. Its keys wait for the start-up flush
// and survive it, and its end is no hang-up: what it ends with is decided
// at once, and the pipe, readable for good at its end, is not asked again.
TEST(HostKeyboard, AScriptIsReadFromTheStartItsEndDecidesAndIsNotAskedAgain)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint8_t> keys;
    };
    const Case cases[] = {
        {"text", "ab\r", {'a', 'b', ReturnKeyCode}},
        {"lone_esc_at_the_end", "a\x1B", {'a', kEsc}},
        {"keys_in_one_write", "\x1B[A\x1BOP\x1B", {kUpKeyCode, functionKeyCode(1), kEsc}},
        {"sequence_cut_off_at_the_end", "x\x1B[1;2", {'x'}},
        {"answer_cut_off_at_the_end", "\x1B]0;title", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPipe script;
        ASSERT_TRUE(script.ok());
        ASSERT_TRUE(script.type(c.bytes));
        script.closeTyping();
        HostKeyboard keys(script.reader(), HostKeyboard::Source::Script);
        const WaitKind idle{WaitKind::Why::Idle, Wait::MainLoop};
        // Not before the program's flush at the start, so that the start-up
        // answers come first; and that flush drops none of it.
        EXPECT_EQ(keys.want(idle).fd, -1);
        keys.flush();
        ASSERT_EQ(keys.want(idle).fd, script.reader());
        keys.woken(idle, POLLIN);
        EXPECT_FALSE(keys.ended()); // the bytes, then the end on the next read
        keys.flush();
        keys.woken(idle, POLLIN | POLLHUP);
        EXPECT_TRUE(keys.ended());
        EXPECT_FALSE(keys.gone());
        EXPECT_EQ(keys.failure(), 0);
        EXPECT_EQ(takeAll(keys), c.keys);
        const EventSource::Want after = keys.want(idle);
        EXPECT_EQ(after.fd, -1);
        EXPECT_FALSE(after.timed);
    }
}

} // namespace
} // namespace tavlin
