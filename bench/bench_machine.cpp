/*
 * Runs the program on a fiber against a wire and keys that only count, passing control back and
 * forth between benchmark and program. A benchmark calls start() once, then run() or runUntil();
 * each resumes the fiber, and the program's idle hook suspends it again through stopHere().
 * start() has to come first, since it alone creates the fiber the others resume.
 */
#include "bench/bench_machine.h"

#include "platform/ascii.h"

namespace tavlin::bench {

namespace {

std::string textBlock()
{
    // 72 printable characters and CR LF per line, the shape of text a
    // remote host sends; the last line is cut where the block ends.
    static constexpr char kLine[] = "The quick brown fox jumps over the lazy dog; 0123456789 !?#*+-=/ abcdefg";
    std::string text;
    while (text.size() < CountingWire::kTextSize) {
        text += kLine;
        text += "\r\n";
    }
    text.resize(CountingWire::kTextSize);
    return text;
}

} // namespace

CountingWire::CountingWire() : text_(textBlock()) {}

uint64_t CountingWire::crsFromStart(uint64_t count) const
{
    uint64_t crs = 0;
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        crs += static_cast<uint8_t>(text_[at]) == kCr ? 1 : 0;
        at = (at + 1) & (kTextSize - 1);
    }
    return crs;
}

BenchMachine::BenchMachine() : core_(*this, kBase, wire, keys), program_(core_.platform(disk_), kBase) {}

BenchMachine::~BenchMachine() = default;

void BenchMachine::entry(void* self)
{
    static_cast<BenchMachine*>(self)->program_.run();
}

void BenchMachine::start()
{
    fiber_ = std::make_unique<Fiber>(&BenchMachine::entry, this);
    run();
}

void BenchMachine::run()
{
    stopCounter_ = nullptr;
    if (!ended_) {
        fiber_->resume();
    }
}

void BenchMachine::runUntil(const uint64_t& counter, uint64_t target)
{
    stopCounter_ = &counter;
    stopTarget_ = target;
    if (!ended_) {
        fiber_->resume();
    }
}

void BenchMachine::stopHere(Wait where)
{
    waiting_ = where;
    fiber_->suspend();
    waiting_ = Wait::None;
}

void BenchMachine::programIdle(Wait where)
{
    // The line input service waits for keys alone.
    if (where == Wait::LineInput) {
        stopHere(where);
        return;
    }
    // The counter is looked at only when the program idles: at 40 with a target of 100 the spin
    // goes on, and the first idle call at 100 or more stops it.
    if (stopCounter_ != nullptr && *stopCounter_ < stopTarget_) {
        return;
    }
    stopHere(where);
}

void BenchMachine::terminate(uint8_t)
{
    ended_ = true;
    // This function must not return, so the fiber parks here; run() and runUntil() see ended_ and
    // leave it suspended.
    for (;;) {
        stopHere(Wait::None);
    }
}

} // namespace tavlin::bench
