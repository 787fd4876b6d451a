// Fuzz target: the log's text and hex forms (platform/linux/files/line_log.h)
// on any reads, bytes sent, events of the line and waits. The input is a
// first byte (bit 0: hex, else text; bit 1: reads alone), then records of
// an operation byte, a length byte and that many bytes: a read (with
// receive errors on some characters where bit 7 is set), bytes sent (bits
// 2-7 the microseconds between them), an event of the line, or a wait of
// the machine's (bits 2-7 times 50 ms). Checked on the file:
//   - every line is one of an entry: a stamp in seconds, then '<', '>' or
//     '*'; a hex entry's lines after its first leave the stamp's place
//     blank; the stamps never go back;
//   - hex: the bytes of the '<' entries are every character read, in order
//     and once, those of the '>' entries every byte sent;
//   - text: every line is valid UTF-8 without a control character but TAB;
//   - text, reads alone (without errors and lines shorter than the form's
//     limit): the lines received are those of a model of what a person
//     reads, written apart from the form's state machine (it looks ahead
//     over the whole stream): the screen's sequences ESC "(" and ESC ")",
//     ESC "G" and a byte, escape sequences with their intermediates and
//     final byte, control sequences, strings up to ST (or BEL for an OSC)
//     and the control characters but TAB left out; CR or LF ends a line,
//     also inside a sequence but not inside a string; CR LF, LF CR and CRs
//     in a row end one; CAN and SUB cancel a sequence; each run of kept
//     bytes made valid UTF-8 as fuzz/utf8_model.h says.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/utf8_model.h"
#include "fuzz/written_file.h"
#include "platform/linux/files/line_log.h"

namespace {

using fuzz_model::broken;
using fuzz_model::contents;

using tavlin::LineEvent;
using tavlin::LineLog;
using tavlin::RxChar;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// ---------------------------------------------------------------------------
// The model of the text form's lines received.

class ReadableModel {
public:
    explicit ReadableModel(const std::string& in) : in_(in) {}

    std::vector<std::string> lines()
    {
        size_t i = 0;
        while (i < in_.size()) {
            const auto byte = static_cast<uint8_t>(in_[i]);
            if (byte == kEsc) {
                dropped();
                i = escape(i + 1);
            } else if (byte == kCr || byte == kLf) {
                lineEnd(byte);
                ++i;
            } else {
                if (byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
                    lastEnd_ = 0;
                    run_.push_back(static_cast<char>(byte));
                } else {
                    dropped();
                }
                ++i;
            }
        }
        // A line not ended, as far as it came: a sequence begun at the end
        // is held.
        current_ += fuzz_model::valid(run_, true);
        if (!current_.empty()) {
            lines_.push_back(current_);
        }
        return lines_;
    }

private:
    void dropped()
    {
        lastEnd_ = 0;
        current_ += fuzz_model::valid(run_);
        run_.clear();
    }
    void lineEnd(uint8_t byte)
    {
        if (lastEnd_ != 0 && byte != lastEnd_) {
            lastEnd_ = 0;
            return;
        }
        if (lastEnd_ == kCr && byte == kCr) {
            return;
        }
        lastEnd_ = byte;
        current_ += fuzz_model::valid(run_);
        run_.clear();
        lines_.push_back(current_);
        current_.clear();
    }
    // A control character inside a sequence at `i`: true when it ends the
    // sequence (CAN, SUB).
    bool controlInside(size_t i)
    {
        const auto byte = static_cast<uint8_t>(in_[i]);
        if (byte == kCr || byte == kLf) {
            lineEnd(byte);
            return false;
        }
        lastEnd_ = 0;
        return byte == 0x18 || byte == 0x1A;
    }
    // After an ESC at i - 1: where the text goes on.
    size_t escape(size_t i)
    {
        for (;;) {
            if (i >= in_.size()) {
                return i;
            }
            const auto byte = static_cast<uint8_t>(in_[i]);
            if (byte == kEsc) {
                lastEnd_ = 0;
                ++i;
                continue;
            }
            if (byte < 0x20) {
                if (controlInside(i)) {
                    return i + 1;
                }
                ++i;
                continue;
            }
            lastEnd_ = 0;
            if (byte == '(' || byte == ')') {
                return i + 1;
            }
            size_t end = 0;
            if (byte == 'G') {
                end = upTo(i + 1, 0x20, 0x20); // any byte but a control ends it
            } else if (byte == '[') {
                end = upTo(i + 1, 0x20, 0x40);
            } else if (byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X') {
                end = string(i + 1, byte == ']');
            } else if (byte < 0x30) {
                end = upTo(i + 1, 0x20, 0x30);
            } else {
                return i + 1;
            }
            if (end >= in_.size() || static_cast<uint8_t>(in_[end]) != kEsc) {
                return end;
            }
            i = end + 1; // an ESC begins anew
        }
    }
    // Bytes from `i` in [low, high) go on, controls act, ESC begins anew
    // (its place is returned), anything else ends it (the place after).
    size_t upTo(size_t i, uint8_t low, uint8_t high)
    {
        for (; i < in_.size(); ++i) {
            const auto byte = static_cast<uint8_t>(in_[i]);
            if (byte == kEsc) {
                lastEnd_ = 0;
                return i;
            }
            if (byte < 0x20) {
                if (controlInside(i)) {
                    return i + 1;
                }
                continue;
            }
            lastEnd_ = 0;
            if (byte < low || byte >= high) {
                return i + 1;
            }
        }
        return i;
    }
    size_t string(size_t i, bool osc)
    {
        for (; i < in_.size(); ++i) {
            const auto byte = static_cast<uint8_t>(in_[i]);
            lastEnd_ = 0;
            if (byte == kEsc) {
                if (i + 1 < in_.size() && in_[i + 1] == '\\') {
                    return i + 2;
                }
                return i; // begins anew
            }
            if ((osc && byte == 0x07) || byte == 0x18 || byte == 0x1A) {
                return i + 1;
            }
        }
        return i;
    }

