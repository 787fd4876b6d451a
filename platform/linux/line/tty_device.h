// A terminal device held for the run: a serial port or the slave side of a
// pseudo-terminal, named by its path.
//
// It is opened without becoming the controlling terminal, looked at (a
// device the caller refuses is closed untouched), locked (its UUCP lock
// file, uucp_lock.h, at the first open; flock and exclusive mode), put in
// raw mode and, where the driver takes it, in low latency (keys echoed by
// the far end come back at once); the settings found there are given back
// when it is let go. After it has gone away it is opened again at the same
// path, on a timer, with the same look; the lock file is kept all the
// while, and removed at the close. Only a pseudo-terminal's goes with it:
// its name passes to the next pseudo-terminal made, which is another
// program's, and a new one is taken when it is opened again.
//
// A setting the device refuses leaves it as it was. What the device cannot
// do at all (modem lines, overrun counts) is learnt when it first says so,
// and not asked again until it is opened anew.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>

#include "platform/devices/wire.h"
#include "platform/linux/line/tty_settings.h"
#include "platform/linux/line/uucp_lock.h"

namespace tavlin {

class TtyDevice {
public:
    // How often a device that went away is looked for again.
    static constexpr uint64_t kReopenIntervalNanos = 250'000'000;

    // Looks at a terminal device just opened, before anything is set on it:
    // the reason to refuse it, or null.
    using Refusal = const char* (*)(int fd);

    TtyDevice(std::string path, Refusal refused) : path_(std::move(path)), refused_(refused) {}
    ~TtyDevice() { close(); }
    TtyDevice(const TtyDevice&) = delete;
    TtyDevice& operator=(const TtyDevice&) = delete;

    // Opens, looks, locks and sets raw mode with the receiver as given.
    // False with `error` set to a short reason for "tavlin60: PATH: reason":
    // strerror's text, "not a terminal device", "in use by another program"
    // or what the refusal says.
    bool open(bool receiverEnabled, std::string& error);
    // Once the interval since it was let go has passed: opens it again.
    // True when that succeeded.
    bool reopenWhenDue(bool receiverEnabled);
    // When reopenWhenDue will next try, in CLOCK_MONOTONIC nanoseconds.
    uint64_t reopenAtNanos() const { return reopenAtNanos_; }
    // Gives back the settings found, flock and the exclusive mode, and
    // closes the device; a reopen is due one interval later. The lock file
    // stays, but for a pseudo-terminal's.
    void release();
    // The end of the run: released, and the lock file removed.
    void close();
    // From a fault's handler: the settings found and the exclusive mode
    // given back and the lock file removed, with async-signal-safe calls
    // only.
    void giveBackFromSignal() const;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Gone: the descriptor is of no more use, the device has gone away.
    enum class Outcome : uint8_t { Done, Refused, Gone };

    // What a format write asked and what the device then held, in the
    // device's terms (formatHeldBy), also when the device refused the write
    // and kept what it had; `error` is the errno value of a refused or
    // failed ioctl, or 0.
    struct FormatResult {
        LineFormat asked;
        LineFormat held;
        int error;
    };
    // Writes the `fields` (kField* bits) of `format`, the others as the
    // device has them, and reads back what the device then holds.
    Outcome setFormat(const LineFormat& format, uint8_t fields, FormatResult& result);
    // Sleeps until the driver has sent what was written, no longer than
    // until `untilNanos` (CLOCK_MONOTONIC) and while the count goes down at
    // least once every `stallMillis`. Done: nothing is left; Refused: the
    // device would not say, or did not send it in time.
    Outcome waitUntilSent(uint64_t untilNanos, int stallMillis);
    // Asked once per change, also when refused (a pty keeps its receiver).
    Outcome setReceiver(bool enabled);
    // Nothing is asked of a device found to have no modem lines.
    Outcome setModemLines(const ControlLines& lines);
    bool modemLinesKept() const { return modemLinesKept_; }
    // True for the slave side of a pseudo-terminal: it carries bytes
    // without framing, so a character length or parity it does not keep
    // is no news.
    bool pseudoTerminal() const { return pseudoTerminal_; }
    // How many overruns the driver has counted since it was last asked (or
    // since the open), where it keeps the count: 0 for none.
    uint32_t overrunSinceAsked();

private:
    // Open, look, lock, raw mode: the descriptor or -1 with `error` set.
    int openDevice(bool receiverEnabled, std::string& error);

    const std::string path_;
    const Refusal refused_;
    int fd_ = -1;
    UucpLock lock_;
    // The device's settings when it was opened, given back at release.
    DeviceTermios found_{};
    uint64_t reopenAtNanos_ = 0;

    bool modemLinesKept_ = true;
    bool pseudoTerminal_ = false;
    bool overrunsCounted_ = true;
    uint32_t overrunCount_ = 0;
    bool receiverOnDevice_ = true;
    // Low latency was off when the device was opened and is on now.
    bool lowLatencyTaken_ = false;
};

} // namespace tavlin
