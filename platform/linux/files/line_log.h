// The --log file in its text and hex forms (--log-format): the line as the
// host saw it, both directions, and what happened to it, each entry on
// lines of its own with a stamp (log_stamps.h) and a mark: '<' received,
// '>' sent, '*' an event.
//
// text: what a person reads (readable_text.h). Each line received is one
// entry, stamped with the arrival of its first byte; what was sent, in
// lines of its own the same way. A line that another entry would overtake
// is written as far as it came first, so that the entries stay in the order
// of their stamps; so is one not ended within kOpenLineNanos, or longer
// than kLineLimit. The rest of it follows as an entry of its own.
//   2026-12-25T21:03:04.200+01:00 < login: root
//   2026-12-25T21:03:04.950+01:00 > root
//
// hex: every read as one entry, its bytes in hex sixteen to a line with
// the printable ones beside them; a long read goes on over lines of its
// own, the stamp's place left blank. Bytes sent less than kSentRunNanos
// apart, with nothing else between, make one entry.
//   2026-12-25T21:03:04.200+01:00 < 6C 6F 67 69 6E 3A 20 72  6F 6F 74 0D 0A           |login: root..|
//
// Events in both: the format set and held, DTR and RTS, the line gone and
// back, overruns, a character received with an error (the event, then the
// character in the next entry), and the host's own (note(): start, exit).
//   2026-12-25T21:03:04.100+01:00 * format set: 9600 bit/s 8N1
//
// Written through a gathered file (gathered_file.h): never holding up the
// run, entries whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/clock.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/files/gathered_file.h"
#include "platform/linux/files/log_stamps.h"
#include "platform/linux/files/readable_text.h"
#include "platform/linux/files/utf8_decoder.h"
#include "platform/linux/line/line_tap.h"

namespace tavlin {

class LineLog final : public LineTap, public EventSource {
public:
    enum class Form : uint8_t { Text, Hex };

    static constexpr size_t kLineLimit = 1024;
    static constexpr uint64_t kOpenLineNanos = 1'000'000'000;
    static constexpr uint64_t kSentRunNanos = 1'000'000;
    static constexpr size_t kSentRunLimit = 4096;
    static constexpr size_t kBytesPerLine = 16;
    // The longest event's text.
    static constexpr size_t kEventLimit = 256;

    // As a GatheredFile takes them; the stamps count from startNanos.
    LineLog(int fd, const char* path, Form form, StampForm stamps, Clock& clock, uint64_t startNanos);

    GatheredFile& file() { return file_; }

    // LineTap
    void received(const ReceivedRuns& runs, uint64_t atNanos) override;
    void sent(uint8_t byte, uint64_t atNanos) override;
    void happened(const LineEvent& event) override;

    // An event of the host's own (the start, the exit), now.
    void note(const char* text);
    // What is open written as far as it came: before the run stops for a
    // while.
    void writeOpen() { settleBefore(UINT64_MAX, nullptr); }
    // From a fault's handler: what is gathered, then the event, each in
    // one write that does not wait. Async-signal-safe.
    void noteFromSignal(const char* text);

    // EventSource: the file's, and the time an open line is due.
    Want want(const WaitKind& kind) override;
    void woken(const WaitKind& kind, short revents) override;

private:
    enum class Side : uint8_t { Received, Sent };

    // A line of text on its way, one for each side.
    struct TextLine {
        ReadableText reader;
        Utf8Decoder utf8;
        bool open = false; // a byte came since the last line end
        uint64_t since = 0;
        size_t size = 0;
        bool cut = false;    // a piece was written already
        uint8_t lastEnd = 0; // the CR or LF that ended the last line, till another byte
        char text[kLineLimit + Utf8Bytes::kLimit];
    };
    // Bytes sent one after another (hex).
    struct SentRun {
        bool open = false;
        uint64_t since = 0;
        uint64_t last = 0;
        size_t count = 0;
        uint8_t bytes[kSentRunLimit];
    };

    void feedText(Side side, uint8_t byte, uint64_t atNanos);
    void addText(TextLine& line, const Utf8Bytes& bytes);
    // Writes the line as far as it came (nothing where it has no text).
    void cutLine(Side side);
    void writeLine(Side side);
    // Writes what is open and began before atNanos, but the text line
    // `except` (the one being written): before an entry stamped atNanos.
    void settleBefore(uint64_t atNanos, const TextLine* except);
    void closeSentRun();
    void characterErrors(RxChar character, uint64_t atNanos);
    void writeHex(char mark, const uint8_t* bytes, size_t count, uint64_t atNanos);
    // One entry: stamp, mark, text.
    void writeEntry(char mark, const char* text, size_t size, uint64_t atNanos);
    void event(const char* text, size_t size, uint64_t atNanos);
    void describe(const LineEvent& event, char* text, size_t room, size_t& size);
    bool openDeadline(uint64_t& atNanos) const;
    // Writes what is open and due by nowNanos (openDeadline() says when).
    void settleDue(uint64_t nowNanos);

    Form form_;
    Clock& clock_;
    LogStamps stamps_;
    GatheredFile file_;
    TextLine lines_[2];
    SentRun sentRun_;
    // Hex: a read's bytes up to the next with an error.
    uint8_t readBytes_[kSentRunLimit];
    // The modem lines last told.
    bool controlTold_ = false;
    ControlLines control_{};
    // An overrun with its count was told: the mark the next character
    // carries for it is not told again.
    bool overrunTold_ = false;
};

} // namespace tavlin
