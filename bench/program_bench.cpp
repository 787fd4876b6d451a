// The program's own cost on the lean machine: nanoseconds per received
// character on the receive road (buffer closed, open, echo on), per byte of
// a buffer shown or sent, and per idle pass of each loop that waits (the
// main loop, a prompt, a paused display, a transmitter that never gets
// ready). A real host adds its own costs on top; these are the floor.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "tests/support/native_view.h"

namespace tavlin::bench {
namespace {

// Characters per batch; every batch starts at the start of the text.
constexpr uint64_t kBatch = CaptureBuffer::kCapacity;

// The longest batch an open buffer takes without overflowing: automatic
// line feed stores a LF behind every CR.
uint64_t capturableBatch(const CountingWire& wire)
{
    uint64_t count = CaptureBuffer::kCapacity;
    while (count + wire.crsFromStart(count) > CaptureBuffer::kCapacity) {
        --count;
    }
    return count;
}

constexpr uint64_t kIdlePasses = 100'000;

void perItem(benchmark::State& state, uint64_t itemsPerIteration, const char* name)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * itemsPerIteration));
    state.counters[name] =
        benchmark::Counter(static_cast<double>(itemsPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The program's state, read as the tests read it.
testing::ProgramState stateOf(const BenchMachine& m)
{
    return testing::NativeView(m.program()).state();
}

bool startedIdle(benchmark::State& state, BenchMachine& m)
{
    m.start();
    if (m.ended() || m.waiting() != Wait::MainLoop) {
        state.SkipWithError("the program did not reach its main loop");
        return false;
    }
    return true;
}

// Fills the buffer with `count` received characters and closes it.
void fillBuffer(BenchMachine& m, uint64_t count)
{
    m.press(functionKey(1));
    m.run();
    m.wire.offerFromStart(count);
    m.run();
    m.press(functionKey(2));
    m.run();
}

enum class Road { BufferClosed, BufferOpen, EchoOn };

void BM_Receive(benchmark::State& state, Road road)
{
    BenchMachine m;
    if (!startedIdle(state, m)) {
        return;
    }
    if (road == Road::EchoOn) {
        m.press(functionKey(9));
        m.press('1');
        m.run();
        if (stateOf(m).echoMode != 1) {
            state.SkipWithError("echo did not come on");
            return;
        }
    }
    const uint64_t batch = road == Road::BufferOpen ? capturableBatch(m.wire) : kBatch;
    const uint64_t crsPerBatch = m.wire.crsFromStart(batch);
    const uint64_t sentBefore = m.wire.sent();
    for (auto _ : state) {
        if (road == Road::BufferOpen) {
            // F1 empties the buffer, so that a batch never overflows it.
            m.press(functionKey(1));
            m.run();
        }
        m.wire.offerFromStart(batch);
        m.run();
    }
    if (m.ended() || m.waiting() != Wait::MainLoop || m.wire.offered() != 0) {
        state.SkipWithError("the program did not take every character");
        return;
    }
    if (road == Road::BufferOpen && (!stateOf(m).isOpen || stateOf(m).fillCount != batch + crsPerBatch)) {
        state.SkipWithError("the buffer did not capture the batch");
        return;
    }
    // Every character and the LF behind each CR go back out.
    const uint64_t echoed = m.wire.sent() - sentBefore;
    if (road == Road::EchoOn && echoed != state.iterations() * (batch + crsPerBatch)) {
        state.SkipWithError("the echo lost characters");
        return;
    }
    perItem(state, batch, "per_char");
}
BENCHMARK_CAPTURE(BM_Receive, buffer_closed, Road::BufferClosed);
BENCHMARK_CAPTURE(BM_Receive, buffer_open, Road::BufferOpen);
BENCHMARK_CAPTURE(BM_Receive, echo_on, Road::EchoOn);

enum class Command { Show, Send };

// F3 or F5 over a full buffer, per byte.
void BM_BufferCommand(benchmark::State& state, Command command)
{
    BenchMachine m;
    if (!startedIdle(state, m)) {
        return;
    }
    fillBuffer(m, capturableBatch(m.wire));
    const uint64_t held = stateOf(m).fillCount;
    const uint8_t key = functionKey(command == Command::Show ? 3 : 5);
    const uint64_t sentBefore = m.wire.sent();
    for (auto _ : state) {
        m.press(key);
        m.run();
    }
    const uint64_t expectedSent = command == Command::Send ? state.iterations() * held : 0;
    if (m.ended() || m.waiting() != Wait::MainLoop || m.wire.sent() - sentBefore != expectedSent) {
        state.SkipWithError("the command did not run through");
        return;
    }
    perItem(state, held, "per_byte");
}
BENCHMARK_CAPTURE(BM_BufferCommand, show_f3, Command::Show);
BENCHMARK_CAPTURE(BM_BufferCommand, send_f5, Command::Send);

enum class IdleState { MainLoop, Prompt, PausedDisplay, TransmitWait };

// One idle pass: one read of the register the loop spins on (the line
// status in the main loop and in transmitByte, the keyboard status in a
// prompt and a paused display), with whatever else the pass reads.
void BM_IdlePass(benchmark::State& state, IdleState idle)
{
    BenchMachine m;
    if (!startedIdle(state, m)) {
        return;
    }
    Wait expected = Wait::MainLoop;
    const uint64_t* counter = &m.wire.receivePolls();
    switch (idle) {
    case IdleState::MainLoop:
        break;
    case IdleState::Prompt:
        m.press(functionKey(9)); // F9 left unanswered
        m.run();
        expected = Wait::Key;
        counter = &m.keys.statusPolls();
        break;
    case IdleState::PausedDisplay:
        fillBuffer(m, 1000);
        m.press(functionKey(3));
        m.press('x'); // waiting during the display: it pauses
        m.run();
        expected = Wait::Key;
        counter = &m.keys.statusPolls();
        break;
    case IdleState::TransmitWait:
        fillBuffer(m, 1000);
        m.wire.stall(true);
        m.press(functionKey(5));
        m.run();
        expected = Wait::Transmit;
        break;
    }
    if (m.waiting() != expected) {
        state.SkipWithError("the program does not wait where it should");
        return;
    }
    for (auto _ : state) {
        m.runUntil(*counter, *counter + kIdlePasses);
    }
    if (m.waiting() != expected) {
        state.SkipWithError("the program left its wait");
        return;
    }
    perItem(state, kIdlePasses, "per_pass");
}
BENCHMARK_CAPTURE(BM_IdlePass, main_loop, IdleState::MainLoop);
BENCHMARK_CAPTURE(BM_IdlePass, prompt_f9, IdleState::Prompt);
BENCHMARK_CAPTURE(BM_IdlePass, paused_display_f3, IdleState::PausedDisplay);
BENCHMARK_CAPTURE(BM_IdlePass, transmit_wait_f5, IdleState::TransmitWait);

} // namespace
} // namespace tavlin::bench

BENCHMARK_MAIN();
