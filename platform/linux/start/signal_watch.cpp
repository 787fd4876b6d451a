#include "platform/linux/start/signal_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/console/raw_terminal.h"

namespace tavlin {

namespace {

// Taken over whatever they were set to at the start.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The other signals whose default ends the process and that can come from
// outside; the real-time ones are added at run time.
// clang-format off
constexpr int kOtherEndingSignals[] = {
    SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// clang-format on
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

SignalWatch::FaultGiveBack volatile gFaultGiveBack = nullptr;

volatile sig_atomic_t gPending = 0;
volatile sig_atomic_t gStepAside = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gWakeFd = -1;

void wake()
{
    if (gWakeFd >= 0) {
        const char byte = 0;
        // A full pipe already wakes the machine.
        (void)!write(gWakeFd, &byte, 1);
    }
}

void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (gPending == 0) {
        gPending = signal;
    }
    wake();
    errno = savedErrno;
}

void onJobSignal(int signal)
{
    const int savedErrno = errno;
    if (signal == SIGTSTP) {
        gStepAside = 1;
    } else {
        gContinued = 1;
    }
    wake();
    errno = savedErrno;
}

void onResize(int)
{
    const int savedErrno = errno;
    gResized = 1;
    wake();
    errno = savedErrno;
}

void onFault(int signal)
{
    if (const SignalWatch::FaultGiveBack giveBack = gFaultGiveBack) {
        giveBack(signal);
    }
    RawTerminal::restoreAllFromSignal();
    // SA_RESETHAND has put the default action back and SA_NODEFER lets the
    // signal through at once, also one sent by kill() that would not recur
    // by itself.
    raise(signal);
}

struct sigaction jobAction()
{
    struct sigaction job {};
    job.sa_handler = onJobSignal;
    sigemptyset(&job.sa_mask);
    // Nothing has to give way to these: the run goes on after them.
    job.sa_flags = SA_RESTART;
    return job;
}

} // namespace

SignalWatch::~SignalWatch()
{
    if (readFd_ >= 0) {
        gWakeFd = -1;
        ::close(readFd_);
        ::close(writeFd_);
    }
}

bool SignalWatch::install(std::string& error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = strerror(errno);
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWakeFd = fds[1];

    // Every ending signal; one held while another's handler runs.
    sigset_t endingSet;
    sigemptyset(&endingSet);
    for (const int signal : kEndingSignals) {
        sigaddset(&endingSet, signal);
    }
    for (const int signal : kOtherEndingSignals) {
        sigaddset(&endingSet, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&endingSet, signal);
    }
    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    ending.sa_mask = endingSet;
    ending.sa_flags = 0; // no SA_RESTART: blocked writes must give way
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&endingSet, signal) != 1) {
            continue;
        }
        bool always = false;
        for (const int taken : kEndingSignals) {
            always = always || taken == signal;
        }
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) != 0 || (!always && was.sa_handler == SIG_IGN)) {
            continue;
        }
        if (sigaction(signal, &ending, nullptr) != 0) {
            error = strerror(errno);
            return false;
        }
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        error = strerror(errno);
        return false;
    }

    // SIGCONT continues the process even where it is ignored, so the run
    // always hears of it.
    const struct sigaction job = jobAction();
    struct sigaction stop {};
    if (sigaction(SIGTSTP, nullptr, &stop) != 0 ||
        (stop.sa_handler != SIG_IGN && sigaction(SIGTSTP, &job, nullptr) != 0) ||
        sigaction(SIGCONT, &job, nullptr) != 0) {
        error = strerror(errno);
        return false;
    }

    struct sigaction fault {};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : kFaultSignals) {
        if (sigaction(signal, &fault, nullptr) != 0) {
            error = strerror(errno);
            return false;
        }
    }
    return true;
}

bool SignalWatch::watchResizes(std::string& error)
{
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART; // nothing has to give way to it
    if (sigaction(SIGWINCH, &resize, nullptr) != 0) {
        error = strerror(errno);
        return false;
    }
    return true;
}

bool SignalWatch::resizeWaiting()
{
    return gResized != 0;
}

bool SignalWatch::takeResized()
{
    const bool resized = gResized != 0;
    gResized = 0;
    return resized;
}

int SignalWatch::pending()
{
    return gPending;
}

bool SignalWatch::jobControlWaiting()
{
    return gStepAside != 0 || gContinued != 0;
}

void SignalWatch::clearWake()
{
    char bytes[64];
    while (read(readFd_, bytes, sizeof(bytes)) > 0) {}
}

bool SignalWatch::takeStepAside()
{
    const bool asked = gStepAside != 0;
    gStepAside = 0;
    return asked;
}

bool SignalWatch::takeContinued()
{
    const bool continued = gContinued != 0;
    gContinued = 0;
    return continued;
}

void SignalWatch::stopHere()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &fallback, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // The kernel drops this in an orphaned process group; otherwise the
    // process stops here until SIGCONT.
    raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
}

void SignalWatch::setFaultGiveBack(FaultGiveBack giveBack)
{
    gFaultGiveBack = giveBack;
}

void SignalWatch::dieOf(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

} // namespace tavlin
