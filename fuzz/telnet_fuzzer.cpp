// Fuzz target: the rfc2217 line's telnet session (TelnetFilter, libtelnet
// beneath it, the COM-PORT option's notices and format replies) fed what a
// server sends, in reads of the sizes the line would make, with the
// program's own sends and settings in between. The first byte of each step
// picks what happens: a read of the next bytes, a byte sent, a format or
// the modem lines set. Checked:
//   - the receive queue never gets more than it has room for, and never
//     more characters than the server sent bytes;
//   - the characters received are the server's bytes, in order, with
//     telnet's commands left out: a subsequence of what was fed; where the
//     server sent no IAC at all, exactly what was fed;
//   - after the session is dropped nothing more is received or sent;
//   - the answers to one read are no more than the transmit queue's
//     reserve allows for (the line reads no more than that leaves room for);
//   - a format the server names in its replies is a format, told for
//     fields that were set.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/line/format_fields.h"
#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/receive_queue.h"
#include "platform/linux/line/telnet_filter.h"
#include "platform/linux/line/transmit_queue.h"

namespace {

[[noreturn]] void broken(const char* rule)
{
    std::fprintf(stderr, "telnet rule broken: %s\n", rule);
    std::abort();
}

// The queued line as the filter sees it, recording what it is given.
class Line final : public tavlin::LineSink {
public:
    tavlin::ReceiveQueue& receiveQueue() override { return queue; }
    void queueOut(const uint8_t* bytes, size_t size) override
    {
        if (lost) {
            broken("a dropped session sent bytes");
        }
        // The far side takes what it is sent at once.
        sentNow += size;
        (void)bytes;
    }
    void lose(const char* reason, const char* fault) override
    {
        (void)reason;
        (void)fault;
        lost = true;
    }
    void formatHeld(const tavlin::LineFormat& asked, const tavlin::LineFormat& held, bool framed,
                    uint8_t fields) override
    {
        (void)asked;
        if (!framed || held.dataBits < 5 || held.dataBits > 8 || held.rateTenths == 0) {
            broken("a format held that names no format");
        }
        if (fields == 0 || (fields & ~tavlin::kAllFields) != 0) {
            broken("a format held for fields nobody set");
        }
    }
    void overran(uint32_t count) override
    {
        (void)count;
        broken("a network line told of a driver's overrun");
    }
    const tavlin::AskedSettings& asked() const override { return settings; }

    tavlin::ReceiveQueue queue;
    tavlin::AskedSettings settings;
    size_t sentNow = 0;
    bool lost = false;
};

// The characters waiting in `queue`, taken.
std::string takeAll(tavlin::ReceiveQueue& queue)
{
    std::string taken;
    tavlin::RxChar character{};
    while (queue.take(character)) {
        taken.push_back(static_cast<char>(character.byte));
    }
    return taken;
}

bool isSubsequence(const std::string& part, const std::string& whole)
{
    size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tavlin::TelnetFilter* telnet = [] {
        static tavlin::TelnetFilter filter;
        std::string error;
        if (!filter.load(error)) {
            std::fprintf(stderr, "telnet fuzzer: %s\n", error.c_str());
            std::abort();
        }
        return &filter;
    }();
    Line line;
    telnet->serve(line);
    telnet->start();
    line.sentNow = 0;

    std::string fed;
    std::string received;
    size_t at = 0;
    while (at < size && !line.lost) {
        const uint8_t step = data[at++];
        switch (step % 8) {
        case 0: // the controller sends a byte
            if (at < size) {
                telnet->send(data[at++]);
            }
            break;
        case 1: { // a format
            const tavlin::LineFormat format{static_cast<uint32_t>(step) * 10u + 500u,
                                            static_cast<uint8_t>(5 + step % 4), tavlin::Parity::Even,
                                            tavlin::StopBits::One};
            uint8_t fields = 0;
            if (line.settings.setFormat(format, fields)) {
                telnet->setFormat(format, fields);
            }
            break;
        }
        case 2: // the modem lines
            line.settings.setControl(tavlin::ControlLines{true, true, (step & 0x10) != 0, (step & 0x20) != 0});
            telnet->setControl(line.settings.control);
            break;
        default: { // a read of up to what the line would read
            const size_t limit = telnet->readLimit(line.queue.room(), tavlin::TransmitQueue::kCapacity);
            size_t want = static_cast<size_t>(step) * 16;
            want = want < limit ? want : limit;
            want = want < size - at ? want : size - at;
            const size_t before = line.queue.count();
            line.sentNow = 0;
            telnet->received(data + at, want);
            fed.append(reinterpret_cast<const char*>(data) + at, want);
            at += want;
            if (line.queue.count() < before || line.queue.count() - before > want ||
                line.queue.count() > tavlin::ReceiveQueue::kCapacity) {
                broken("a read gave more characters than bytes, or more than the queue holds");
            }
            if (line.sentNow > want + tavlin::TelnetFilter::kCommandReserve) {
                broken("the answers to a read went past the reserve");
            }
            // The program takes what came now and then, as it does.
            if ((step & 0x40) != 0) {
                received += takeAll(line.queue);
            }
            break;
        }
        }
    }
    received += takeAll(line.queue);
    telnet->stop();

    if (!isSubsequence(received, fed)) {
        broken("characters received that the server did not send");
    }
    if (fed.find('\xFF') == std::string::npos && !line.lost && received != fed) {
        broken("plain bytes not received as they were sent");
    }
    return 0;
}
