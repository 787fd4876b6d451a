// A far side that holds its characters back while the receiver is full, as
// a tty's ring or a sender that waits does. It is never to be asked while
// the receiver is full: the controller takes a character only when it has
// room.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/devices/wire.h"

namespace tavlin::testing {

class HoldingWire final : public Wire {
public:
    void applyFormat(const LineFormat&) override {}
    bool applyControl(const ControlLines&) override { return true; }
    bool readyToSend() override { return true; }
    void send(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    bool receive(RxChar& received, bool holdingFull) override
    {
        if (holdingFull) {
            ADD_FAILURE() << "a holding wire is asked only while the receiver has room";
            return false;
        }
        if (offered.empty()) {
            return false;
        }
        received = offered.front();
        offered.pop_front();
        ++given;
        return true;
    }

    void offer(const std::string& bytes)
    {
        for (const char c : bytes) {
            offered.push_back(RxChar{static_cast<uint8_t>(c), 0});
        }
    }

    std::deque<RxChar> offered;
    std::string sent;
    size_t given = 0;
};

} // namespace tavlin::testing
