// What the host keeps of a session besides the screen: the --log file in
// its form (the raw characters the program takes, or the line both ways in
// text or hex) and the --record file. Made at the start from what the
// start-up opened; the machine sets each where its bytes pass (the port
// observer, the line's tap, the screen's and the keyboard's taps), adds
// each to its event loop and its notices, and tells them of the start, the
// end and why, and a resize of the terminal.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "platform/devices/clock.h"
#include "platform/devices/observed_ports.h"
#include "platform/linux/console/terminal_tap.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/files/line_log.h"
#include "platform/linux/files/receive_log.h"
#include "platform/linux/files/screen_recording.h"
#include "platform/linux/files/session_file_options.h"
#include "platform/linux/line/line_tap.h"
#include "platform/linux/notices.h"

namespace tavlin {

// What the start-up has opened for them.
struct SessionFileSetup {
    SessionFileOptions options;
    // For the log's first entry; live as long as the run.
    const char* programName = "";
    const char* version = "";
    const char* lineName = nullptr; // null: the loopback plug
    // The log, open for appending, and its name; -1 for none. A regular
    // file is followed when moved from under the run.
    int logFd = -1;
    const char* logPath = nullptr;
    bool logIsRegular = false;
    // The recording, open for appending; -1 for none.
    int recordFd = -1;
    ScreenRecording::Header header{80, 24, 0, nullptr, nullptr};
};

class SessionFiles final {
public:
    SessionFiles(const SessionFileSetup& setup, uint16_t controllerBase, Clock& clock);

    // Where each watches: null where it is not kept.
    PortObserver* portObserver() { return raw_.get(); }
    LineTap* lineTap() { return lines_.get(); }
    TerminalTap* screenTap() { return recording_.get(); }
    TerminalTap* keyTap() { return setup_.options.recordInput ? recording_.get() : nullptr; }

    // Each file as an event source of `loop` and told of by `notices`.
    void addTo(EventLoop& loop, Notices& notices);

    // The log's first entry: the program, the line, the log's form.
    void started();
    // Why the run ends, before the give-back.
    void programEnded(uint8_t status);
    void endedBySignal(int signal, const char* cause);
    void endedByFault(const char* what, int error);
    // From a fault's handler: what is gathered, and the fault's entry in
    // the log. Async-signal-safe.
    void faulted(int signal) const;

    void resized(unsigned columns, unsigned rows);
    // Writes what waits, waiting no longer than limitNanos for each file
    // that takes nothing: both files (before the run stops for a while),
    // the log alone, or the recording alone at the very end, after the
    // screen's last bytes.
    void drain(uint64_t limitNanos)
    {
        drainLog(limitNanos);
        drainRecording(limitNanos, false);
    }
    void drainLog(uint64_t limitNanos);
    void drainRecording(uint64_t limitNanos, bool last);

private:
    void note(const char* text);

    std::unique_ptr<ReceiveLog> raw_;
    std::unique_ptr<LineLog> lines_;
    std::unique_ptr<ScreenRecording> recording_;
    SessionFileSetup setup_;
};

} // namespace tavlin
