#include "tests/support/session_driver.h"

#include <memory>
#include <vector>

#include "platform/usart2651_registers.h"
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

using Regs = Usart2651Registers;
// The status error bits one at a time, and as a run of three bits from the
// parity error's up (any non-empty set of them is a multiple of it below 8).
constexpr uint8_t kOneError[] = {Regs::kParityError, Regs::kOverrun, Regs::kFramingError};
static_assert(Regs::kErrorBits == Regs::kParityError * 7);

constexpr size_t kFileSizes[] = {0, 1, 2, 17, 300, 16382, 16383, 16384, 16385, 65536};
constexpr uint8_t kAnswers[] = {ReturnKeyCode, '0', '1', '2', '3', '4', '5', '6',
                                '7',           '8', 'A', 'F', 'K', 'O', 'a', 0x8D};

// One session as it runs: the scenario, the far side's ledger, the
// checker, and one function per action, dispatched through kActions.
class Session {
public:
    Session(const uint8_t* data, size_t size, SessionCounts& counts, std::FILE* trace)
        : in_(data, size), setup_(in_.next()), base_((setup_ & 0x01) != 0 ? 0x70 : 0x60),
          scenario_(std::make_unique<Scenario>(base_)), s_(*scenario_), machine_(s_.machine), ledger_(machine_),
          checker_(machine_, s_.view(), base_), counts_(counts), trace_(trace)
    {
    }

    bool run();
    const std::string& failure() const { return failure_; }

private:
    using Action = bool (Session::*)();

    // Indexed by SessionAction.
    static const Action kActions[16];

    bool offer();
    bool offerLong();
    bool arrive();
    bool raiseErrors();
    bool holdTransmitter();
    bool key() { return step({in_.next()}); }
    bool functionKey() { return step({static_cast<uint8_t>(kFirstFunctionKey + in_.next() % kFunctionKeyCount)}); }
    bool answer() { return step({kAnswers[in_.next() % sizeof kAnswers]}); }
    bool armFault();
    bool putFile();
    bool typeName();
    bool justRun() { return step({}); }
    bool showPaused();
    bool overrun();

    // Presses `keys` and lets the program run, then checks the run.
    bool step(std::vector<uint8_t> keys);
    // Back to the loop, ESC, and the whole session checked.
    bool finish();
    bool fail(const std::string& why)
    {
        failure_ = why;
        return false;
    }

    Input in_;
    const uint8_t setup_;
    const uint16_t base_;
    std::unique_ptr<Scenario> scenario_;
    Scenario& s_;
    SoftwareMachine& machine_;
    ReceiveLedger ledger_;
    SessionChecker checker_;
    SessionCounts& counts_;
    std::FILE* trace_;
    size_t offered_ = 0;
    std::string failure_;
};

const Session::Action Session::kActions[16] = {
    &Session::offer,           // Offer
    &Session::offer,           // OfferToo
    &Session::offerLong,       // OfferLong
    &Session::arrive,          // Arrive
    &Session::raiseErrors,     // RaiseErrors
    &Session::holdTransmitter, // HoldTransmitter
    &Session::key,             // Key
    &Session::key,             // KeyToo
    &Session::functionKey,     // FunctionKey
    &Session::answer,          // Answer
    &Session::armFault,        // ArmFault
    &Session::putFile,         // PutFile
    &Session::typeName,        // TypeName
    &Session::justRun,         // Run
    &Session::showPaused,      // ShowPaused
    &Session::overrun,         // Overrun
};

bool Session::run()
{
    if ((setup_ & 0x06) != 0) {
        const uint8_t raised = (setup_ & 0x04) != 0 ? kOneError[(setup_ >> 6) % 3] : 0;
        ledger_.beforeStart((setup_ & 0x02) != 0, RxChar{in_.next(), 0}, raised);
    }
    if (!step({})) {
        return false;
    }
    while (in_.more() && !machine_.ended() && counts_.runs < SessionDriver::kRunLimit) {
        const uint8_t action = in_.next() % 16;
        if (trace_ != nullptr) {
            std::fprintf(trace_, "action %u\n", action);
        }
        if (!(this->*kActions[action])()) {
            return false;
        }
    }
    return finish();
}

bool Session::step(std::vector<uint8_t> keys)
{
    ledger_.sync();
    const size_t before = ledger_.consumed();
    for (const uint8_t code : keys) {
        s_.press(code);
    }
    counts_.keys += keys.size();
    if (counts_.runs == 0) {
        s_.start();
    } else {
        s_.run();
    }
    ++counts_.runs;
    if (machine_.runaway()) {
        return fail("the program neither waited nor ended");
    }
    ledger_.sync();
    if (trace_ != nullptr) {
        std::fprintf(trace_, "run %zu:", counts_.runs - 1);
        for (const uint8_t code : keys) {
            std::fprintf(trace_, " key %02X", code);
        }
        std::fprintf(trace_, ", %zu received, waits %d%s\n", ledger_.consumed() - before,
                     static_cast<int>(machine_.waiting()), machine_.ended() ? ", ended" : "");
    }
    SessionStep record{std::move(keys), {}};
    record.units.assign(ledger_.units().begin() + static_cast<std::ptrdiff_t>(before),
                        ledger_.units().begin() + static_cast<std::ptrdiff_t>(ledger_.consumed()));
    if (!checker_.step(record)) {
        return fail(checker_.failure());
    }
    return true;
}

