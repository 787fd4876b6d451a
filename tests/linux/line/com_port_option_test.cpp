// The server's replies to the rfc2217 format commands: which format they
// say the far port holds, and when every part of the last format sent has
// been answered, also where a server leaves a command unanswered or
// replies to an older format late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/line/com_port_option.h"

namespace tavlin {
namespace {

constexpr LineFormat k300e71{3000, 7, Parity::Even, StopBits::One};
constexpr LineFormat k9600n82{96000, 8, Parity::None, StopBits::Two};

// The four replies to `format`, as a server sends them.
std::vector<std::string> repliesTo(const LineFormat& format)
{
    com_port::Command commands[com_port::kFormatCommands];
    com_port::formatCommands(format, commands);
    std::vector<std::string> replies;
    for (const com_port::Command& command : commands) {
        std::string reply(reinterpret_cast<const char*>(command.bytes), command.size);
        reply[0] = static_cast<char>(reply[0] + com_port::kServerOffset);
        replies.push_back(reply);
    }
    return replies;
}

TEST(ComPortFormatReplies, SettledOnlyOnceTheLastFormatIsAnsweredAndOnlyByItsReplies)
{
    struct Case {
        const char* name;
        std::vector<LineFormat> sent;
        std::vector<std::string> replies;
        bool settled; // after the last reply
        LineFormat held;
    };
    std::vector<std::string> lateThenLast = repliesTo(LineFormat{1100, 5, Parity::Odd, StopBits::Two});
    for (const std::string& reply : repliesTo(k9600n82)) {
        lateThenLast.push_back(reply);
    }
    std::vector<std::string> stopLeftOut = repliesTo(k300e71);
    stopLeftOut.pop_back();
    std::vector<std::string> kept8n1 = repliesTo(LineFormat{96000, 8, Parity::None, StopBits::One});
    stopLeftOut.insert(stopLeftOut.end(), kept8n1.begin(), kept8n1.end());
    std::vector<std::string> noStopSize = repliesTo(k9600n82);
    noStopSize.pop_back();
    const std::string markParity("\x67\x04", 2);
    const Case cases[] = {
        {"nothing sent", {}, repliesTo(k300e71), false, {}},
        {"answered as asked", {k300e71}, repliesTo(k300e71), true, k300e71},
        {"older replies say nothing of the last", {k300e71, k9600n82}, lateThenLast, true, k9600n82},
        {"a part left unanswered, the next format answered",
         {k300e71, k9600n82},
         stopLeftOut,
         true,
         LineFormat{96000, 8, Parity::None, StopBits::One}},
        {"the last format's stop size unanswered", {k9600n82}, noStopSize, false, {}},
        {"mark parity counts as asked",
         {k300e71},
         {repliesTo(k300e71)[0], repliesTo(k300e71)[1], markParity, repliesTo(k300e71)[3]},
         true,
         k300e71},
        {"a short rate reply is no reply", {k300e71}, {std::string("\x65\x00\x00", 3)}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com_port::FormatReplies replies;
        for (const LineFormat& format : c.sent) {
            replies.sent(com_port::farFormat(format));
        }
        bool settled = false;
        LineFormat held{};
        for (const std::string& reply : c.replies) {
            settled = replies.take(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), held);
        }
        EXPECT_EQ(settled, c.settled);
        if (c.settled) {
            EXPECT_EQ(held, c.held);
        }
    }
}

} // namespace
} // namespace tavlin