    const std::string& in_;
    std::vector<std::string> lines_;
    std::string current_;
    std::string run_;
    uint8_t lastEnd_ = 0;
};

// ---------------------------------------------------------------------------
// The file read back.

bool isStamp(const std::string& stamp, int64_t& micros)
{
    const size_t dot = stamp.find('.');
    if (dot == std::string::npos || dot == 0 || stamp.size() != dot + 7) {
        return false;
    }
    for (size_t i = 0; i < stamp.size(); ++i) {
        if (i != dot && (stamp[i] < '0' || stamp[i] > '9')) {
            return false;
        }
    }
    micros = std::stoll(stamp.substr(0, dot)) * 1'000'000 + std::stoll(stamp.substr(dot + 1));
    return true;
}

struct ReadBack {
    std::string received; // hex: the bytes; text: the lines, each with '\n'
    std::string sent;
};

ReadBack readBack(const std::string& file, bool hex)
{
    ReadBack back;
    size_t at = 0;
    int64_t last = 0;
    char mark = 0;
    size_t entryMarkAt = 0;
    while (at < file.size()) {
        const size_t end = file.find('\n', at);
        if (end == std::string::npos) {
            broken("every entry ends its line", file.substr(at));
        }
        const std::string line = file.substr(at, end - at);
        at = end + 1;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank + 2 > line.size()) {
            broken("a line is an entry's", line);
        }
        const bool continued = blank == 0;
        const size_t markAt = continued ? line.find_first_not_of(' ') : blank + 1;
        if (continued) {
            if (!hex || markAt != entryMarkAt || (mark != '<' && mark != '>') || line[markAt] != mark) {
                broken("a hex entry goes on under its stamp's place, with its mark", line);
            }
        } else {
            int64_t micros = 0;
            if (!isStamp(line.substr(0, blank), micros) || micros < last) {
                broken("each entry has a stamp, none earlier than the one before", line);
            }
            last = micros;
            mark = line[markAt];
            entryMarkAt = markAt;
            if (mark != '<' && mark != '>' && mark != '*') {
                broken("a mark", line);
            }
        }
        if (markAt + 1 < line.size() && line[markAt + 1] != ' ') {
            broken("a blank after the mark", line);
        }
        const std::string rest = markAt + 2 <= line.size() ? line.substr(markAt + 2) : "";
        if (mark == '*') {
            continue;
        }
        std::string& side = mark == '<' ? back.received : back.sent;
        if (!hex) {
            for (const char c : rest) {
                const auto byte = static_cast<uint8_t>(c);
                if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                    broken("text holds no control character but TAB", line);
                }
            }
            if (!fuzz_model::isValid(rest)) {
                broken("text is valid UTF-8", line);
            }
            side += rest + "\n";
            continue;
        }
        // "XX XX ... XX  XX ... |printable|"
        const size_t bar = rest.find('|');
        if (bar != 3 * LineLog::kBytesPerLine + 1 || rest.back() != '|') {
            broken("the hex and the printable columns in their places", line);
        }
        size_t count = 0;
        for (size_t i = 0; i < LineLog::kBytesPerLine; ++i) {
            const size_t place = 3 * i + (i >= LineLog::kBytesPerLine / 2 ? 1 : 0);
            const std::string pair = rest.substr(place, 2);
            if (pair == "  ") {
                continue;
            }
            side.push_back(static_cast<char>(std::strtol(pair.c_str(), nullptr, 16)));
            ++count;
        }
        if (rest.size() != bar + count + 2) {
            broken("one printable place for each byte", line);
        }
    }
    return back;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool hex = (data[0] & 1) != 0;
    const bool readsAlone = (data[0] & 2) != 0;
    const int fd = memfd_create("line_log", 0);
    if (fd < 0) {
        return 0;
    }
    tavlin::ManualClock clock;
    clock.advanceTo(1'000'000);
    // The log is large and lives beside the model's strings.
    auto log = std::make_unique<LineLog>(fd, "fuzz.log", hex ? LineLog::Form::Hex : LineLog::Form::Text,
                                         tavlin::StampForm::SinceStart, clock, 0);
    std::string received;
    std::string sent;
    bool errorsGiven = false;
    const tavlin::WaitKind idle{tavlin::WaitKind::Why::Idle, tavlin::Wait::MainLoop};
    for (size_t at = 1; at + 2 <= size;) {
        const uint8_t op = data[at];
        const size_t length = data[at + 1] % 64;
        at += 2;
        const size_t here = at + length <= size ? length : size - at;
        const uint8_t* payload = data + at;
        at += here;
        clock.advanceBy(1000);
        const uint8_t kind = readsAlone ? 0 : op & 3;
        if (kind == 0) {
            std::vector<RxChar> read;
            for (size_t i = 0; i < here; ++i) {
                const uint8_t errors = !readsAlone && (op & 0x80) != 0 && i % 5 == 0 ? (payload[i] >> 5) & 0x07 : 0;
                errorsGiven = errorsGiven || errors != 0;
                read.push_back(RxChar{payload[i], errors});
                received.push_back(static_cast<char>(payload[i]));
            }
            const size_t half = (op >> 2) % (read.size() + 1);
            log->received(tavlin::ReceivedRuns{read.data(), half, read.data() + half, read.size() - half},
                          clock.nowNanos());
        } else if (kind == 1) {
            for (size_t i = 0; i < here; ++i) {
                log->sent(payload[i], clock.nowNanos());
                sent.push_back(static_cast<char>(payload[i]));
                clock.advanceBy(static_cast<uint64_t>(op >> 2) * 1000);
            }
        } else if (kind == 2) {
            LineEvent event{static_cast<LineEvent::Kind>((op >> 2) % 6), clock.nowNanos()};
            const uint8_t a = here > 0 ? payload[0] : 0;
            event.format =
                tavlin::LineFormat{static_cast<uint32_t>(a) * 100 + 1, static_cast<uint8_t>(5 + a % 4),
                                   static_cast<tavlin::Parity>(a % 3), static_cast<tavlin::StopBits>((a >> 2) % 3)};
            event.notKept = a & 7;
            event.settable = (a & 8) != 0;
            event.control = tavlin::ControlLines{true, true, (a & 16) != 0, (a & 32) != 0};
            event.reason = (a & 64) != 0 ? "Input/output error" : nullptr;
            event.lost = a;
            log->happened(event);
        } else {
            clock.advanceBy(static_cast<uint64_t>(op >> 2) * 50'000'000);
            (void)log->want(idle);
            log->woken(idle, 0);
        }
    }
    log->writeOpen();
    log->file().drain(0);
    const std::string file = contents(fd);
    close(fd);
    const ReadBack back = readBack(file, hex);
    if (hex) {
        if (back.received != received) {
            broken("hex: every character read once, in order", file);
        }
        if (back.sent != sent) {
            broken("hex: every byte sent once, in order", file);
        }
        return 0;
    }
    if (!readsAlone || errorsGiven) {
        return 0;
    }
    std::string model;
    for (const std::string& line : ReadableModel(received).lines()) {
        if (line.size() + tavlin::Utf8Bytes::kLimit >= LineLog::kLineLimit) {
            return 0; // written in pieces
        }
        model += line + "\n";
    }
    if (back.received != model) {
        broken("text: the lines a person reads", "log:\n" + back.received + "\nmodel:\n" + model);
    }
    return 0;
}
