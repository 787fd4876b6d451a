// A terminal device as a queued line's transport and the setter of its own
// port: a serial port or the slave side of a pseudo-terminal, held as
// tty_device.h says. Its format, receiver enable and modem lines follow the
// controller at once, after what was written has left; a device without
// modem lines keeps them in the model only. After every format it is given
// its settings are read back, and what it holds is told to the line.
//
// A device that goes away (unplugged, hung up, the master of a pty closed)
// is released; it is opened again at its path on the device's timer, and
// then gets the format and modem lines in force.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/linux/line/line_sink.h"
#include "platform/linux/line/port_settings.h"
#include "platform/linux/line/transport.h"
#include "platform/linux/line/tty_device.h"

namespace tavlin {

class TtyTransport final : public Transport, public PortSettings {
public:
    TtyTransport(std::string path, TtyDevice::Refusal refused) : device_(std::move(path), refused) {}

    // The first open, before the line is made: false with `error` set as
    // TtyDevice::open says.
    bool open(std::string& error) { return device_.open(true, error); }
    // The line it serves; set once, before anything else is asked.
    void serve(LineSink& line) { line_ = &line; }
    TtyDevice& device() { return device_; }
    const TtyDevice& device() const { return device_; }
    // After the first format given at open (--line-settings): false with
    // `error` set where the device did not take all of it ("kept 9600
    // bit/s", or strerror's text).
    bool tookFormat(std::string& error) const;

    // Transport
    bool up() const override { return device_.isOpen(); }
    int fd() const override { return device_.fd(); }
    bool isSocket() const override { return false; }
    bool settingsOvertake() const override { return true; }
    bool endsOnHangUp() const override { return true; }
    bool attemptDue(uint64_t& atNanos) const override;
    bool attend(short revents, const AskedSettings& asked) override;
    void drop(const char* reason) override;
    bool waitUntilSent(bool& stuck) override;
    size_t unsent() const override;
    void close(bool drained) override;
    void giveBackFromSignal() override { device_.giveBackFromSignal(); }

    // PortSettings
    void setFormat(const LineFormat& format, uint8_t fields) override;
    bool setControl(const ControlLines& lines) override;
    void cameUp() override;

private:
    void lost();

    TtyDevice device_;
    LineSink* line_ = nullptr;
    bool closed_ = false;
    // The last format write.
    TtyDevice::Outcome formatOutcome_ = TtyDevice::Outcome::Done;
    TtyDevice::FormatResult formatResult_{};
};

} // namespace tavlin
