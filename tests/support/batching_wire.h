// A far side that hands its characters over in runs, as a tty's ring does:
// the controller holds them back itself.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/devices/usart2651.h"
#include "platform/devices/wire.h"

namespace tavlin::testing {

// Tests queue characters in offered, look at sent for what the controller transmitted, and count
// the non-empty handovers in runsGiven.
class BatchingWire final : public Wire {
public:
    void applyFormat(const LineFormat&) override {}
    bool applyControl(const ControlLines&) override { return true; }
    bool readyToSend() override { return true; }
    void send(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    bool receive(RxChar&, bool) override
    {
        // With batches() true the controller must go through receiveRun(), so a call here fails
        // the test and hands over nothing.
        ADD_FAILURE() << "a batching wire is asked for runs only";
        return false;
    }
    bool batches() const override { return true; }
    size_t receiveRun(RxChar* into, size_t most) override
    {
        // This check does not stop the call; the loop still keeps within most, whatever its value.
        EXPECT_EQ(most, Usart2651::kRunLength);
        size_t count = 0;
        while (count < most && !offered.empty()) {
            into[count++] = offered.front();
            offered.pop_front();
        }
        // Empty calls are not counted, so the number does not depend on how often the controller
        // asks: kRunLength + 1 queued characters make two runs.
        runsGiven += count != 0 ? 1 : 0;
        return count;
    }

    void offer(const std::string& bytes)
    {
        for (const char c : bytes) {
            offered.push_back(RxChar{static_cast<uint8_t>(c), 0});
        }
    }

    std::deque<RxChar> offered;
    std::string sent;
    int runsGiven = 0;
};

} // namespace tavlin::testing
