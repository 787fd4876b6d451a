// The line controller's far side on a real terminal device: a serial port
// or the slave side of a pseudo-terminal, held as tty_device.h says. Line
// format, receiver enable and modem lines follow the controller at once; a
// device without modem lines keeps them in the model only.
//
// Received bytes are read in blocks into the receive queue, which decodes
// the marks a device puts on bytes with an error or a break (see
// parity_mark_decoder.h), and handed over one at a time; while the
// controller's holding register is full they wait there, and while the
// queue is full they wait in the kernel: the host drops none. Overruns come
// from the driver's counters, where it keeps them. Sent bytes are gathered
// in the transmit queue and written in blocks, without blocking; before the
// format or a modem line changes, and at close, the line waits (bounded)
// until the driver has sent them.
//
// A device that goes away (unplugged, hung up, the master of a pty closed)
// leaves a line with the cable pulled: nothing arrives, what is sent is
// dropped. When the device is opened again it gets the format and control
// lines in force.
//
// The line reports going away and coming back, and reads the settings back
// after every format it writes: a part the device did not keep is reported
// as format_watch.h says.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/linux/block_reader.h"
#include "platform/linux/format_watch.h"
#include "platform/linux/host_line.h"
#include "platform/linux/receive_queue.h"
#include "platform/linux/transmit_queue.h"
#include "platform/linux/tty_device.h"

namespace tavlin {

class TtyLine final : public HostLine {
public:
    // Received characters the ring holds; beyond that the kernel holds them.
    static constexpr size_t kReceiveCapacity = ReceiveQueue::kCapacity;
    // Sent bytes gathered before they must be written.
    static constexpr size_t kSendCapacity = TransmitQueue::kCapacity;

    // Opens, locks and sets up the device at `path`. On failure returns null
    // with `error` set as TtyDevice::open says. The same look is taken at
    // every reopen.
    static std::unique_ptr<TtyLine> open(const char* path, std::string& error, TtyDevice::Refusal refused = nullptr);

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
    int pollFd() const override { return device_.fd(); }
    short pollEvents(bool receiving) const override;
    void handle(short revents) override;
    void flushOutput() override;
    void close() override;
    void giveBackFromSignal() override;
    void holdFormat(bool held) override;
    void setReport(LineReport& report) override { report_ = &report; }

    // False while the device is away (and after close).
    bool connected() const { return device_.isOpen(); }
    // Received characters waiting in the ring, for tests and machines.
    size_t charactersHeld() const { return received_.count(); }
    const std::string& path() const { return device_.path(); }

private:
    TtyLine(std::string path, TtyDevice::Refusal refused);

    // The device was opened (again): what it held before is read first.
    void adopt();
    void applyFormatToDevice();
    void applyModemLinesToDevice();
    void readInput();
    void writeOutput();
    // Before the line changes or closes: what waits is written and the
    // driver has sent it, within the transmit queue's close timeouts. False
    // when the device went away on the way.
    bool finishOutput();
    void lose();
    void retryOpen();

    TtyDevice device_;
    bool closed_ = false;

    // What the controller asked for last, re-applied after a reopen.
    AskedSettings asked_;

    ReceiveQueue received_;
    BlockReader reader_;
    // Set when the driver counted an overrun not yet handed over.
    bool overrunPending_ = false;

    TransmitQueue sent_;
    // The driver did not send what it held when last waited for, and
    // nothing was written since.
    bool outputStuck_ = false;

    LineReport* report_ = nullptr;
    FormatWatch formatWatch_;
};

} // namespace tavlin
