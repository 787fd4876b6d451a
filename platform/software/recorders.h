// What the software machine records of the program's outside world: the
// console's byte stream with the service that wrote each part, every port
// access in order, and the line's far side as a script.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/devices/keyboard_device.h"
#include "platform/devices/machine_core.h"
#include "platform/devices/wire.h"

namespace tavlin {

struct ConsoleWrite {
    ConsoleService service;
    std::string bytes;

    bool operator==(const ConsoleWrite&) const = default;
};

class ConsoleRecorder {
public:
    void record(ConsoleService service, uint8_t byte);
    // Everything written, in order.
    const std::string& text() const { return text_; }
    // The same stream cut where the writing service changes.
    const std::vector<ConsoleWrite>& writes() const { return writes_; }
    void clear()
    {
        text_.clear();
        writes_.clear();
    }

private:
    std::string text_;
    std::vector<ConsoleWrite> writes_;
};

struct PortAccess {
    enum Direction : uint8_t { In, Out };
    Direction direction;
    uint16_t port;
    uint8_t value;

    bool operator==(const PortAccess&) const = default;
};

using PortLog = std::vector<PortAccess>;

// What the program did to its outside world, in the order it did it: bytes
// to the screen, bytes written to the line's transmit register, type-ahead
// flushes. Neighbouring bytes of one kind are kept together.
struct MachineEvent {
    enum Kind : uint8_t { Screen, Transmit, Flush };
    Kind kind;
    std::string bytes; // empty for a flush

    bool operator==(const MachineEvent&) const = default;
};

using EventLog = std::vector<MachineEvent>;

// Adds a byte (or a flush) to the log, joining the last entry of its kind.
void recordEvent(EventLog& log, MachineEvent::Kind kind, uint8_t byte = 0);

// Raw key codes pressed by a test, taken in order.
class KeyQueue final : public KeySource {
public:
    bool keyWaiting() override { return !codes_.empty(); }
    uint8_t takeKey() override
    {
        const uint8_t code = codes_.front();
        codes_.pop_front();
        return code;
    }

    void press(uint8_t code) { codes_.push_back(code); }
    void press(const std::string& codes)
    {
        for (const char c : codes) {
            codes_.push_back(static_cast<uint8_t>(c));
        }
    }
    size_t waiting() const { return codes_.size(); }
    void clear() { codes_.clear(); }

private:
    std::deque<uint8_t> codes_;
};

// The far side of the line as a test drives it: characters offered reach
// the controller one at a time as it has room, as a remote with flow
// control would send them; everything the controller sends is kept.
class LineScript final : public Wire {
public:
    void applyFormat(const LineFormat& format) override { formats_.push_back(format); }
    bool applyControl(const ControlLines& lines) override
    {
        controls_.push_back(lines);
        return true;
    }
    bool readyToSend() override { return true; }
    void send(uint8_t byte) override { sent_.push_back(static_cast<char>(byte)); }
    bool receive(RxChar& received, bool holdingFull) override
    {
        if (holdingFull || offered_.empty()) {
            return false;
        }
        received = offered_.front();
        offered_.pop_front();
        return true;
    }

    void offer(const std::string& bytes)
    {
        for (const char c : bytes) {
            offered_.push_back(RxChar{static_cast<uint8_t>(c), 0});
        }
    }
    void offer(RxChar received) { offered_.push_back(received); }
    size_t stillOffered() const { return offered_.size(); }

    const std::string& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    const std::vector<LineFormat>& formats() const { return formats_; }
    const std::vector<ControlLines>& controls() const { return controls_; }

private:
    std::deque<RxChar> offered_;
    std::string sent_;
    std::vector<LineFormat> formats_;
    std::vector<ControlLines> controls_;
};

} // namespace tavlin
