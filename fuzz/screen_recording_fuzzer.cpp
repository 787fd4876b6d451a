// Fuzz target: the recording of the screen
// (platform/linux/files/screen_recording.h) on any writes to the terminal
// and reads from it. The input is records of a length byte (bit 7: a read
// of keys, else a write to the screen; the rest the length) and that many
// bytes. Checked on the file:
//   - the first line is the header, every other an event, each ending its
//     line: [SECONDS, "o"|"i", "TEXT"] with the seconds never going back;
//   - TEXT is a JSON string: no control character raw, every escape one of
//     JSON's, valid UTF-8 once its escapes are read;
//   - the texts of each kind, joined, are the bytes written (or read) made
//     valid UTF-8 as fuzz/utf8_model.h says, with the end of the run the
//     end of the stream: nothing lost or doubled at the edges of writes,
//     a character cut between two writes whole.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/utf8_model.h"
#include "fuzz/written_file.h"
#include "platform/linux/files/screen_recording.h"

namespace {

using fuzz_model::broken;
using fuzz_model::contents;

void appendUtf8(std::string& into, unsigned code)
{
    if (code < 0x80) {
        into.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        into.push_back(static_cast<char>(0xC0 | (code >> 6)));
        into.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        into.push_back(static_cast<char>(0xE0 | (code >> 12)));
        into.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        into.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The JSON string starting after its opening quote at `at`: its text, and
// where the closing quote is.
std::string jsonString(const std::string& line, size_t& at)
{
    std::string text;
    while (at < line.size() && line[at] != '"') {
        const auto byte = static_cast<uint8_t>(line[at]);
        if (byte < 0x20) {
            broken("no control character raw in a JSON string", line);
        }
        if (byte != '\\') {
            text.push_back(line[at++]);
            continue;
        }
        if (at + 1 >= line.size()) {
            broken("an escape is whole", line);
        }
        const char escape = line[at + 1];
        at += 2;
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            text.push_back(escape);
            break;
        case 'b':
            text.push_back('\b');
            break;
        case 'f':
            text.push_back('\f');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'u': {
            if (at + 4 > line.size()) {
                broken("\\u and four hex digits", line);
            }
            char* end = nullptr;
            const std::string digits = line.substr(at, 4);
            const unsigned long code = std::strtoul(digits.c_str(), &end, 16);
            if (end != digits.c_str() + 4 || (code >= 0xD800 && code <= 0xDFFF)) {
                broken("\\u and four hex digits, no surrogate", line);
            }
            appendUtf8(text, static_cast<unsigned>(code));
            at += 4;
            break;
        }
        default:
            broken("an escape of JSON's", line);
        }
    }
    if (at >= line.size()) {
        broken("a string ends", line);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("recording", 0);
    if (fd < 0) {
        return 0;
    }
    tavlin::ManualClock clock;
    auto recording = std::make_unique<tavlin::ScreenRecording>(
        fd, "fuzz.cast", tavlin::ScreenRecording::Header{80, 24, 0, "xterm\x01\xC3", nullptr}, clock, 0);
    std::string shown;
    std::string typed;
    for (size_t at = 0; at < size;) {
        const uint8_t head = data[at++];
        const size_t length = head & 0x7F;
        const size_t here = at + length <= size ? length : size - at;
        clock.advanceBy(static_cast<uint64_t>(head) * 1000);
        if ((head & 0x80) != 0) {
            recording->typed(data + at, here);
            typed.append(reinterpret_cast<const char*>(data + at), here);
        } else {
            recording->shown(data + at, here);
            shown.append(reinterpret_cast<const char*>(data + at), here);
        }
        at += here;
    }
    recording->finish();
    recording->file().drain(0);
    const std::string file = contents(fd);
    close(fd);

    const size_t headerEnd = file.find('\n');
    if (headerEnd == std::string::npos || file.rfind("{\"version\": 2, ", 0) != 0) {
        broken("the header first", file);
    }
    size_t headerAt = file.find("\"TERM\": \"") + 9;
    if (jsonString(file, headerAt) != "xterm\x01\xEF\xBF\xBD") {
        broken("the header's environment as a JSON string", file.substr(0, headerEnd));
    }
    std::string events[2];
    double last = 0;
    for (size_t at = headerEnd + 1; at < file.size();) {
        const size_t end = file.find('\n', at);
        if (end == std::string::npos) {
            broken("every event ends its line", file.substr(at));
        }
        const std::string line = file.substr(at, end - at);
        at = end + 1;
        char* after = nullptr;
        const double seconds = line.size() > 1 && line[0] == '[' ? std::strtod(line.c_str() + 1, &after) : -1;
        if (after == nullptr || seconds < last || std::string(after, 3) != ", \"" || line.size() < 12) {
            broken("an event begins with its seconds, in order", line);
        }
        last = seconds;
        const size_t kindAt = static_cast<size_t>(after - line.c_str()) + 3;
        const char kind = line[kindAt];
        if ((kind != 'o' && kind != 'i') || line.compare(kindAt + 1, 4, "\", \"") != 0) {
            broken("the event's kind", line);
        }
        size_t textAt = kindAt + 5;
        const std::string text = jsonString(line, textAt);
        if (line.substr(textAt) != "\"]") {
            broken("the event ends after its text", line);
        }
        if (!fuzz_model::isValid(text)) {
            broken("the text is valid UTF-8", line);
        }
        events[kind == 'o' ? 0 : 1] += text;
    }
    if (events[0] != fuzz_model::valid(shown)) {
        broken("the screen's bytes, made valid, once and in order", file);
    }
    if (events[1] != fuzz_model::valid(typed)) {
        broken("the keys' bytes, made valid, once and in order", file);
    }
    return 0;
}
