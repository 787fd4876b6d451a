// The rfc2217 format commands of the fields asked, and the server's replies
// to them: which format they say the far port holds, and when every part of
// the last format sent has been answered, also where a server leaves a
// command unanswered or replies to an older format late, and where only
// some fields were sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/line/com_port_option.h"
#include "platform/linux/line/format_fields.h"

namespace tavlin {
namespace {

// Rates are in tenths of a bit per second, so 3000 is 300 bit/s. This format and the next differ
// in all four fields, so a part taken from the wrong one shows.
constexpr LineFormat k300e71{3000, 7, Parity::Even, StopBits::One};
constexpr LineFormat k9600n82{96000, 8, Parity::None, StopBits::Two};

// The commands of `fields` of `format`, each as its payload.
std::vector<std::string> commandsOf(const LineFormat& format, uint8_t fields = kAllFields)
{
    com_port::Command commands[com_port::kFormatCommands];
    const size_t count = com_port::formatCommands(format, fields, commands);
    std::vector<std::string> payloads;
    for (size_t i = 0; i < count; ++i) {
        // Built from pointer and size, since the bytes of a rate can be zero and would end a C
        // string early.
        payloads.emplace_back(reinterpret_cast<const char*>(commands[i].bytes), commands[i].size);
    }
    return payloads;
}

// The replies to `fields` of `format`, as a server sends them.
std::vector<std::string> repliesTo(const LineFormat& format, uint8_t fields = kAllFields)
{
    std::vector<std::string> replies = commandsOf(format, fields);
    for (std::string& reply : replies) {
        // A reply is the command with its first byte raised by the offset and the value left as it
        // was: the rate command 0x01 comes back as 0x65, parity 0x03 as 0x67.
        reply[0] = static_cast<char>(reply[0] + com_port::kServerOffset);
    }
    return replies;
}

// The order of the lists is kept, as it stands for the order in which the replies arrive.
std::vector<std::string> joined(std::vector<std::vector<std::string>> lists)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

TEST(ComPortFormatCommands, OnlyTheFieldsAskedInTheirFixedOrder)
{
    const LineFormat format{1152000, 5, Parity::Odd, StopBits::OneAndHalf};
    // The rate goes out in whole bit/s, four bytes with the highest first: 1152000 tenths are
    // 115200, or 0x0001C200. The length is given because of the zero bytes.
    const std::string rate("\x01\x00\x01\xC2\x00", 5); // 115200
    const std::string size("\x02\x05", 2);
    const std::string parity("\x03\x02", 2);
    // The stop size codes do not follow the count: 3 stands for one and a half, 2 for two.
    const std::string stop("\x04\x03", 2);
    struct Case {
        uint8_t fields;
        std::vector<std::string> commands;
    };
    // The order comes from the commands, not from how the mask was put together: stop bits and
    // rate still give the rate first. An empty mask gives no command.
    const Case cases[] = {
        {kAllFields, {rate, size, parity, stop}},
        {kFieldRate, {rate}},
        {kFieldDataBits, {size}},
        {kFieldParity, {parity}},
        {kFieldStopBits, {stop}},
        {kFieldStopBits | kFieldRate, {rate, stop}},
        {kFieldDataBits | kFieldParity, {size, parity}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fields));
        EXPECT_EQ(commandsOf(format, c.fields), c.commands);
    }
}

// One call of sent(): the format, and which of its fields went out as commands.
struct Sent {
    LineFormat format;
    uint8_t fields;
};

TEST(ComPortFormatReplies, SettledOnlyOnceTheLastFormatIsAnsweredAndOnlyByItsReplies)
{
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        std::vector<std::string> replies;
        bool settled; // after the last reply
        // What the far port holds by the replies; looked at only where `settled` is true.
        LineFormat held;
    };
    const LineFormat k8n1{96000, 8, Parity::None, StopBits::One};
    // The stop size is the last command of a format, so pop_back() takes away just its reply.
    std::vector<std::string> stopLeftOut = repliesTo(k300e71);
    stopLeftOut.pop_back();
    std::vector<std::string> noStopSize = repliesTo(k9600n82);
    noStopSize.pop_back();
    // 0x67 is the parity reply and 4 is mark, which was not among the parities asked for; the case
    // expects the asked even parity to be held all the same.
    const std::string markParity("\x67\x04", 2);
    // Held is built from the replies, and from the last format sent for fields not sent with it.
    // In the last case the 300 bit/s rate is answered, its stop size never, then the second rate
    // is answered with 2400: held is 2400 from that reply, with 8 data bits, no parity and two
    // stop bits from k9600n82. Where the replies name something else than was asked, as 8N1 for
    // 8N2, the replies win.
    const Case cases[] = {
        {"nothing sent", {}, repliesTo(k300e71), false, {}},
        {"answered as asked", {{k300e71, kAllFields}}, repliesTo(k300e71), true, k300e71},
        {"older replies say nothing of the last",
         {{k300e71, kAllFields}, {k9600n82, kAllFields}},
         joined({repliesTo(LineFormat{1100, 5, Parity::Odd, StopBits::Two}), repliesTo(k9600n82)}),
         true,
         k9600n82},
        {"a part left unanswered, the next format answered",
         {{k300e71, kAllFields}, {k9600n82, kAllFields}},
         joined({stopLeftOut, repliesTo(k8n1)}),
         true,
         k8n1},
        {"the last format's stop size unanswered", {{k9600n82, kAllFields}}, noStopSize, false, {}},
        {"mark parity counts as asked",
         {{k300e71, kAllFields}},
         {repliesTo(k300e71)[0], repliesTo(k300e71)[1], markParity, repliesTo(k300e71)[3]},
         true,
         k300e71},
        {"a short rate reply is no reply", {{k300e71, kAllFields}}, {std::string("\x65\x00\x00", 3)}, false, {}},
        // Only some fields sent: settled by the replies to those.
        {"one field, answered", {{k9600n82, kFieldRate}}, repliesTo(k9600n82, kFieldRate), true, k9600n82},
        {"one field, another value named",
         {{k9600n82, kFieldDataBits}},
         repliesTo(LineFormat{96000, 7, Parity::None, StopBits::Two}, kFieldDataBits),
         true,
         LineFormat{96000, 7, Parity::None, StopBits::Two}},
        {"a rate, then a data size; both answered",
         {{k300e71, kFieldRate}, {k9600n82, kFieldDataBits}},
         joined({repliesTo(k300e71, kFieldRate), repliesTo(k9600n82, kFieldDataBits)}),
         true,
         k9600n82},
        {"a rate left unanswered, then a data size answered",
         {{k300e71, kFieldRate}, {k9600n82, kFieldDataBits}},
         repliesTo(k9600n82, kFieldDataBits),
         true,
         k9600n82},
        {"the older rate answered, the last data size not yet",
         {{k300e71, kFieldRate}, {k9600n82, kFieldDataBits}},
         repliesTo(k300e71, kFieldRate),
         false,
         {}},
        {"rate and stop size, the stop size unanswered, then a rate",
         {{k300e71, kFieldRate | kFieldStopBits}, {k9600n82, kFieldRate}},
         joined({repliesTo(k300e71, kFieldRate),
                 repliesTo(LineFormat{24000, 8, Parity::None, StopBits::Two}, kFieldRate)}),
         true,
         LineFormat{24000, 8, Parity::None, StopBits::Two}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com_port::FormatReplies replies;
        for (const Sent& sent : c.sent) {
            // Everything is sent before the first reply is taken, so replies to an older format
            // always come while a newer one is owed.
            replies.sent(com_port::farFormat(sent.format), sent.fields);
        }
        bool settled = false;
        LineFormat asked{};
        LineFormat held{};
        uint8_t fields = 0;
        for (const std::string& reply : c.replies) {
            // Each reply overwrites the answer, so what is checked is the state after the last
            // one.
            settled = replies.take(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), asked, held, fields);
        }
        EXPECT_EQ(settled, c.settled);
        // Also keeps back() off an empty list: the case with nothing sent is never settled.
        if (c.settled) {
            EXPECT_EQ(held, c.held);
            // What comes back as asked is the format given to sent(), already passed through
            // farFormat(), not the one in the table.
            EXPECT_EQ(asked, com_port::farFormat(c.sent.back().format));
            EXPECT_EQ(fields, c.sent.back().fields);
        }
    }
}

