// The Linux host's screen: nanoseconds per byte the program shows, through
// the translation and the gathering into larger writes, written to
// /dev/null so that the terminal costs nothing. Plain received text is the
// common case; text with the screen's own sequences in it the other one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/linux/console/host_screen.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin::bench {
namespace {

bool neverStopping()
{
    return false;
}

std::string textWith(bool sequences)
{
    const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 !?#*+-=/ abcdefg\r\n";
    std::string text;
    while (text.size() < 4096) {
        if (sequences) {
            text += "\x1B(";
        }
        text += line;
        if (sequences) {
            text += "\x1B)";
        }
    }
    text.resize(4096);
    return text;
}

void BM_HostScreenPut(benchmark::State& state, bool sequences)
{
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("no /dev/null");
        return;
    }
    MonotonicClock clock;
    HostScreen screen(fd, clock, &neverStopping);
    const std::string text = textWith(sequences);
    for (auto _ : state) {
        for (const char c : text) {
            if (screen.put(static_cast<uint8_t>(c))) {
                screen.flush();
            }
        }
    }
    screen.flush();
    close(fd);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["per_byte"] = benchmark::Counter(
        static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_HostScreenPut, plain_text, false);
BENCHMARK_CAPTURE(BM_HostScreenPut, with_intensity_switches, true);

} // namespace
} // namespace tavlin::bench

BENCHMARK_MAIN();
