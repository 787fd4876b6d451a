// The user's terminal in raw mode for the run, given back as it was found.
//
// Raw here means: no echo, no line editing, no signals or flow control from
// keys, no input or output processing (CR stays CR, LF stays LF), reads
// returning each byte as it comes. The character format (cflag) is left
// alone: it is the user's link to the terminal, not ours to change.
//
// The guard restores the saved modes when it goes, when restore() is called,
// and from a fatal signal's handler (restoreAllFromSignal), so that no way
// out of the process leaves the terminal raw.
#pragma once

#include <termios.h>

#include <string>

namespace tavlin {

class RawTerminal {
public:
    RawTerminal() = default;
    ~RawTerminal() { restore(); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Saves the modes of the terminal at fd and switches it to raw mode. On
    // failure the terminal is as it was and error holds strerror's text.
    bool enter(int fd, std::string& error);
    // Puts the saved modes back, once; safe in a signal handler.
    void restore();
    bool active() const { return active_; }
    // For a run that is suspended: the saved modes while the terminal is the
    // user's, raw again when the run comes back (also after a stop that gave
    // no warning, whatever the shell set meanwhile). Nothing once restored.
    void stepAside() { apply(saved_); }
    void comeBack() { apply(raw_); }

    // Every guard still active puts its modes back. Only async-signal-safe
    // calls: for the handlers of fatal signals.
    static void restoreAllFromSignal();

private:
    void apply(const termios& modes);

    int fd_ = -1;
    termios saved_{};
    termios raw_{};
    bool active_ = false;
};

} // namespace tavlin
