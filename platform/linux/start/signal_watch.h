// Signals on the Linux host.
//
// Every signal whose default is to end the process ends the run in order:
// SIGTERM, SIGHUP, SIGINT, SIGQUIT, and the others that can come from
// outside (timers, limits, SIGUSR1 and SIGUSR2, SIGIO, SIGPWR, the real-time
// signals). The handler only notes the signal and wakes the machine through
// a pipe, and the machine, at its next step, gives the terminal and the line
// back and then dies of the same signal (dieOf), so that its exit status
// tells which one it was. Their handlers do not restart system calls, so a
// write the terminal does not take cannot hold the end back. Of these, one
// that was ignored when the run began stays ignored, except the first four.
//
// SIGPIPE is ignored: a screen or line that is gone is an error of the
// write, which the machine handles, not a reason to end.
//
// SIGTSTP asks the run to step aside for a while and SIGCONT says that it
// runs again: these handlers too only note the signal and wake the machine,
// which gives the terminal back, stops (stopHere), and takes it again. A
// SIGTSTP that was ignored when the run began stays ignored.
//
// SIGWINCH, where resizes are watched (a recording of the screen), only
// wakes the machine: takeResized() tells it that the terminal's size may
// have changed.
//
// SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP and SIGSYS are faults:
// the handler gives back at once what it safely can (the fault give-back,
// then the user's terminal's modes) and the signal takes its default action.
#pragma once

#include <signal.h>

#include <string>

#include "platform/linux/event_loop.h"

namespace tavlin {

class SignalWatch final : public EventSource {
public:
    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Installs every handler; false with error set when that fails.
    bool install(std::string& error);
    // Also wakes the machine on SIGWINCH; after install().
    bool watchResizes(std::string& error);

    // Readable once a signal has come: for good after an ending one, until
    // clearWake() after a job-control one.
    int pollFd() const { return readFd_; }

    // EventSource: the wake-up pipe in every wait; what came is the
    // machine's to take (pending(), takeStepAside(), takeContinued()).
    Want want(const WaitKind&) override
    {
        Want want;
        want.fd = readFd_;
        want.events = POLLIN;
        return want;
    }
    void woken(const WaitKind&, short) override {}
    // The first ending signal that came, or 0.
    static int pending();
    static bool ending() { return pending() != 0; }

    // A SIGTSTP or a SIGCONT has come and is not yet taken.
    static bool jobControlWaiting();
    // Empties the wake-up pipe; before taking, so that no signal is missed.
    void clearWake();
    static bool takeStepAside();
    static bool takeContinued();
    // A SIGWINCH has come and is not yet taken.
    static bool resizeWaiting();
    static bool takeResized();
    // Stops the process as SIGTSTP does by default; comes back once it is
    // continued, or at once where no shell could continue it.
    static void stopHere();

    // What a fault's handler calls first with the fault's signal, or null:
    // async-signal-safe calls only.
    using FaultGiveBack = void (*)(int signal);
    static void setFaultGiveBack(FaultGiveBack giveBack);

    // Default action for the signal, then the signal itself. Comes back only
    // for a signal whose default is to do nothing.
    static void dieOf(int signal);

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace tavlin
