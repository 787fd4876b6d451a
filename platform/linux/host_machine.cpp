#include "platform/linux/host_machine.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "platform/linux/format_watch.h"

namespace tavlin {

namespace {

// The one machine of the process, for a fault's handler.
HostMachine* volatile gMachine = nullptr;

timespec spanOf(uint64_t nanos)
{
    timespec span{};
    span.tv_sec = static_cast<time_t>(nanos / 1'000'000'000ull);
    span.tv_nsec = static_cast<long>(nanos % 1'000'000'000ull);
    return span;
}

} // namespace

HostMachine::HostMachine(uint16_t controllerBase, HostResources resources)
    : name_(resources.programName), line_(std::move(resources.line)), keys_(kInputFd), logPath_(resources.logPath),
      lineName_(resources.lineName),
      log_(resources.logFd >= 0 ? std::make_unique<ReceiveLog>(resources.logFd, controllerBase, clock_) : nullptr),
      core_(*this, controllerBase, *line_, keys_, static_cast<PortObserver*>(log_.get())),
      controller_(core_.controller), screen_(resources.screenFd, clock_, &SignalWatch::ending), files_(resources.files),
      signals_(resources.signals), input_(resources.input), output_(resources.output), answers_(resources.answers)
{
    gMachine = this;
    SignalWatch::setFaultGiveBack(&HostMachine::giveBackFromFault);
    line_->setReport(*this);
}

void HostMachine::giveBackFromFault()
{
    HostMachine* machine = gMachine;
    if (machine == nullptr || machine->ending_) {
        return;
    }
    machine->screen_.giveBackFromSignal();
    machine->line_->giveBackFromSignal();
}

Platform HostMachine::platform()
{
    return core_.platform(files_);
}

void HostMachine::show(ConsoleService, uint8_t byte)
{
    if (screen_.put(byte)) {
        flushScreen();
        // A program that shows without pause (a display, a send, a stream
        // of received text) still hears the keys typed meanwhile, at the
        // next keyReady: looked for at each flush, not at each byte.
        lookForKeys();
    }
}

void HostMachine::lookForKeys()
{
    if (!keys_.wantsInput()) {
        return;
    }
    pollfd in{kInputFd, POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    const uint64_t now = clock_.nowNanos();
    if (ready > 0) {
        readKeys(in.revents, now);
    }
    keys_.expire(now);
}

void HostMachine::showNotice(const char* what, const char* text)
{
    // The screen's buffer must be empty for it, and everything the program
    // wrote is on the terminal before it anyway.
    flushScreen();
    char line[HostScreen::kNoticeLimit];
    const int size = snprintf(line, sizeof(line), "%s: %s: %s", name_, what, text);
    if (size > 0) {
        screen_.notice(line, static_cast<size_t>(size) < sizeof(line) ? static_cast<size_t>(size) : sizeof(line) - 1);
    }
    flushScreen();
}

void HostMachine::lineGone(const char* fault)
{
    queueNotice(PendingNotice{NoticeKind::LineGone, LineFormat{}, 0, fault, 0});
}

void HostMachine::lineBack()
{
    queueNotice(PendingNotice{NoticeKind::LineBack, LineFormat{}, 0, nullptr, 0});
}

void HostMachine::formatKept(const LineFormat& held, uint8_t parts)
{
    queueNotice(PendingNotice{NoticeKind::FormatKept, held, parts, nullptr, 0});
}

void HostMachine::queueNotice(const PendingNotice& notice)
{
    if (noticeCount_ < kNoticesHeld) {
        notices_[noticeCount_++] = notice;
    }
}

void HostMachine::showNotices()
{
    for (size_t i = 0; i < noticeCount_ && !ending_; ++i) {
        const PendingNotice& notice = notices_[i];
        char text[128];
        switch (notice.kind) {
        case NoticeKind::FormatKept:
            keptText(notice.held, notice.parts, text, sizeof(text));
            break;
        case NoticeKind::LineGone:
            snprintf(text, sizeof(text), "%s%sgone, waiting for it", notice.fault != nullptr ? notice.fault : "",
                     notice.fault != nullptr ? "; " : "");
            break;
        case NoticeKind::LineBack:
            snprintf(text, sizeof(text), "back");
            break;
        case NoticeKind::LogStopped:
            snprintf(text, sizeof(text), "%s; logging stopped", strerror(notice.error));
            showNotice(logPath_, text);
            continue;
        case NoticeKind::LogBehind:
            // Counted up to now: the notice is given once, the count may
            // still grow.
            snprintf(text, sizeof(text), "its reader fell behind: %llu characters not logged",
                     static_cast<unsigned long long>(log_->dropped()));
            showNotice(logPath_, text);
            continue;
        }
        showNotice(lineName_, text);
    }
    noticeCount_ = 0;
}

void HostMachine::attendLog(uint64_t now)
{
    if (log_) {
        log_->writeIfDue(now);
    }
}

void HostMachine::takeLogNotices()
{
    if (!log_) {
        return;
    }
    int error = 0;
    if (log_->takeFailure(error)) {
        queueNotice(PendingNotice{NoticeKind::LogStopped, LineFormat{}, 0, nullptr, error});
    }
    if (log_->takeFallingBehind()) {
        queueNotice(PendingNotice{NoticeKind::LogBehind, LineFormat{}, 0, nullptr, 0});
    }
}

void HostMachine::flushScreen()
{
    for (;;) {
        switch (screen_.flush()) {
        case HostScreen::FlushResult::Done:
            return;
        case HostScreen::FlushResult::Blocked:
            waitForScreen();
            break;
        case HostScreen::FlushResult::Interrupted:
            if (SignalWatch::pending() != 0) {
                endOnSignal(SignalWatch::pending());
            }
            break;
        case HostScreen::FlushResult::Failed:
            if (screen_.error() == EIO) {
                endOnSignal(SIGHUP); // the terminal has hung up
            }
            endOnFault("standard output", screen_.error());
        }
    }
}

void HostMachine::waitForScreen()
{
    // The terminal shows output at its own pace; meanwhile keys are read
    // as they come, signals are heeded and the log is written when due.
    pollfd fds[4] = {pollfd{screen_.fd(), POLLOUT, 0}, pollfd{signals_.pollFd(), POLLIN, 0}};
    nfds_t count = 2;
    int keySlot = -1;
    if (keys_.wantsInput()) {
        keySlot = static_cast<int>(count);
        fds[count++] = pollfd{kInputFd, POLLIN, 0};
    }
    if (log_ && log_->blocked()) {
        fds[count++] = pollfd{log_->fd(), POLLOUT, 0};
    }
    uint64_t logAt = 0;
    const bool timed = log_ && log_->deadline(logAt);
    timespec limit{};
    if (timed) {
        const uint64_t now = clock_.nowNanos();
        limit = spanOf(logAt > now ? logAt - now : 0);
    }
    const int ready = ppoll(fds, count, timed ? &limit : nullptr, nullptr);
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
        endOnFault("poll", errno);
    }
    const uint64_t now = clock_.nowNanos();
    if (ready > 0 && keySlot >= 0) {
        readKeys(fds[keySlot].revents, now);
    }
    attendSignals();
    attendLog(now);
}

void HostMachine::flushTypeAhead()
{
    keys_.flush();
    if (!started_) {
        // The start-up answers come after what the program drops at start,
        // and before anything the user types from now on.
        started_ = true;
        keys_.type(answers_.codes, answers_.count);
        answersHoldFormat_ = answers_.count != 0;
        line_->holdFormat(answersHoldFormat_);
    }
}

void HostMachine::programIdle(Wait where)
{
    const uint8_t before = controller_.peekStatus();
    if (where == Wait::MainLoop) {
        if (answersHoldFormat_ && !keys_.typedWaiting()) {
            // The answers are in: the line gets their format, and what it
            // did not keep of it is told now.
            answersHoldFormat_ = false;
            line_->holdFormat(false);
        }
        takeLogNotices();
        showNotices();
    }
    flushScreen();
    line_->flushOutput();
    // Writing out may itself have made room on the line (or a character
    // may have come): the program must see that before the machine sleeps,
    // or a send waiting for TxRDY would wait for a wake-up that never comes.
    controller_.service();
    if (controller_.peekStatus() != before) {
        return;
    }
    sleepUntilSomething(where);
}

void HostMachine::attendSignals()
{
    // The wake-up is emptied before the signals are taken, so that none is
    // missed; and once more after every stop and continue taken, since the
    // continue's own wake-up comes while the run is away: left in the pipe,
    // it would wake every sleep from then on.
    bool again = SignalWatch::jobControlWaiting();
    while (again) {
        signals_.clearWake();
        // An ending signal that came meanwhile is seen here, not slept
        // through.
        if (SignalWatch::pending() != 0) {
            endOnSignal(SignalWatch::pending());
        }
        // Once the stop is over the run comes back, also where the kernel
        // dropped the stop and no SIGCONT comes.
        const bool stepped = SignalWatch::takeStepAside();
        if (stepped) {
            stepAside();
        }
        const bool continued = SignalWatch::takeContinued();
        if (continued || stepped) {
            comeBack();
        }
        again = stepped || continued;
    }
    if (SignalWatch::pending() != 0) {
        endOnSignal(SignalWatch::pending());
    }
}

void HostMachine::stepAside()
{
    // The user's terminal as it was, with nothing of ours pending on it:
    // the shell writes next. The log is whole while the run is stopped,
    // as far as its reader takes it.
    if (log_) {
        log_->drain(kFinishNanos);
    }
    screen_.stepAside();
    flushScreen();
    output_.stepAside();
    input_.stepAside();
    SignalWatch::stopHere();
}

void HostMachine::comeBack()
{
    input_.comeBack();
    output_.comeBack();
    screen_.comeBack();
    flushScreen();
}

void HostMachine::sleepUntilSomething(Wait where)
{
    attendSignals();
    // Only the main loop and a send look at the line; a prompt leaves what
    // arrives waiting, so it must not wake for it. Keys are read in every
    // wait, a send's too, so that they are decoded as they come.
    const bool receiving = where == Wait::MainLoop || where == Wait::Transmit;

    pollfd fds[4]{};
    nfds_t count = 0;
    fds[count++] = pollfd{signals_.pollFd(), POLLIN, 0};
    int keySlot = -1;
    if (keys_.wantsInput()) {
        keySlot = static_cast<int>(count);
        fds[count++] = pollfd{kInputFd, POLLIN, 0};
    }
    if (log_ && log_->blocked()) {
        fds[count++] = pollfd{log_->fd(), POLLOUT, 0};
    }
    int lineSlot = -1;
    const int lineFd = line_->pollFd();
    const short lineEvents = lineFd >= 0 ? line_->pollEvents(receiving) : 0;
    if (lineEvents != 0) {
        lineSlot = static_cast<int>(count);
        fds[count++] = pollfd{lineFd, lineEvents, 0};
    }

    uint64_t wakeAt = 0;
    bool timed = line_->nextEvent(wakeAt);
    uint64_t escapeAt = 0;
    if (keys_.deadline(escapeAt) && (!timed || escapeAt < wakeAt)) {
        wakeAt = escapeAt;
        timed = true;
    }
    uint64_t logAt = 0;
    if (log_ && log_->deadline(logAt) && (!timed || logAt < wakeAt)) {
        wakeAt = logAt;
        timed = true;
    }
    timespec limit{};
    if (timed) {
        const uint64_t now = clock_.nowNanos();
        limit = spanOf(wakeAt > now ? wakeAt - now : 0);
    }

    const int ready = ppoll(fds, count, timed ? &limit : nullptr, nullptr);
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
        endOnFault("poll", errno);
    }
    attendSignals();
    // The clock is read only where a time is used: keys to stamp, a timer
    // that may have run out, the log. A wake-up for received bytes alone
    // (nearly every one) goes on without it.
    const bool keysCame = keySlot >= 0 && ready > 0 && fds[keySlot].revents != 0;
    const bool clocked = keysCame || timed || log_ != nullptr;
    const uint64_t now = clocked ? clock_.nowNanos() : 0;
    if (keysCame) {
        readKeys(fds[keySlot].revents, now);
    }
    line_->handle(lineSlot >= 0 && ready > 0 ? fds[lineSlot].revents : 0);
    if (clocked) {
        keys_.expire(now);
        attendLog(now);
    }
    // Characters that reached RxD meanwhile move to the controller now, as
    // on the chip, also while the program is not looking; so a line timer
    // that has passed is not due again.
    controller_.service();
}

void HostMachine::readKeys(short revents, uint64_t now)
{
    if ((revents & POLLNVAL) != 0) {
        endOnFault("standard input", EBADF);
    }
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    int error = 0;
    if (keys_.readTerminal(now, error) == HostKeyboard::ReadResult::Gone) {
        // The user's terminal has hung up: end as its hang-up signal would.
        endOnSignal(SIGHUP);
    }
}

void HostMachine::terminate(uint8_t status)
{
    // The program has switched the line off; all it wrote must be shown.
    flushScreen();
    giveBack(false);
    _exit(status);
}

void HostMachine::endOnSignal(int signal)
{
    giveBack(true);
    SignalWatch::dieOf(signal);
    _exit(128 + signal);
}

void HostMachine::endOnFault(const char* what, int error)
{
    giveBack(true);
    dprintf(2, "%s: %s: %s\n", name_, what, strerror(error));
    _exit(kHostFailureStatus);
}

void HostMachine::giveBack(bool early)
{
    if (ending_) {
        return;
    }
    ending_ = true;
    if (log_) {
        log_->drain(kFinishNanos);
    }
    screen_.finish(early, kFinishNanos);
    if (early) {
        // What the program's own exit step does: DTR and RTS drop.
        controller_.write(Usart2651::kCommand, Usart2651::kCommandLineOff);
    }
    line_->close();
    output_.restore();
    input_.restore();
}

} // namespace tavlin
