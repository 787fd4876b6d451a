// What a line shows its tap: on a tty line over a pseudo-terminal, each
// read's characters once, whole and in order, stamped when the read
// returned, also across the end of the ring and while a prompt leaves them
// in the queue; every byte sent once; the format set and what the device
// holds, the modem lines, the far side gone. On the loopback plug the same,
// and a character that overruns the controller is told as one lost.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/loopback_line.h"
#include "platform/linux/line/tty_line.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin::testing_pty {
namespace {

// Everything the tap is shown, as one transcript: "<abc" for a read (one
// entry per read, its runs together), ">x" for a byte sent, "*..." for an
// event; and each read's stamp.
class Transcript final : public LineTap {
public:
    void received(const ReceivedRuns& runs, uint64_t atNanos) override
    {
        std::string read = "<";
        for (size_t i = 0; i < runs.firstCount; ++i) {
            read.push_back(static_cast<char>(runs.first[i].byte));
        }
        for (size_t i = 0; i < runs.secondCount; ++i) {
            read.push_back(static_cast<char>(runs.second[i].byte));
        }
        wrapped += runs.secondCount != 0 ? 1 : 0;
        entries.push_back(read);
        readAt.push_back(atNanos);
    }
    void sent(uint8_t byte, uint64_t) override { entries.push_back(std::string(">") + static_cast<char>(byte)); }
    void happened(const LineEvent& event) override
    {
        std::string text;
        switch (event.kind) {
        case LineEvent::Kind::FormatSet:
            text = "*set " + format(event.format) + (event.settable ? "" : " here");
            break;
        case LineEvent::Kind::FormatHeld:
            text = "*held " + format(event.format) + " not " + std::to_string(event.notKept);
            break;
        case LineEvent::Kind::Control:
            text = std::string("*dtr ") + (event.control.dtr ? "1" : "0") + " rts " + (event.control.rts ? "1" : "0") +
                   (event.settable ? "" : " here");
            break;
        case LineEvent::Kind::Gone:
            text = "*gone";
            break;
        case LineEvent::Kind::Back:
            text = "*back";
            break;
        case LineEvent::Kind::Overrun:
            text = "*lost " + std::to_string(event.lost);
            break;
        }
        entries.push_back(text);
    }

    // The reads only, joined.
    std::string receivedText() const
    {
        std::string all;
        for (const std::string& entry : entries) {
            if (entry[0] == '<') {
                all += entry.substr(1);
            }
        }
        return all;
    }

    static std::string format(const LineFormat& f)
    {
        return std::to_string(f.rateTenths / 10) + " " + std::to_string(f.dataBits) +
               "NOE"[static_cast<int>(f.parity)] + "1H2"[static_cast<int>(f.stopBits)];
    }

    std::vector<std::string> entries;
    std::vector<uint64_t> readAt;
    int wrapped = 0;
};

class TappedTtyLine : public TtyLineOnAPty {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TtyLineOnAPty::SetUp());
        line->setTap(&tap);
    }

    Transcript tap;
};

TEST_F(TappedTtyLine, EachReadIsShownOnceWithTheTimeItReturned)
{
    const uint64_t before = nowNanos();
    pty.writeMaster("hello");
    ASSERT_TRUE(pumpUntil(*line, [&] { return line->charactersHeld() == 5; }));
    const uint64_t after = nowNanos();
    ASSERT_EQ(tap.entries, (std::vector<std::string>{"<hello"}));
    EXPECT_GE(tap.readAt[0], before);
    EXPECT_LE(tap.readAt[0], after);
    // Taking the characters shows nothing more.
    EXPECT_EQ(takeAll(*line), "hello");
    EXPECT_EQ(tap.entries.size(), 1u);
}

TEST_F(TappedTtyLine, SentBytesFormatsModemLinesAndTheFarSideGone)
{
    line->applyFormat(LineFormat{96000, 7, Parity::Even, StopBits::One});
    line->applyControl(ControlLines{true, true, true, false});
    ASSERT_TRUE(sendAll(*line, "ok"));
    EXPECT_EQ(pty.readMaster(2), "ok");
    pty.closeAll();
    ASSERT_TRUE(pumpUntil(*line, [&] { return !line->connected(); }));
    // A pseudo-terminal forces 8 data bits without parity, which carries
    // bytes unframed: not counted as not kept. It has no modem lines.
    EXPECT_EQ(tap.entries, (std::vector<std::string>{"*set 9600 7E1", "*held 9600 8N1 not 0", "*dtr 1 rts 0 here", ">o",
                                                     ">k", "*gone"}));
}

TEST_F(TappedTtyLine, WhatComesWhileAPromptWaitsIsReadWhenItComes)
{
    // The program polls only its keyboard: an untapped line would leave the
    // device unread; a tapped one reads into the queue, which holds it.
    EXPECT_NE(line->pollEvents(false) & POLLIN, 0);
    line->setTap(nullptr);
    EXPECT_EQ(line->pollEvents(false) & POLLIN, 0);
    line->setTap(&tap);
    pty.writeMaster("typed ahead");
    const uint64_t deadline = nowNanos() + 10'000'000'000ull;
    while (line->charactersHeld() != 11 && nowNanos() < deadline) {
        pump(*line, 50, false);
    }
    EXPECT_EQ(tap.receivedText(), "typed ahead");
    EXPECT_EQ(takeAll(*line), "typed ahead");
}

TEST_F(TappedTtyLine, AReadAcrossTheEndOfTheRingIsShownAsOneInOrder)
{
    // The ring holds most of a fill, its front is taken, and the next reads
    // run over its end.
    std::string sent;
    std::string taken;
    for (int round = 0; round < 4; ++round) {
        std::string chunk;
        for (size_t i = 0; i < 12'000; ++i) {
            chunk.push_back(static_cast<char>('a' + (i + static_cast<size_t>(round)) % 26));
        }
        sent += chunk;
        pty.writeMaster(chunk);
        ASSERT_TRUE(pumpUntil(*line, [&] { return tap.receivedText().size() == sent.size(); }));
        RxChar c{};
        for (int i = 0; i < 11'000 && line->receive(c, false); ++i) {
            taken.push_back(static_cast<char>(c.byte));
        }
    }
    taken += takeAll(*line);
    EXPECT_GT(tap.wrapped, 0);
    EXPECT_TRUE(tap.receivedText() == sent);
    EXPECT_TRUE(taken == sent);
}

TEST(TappedLoopbackLine, ShowsWhatItCarriesAndACharacterThatOverrunsAsOneLost)
{
    LoopbackLine line;
    Transcript tap;
    line.setTap(&tap);
    line.applyFormat(LineFormat{96000, 8, Parity::None, StopBits::One});
    line.applyControl(ControlLines{true, true, true, true});
    line.send('a');
    // The second waits for the first's character time.
    const uint64_t deadline = nowNanos() + 10'000'000'000ull;
    while (!line.readyToSend() && nowNanos() < deadline) {
        usleep(100);
    }
    line.send('b');
    usleep(5'000); // both have arrived
    RxChar c{};
    ASSERT_TRUE(line.receive(c, false));
    // The controller has not read 'a' when 'b' comes: 'a' is lost.
    ASSERT_TRUE(line.receive(c, true));
    EXPECT_EQ(c.byte, 'b');
    EXPECT_FALSE(line.receive(c, false));
    EXPECT_EQ(tap.entries, (std::vector<std::string>{"*set 9600 8N1", "*held 9600 8N1 not 0", "*dtr 1 rts 1", ">a",
                                                     ">b", "<a", "*lost 1", "<b"}));
}

} // namespace
} // namespace tavlin::testing_pty
