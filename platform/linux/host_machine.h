// The machine of software under the program on Linux, wired to real things:
// the 2651 model at the program's base with a host line behind it (a tty
// device, a network line or the loopback plug), the keyboard ports fed by
// the user's terminal, the screen on standard output, drive A: in a
// directory.
//
// The program polls without pause; the device bus notices when it only spins
// and the machine then sleeps in its one event loop on whatever can end that
// wait: the signal pipe and the keyboard always, the line in the main loop
// and while a byte waits to be sent (a prompt leaves what arrives waiting),
// the log and the recording while they have something to write (and a log's
// watch on its path), and the timers of all of them. Gathered output goes out
// first, so nothing the program wrote is held back while it waits; the host's
// notices are shown where the program waits in its main loop, never inside
// its output. Keys are read whatever the program does: in every wait, while
// the screen takes output slowly, and at each flush of gathered output.
//
// The machine's own duties are the program's waits, the start-up answers'
// format hold, the signals' ends and job control, and the give-back: every
// way out (ESC, the ending signals, a hang-up of the user's terminal, a
// failing terminal) gives back what the run took. The user's terminal gets
// its modes back, the line drops DTR and RTS and is closed.
//
// Standard input that is no terminal is a script of keys (host_keyboard.h);
// its end is no hang-up: once its keys are taken and the line has been quiet
// for the quiet time (quiet_end.h), the run ends as ESC ends it, with ESC
// typed for the program in its main loop; elsewhere (a prompt, a paused
// display, which no more keys can answer) the machine ends it the same way,
// with status 0.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/devices/machine_core.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/usart2651.h"
#include "platform/dos_services.h"
#include "platform/linux/console/host_keyboard.h"
#include "platform/linux/console/host_screen.h"
#include "platform/linux/console/raw_terminal.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/files/session_files.h"
#include "platform/linux/line/host_line.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/notices.h"
#include "platform/linux/quiet_end.h"
#include "platform/linux/start/signal_watch.h"
#include "platform/linux/start/start_options.h"

namespace tavlin {

// What the start-up has taken from the host for the run.
struct HostResources {
    const char* programName; // for messages: "tavlin60: ..."
    std::unique_ptr<HostLine> line;
    const char* lineName; // LINE as given, for the line's notices
    FileServices& files;
    SignalWatch& signals;
    // Standard output (a terminal, a pipe or a file), through a
    // non-blocking description of the machine's own where one could be
    // opened.
    int screenFd;
    RawTerminal& input;  // the terminal at standard input, raw
    RawTerminal& output; // standard output's, where it is another one
    // Standard input is no terminal: its bytes are a script of keys, and
    // the run ends once the line has been quiet this long after its end.
    bool script;
    uint64_t quietEndNanos;
    // Keys typed for the user once the program has flushed its type-ahead
    // at start.
    StartUpAnswers answers;
    // The --log and --record files, open for appending.
    SessionFileSetup sessionFiles;
};

class HostMachine final {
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
    // The notices waiting, each on a line of its own; only where the
    // program waits in its main loop.
    void showNotices();
    void flushScreen();
    // The machine's waits: the program idles at `where`, the terminal
    // takes no output for now, and a look for keys that does not sleep.
    // Signals are heeded after each.
    void sleepUntilSomething(Wait where);
    void waitForScreen();
    void lookForKeys();
    void waitOnce(const WaitKind& kind);
    // Ends the run on an ending signal; steps aside and comes back on the
    // job-control ones.
    void attendSignals();
    // A script's end: the quiet watched from the moment its keys are all
    // taken, and the run ended once it is whole.
    void attendScript(Wait where);
    void stepAside();
    void comeBack();

    // The ends that the program does not choose; `cause` says what the
    // signal stands for where it did not come itself.
    [[noreturn]] void endOnSignal(int signal, const char* cause = nullptr);
    [[noreturn]] void endOnFault(const char* what, int error);
    // Output flushed as far as the terminal takes it, the line off and
    // closed, the terminal modes back.
    void giveBack(bool normalRendition);
    // A fault's give-back: the session's files, the screen's rendition and
    // the line's settings.
    static void giveBackFromFault(int signal);
    // The terminal's size, for the recording.
    void recordSize();

    const char* name_;
    MonotonicClock clock_;
    std::unique_ptr<HostLine> line_;
    HostKeyboard keys_;
    SessionFiles sessionFiles_; // the log watches the bus in its raw form
    Notices notices_;
    MachineCore<HostMachine, ObservedPorts> core_;
    Usart2651& controller_;
    HostScreen screen_;
    FileServices& files_;
    SignalWatch& signals_;
    RawTerminal& input_;
    RawTerminal& output_;
    StartUpAnswers answers_;
    QuietEnd quiet_;
    const bool script_;
    EventLoop loop_;
    bool started_ = false; // the start-up flush of the type-ahead is done
    // The line holds its format while the start-up answers are typed.
    bool answersHoldFormat_ = false;
    bool ending_ = false;
};

} // namespace tavlin
