#include "tests/support/session_driver.h"

#include <memory>
#include <vector>

#include "tests/support/receive_ledger.h"
#include "tests/support/scenario.h"
#include "tests/support/session_checker.h"

namespace tavlin::testing {

namespace {

// The input, read a byte at a time; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t next16() { return static_cast<uint16_t>(next() << 8 | next()); }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Small, fixed pseudo-random bytes for long texts and files.
class Bytes {
public:
    explicit Bytes(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    uint8_t next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<uint8_t>(state_ >> 16);
    }

private:
    uint32_t state_;
};

std::string longText(uint8_t kind, uint8_t seed, size_t length)
{
    std::string text(length, '\0');
    Bytes random(seed);
    for (size_t i = 0; i < length; ++i) {
        switch (kind % 4) {
        case 0: // anything
            text[i] = static_cast<char>(random.next());
            break;
        case 1: // one byte over and over
            text[i] = static_cast<char>(seed);
            break;
        case 2: // lines of text
            text[i] = i % 40 == 39 ? '\r' : static_cast<char>('a' + i % 26);
            break;
        default: // every value in turn
            text[i] = static_cast<char>((seed + i) & 0xFF);
            break;
        }
    }
    return text;
}

const char* const kNames[] = {"A", "B", ""};
constexpr size_t kFileSizes[] = {0, 1, 2, 17, 300, 16382, 16383, 16384, 16385, 65536};
constexpr uint8_t kAnswers[] = {0x88, '0', '1', '2', '3', '4', '5', '6', '7', '8', 'A', 'F', 'K', 'O', 'a', 0x8D};

} // namespace

bool SessionDriver::run()
{
    Input in(data_, size_);
    const uint8_t setup = in.next();
    const uint16_t base = (setup & 0x01) != 0 ? 0x70 : 0x60;
    auto scenario = std::make_unique<Scenario>(base);
    Scenario& s = *scenario;
    SoftwareMachine& machine = s.machine;
    ReceiveLedger ledger(machine);
    SessionChecker checker(machine, s.view(), base);

    if ((setup & 0x06) != 0) {
        const uint8_t raised = (setup & 0x04) != 0 ? static_cast<uint8_t>(0x08 << (setup >> 6) % 3) : 0;
        ledger.beforeStart((setup & 0x02) != 0, RxChar{in.next(), 0}, raised);
    }

    size_t offered = 0;
    auto step = [&](std::vector<uint8_t> keys) {
        ledger.sync();
        const size_t before = ledger.consumed();
        for (const uint8_t code : keys) {
            s.press(code);
        }
        counts_.keys += keys.size();
        if (counts_.runs == 0) {
            s.start();
        } else {
            s.run();
        }
        ++counts_.runs;
        if (machine.runaway()) {
            failure_ = "the program neither waited nor ended";
            return false;
        }
        ledger.sync();
        if (trace_ != nullptr) {
            std::fprintf(trace_, "run %zu:", counts_.runs - 1);
            for (const uint8_t code : keys) {
                std::fprintf(trace_, " key %02X", code);
            }
            std::fprintf(trace_, ", %zu received, waits %d%s\n", ledger.consumed() - before,
                         static_cast<int>(machine.waiting()), machine.ended() ? ", ended" : "");
        }
        SessionStep record{std::move(keys), {}};
        record.units.assign(ledger.units().begin() + static_cast<std::ptrdiff_t>(before),
                            ledger.units().begin() + static_cast<std::ptrdiff_t>(ledger.consumed()));
        if (!checker.step(record)) {
            failure_ = checker.failure();
            return false;
        }
        return true;
    };

    if (!step({})) {
        return false;
    }
    while (in.more() && !machine.ended() && counts_.runs < kRunLimit) {
        bool ok = true;
        const uint8_t action = in.next();
        if (trace_ != nullptr) {
            std::fprintf(trace_, "action %u\n", action % 16);
        }
        switch (static_cast<SessionAction>(action % 16)) {
        case SessionAction::Offer:
        case SessionAction::OfferToo: {
            std::string text(1 + in.next() % 8, '\0');
            for (char& c : text) {
                c = static_cast<char>(in.next());
            }
            if (offered + text.size() <= kOfferLimit) {
                offered += text.size();
                ledger.offer(text);
            }
            break;
        }
        case SessionAction::OfferLong: {
            const uint16_t asked = in.next16();
            const uint8_t kind = in.next();
            // Mostly short: a long one is there to fill the buffer.
            const size_t length = 1 + asked % ((kind & 0xC0) == 0xC0 ? 20000 : 600);
            const uint8_t seed = in.next();
            if (offered + length <= kOfferLimit) {
                offered += length;
                ledger.offer(longText(kind, seed, length));
            }
            break;
        }
        case SessionAction::Arrive: {
            const uint8_t byte = in.next();
            ledger.arrive(RxChar{byte, static_cast<uint8_t>(in.next() % 8)});
            break;
        }
        case SessionAction::RaiseErrors:
            ledger.raiseErrors(static_cast<uint8_t>((1 + in.next() % 7) << 3));
            break;
        case SessionAction::HoldTransmitter:
            machine.controller.holdTransmitter(1 + in.next() * 4u);
            break;
        case SessionAction::Key:
        case SessionAction::KeyToo:
            ok = step({in.next()});
            break;
        case SessionAction::FunctionKey:
            ok = step({static_cast<uint8_t>(kFirstFunctionKey + in.next() % kFunctionKeyCount)});
            break;
        case SessionAction::Answer:
            ok = step({kAnswers[in.next() % sizeof kAnswers]});
            break;
        case SessionAction::ArmFault: {
            const auto fault = static_cast<SoftwareDisk::Fault>(1 + in.next() % 4);
            const uint32_t delivered = in.next() * 64u;
            machine.disk.failNext(fault, delivered);
            checker.faultArmed(fault, delivered);
            ++counts_.faultsArmed;
            break;
        }
        case SessionAction::PutFile: {
            const char* name = kNames[in.next() % 3];
            const size_t length = kFileSizes[in.next() % (sizeof kFileSizes / sizeof kFileSizes[0])];
            const std::string bytes = longText(in.next(), in.next(), length);
            machine.disk.putFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
            break;
        }
        case SessionAction::TypeName: {
            for (const char* c = kNames[in.next() % 3]; ok && *c != '\0'; ++c) {
                ok = step({static_cast<uint8_t>(*c)});
            }
            ok = ok && step({0x88});
            break;
        }
        case SessionAction::Run:
            ok = step({});
            break;
        case SessionAction::ShowPaused: {
            // The display pauses only when it shows something, and a pause
            // key must not be left over for the loop.
            const ProgramState state = s.state();
            if (machine.waiting() == Wait::MainLoop && !state.isOpen && state.fillCount > 0) {
                std::vector<uint8_t> keys = {0xE2, in.next()};
                if ((in.next() & 1) != 0) {
                    keys.push_back(in.next());
                }
                ok = step(keys);
            } else {
                ok = step({0xE2});
            }
            break;
        }
        case SessionAction::Overrun: {
            const uint8_t byte = in.next();
            for (int i = 0; i < 3; ++i) {
                ledger.arrive(RxChar{static_cast<uint8_t>(byte + i), 0});
            }
            break;
        }
        }
        if (!ok) {
            return false;
        }
    }

    const bool leftEarly = machine.ended();
    // Back to the loop with everything received taken: Return ends any
    // prompt, name input or paused display; a plain run lets the loop take
    // what came last.
    for (int i = 0; i < 64 && !machine.ended(); ++i) {
        ledger.sync();
        const bool quiet = ledger.consumed() == ledger.units().size() && ledger.stillInScript() == 0 &&
                           (machine.controller.peekStatus() & Usart2651::kErrorBits) == 0;
        if (machine.waiting() == Wait::MainLoop && quiet) {
            break;
        }
        if (!step(machine.waiting() == Wait::MainLoop ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x88})) {
            return false;
        }
    }
    if (!machine.ended() && !step({0x1B})) {
        return false;
    }
    if (!machine.ended()) {
        failure_ = "ESC in the loop did not end the program";
        return false;
    }
    if (!leftEarly && ledger.stillInScript() != 0) {
        failure_ = "received text still waiting when the program left its loop";
        return false;
    }
    counts_.unitsReceived = leftEarly ? ledger.consumed() : ledger.units().size();
    counts_.seen = checker.seen();
    if (!checker.finish(counts_.unitsReceived)) {
        failure_ = checker.failure();
        return false;
    }
    return true;
}

} // namespace tavlin::testing
