// The telnet session of an rfc2217 line (through libtelnet,
// telnet_library.h), as the filter between the socket and the queued
// line's queues, with the COM-PORT option of RFC 2217 (com_port_option.h)
// as the setter of the far port.
//
// BINARY both ways, so every byte value passes unchanged; the far port gets
// the controller's format whenever the controller sets one, and DTR and
// RTS with every command write, once the server has taken the option (and
// every setting in force again each time it takes it). A server's
// FLOWCONTROL-SUSPEND holds what is sent until its RESUME; its line-state
// reports of errors and breaks mark the next character received; its
// replies to the format commands say what the far port holds.
//
// A server that compresses unasked, sends a subnegotiation too long to
// keep, or does not speak telnet is at fault: the line drops it (and tries
// again), and nothing the server sent after the fault is taken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/linux/line/com_port_option.h"
#include "platform/linux/line/line_filter.h"
#include "platform/linux/line/line_sink.h"
#include "platform/linux/line/port_settings.h"

struct telnet_t;
union telnet_event_t;

namespace tavlin {

struct TelnetLibrary;

class TelnetFilter final : public LineFilter, public PortSettings {
public:
    // Room in the transmit queue kept for telnet's own commands and answers.
    static constexpr size_t kCommandReserve = 256;

    // False with `error` set where libtelnet cannot be opened.
    bool load(std::string& error);
    // The line it serves; set once, before anything else is asked.
    void serve(LineSink& line) { line_ = &line; }
    ~TelnetFilter() override;

    // What the start-up waits for: the server has taken the option, and
    // whether it has spoken telnet at all (a server that says no is told
    // apart from one that says nothing by it: libtelnet reports no refusal).
    bool comPortTaken() const { return comPortTaken_; }
    bool telnetHeard() const { return telnetHeard_; }

    // LineFilter
    void start() override;
    void stop() override;
    size_t readLimit(size_t receiveRoom, size_t transmitRoom) const override;
    void received(const uint8_t* bytes, size_t size) override;
    void send(uint8_t byte) override;
    size_t sendReserve() const override { return kCommandReserve; }
    bool holdsSending() const override { return suspended_; }

    // PortSettings
    void setFormat(const LineFormat& format, uint8_t fields) override;
    bool setControl(const ControlLines& lines) override;

private:
    // Every call into libtelnet goes through here, so that a fault found
    // inside a callback drops the far side only once libtelnet has
    // returned, and a line that dropped it meanwhile frees the session then.
    template <typename Call>
    void intoTelnet(Call call);
    static void onTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void telnetEvent(const telnet_event_t& event);
    void telnetWarning(const char* message);
    void deliver(const uint8_t* bytes, size_t size);
    // `reason` ends the session; a `fault` of the server's is told.
    void fail(const char* reason, const char* fault);
    void release();

    void settleComPort();
    void sendCommands(const com_port::Command* commands, size_t count);
    void sendSessionSettings();
    void sendFormat(const LineFormat& format, uint8_t fields);
    void sendControl(const ControlLines& lines);
    void takeFormatReply(const uint8_t* payload, size_t size);

    const TelnetLibrary* calls_ = nullptr;
    LineSink* line_ = nullptr;
    telnet_t* telnet_ = nullptr;
    int depth_ = 0;
    // The session has ended inside a call into libtelnet: by a fault found
    // there (broken_), or by the line (stopped_).
    bool broken_ = false;
    bool stopped_ = false;
    const char* reason_ = nullptr;
    const char* fault_ = nullptr;
    bool comPortTaken_ = false;
    // The server took the option in this read: the settings go after it.
    bool settingsOwed_ = false;
    // Any telnet command from the server so far.
    bool telnetHeard_ = false;
    bool suspended_ = false;
    // Error bits for the next character received.
    uint8_t pendingErrors_ = 0;
    com_port::FormatReplies formatReplies_;
};

} // namespace tavlin
