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
#include <vector>

#include "platform/devices/clock.h"
#include "platform/linux/console/host_screen.h"
#include "platform/linux/console/screen_translator.h"

namespace {

constexpr char kEsc = '\x1B';

struct Translation {
    std::string text;
    bool half = false;
    bool reverse = false;
    uint16_t alternate = 0;
    bool framed = false; // a scroll region or origin mode was set
};

// A control sequence's parameters as text, read whole: whether they reset
// the intensity (as a rendition), and the alternate-screen mode among them
// (as private modes, where 38, 48 and 58 are modes like any other and take
// no colour arguments).
struct Parameters {
    bool resets = false;
    uint16_t alternate = 0;
    bool origin = false; // private mode 6 among them
};

// A parameter's value before any ':'; empty is 0, and past a million only
// "large" matters.
unsigned long valueOf(const std::string& part)
{
    std::string top = part.substr(0, part.find(':'));
    top.erase(0, top.find_first_not_of('0'));
    return top.empty() ? 0 : top.size() > 6 ? 9'999'999 : std::stoul(top);
}

Parameters readParameters(const std::string& text, bool rendition)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t semicolon = text.find(';'); semicolon != std::string::npos; semicolon = text.find(';', start)) {
        parts.push_back(text.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    parts.push_back(text.substr(start));
    Parameters result;
    for (size_t i = 0; i < parts.size(); ++i) {
        const unsigned long value = valueOf(parts[i]);
        const bool colon = parts[i].find(':') != std::string::npos;
        if (rendition && (value == 38 || value == 48 || value == 58) && !colon) {
            if (i + 1 < parts.size()) {
                const unsigned long form = valueOf(parts[i + 1]);
                i += form == 5 ? 2 : form == 2 ? 4 : 1;
            }
            continue;
        }
        result.resets = result.resets || value == 0 || value == 22;
        if (value == 47 || value == 1047 || value == 1049) {
            result.alternate = static_cast<uint16_t>(value);
        }
        result.origin = result.origin || value == 6;
    }
    return result;
}

// ESC "[" at `at`: the sequence up to its final byte, or to what ends it
// early, written as the translator must; where reading goes on.
size_t controlSequence(const std::string& in, size_t at, Translation& out)
{
    out.text += "\x1B[";
    std::string parameters;
    bool other = false;
    size_t i = at + 2;
    for (; i < in.size(); ++i) {
        const auto byte = static_cast<uint8_t>(in[i]);
        if (byte == 0x1B) {
            return i; // starts afresh
        }
        out.text.push_back(in[i]);
        if (byte == 0x18 || byte == 0x1A || byte >= 0x80) {
            return i + 1;
        }
        if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        if (byte >= 0x40) {
            break;
        }
        parameters.push_back(in[i]);
    }
    if (i == in.size()) {
        return i;
    }
    const char final = in[i];
    const bool privateModes = !parameters.empty() && parameters[0] == '?';
    for (size_t k = 0; k < parameters.size(); ++k) {
        const char c = parameters[k];
        if ((c >= '<' && c <= '?' && !(k == 0 && c == '?')) || c < '0') {
            other = true;
        }
    }
    if (!other && !privateModes && final == 'm' && out.half && readParameters(parameters, true).resets) {
        out.text += "\x1B[2m";
    }
    // A soft reset: parameters without a marker (ignored), then '!' alone.
    const size_t intermediates = parameters.find_first_of(" !\"#$%&'()*+,-./");
    const std::string leading = parameters.substr(0, intermediates);
    if (final == 'p' && out.half && intermediates != std::string::npos && parameters.substr(intermediates) == "!" &&
        leading.find_first_of("<=>?") == std::string::npos) {
        out.text += "\x1B[2m";
    }
    if (!other && privateModes && (final == 'h' || final == 'l')) {
        const Parameters modes = readParameters(parameters.substr(1), false);
        if (modes.alternate != 0) {
            out.alternate = final == 'h' ? modes.alternate : 0;
        }
        out.framed = out.framed || (final == 'h' && modes.origin);
    }
    // A scroll region, whatever its margins.
    if (!other && !privateModes && final == 'r') {
        out.framed = true;
    }
    return i + 1;
}

// The whole text at once: the four sequences in their ECMA-48 form, any
// other ESC or ESC "G" with what follows as it came, an ESC there starting
// afresh; a trailing ESC or ESC "G" raw at the end. A control sequence
// passes as it came, with faint behind one that resets the intensity while
// the text is faint, and behind a reset of the terminal, full or soft.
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
        } else if (next == '[') {
            i = controlSequence(in, i, out);
        } else if (next == 'c') {
            // A full reset: faint again, and the main screen.
            out.text += out.half ? "\033c\x1B[2m" : "\033c";
            out.alternate = 0;
            out.framed = false;
            i += 2;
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

bool neverStop()
{
    return false;
}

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
    uint32_t split = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const Translation whole = translateWhole(text);

    tavlin::ScreenTranslator translator;
    std::string bytewise;
    for (const char c : text) {
        const tavlin::ScreenBytes out = translator.put(static_cast<uint8_t>(c));
        bytewise.append(reinterpret_cast<const char*>(out.bytes), out.count);
    }
    if (translator.halfIntensity() != whole.half || translator.reverseVideo() != whole.reverse ||
        translator.alternateScreen() != whole.alternate || translator.framed() != whole.framed) {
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
    // The end of the run: the tidy end, with the alternate screen left
    // behind its string terminator.
    std::string end = tavlin::ScreenTranslator::kTidyEnd;
    if (whole.alternate != 0) {
        end.insert(tavlin::ScreenTranslator::kStringEndSize, "\x1B[?" + std::to_string(whole.alternate) + "l");
    }
    if (whole.framed) {
        end += tavlin::ScreenTranslator::kFrameEnd;
    }
    if (gathered != whole.text + end) {
        broken("the host screen, flushed in pieces, differs from the whole text");
    }
    return 0;
}
