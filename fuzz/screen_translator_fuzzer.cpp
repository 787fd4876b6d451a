// Fuzz target: the screen's translation on any bytes, split anyhow. The
// first four input bytes seed where the host screen is flushed; the rest is
// what the program writes. The translator fed a byte at a time, and the host
// screen (translator and gathering) flushed to a pipe at those points, must
// both give exactly what a plain translation of the whole text gives, and
// leave the same renditions switched on.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/devices/clock.h"
#include "platform/linux/host_screen.h"
#include "platform/linux/screen_translator.h"

namespace {

constexpr char kEsc = '\x1B';

struct Translation {
    std::string text;
    bool half = false;
    bool reverse = false;
};

// The whole text at once: the four sequences in their ECMA-48 form, any
// other ESC or ESC "G" with what follows as it came, an ESC there starting
// afresh; a trailing ESC or ESC "G" raw at the end.
Translation translateWhole(const std::string& in)
{
    Translation out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != kEsc) {
            out.text.push_back(in[i++]);
            continue;
        }
        if (i + 1 == in.size()) {
            out.text.push_back(kEsc);
            break;
        }
        const char next = in[i + 1];
        if (next == '(' || next == ')') {
            out.text += next == '(' ? "\x1B[22m" : "\x1B[2m";
            out.half = next == ')';
            i += 2;
        } else if (next == 'G') {
            if (i + 2 == in.size()) {
                out.text += "\x1BG";
                break;
            }
            const char third = in[i + 2];
            if (third == '4' || third == '0') {
                out.text += third == '4' ? "\x1B[7m" : "\x1B[27m";
                out.reverse = third == '4';
                i += 3;
            } else if (third == kEsc) {
                out.text += "\x1BG";
                i += 2;
            } else {
                out.text += std::string("\x1BG") + third;
                i += 3;
            }
        } else if (next == kEsc) {
            out.text.push_back(kEsc);
            i += 1;
        } else {
            out.text += std::string(1, kEsc) + next;
            i += 2;
        }
    }
    return out;
}

[[noreturn]] void broken(const char* rule)
{
    std::fprintf(stderr, "screen translation rule broken: %s\n", rule);
    std::abort();
}

bool neverStop() { return false; }

void drain(int fd, std::string& into)
{
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return;
        }
        into.append(chunk, static_cast<size_t>(got));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    uint32_t split = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) | static_cast<uint32_t>(data[3]) << 24;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const Translation whole = translateWhole(text);

    tavlin::ScreenTranslator translator;
    std::string bytewise;
    for (const char c : text) {
        const tavlin::ScreenBytes out = translator.put(static_cast<uint8_t>(c));
        bytewise.append(reinterpret_cast<const char*>(out.bytes), out.count);
    }
    if (translator.halfIntensity() != whole.half || translator.reverseVideo() != whole.reverse) {
        broken("renditions left on differ from the whole text's");
    }
    const tavlin::ScreenBytes held = translator.release();
    bytewise.append(reinterpret_cast<const char*>(held.bytes), held.count);
    if (bytewise != whole.text) {
        broken("a byte at a time differs from the whole text");
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return 0;
    }
    tavlin::ManualClock clock;
    std::string gathered;
    {
        tavlin::HostScreen screen(pipeFds[1], clock, &neverStop);
        for (const char c : text) {
            const bool full = screen.put(static_cast<uint8_t>(c));
            split = split * 1103515245u + 12345u;
            if (full || (split >> 16) % 8 == 0) {
                if (screen.flush() != tavlin::HostScreen::FlushResult::Done) {
                    broken("a flush to an empty pipe did not finish");
                }
                drain(pipeFds[0], gathered);
            }
        }
        screen.finish(false, 1'000'000'000);
        drain(pipeFds[0], gathered);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (gathered != whole.text) {
        broken("the host screen, flushed in pieces, differs from the whole text");
    }
    return 0;
}
