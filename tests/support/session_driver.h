// A whole session of the program on the software machine, driven by a
// string of bytes: each action taken from it offers received text, puts a
// character straight at RxD (overrunning an unread one), raises receive
// error flags, stalls the transmitter for a while, presses a raw key (a
// function key, a prompt answer, a file name, the pause of the display),
// arms a disk fault or places a file on the disk, or lets the machine run.
// Every run is checked by the SessionChecker; at the end the program is
// brought back to its loop and left with ESC, and the whole session is
// checked once more. The fuzz target and the seeded test share it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/session_checker.h"

namespace tavlin::testing {

// The first byte of an action; the bytes after it are its arguments.
enum class SessionAction : uint8_t {
    Offer = 0,           // count-1 (0-7), then the bytes
    OfferToo = 1,        // the same: the commonest actions have two codes
    OfferLong = 2,       // length-1 (16 bits, high first), kind (bits 7-6 both set: up to 20,000, else 600), seed
    Arrive = 3,          // byte, error bits (RxChar errors)
    RaiseErrors = 4,     // n: flags (n % 7 + 1) << 3
    HoldTransmitter = 5, // n: 1 + 4n status reads
    Key = 6,             // raw code; a run follows
    KeyToo = 7,
    FunctionKey = 8, // n: F(n % 20 + 1); a run follows
    Answer = 9,      // n: one of a table of prompt answers; a run follows
    ArmFault = 10,   // n: fault kind n % 4 + 1 (create, open, write, read); bytes read first / 64
    PutFile = 11,    // name index (A, B, blanks), size index, seed, content kind
    TypeName = 12,   // name index: its characters and Return, a run after each
    Run = 13,
    ShowPaused = 14, // F3 with a pause key, and with (odd) or without a resume key
    Overrun = 15,    // byte: three characters straight at RxD
};

// Builds a driver input by name, for tests and seed inputs.
class SessionScript {
public:
    explicit SessionScript(uint8_t setup = 0) : bytes_{setup} {}
    SessionScript& add(SessionAction action, std::initializer_list<uint8_t> arguments = {})
    {
        bytes_.push_back(static_cast<uint8_t>(action));
        bytes_.insert(bytes_.end(), arguments);
        return *this;
    }
    SessionScript& offer(const std::string& text)
    {
        for (size_t at = 0; at < text.size(); at += 8) {
            const std::string part = text.substr(at, 8);
            bytes_.push_back(static_cast<uint8_t>(SessionAction::Offer));
            bytes_.push_back(static_cast<uint8_t>(part.size() - 1));
            bytes_.insert(bytes_.end(), part.begin(), part.end());
        }
        return *this;
    }
    SessionScript& key(uint8_t code) { return add(SessionAction::Key, {code}); }
    SessionScript& functionKey(int n) { return add(SessionAction::FunctionKey, {static_cast<uint8_t>(n - 1)}); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct SessionCounts {
    size_t runs = 0;
    size_t keys = 0;
    size_t unitsReceived = 0;
    size_t faultsArmed = 0;
    SessionSeen seen;

    void add(const SessionCounts& other)
    {
        runs += other.runs;
        keys += other.keys;
        unitsReceived += other.unitsReceived;
        faultsArmed += other.faultsArmed;
        seen.add(other.seen);
    }
};

class SessionDriver {
public:
    // Bounds that keep one session short whatever the input asks.
    static constexpr size_t kRunLimit = 3000;
    static constexpr size_t kOfferLimit = 60000;

    SessionDriver(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // False on the first broken rule; failure() says which.
    bool run();
    // Writes each action and run as it goes, to find what broke a rule.
    void traceTo(std::FILE* out) { trace_ = out; }
    const std::string& failure() const { return failure_; }
    const SessionCounts& counts() const { return counts_; }

private:
    const uint8_t* data_;
    size_t size_;
    std::string failure_;
    SessionCounts counts_;
    std::FILE* trace_ = nullptr;
};

} // namespace tavlin::testing
