// The machine of software under the program on Linux, wired to real things:
// the 2651 model at the program's base with a host line behind it (a tty
// device, a network line or the loopback plug), the keyboard ports fed by
// the user's terminal, the screen on standard output, drive A: in a
// directory.
//
// The program polls without pause; the device bus notices when it only
// spins and the machine then sleeps in ppoll() on whatever can end that
// wait: in the main loop, and while a byte waits to be sent, the keyboard
// and the line; in a prompt (or the file-name input) the keyboard alone.
// The lone-ESC timer and the line's own timers (the loopback plug's
// characters in flight, a device to open again) count in every wait, and a
// signal ends any of them. Gathered output goes out first, so nothing the
// program wrote is held back while it waits. Keys are read whatever the
// program does: in every wait, while the screen takes output slowly, and at
// each flush of gathered output, so they are decoded as they come.
//
// Every way out gives back what the run took: ESC (the program's own
// terminate), the ending signals, a hang-up of the user's terminal, and a
// failing terminal. The user's terminal gets its modes back, the line drops
// DTR and RTS and is closed.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/devices/machine_core.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"
#include "platform/dos_services.h"
#include "platform/linux/host_keyboard.h"
#include "platform/linux/host_line.h"
#include "platform/linux/host_screen.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/raw_terminal.h"
#include "platform/linux/receive_log.h"
#include "platform/linux/signal_watch.h"
#include "platform/linux/start_options.h"

namespace tavlin {

// What the start-up has taken from the host for the run.
struct HostResources {
    const char* programName; // for messages: "tavlin60: ..."
    std::unique_ptr<HostLine> line;
    const char* lineName; // LINE as given, for the line's notices
    FileServices& files;
    SignalWatch& signals;
    // Standard output's terminal, through a non-blocking description of the
    // machine's own where one could be opened.
    int screenFd;
    RawTerminal& input;  // the terminal at standard input, raw
    RawTerminal& output; // standard output's, where it is another one
    // Keys typed for the user once the program has flushed its type-ahead
    // at start.
    StartUpAnswers answers;
    // The --log file, open for appending, and its name; -1 for none.
    int logFd;
    const char* logPath;
};

class HostMachine final : private LineReport {
public:
    static constexpr int kInputFd = 0;
    static constexpr int kOutputFd = 1;
    // How long an early end waits for the terminal to take the last output.
    static constexpr uint64_t kFinishNanos = 500'000'000;
    // Exit status after the host itself failed (the terminal refused output).
    static constexpr int kHostFailureStatus = 1;

    HostMachine(uint16_t controllerBase, HostResources resources);
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    Platform platform();

private:
    friend class MachineCore<HostMachine, ObservedPorts>;

    // The machine's side of the core.
    void show(ConsoleService how, uint8_t byte);
    void flushTypeAhead();
    void programIdle(Wait where);
    [[noreturn]] void terminate(uint8_t status);
    // LineReport. What the line tells (gone, back, a format not kept) can
    // happen inside a port access, a send, a display or a prompt: like
    // every notice of the host's it waits until the program is back in its
    // main loop, so that it splits none of the program's output.
    void lineGone(const char* fault) override;
    void lineBack() override;
    void formatKept(const LineFormat& held, uint8_t parts) override;
    enum class NoticeKind : uint8_t { LineGone, LineBack, FormatKept, LogStopped, LogBehind };
    struct PendingNotice {
        NoticeKind kind;
        LineFormat held;   // FormatKept
        uint8_t parts;     // FormatKept
        const char* fault; // LineGone: the far end's fault, or null
        int error;         // LogStopped
    };
    void queueNotice(const PendingNotice& notice);
    // Shows the notices waiting, in order; only where the program waits in
    // its main loop.
    void showNotices();

    // One line of the host's own on the screen: "tavlin60: WHAT: TEXT".
    void showNotice(const char* what, const char* text);
    // Writes the log out when it is due.
    void attendLog(uint64_t now);
    // What the log has to tell (a failure, a reader fallen behind), once.
    void takeLogNotices();
    void flushScreen();
    void waitForScreen();
    // Reads what the terminal has typed, without waiting.
    void lookForKeys();
    void sleepUntilSomething(Wait where);
    // Ends the run on an ending signal; steps aside and comes back on the
    // job-control ones.
    void attendSignals();
    void stepAside();
    void comeBack();
    void readKeys(short revents, uint64_t now);

    // The ends that the program does not choose.
    [[noreturn]] void endOnSignal(int signal);
    [[noreturn]] void endOnFault(const char* what, int error);
    // Output flushed as far as the terminal takes it, the line off and
    // closed, the terminal modes back.
    void giveBack(bool normalRendition);
    // A fault's give-back: the screen's rendition and the line's settings.
    static void giveBackFromFault();

    const char* name_;
    MonotonicClock clock_;
    std::unique_ptr<HostLine> line_;
    HostKeyboard keys_;
    const char* logPath_;
    const char* lineName_;
    // Notices not yet shown, in order. A line is lost only while connected
    // and found again only in a wait, and the log stops once, so a few
    // suffice.
    static constexpr size_t kNoticesHeld = 4;
    PendingNotice notices_[kNoticesHeld]{};
    size_t noticeCount_ = 0;
    std::unique_ptr<ReceiveLog> log_; // watches the bus when there is one
    MachineCore<HostMachine, ObservedPorts> core_;
    Usart2651& controller_;
    HostScreen screen_;
    FileServices& files_;
    SignalWatch& signals_;
    RawTerminal& input_;
    RawTerminal& output_;
    StartUpAnswers answers_;
    bool started_ = false; // the start-up flush of the type-ahead is done
    // The line holds its format while the start-up answers are typed.
    bool answersHoldFormat_ = false;
    bool ending_ = false;
};

} // namespace tavlin
