// The line controller's far side as a queue over a transport: one line for
// a serial device, a pseudo-terminal and a network connection alike.
//
// Received bytes are read in blocks (block_reader.h) through the line's
// filter (line_filter.h: a tty's error marks, telnet, or nothing) into the
// receive queue, and handed to the controller one at a time when it asks
// (receive(), the one receive road of every wire); while the controller's
// holding register is full they wait there, and while the queue is full
// they wait where they came from (the kernel's buffer, the socket): the
// host drops none. Sent bytes go through the filter into the transmit
// queue and are written in blocks, without blocking; TxRDY is clear while
// it is full or the far side asks to hold.
//
// The format and the modem lines go to whoever sets the far port
// (port_settings.h): the device, the server, or nobody. What the controller
// asked is kept and given again when the far side comes back; the formats
// written while the hold is on (the start-up answers) reach it as one.
//
// A far side that goes away (unplugged, hung up, the server gone) leaves a
// line with the cable pulled: nothing arrives, what is sent is dropped, and
// the transport tries again on its timer. The line reports going away,
// coming back and a format not kept (line_report.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/line/block_reader.h"
#include "platform/linux/line/format_fields.h"
#include "platform/linux/line/format_watch.h"
#include "platform/linux/line/host_line.h"
#include "platform/linux/line/line_filter.h"
#include "platform/linux/line/line_sink.h"
#include "platform/linux/line/line_start.h"
#include "platform/linux/line/line_tap.h"
#include "platform/linux/line/port_settings.h"
#include "platform/linux/line/receive_queue.h"
#include "platform/linux/line/transmit_queue.h"
#include "platform/linux/line/transport.h"

namespace tavlin {

// What the controller last asked of a line whose far side can go away and
// come back, given again when it comes back: each part once it has been
// asked for. Until the first command write, transmitter and receiver count
// as enabled. While the format is held, formats asked are kept here and
// only the last reaches the far side, when the hold ends.
//
// Where the far port keeps its own format (line_start.h), the program's
// formats are told apart field by field: each one that reaches the far side
// is compared with the one before it (the first, the program's built-in
// one, is only the baseline; the last of a hold is compared with the one
// before the hold), and only the fields that changed go to the far port,
// which keeps them from then on, also when it comes back.
struct AskedSettings {
    LineFormat format{};
    bool formatSet = false;
    ControlLines control{true, true, true, true};
    bool controlSet = false;
    bool formatHeld = false;
    bool formatWaiting = false; // asked while held
    LineStart start{};
    // The last format that was not held, and the fields (kField*) that any
    // format changed against the one before it.
    LineFormat compared{};
    bool comparedSet = false;
    uint8_t fieldsAsked = 0;

    bool keepsOwnFormat() const { return start.format != LineStart::Format::Program; }

    // True when the format is to reach the far side now; `fields` then says
    // which of its fields do.
    bool setFormat(const LineFormat& asked, uint8_t& fields)
    {
        format = asked;
        formatSet = true;
        formatWaiting = formatHeld;
        if (formatHeld) {
            return false;
        }
        const uint8_t changed = comparedSet ? fieldsDiffering(compared, asked) : 0;
        compared = asked;
        comparedSet = true;
        fieldsAsked |= changed;
        fields = keepsOwnFormat() ? changed : kAllFields;
        return fields != 0;
    }
    // True when the hold has ended with a format waiting, which is to
    // reach the far side now.
    bool holdFormat(bool held)
    {
        const bool due = formatHeld && !held && formatWaiting;
        formatHeld = held;
        formatWaiting = formatWaiting && held;
        return due;
    }
    void setControl(const ControlLines& asked)
    {
        control = asked;
        controlSet = true;
    }
    // What the far side is given when it comes up, and which of its fields:
    // false for nothing.
    bool upFormat(LineFormat& up, uint8_t& fields) const
    {
        if (!keepsOwnFormat()) {
            up = format;
            fields = kAllFields;
            return formatSet;
        }
        const bool given = start.format == LineStart::Format::Given;
        up = withFields(given ? start.given : compared, compared, fieldsAsked);
        fields = given ? kAllFields : fieldsAsked;
        return fields != 0;
    }
};

class QueuedLine : public HostLine, private LineSink {
public:
    // Received characters the ring holds; beyond that the far side holds them.
    static constexpr size_t kReceiveCapacity = ReceiveQueue::kCapacity;
    // Sent bytes gathered before they must be written.
    static constexpr size_t kSendCapacity = TransmitQueue::kCapacity;

    // `settings` is null where nobody sets the far port. The three live as
    // long as the line. `start` says how the far port's format starts.
    QueuedLine(Transport& transport, LineFilter& filter, PortSettings* settings, const LineStart& start = {});
    ~QueuedLine() override;
    QueuedLine(const QueuedLine&) = delete;
    QueuedLine& operator=(const QueuedLine&) = delete;

    // Wire
    void applyFormat(const LineFormat& format) override;
    bool applyControl(const ControlLines& lines) override;
    bool readyToSend() override;
    void send(uint8_t byte) override;
    bool receive(RxChar& received, bool holdingFull) override;
    bool nextEvent(uint64_t& atNanos) override;

    // HostLine
    int pollFd() const override;
    short pollEvents(bool receiving) const override;
    void handle(short revents) override;
    void flushOutput() override;
    size_t unsent() override { return sent_.count() + (connected() ? transport_.unsent() : 0); }
    void close() override;
    void giveBackFromSignal() override { transport_.giveBackFromSignal(); }
    void holdFormat(bool held) override;
    void setReport(LineReport& report) override { report_ = &report; }
    // Also reads while the program is in a prompt, so that what comes is
    // shown to the tap when it comes (the queue holds it meanwhile).
    void setTap(LineTap* tap) override { tap_ = tap; }

    // False while the far side is away (and after close).
    bool connected() const { return transport_.up(); }
    // Received characters waiting in the ring, for tests and machines.
    size_t charactersHeld() const { return received_.count(); }

protected:
    // What the line's transport, filter and port settings report to.
    LineSink& sink() { return *this; }
    // The far side has come up: it starts afresh, and gets what was asked.
    void cameUp();
    // Waits up to `millis` for what the line waits for now (receiving) and
    // handles it: for a start-up that must see the far side settle.
    void waitAndHandle(int millis);

private:
    // LineSink
    ReceiveQueue& receiveQueue() override { return received_; }
    void queueOut(const uint8_t* bytes, size_t size) override;
    void lose(const char* reason, const char* fault) override;
    void formatHeld(const LineFormat& asked, const LineFormat& held, bool framed, uint8_t fields) override;
    const AskedSettings& asked() const override { return asked_; }
    void overran(uint32_t lost) override;

    size_t readLimit() const;
    void readInput();
    // The bytes read through the filter, and what they put into the queue
    // shown to the tap.
    void receiveTapped();
    void tapEvent(LineEvent event);
    bool setControl(const ControlLines& lines);
    void writeOutput();
    // Before a setting that overtakes what was written, and at close: what
    // waits is written and has left, within the transmit queue's close
    // timeouts. False when the far side went away on the way.
    bool finishOutput();

    Transport& transport_;
    LineFilter& filter_;
    PortSettings* settings_;
    bool closed_ = false;
    AskedSettings asked_;
    ReceiveQueue received_;
    BlockReader reader_;
    TransmitQueue sent_;
    // What was written last did not leave when waited for, and nothing was
    // written since: not waited for again.
    bool outputStuck_ = false;
    LineReport* report_ = nullptr;
    LineTap* tap_ = nullptr;
    FormatWatch formatWatch_;
};

} // namespace tavlin