bool Session::offer()
{
    std::string text(1 + in_.next() % 8, '\0');
    for (char& c : text) {
        c = static_cast<char>(in_.next());
    }
    if (offered_ + text.size() <= SessionDriver::kOfferLimit) {
        offered_ += text.size();
        ledger_.offer(text);
    }
    return true;
}

bool Session::offerLong()
{
    const uint16_t asked = in_.next16();
    const uint8_t kind = in_.next();
    // Mostly short: a long one is there to fill the buffer.
    const size_t length = 1 + asked % ((kind & 0xC0) == 0xC0 ? 20000 : 600);
    const uint8_t seed = in_.next();
    if (offered_ + length <= SessionDriver::kOfferLimit) {
        offered_ += length;
        ledger_.offer(longText(kind, seed, length));
    }
    return true;
}

bool Session::arrive()
{
    const uint8_t byte = in_.next();
    ledger_.arrive(RxChar{byte, static_cast<uint8_t>(in_.next() % 8)});
    return true;
}

bool Session::raiseErrors()
{
    ledger_.raiseErrors(static_cast<uint8_t>(Regs::kParityError * (1 + in_.next() % 7)));
    return true;
}

bool Session::holdTransmitter()
{
    machine_.controller.holdTransmitter(1 + in_.next() * 4u);
    return true;
}

bool Session::armFault()
{
    const auto fault = static_cast<SoftwareDisk::Fault>(1 + in_.next() % 4);
    const uint32_t delivered = in_.next() * 64u;
    machine_.disk.failNext(fault, delivered);
    checker_.faultArmed(fault, delivered);
    ++counts_.faultsArmed;
    return true;
}

bool Session::putFile()
{
    const char* name = kNames[in_.next() % 3];
    const size_t length = kFileSizes[in_.next() % (sizeof kFileSizes / sizeof kFileSizes[0])];
    // The seed comes before the kind: the order g++ gave the two reads when
    // they were arguments of one call, kept so that inputs mean what they
    // meant (clang read them the other way round).
    const uint8_t seed = in_.next();
    const uint8_t kind = in_.next();
    const std::string bytes = longText(kind, seed, length);
    machine_.disk.putFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

bool Session::typeName()
{
    bool ok = true;
    for (const char* c = kNames[in_.next() % 3]; ok && *c != '\0'; ++c) {
        ok = step({static_cast<uint8_t>(*c)});
    }
    return ok && step({ReturnKeyCode});
}

bool Session::showPaused()
{
    // The display pauses only when it shows something, and a pause key
    // must not be left over for the loop.
    const uint8_t show = functionKeyCode(3);
    const ProgramState state = s_.state();
    if (machine_.waiting() == Wait::MainLoop && !state.isOpen && state.fillCount > 0) {
        std::vector<uint8_t> keys = {show, in_.next()};
        if ((in_.next() & 1) != 0) {
            keys.push_back(in_.next());
        }
        return step(keys);
    }
    return step({show});
}

bool Session::overrun()
{
    const uint8_t byte = in_.next();
    for (int i = 0; i < 3; ++i) {
        ledger_.arrive(RxChar{static_cast<uint8_t>(byte + i), 0});
    }
    return true;
}

bool Session::finish()
{
    const bool leftEarly = machine_.ended();
    // Back to the loop with everything received taken: Return ends any
    // prompt, name input or paused display; a plain run lets the loop take
    // what came last.
    for (int i = 0; i < 64 && !machine_.ended(); ++i) {
        ledger_.sync();
        const bool quiet = ledger_.consumed() == ledger_.units().size() && ledger_.stillInScript() == 0 &&
                           (machine_.controller.peekStatus() & Usart2651::kErrorBits) == 0;
        if (machine_.waiting() == Wait::MainLoop && quiet) {
            break;
        }
        if (!step(machine_.waiting() == Wait::MainLoop ? std::vector<uint8_t>{}
                                                       : std::vector<uint8_t>{ReturnKeyCode})) {
            return false;
        }
    }
    if (!machine_.ended() && !step({kEsc})) {
        return false;
    }
    if (!machine_.ended()) {
        return fail("ESC in the loop did not end the program");
    }
    if (!leftEarly && ledger_.stillInScript() != 0) {
        return fail("received text still waiting when the program left its loop");
    }
    counts_.unitsReceived = leftEarly ? ledger_.consumed() : ledger_.units().size();
    counts_.seen = checker_.seen();
    if (!checker_.finish(counts_.unitsReceived)) {
        return fail(checker_.failure());
    }
    return true;
}

} // namespace

bool SessionDriver::run()
{
    Session session(data_, size_, counts_, trace_);
    const bool ok = session.run();
    failure_ = session.failure();
    return ok;
}

} // namespace tavlin::testing
