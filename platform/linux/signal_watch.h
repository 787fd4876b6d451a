// Signals on the Linux host.
//
// SIGTERM, SIGHUP, SIGINT and SIGQUIT end the run in order: the handler only
// notes the signal and wakes the machine through a pipe, and the machine,
// at its next step, gives the terminal and the line back and then dies of
// the same signal (dieOf), so that its exit status tells which one it was.
// Their handlers do not restart system calls, so a write the terminal does
// not take cannot hold the end back.
//
// SIGSEGV, SIGBUS, SIGABRT and SIGFPE are faults: the handler restores the
// user's terminal at once and the signal takes its default action.
#pragma once

#include <signal.h>

#include <string>

namespace tavlin {

class SignalWatch {
public:
    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Installs every handler; false with error set when that fails.
    bool install(std::string& error);

    // Readable once one of the ending signals has come.
    int pollFd() const { return readFd_; }
    // The first ending signal that came, or 0.
    static int pending();
    static bool ending() { return pending() != 0; }

    // Default action for the signal, then the signal itself. Comes back only
    // for a signal whose default is to do nothing.
    static void dieOf(int signal);

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace tavlin
