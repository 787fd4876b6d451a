// The --record file: the screen as the user saw it, in asciicast v2 (as
// asciinema plays it). The first line is the header, a JSON object:
//   {"version": 2, "width": 80, "height": 24, "timestamp": 1766700000,
//    "env": {"TERM": "xterm-256color", "SHELL": "/bin/bash"}}
// then one event a line, a JSON array of the seconds since the start, the
// kind and its text:
//   [1.234567, "o", "what the terminal took of one write"]
//   [2.000100, "i", "what one read from the terminal gave"] (--record-input)
//   [3.500000, "r", "100x30"] (the terminal resized)
// Text that is not UTF-8 is written as U+FFFD; a sequence split between
// two writes is held until it completes.
//
// Each event is written whole, through a gathered file (gathered_file.h):
// soon, never holding up the run, so that a run killed at any moment
// leaves a file that is valid line by line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/clock.h"
#include "platform/linux/console/terminal_tap.h"
#include "platform/linux/files/gathered_file.h"
#include "platform/linux/files/log_stamps.h"
#include "platform/linux/files/utf8_decoder.h"

namespace tavlin {

class ScreenRecording final : public TerminalTap {
public:
    static constexpr GatheredFile::Wording kWording{"recording stopped", "events not recorded"};
    // The most one event takes of a write; a longer one is several events
    // at the same time.
    static constexpr size_t kEventLimit = 10000;

    struct Header {
        unsigned width;
        unsigned height;
        int64_t unixSeconds;
        const char* term;  // null: not set
        const char* shell; // null: not set
    };

    // As a GatheredFile takes them; the header is written at once, and the
    // times count from startNanos.
    ScreenRecording(int fd, const char* path, const Header& header, Clock& clock, uint64_t startNanos);

    // What it is written through: the event source the machine waits on,
    // and what the notices tell of.
    GatheredFile& file() { return file_; }

    // TerminalTap
    void shown(const uint8_t* bytes, size_t size) override { events('o', bytes, size, screen_); }
    void typed(const uint8_t* bytes, size_t size) override { events('i', bytes, size, keys_); }

    void resized(unsigned columns, unsigned rows);
    // At the end: a sequence left incomplete is written as U+FFFD.
    void finish();

private:
    void events(char kind, const uint8_t* bytes, size_t size, Utf8Decoder& decoder);
    void event(char kind, const uint8_t* bytes, size_t size, Utf8Decoder& decoder, bool last);

    Clock& clock_;
    LogStamps times_;
    GatheredFile file_;
    Utf8Decoder screen_;
    Utf8Decoder keys_;
};

} // namespace tavlin
