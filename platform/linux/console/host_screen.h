// The screen of the Linux host: every byte the program shows, translated
// for the user's terminal (screen_translator.h) and gathered into larger
// writes to it. Order is kept. The machine flushes before it sleeps, so
// all is on the terminal before the program waits for a key or the line;
// while the program writes without a pause, put() asks for a flush when the
// buffer is full or its oldest byte has waited kFlushAfterNanos, looking at
// the clock once every kClockEvery bytes.
//
// The descriptor should be non-blocking (a description of the terminal of
// the machine's own), so that a terminal that takes nothing more cannot
// hold up the end of the run; flush() then says Blocked and the machine
// waits for it. On a blocking one, `stopping` is asked after every write
// that a signal cut short.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/clock.h"
#include "platform/linux/console/screen_translator.h"
#include "platform/linux/console/terminal_tap.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/line/block_reader.h"

namespace tavlin {

class HostScreen final : public EventSource {
public:
    // What the program shows of one read of the line (BlockReader::kBlock
    // characters, each CR perhaps followed by an added LF) fits with room
    // for a sequence, so that a run of received text reaches the terminal
    // in one write at the flush before the machine sleeps, not in a full
    // buffer and its rest with a look for keys between; and a stream that
    // is read again at once (BlockReader::waiting) goes out about two reads
    // to a write. No more: a key typed during a display to a terminal that
    // reads slowly is heeded so much nearer where it was typed.
    static constexpr size_t kBufferSize = 2 * BlockReader::kBlock + ScreenBytes::kLimit;
    // Well inside the 20 ms a byte may wait, with a clock look to spare: a
    // look every kClockEvery bytes is some microseconds apart.
    static constexpr uint64_t kFlushAfterNanos = 5'000'000;
    static constexpr uint16_t kClockEvery = 512;

    enum class FlushResult : uint8_t {
        Done,
        Blocked,     // the terminal takes no more for now; the rest waits
        Interrupted, // a signal came; the rest waits
        Failed,      // the terminal refused; error() says why
    };

    // True once the run is to end.
    using StopCheck = bool (*)();

    HostScreen(int fd, Clock& clock, StopCheck stopping) : fd_(fd), clock_(clock), stopping_(stopping) {}

    // True when the caller should flush now.
    bool put(uint8_t byte)
    {
        // Received text, inline: fastUntil_ is above the count only while
        // the translator is outside a sequence, and most bytes neither fill
        // the buffer nor are due a look at the clock.
        if (count_ < fastUntil_ && ScreenTranslator::plain(byte)) {
            buffer_[count_++] = byte;
            return false;
        }
        return putAny(byte);
    }
    // Writes what the terminal takes of everything gathered.
    FlushResult flush();
    // While the terminal is the user's for a while (the run suspended):
    // stepAside() gathers the switching off of the renditions the screen
    // has on, comeBack() their switching on again. A held ESC stays held.
    void stepAside() { appendRenditions(false); }
    void comeBack() { appendRenditions(true); }
    // At the end of the run: whatever is held goes out raw; early (the
    // program did not leave by its own exit step), full intensity as that
    // step would have it; then, on every way out, the translator's tidy
    // end (ScreenTranslator::kTidyEnd).
    // Waits for the terminal no longer than limitNanos in all; errors end it.
    void finish(bool early, uint64_t limitNanos);
    // From a fault's handler: the renditions switched off and the tidy
    // end, in one write that does not wait. Async-signal-safe.
    void giveBackFromSignal() const;

    // The host's own line, between what the program writes: on a line of
    // its own, at full intensity, then back to the screen's intensity. A
    // sequence the translation is inside of is cancelled first, so that it
    // cannot swallow the text. Needs an empty buffer (flush first) and a
    // text of at most kNoticeLimit bytes.
    static constexpr size_t kNoticeLimit = 1024;
    void notice(const char* text, size_t size);

    int error() const { return error_; }
    int fd() const { return fd_; }
    // Where what the terminal took of each write is shown (null: nowhere).
    void setTap(TerminalTap* tap) { tap_ = tap; }

    // EventSource: the terminal, while it takes no more output for now.
    Want want(const WaitKind& kind) override
    {
        Want want;
        if (kind.why == WaitKind::Why::Screen) {
            want.fd = fd_;
            want.events = POLLOUT;
        }
        return want;
    }
    void woken(const WaitKind&, short) override {}
    bool empty() const { return count_ == 0; }

private:
    static constexpr size_t kFinishChunk = 256;

    bool putAny(uint8_t byte);
    void appendRenditions(bool on);
    // After count_ or the translator changed other than by put()'s own
    // fast way: where that way ends now.
    void refreshFast();
    void append(const ScreenBytes& bytes);
    void appendRaw(const char* bytes, size_t size);
    // True when the cursor stands at the start of an empty line, as far as
    // the last bytes written tell.
    bool atLineStart() const;
    void drop(size_t written);

    int fd_;
    Clock& clock_;
    StopCheck stopping_;
    TerminalTap* tap_ = nullptr;
    ScreenTranslator translator_;
    uint8_t buffer_[kBufferSize];
    size_t count_ = 0;
    uint64_t oldestAt_ = 0;
    // The count at which the clock is looked at next: every kClockEvery
    // bytes of a gathering.
    size_t clockAt_ = 0;
    // put() takes a byte the fast way while count_ is below this: the
    // translator is outside any sequence, the buffer keeps room and no
    // clock look is due. 0 while the
    // buffer is empty, so the first byte of a gathering notes its time.
    size_t fastUntil_ = 0;
    int error_ = 0;
    // The last bytes written, oldest first, for atLineStart().
    static constexpr size_t kRecent = 16;
    uint8_t recent_[kRecent]{};
    size_t recentCount_ = 0;
};

} // namespace tavlin
