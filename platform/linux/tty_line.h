// The line controller's far side on a real terminal device: a serial port
// or the slave side of a pseudo-terminal.
//
// The device is opened without becoming the controlling terminal, looked
// at (a device the caller refuses is closed untouched), locked for the run
// (flock and exclusive mode) and put in raw mode; the settings found there
// are given back when it is closed. Line format,
// receiver enable and modem lines follow the controller at once; a setting
// the device refuses leaves it as it was, and a device without modem lines
// keeps them in the model only.
//
// Received bytes are read in blocks into a bounded ring, decoded a run up
// to the next mark at a time, and handed over one at a time; while the
// controller's holding register is full they wait there, and while the ring is full they wait in the kernel: the host drops
// none. Bytes with an error or a break arrive marked (see
// parity_mark_decoder.h); overruns come from the driver's counters, where it
// keeps them. Sent bytes are gathered and written in blocks, without
// blocking.
//
// A device that goes away (unplugged, hung up, the master of a pty closed)
// leaves a line with the cable pulled: nothing arrives, what is sent is
// dropped. The same path is opened again on a timer; when that succeeds the
// device is locked again and gets the format and control lines in force.
//
// The line reports going away and coming back, and reads the settings back
// after every format it writes: a part the device did not keep is reported
// as format_watch.h says.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/linux/format_watch.h"
#include "platform/linux/host_line.h"
#include "platform/linux/receive_queue.h"
#include "platform/linux/transmit_queue.h"
#include "platform/linux/tty_settings.h"

namespace tavlin {

class TtyLine final : public HostLine {
public:
    // Received characters the ring holds; beyond that the kernel holds them.
    static constexpr size_t kReceiveCapacity = ReceiveQueue::kCapacity;
    // The most one read takes.
    static constexpr size_t kReadBlock = 4096;
    // Sent bytes gathered before they must be written.
    static constexpr size_t kSendCapacity = TransmitQueue::kCapacity;
    // How often a device that went away is looked for again.
    static constexpr uint64_t kReopenIntervalNanos = 250'000'000;
    // At close: how long to wait for a device that takes no more output.
    static constexpr int kCloseStallMillis = 1000;
    // At close: how long to wait for the output in all.
    static constexpr int kCloseFlushMillis = 5000;

    // Looks at a terminal device just opened, before anything is set on it:
    // the reason to refuse it, or null.
    using Refusal = const char* (*)(int fd);

    // Opens, locks and sets up the device at `path`. On failure returns null
    // with `error` set to a short reason for "tavlin60: PATH: reason":
    // strerror's text, "not a terminal device", "in use by another program"
    // or what `refused` says. The same look is taken at every reopen.
    static std::unique_ptr<TtyLine> open(const char* path, std::string& error, Refusal refused = nullptr);

    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    // Wire
    void applyFormat(const LineFormat& format) override;
    bool applyControl(const ControlLines& lines) override;
    bool readyToSend() override;
    void send(uint8_t byte) override;
    bool receive(RxChar& received, bool holdingFull) override;
    bool nextEvent(uint64_t& atNanos) override;

    // HostLine
    int pollFd() const override { return fd_; }
    short pollEvents(bool receiving) const override;
    void handle(short revents) override;
    void flushOutput() override;
    void close() override;
    void giveBackFromSignal() override;
    void setReport(LineReport& report) override { report_ = &report; }

    // False while the device is away (and after close).
    bool connected() const { return fd_ >= 0; }
    // Received characters waiting in the ring, for tests and machines.
    size_t charactersHeld() const { return received_.count() - takenUnsettled(); }
    const std::string& path() const { return path_; }

private:
    TtyLine(std::string path, Refusal refused);

    // Open, look, lock, raw mode; the descriptor or -1 with `error` set, and
    // the settings the device had.
    static int openDevice(const char* path, bool receiverEnabled, Refusal refused, std::string& error,
                          DeviceTermios& found);
    void adopt(int fd, bool receiverEnabled, const DeviceTermios& found);
    void applyFormatToDevice();
    void applyReceiverToDevice();
    void applyModemLinesToDevice();
    void readInput();
    void noteOverruns();
    void writeOutput();
    void lose();
    void retryOpen();
    void release();

    std::string path_;
    Refusal refused_;
    int fd_ = -1;
    bool closed_ = false;
    // The device's settings when it was opened, given back at release.
    DeviceTermios found_{};

    // What the controller asked for last, re-applied after a reopen.
    LineFormat format_{};
    bool formatSet_ = false;
    ControlLines control_{true, true, true, true};
    bool controlSet_ = false;

    // What this device can do, learnt when it says no.
    bool modemLinesKept_ = true;
    bool overrunsCounted_ = true;
    uint32_t overrunCount_ = 0;
    bool receiverOnDevice_ = true;

    ReceiveQueue received_;
    // The oldest of them stand ready for the controller (Wire::take) from
    // the front of the ring; those taken from there go at the next settle().
    size_t offered_ = 0;
    size_t takenUnsettled() const { return offered_ - readyLeft(); }
    void settle();
    void offerFront();
    // Set when the device may have more than the last read took.
    bool inputWaiting_ = false;
    // Set when the driver counted an overrun not yet handed over.
    bool overrunPending_ = false;
    uint8_t readBuffer_[kReadBlock];

    TransmitQueue sent_;

    uint64_t retryAtNanos_ = 0;

    LineReport* report_ = nullptr;
    FormatWatch formatWatch_;
};

} // namespace tavlin
