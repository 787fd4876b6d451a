// The user's terminal in raw mode for the run, given back as it was found.
//
// Raw here means: no echo, no line editing, no signals or flow control from
// keys, no input or output processing (CR stays CR, LF stays LF), reads
// returning each byte as it comes. The character format (cflag) is left
// alone: it is the user's link to the terminal, not ours to change.
//
// The guard restores the saved modes when it goes, when restore() is called,
// and from a fatal signal's handler (restoreAllFromSignal), so that no way
// out of the process leaves the terminal raw. Whenever the saved modes go
// back (also for a run that steps aside), the terminal whose keys the run
// reads first drops what was typed for the run and not yet read, such as
// the rest of a paste the line could not take, so that the shell does not
// read it and run it line by line. Dropped at once: TCSAFLUSH would first
// wait for the output, which a terminal that takes none would never let
// end. Another terminal's input is not the run's to drop.
#pragma once

#include <stdint.h>
#include <termios.h>

#include <string>

namespace tavlin {

class RawTerminal {
public:
    RawTerminal() = default;
    ~RawTerminal() { restore(); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Whose the input of the terminal is.
    enum class Input : uint8_t {
        Keys,   // the run reads its keys there
        Others, // the run only writes there
    };

    // Saves the modes of the terminal at fd and switches it to raw mode. On
    // failure the terminal is as it was and error holds strerror's text.
    bool enter(int fd, Input input, std::string& error);
    // Puts the saved modes back, once; safe in a signal handler.
    void restore();
    bool active() const { return active_; }
    // For a run that is suspended: the saved modes while the terminal is the
    // user's (unread keys dropped), raw again when the run comes back (also
    // after a stop that gave no warning, whatever the shell set meanwhile).
    // Nothing once restored.
    void stepAside() { apply(saved_, true); }
    void comeBack() { apply(raw_, false); }

    // Every guard still active puts its modes back. Only async-signal-safe
    // calls: for the handlers of fatal signals.
    static void restoreAllFromSignal();

private:
    // `modes` on the terminal, where the guard is active; first the keys not
    // yet read dropped, where they are the run's and `dropUnread`.
    void apply(const termios& modes, bool dropUnread);

    int fd_ = -1;
    Input input_ = Input::Others;
    termios saved_{};
    termios raw_{};
    bool active_ = false;
};

} // namespace tavlin
