#include "platform/linux/host_machine.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "platform/ascii.h"
#include "platform/linux/console/terminal_size.h"

namespace tavlin {

namespace {

// The one machine of the process, for a fault's handler.
HostMachine* volatile gMachine = nullptr;

} // namespace

HostMachine::HostMachine(uint16_t controllerBase, HostResources resources)
    : name_(resources.programName), line_(std::move(resources.line)),
      keys_(kInputFd, resources.script ? HostKeyboard::Source::Script : HostKeyboard::Source::Terminal),
      sessionFiles_(resources.sessionFiles, controllerBase, clock_),
      notices_(resources.programName, resources.lineName),
      core_(*this, controllerBase, *line_, keys_, sessionFiles_.portObserver()), controller_(core_.controller),
      screen_(resources.screenFd, clock_, &SignalWatch::ending), files_(resources.files), signals_(resources.signals),
      input_(resources.input), output_(resources.output), answers_(resources.answers), quiet_(resources.quietEndNanos),
      script_(resources.script)
{
    gMachine = this;
    SignalWatch::setFaultGiveBack(&HostMachine::giveBackFromFault);
    line_->setReport(notices_);
    line_->setTap(sessionFiles_.lineTap());
    screen_.setTap(sessionFiles_.screenTap());
    keys_.setTap(sessionFiles_.keyTap());
    // Signals first, so that an ending one is heeded before anything else
    // is done for the wake-up.
    loop_.add(signals_);
    loop_.add(keys_);
    loop_.add(screen_);
    loop_.add(*line_);
    sessionFiles_.addTo(loop_, notices_);
    if (script_) {
        loop_.add(quiet_);
    }
    sessionFiles_.started();
}

void HostMachine::giveBackFromFault(int signal)
{
    HostMachine* machine = gMachine;
    if (machine == nullptr || machine->ending_) {
        return;
    }
    machine->sessionFiles_.faulted(signal);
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
    if (keys_.wantsInput()) {
        waitOnce(WaitKind{WaitKind::Why::Peek, Wait::None});
    }
}

void HostMachine::showNotices()
{
    notices_.takeFromFiles();
    char line[Notices::kTextLimit];
    for (size_t size = notices_.next(line); size != 0 && !ending_; size = notices_.next(line)) {
        // The screen's buffer must be empty for it, and everything the
        // program wrote is on the terminal before it anyway.
        flushScreen();
        screen_.notice(line, size);
        flushScreen();
    }
}

void HostMachine::flushScreen()
{
    if (quiet_.watching() && !screen_.empty()) {
        quiet_.stir(clock_.nowNanos()); // the far end's answer, most likely
    }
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
                endOnSignal(SIGHUP, "the terminal hung up");
            }
            endOnFault("standard output", screen_.error());
        }
    }
}

void HostMachine::waitForScreen()
{
    // The terminal shows output at its own pace; meanwhile keys are read
    // as they come, signals are heeded and the log is written when due.
    waitOnce(WaitKind{WaitKind::Why::Screen, Wait::None});
}

void HostMachine::waitOnce(const WaitKind& kind)
{
    if (!loop_.wait(kind)) {
        endOnFault("poll", errno);
    }
    attendSignals();
    if (keys_.failure() != 0) {
        endOnFault("standard input", keys_.failure());
    }
    if (keys_.gone()) {
        // The user's terminal has hung up: end as its hang-up signal would.
        endOnSignal(SIGHUP, "the terminal hung up");
    }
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
    // it would wake every sleep from then on. So is a resize's.
    if (SignalWatch::resizeWaiting()) {
        signals_.clearWake();
        SignalWatch::takeResized();
        recordSize();
    }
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

void HostMachine::recordSize()
{
    TerminalSize size{};
    if (readTerminalSize(screen_.fd(), size)) {
        sessionFiles_.resized(size.columns, size.rows);
    }
}

void HostMachine::stepAside()
{
    // The user's terminal as it was, with nothing of ours pending on it:
    // the shell writes next. The log and the recording are whole while the
    // run is stopped, as far as their readers take them.
    sessionFiles_.drain(kFinishNanos);
    screen_.stepAside();
    flushScreen();
    output_.stepAside();
    input_.stepAside();
    SignalWatch::stopHere();
}

void HostMachine::comeBack()
{
    if (quiet_.watching()) {
        // A stopped run sees nothing of the line: the quiet counts afresh.
        quiet_.stir(clock_.nowNanos());
    }
    input_.comeBack();
    output_.comeBack();
    screen_.comeBack();
    flushScreen();
}

void HostMachine::sleepUntilSomething(Wait where)
{
    attendSignals();
    if (script_ && !quiet_.watching() && keys_.ended() && keys_.waiting() == 0) {
        quiet_.watch(clock_.nowNanos());
    }
    waitOnce(WaitKind{WaitKind::Why::Idle, where});
    // Characters that reached RxD meanwhile move to the controller now, as
    // on the chip, also while the program is not looking; so a line timer
    // that has passed is not due again.
    controller_.service();
    if (quiet_.watching()) {
        attendScript(where);
    }
}

void HostMachine::attendScript(Wait where)
{
    const uint64_t now = clock_.nowNanos();
    if (!quiet_.whole(now)) {
        return;
    }
    if (quiet_.moved(line_->unsent())) {
        quiet_.stirLeaving(now); // what was typed is still leaving, at the line's rate
        return;
    }
    quiet_.stopWatching();
    if (where == Wait::MainLoop) {
        // The program leaves by its own way out, as if the user had pressed
        // ESC.
        const KeyCode esc = kEsc;
        keys_.type(&esc, 1);
        return;
    }
    giveBack(true);
    _exit(0);
}

void HostMachine::terminate(uint8_t status)
{
    // The program has switched the line off; all it wrote must be shown.
    sessionFiles_.programEnded(status);
    flushScreen();
    giveBack(false);
    _exit(status);
}

void HostMachine::endOnSignal(int signal, const char* cause)
{
    sessionFiles_.endedBySignal(signal, cause);
    giveBack(true);
    SignalWatch::dieOf(signal);
    _exit(128 + signal);
}

void HostMachine::endOnFault(const char* what, int error)
{
    sessionFiles_.endedByFault(what, error);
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
    sessionFiles_.drainLog(kFinishNanos);
    screen_.finish(early, kFinishNanos);
    // The recording has the screen's last bytes now.
    sessionFiles_.drainRecording(kFinishNanos, true);
    if (early) {
        // What the program's own exit step does: DTR and RTS drop.
        controller_.write(Usart2651::kCommand, Usart2651::kCommandLineOff);
    }
    line_->close();
    output_.restore();
    input_.restore();
}

} // namespace tavlin
