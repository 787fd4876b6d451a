// The decoder of PARMRK-marked input and the receive queue that decodes
// with it: every mark, cut into reads at every pair of places, gives the
// same characters, and an overrun goes with the first character completed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/parity_mark_decoder.h"
#include "platform/linux/line/receive_queue.h"

namespace tavlin {

// Found by argument lookup, so they live beside RxChar.
bool operator==(const RxChar& a, const RxChar& b)
{
    return a.byte == b.byte && a.errors == b.errors;
}

void PrintTo(const RxChar& c, std::ostream* out)
{
    *out << "{" << int{c.byte} << "," << int{c.errors} << "}";
}

namespace {

std::vector<RxChar> decode(ParityMarkDecoder& decoder, const std::vector<uint8_t>& raw, size_t from, size_t to)
{
    std::vector<RxChar> out;
    for (size_t i = from; i < to; ++i) {
        RxChar c{};
        if (decoder.feed(raw[i], c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Everything the kernel can put into the stream, back to back.
const std::vector<uint8_t> kStream = {
    'A',              // plain
    0xFF, 0xFF,       // a received 0xFF
    'B',              //
    0xFF, 0x00, 'C',  // C with a parity or framing error
    0xFF, 0x00, 0x00, // a break
    0xFF, 0x00, 0xFF, // 0xFF with an error
    0x00,             // a plain NUL
    0xFF, 0xFF,       // 0xFF twice
    0xFF, 0xFF,       //
    0xFF, 0x00, 0x7F, // DEL with an error
    'D',
};
const std::vector<RxChar> kDecoded = {
    {'A', 0},
    {0xFF, 0},
    {'B', 0},
    {'C', kRxParityError},
    {0x00, kRxFramingError},
    {0xFF, kRxParityError},
    {0x00, 0},
    {0xFF, 0},
    {0xFF, 0},
    {0x7F, kRxParityError},
    {'D', 0},
};

TEST(ParityMarkDecoder, EveryMarkDecodesWhereverTheReadsAreCut)
{
    for (size_t first = 0; first <= kStream.size(); ++first) {
        for (size_t second = first; second <= kStream.size(); ++second) {
            SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second);
            ParityMarkDecoder decoder;
            std::vector<RxChar> all = decode(decoder, kStream, 0, first);
            const std::vector<RxChar> middle = decode(decoder, kStream, first, second);
            const std::vector<RxChar> last = decode(decoder, kStream, second, kStream.size());
            all.insert(all.end(), middle.begin(), middle.end());
            all.insert(all.end(), last.begin(), last.end());
            EXPECT_EQ(all, kDecoded);
            EXPECT_FALSE(decoder.midMark());
        }
    }
}

TEST(ParityMarkDecoder, DamagedMarkFlagsTheByteAfterIt)
{
    ParityMarkDecoder decoder;
    EXPECT_EQ(decode(decoder, {0xFF, 'x', 'y'}, 0, 3), (std::vector<RxChar>{{'x', kRxParityError}, {'y', 0}}));
}

TEST(ParityMarkDecoder, ResetForgetsAHalfSeenMark)
{
    for (const std::vector<uint8_t>& half : {std::vector<uint8_t>{0xFF}, std::vector<uint8_t>{0xFF, 0x00}}) {
        ParityMarkDecoder decoder;
        EXPECT_TRUE(decode(decoder, half, 0, half.size()).empty());
        EXPECT_TRUE(decoder.midMark());
        decoder.reset();
        EXPECT_EQ(decode(decoder, {'q'}, 0, 1), (std::vector<RxChar>{{'q', 0}}));
    }
}

// What `queue` holds, oldest first; the queue is left empty.
std::vector<RxChar> takeAll(ReceiveQueue& queue)
{
    std::vector<RxChar> out;
    RxChar c{};
    while (queue.take(c)) {
        out.push_back(c);
    }
    return out;
}

TEST(ReceiveQueueMarked, EveryMarkDecodesWhereverTheReadsAreCutAndTheOverrunGoesFirst)
{
    std::vector<RxChar> expected = kDecoded;
    expected.front().errors |= kRxOverrun;
    auto queue = std::make_unique<ReceiveQueue>();
    for (size_t first = 0; first <= kStream.size(); ++first) {
        for (size_t second = first; second <= kStream.size(); ++second) {
            SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second);
            uint8_t left = queue->appendMarked(kStream.data(), first, kRxOverrun);
            left = queue->appendMarked(kStream.data() + first, second - first, left);
            left = queue->appendMarked(kStream.data() + second, kStream.size() - second, left);
            EXPECT_EQ(left, 0);
            EXPECT_EQ(takeAll(*queue), expected);
        }
    }
}

TEST(ReceiveQueueMarked, ErrorsWaitForACharacterAndStopThere)
{
    auto queue = std::make_unique<ReceiveQueue>();
    // Half a mark completes nothing: the overrun is given back.
    EXPECT_EQ(queue->appendMarked(kStream.data() + 1, 1, kRxOverrun), kRxOverrun);
    EXPECT_TRUE(queue->empty());
    const uint8_t rest[] = {0xFF, 'a', 'b'};
    EXPECT_EQ(queue->appendMarked(rest, sizeof rest, kRxOverrun), 0);
    EXPECT_EQ(takeAll(*queue), (std::vector<RxChar>{{0xFF, kRxOverrun}, {'a', 0}, {'b', 0}}));
}

TEST(ReceiveQueueMarked, ForgetMarkDropsAHalfSeenMark)
{
    auto queue = std::make_unique<ReceiveQueue>();
    const uint8_t half[] = {'p', 0xFF, 0x00};
    EXPECT_EQ(queue->appendMarked(half, sizeof half, 0), 0);
    queue->forgetMark();
    const uint8_t next[] = {'q'};
    EXPECT_EQ(queue->appendMarked(next, sizeof next, 0), 0);
    EXPECT_EQ(takeAll(*queue), (std::vector<RxChar>{{'p', 0}, {'q', 0}}));
}

} // namespace
} // namespace tavlin