TEST(ComPortFormatReplies, MoreFormatsOwedThanKeptApartStillEndOnTheLast)
{
    // Formats sent faster than the server answers, more of them than are
    // kept apart, each answered whole in the end: the last replies settle
    // on what the last format's replies name.
    com_port::FormatReplies replies;
    std::vector<std::string> answers;
    LineFormat last{};
    // Two more than the limit, so that some formats can no longer be kept apart.
    for (uint32_t i = 0; i < com_port::FormatReplies::kOwedLimit + 2; ++i) {
        // Each format has its own rate, 1200, 2400, 3600 bit/s and so on, so the held rate tells
        // whose replies were settled on.
        last = LineFormat{(i + 1) * 12000, 8, Parity::None, StopBits::One};
        replies.sent(com_port::farFormat(last), kAllFields);
        const std::vector<std::string> these = repliesTo(last);
        answers.insert(answers.end(), these.begin(), these.end());
    }
    LineFormat asked{};
    LineFormat held{};
    uint8_t fields = 0;
    bool settled = false;
    for (const std::string& reply : answers) {
        settled = replies.take(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), asked, held, fields);
    }
    EXPECT_TRUE(settled);
    // An older format's rate here would mean that the replies were matched to the wrong format.
    EXPECT_EQ(held, last);
}

} // namespace
} // namespace tavlin
