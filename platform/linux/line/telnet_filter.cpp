#include "platform/linux/line/telnet_filter.h"

#include <errno.h>

#include <libtelnet.h>

#include <cstring>

#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/receive_queue.h"
#include "platform/linux/line/telnet_library.h"

namespace tavlin {

namespace {

constexpr char kNotTelnet[] = "the server does not speak telnet";
constexpr char kCompressed[] = "the server sent compressed data unasked";
constexpr char kTooLong[] = "the server sent a subnegotiation too long to keep";
constexpr char kTooMuch[] = "telnet gave more data than the server sent";

// libtelnet's warnings after which it holds less than the server sent: its
// subnegotiation buffer is full (it goes on with the rest as data), or an
// allocation failed (the same, or an option's state is lost). It recovers
// from the others (a negotiation answered out of turn, a stray IAC inside a
// subnegotiation, a malformed subnegotiation of an option we refuse) with
// nothing lost or turned into data. libtelnet 0.21 sets no error code on
// them, so they are told by the text they begin with. An allocation failure
// is no fault of the server's (null).
struct WarningFault {
    const char* begins;
    const char* fault;
};
constexpr WarningFault kWarningFaults[] = {
    {"subnegotiation buffer size limit reached", kTooLong},
    {"realloc() failed", nullptr},
};

// What the answers to one read can take: libtelnet answers a negotiation
// with at most as many bytes (IAC WONT x for IAC DO x) and sends nothing of
// its own for anything else it is fed, but a negotiation begun in the read
// before is answered in full by the byte that ends it here, two more than
// that byte. The settings the server asks for go at most once a read
// (settleComPort). So a read of no more than the room above the reserve
// leaves the reserve room for both.
constexpr size_t kNegotiationCarry = 2;
static_assert(com_port::kMostSettingsBytes + kNegotiationCarry <= TelnetFilter::kCommandReserve,
              "the reserve holds the settings owed after a read");

// Telnet options: BINARY both ways, so that every byte passes as it is;
// SUPPRESS-GO-AHEAD where the server offers it; the COM-PORT option from
// our side. Everything else is refused.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {com_port::kOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

} // namespace

bool TelnetFilter::load(std::string& error)
{
    calls_ = openTelnetLibrary(error);
    return calls_ != nullptr;
}

TelnetFilter::~TelnetFilter()
{
    release();
}

void TelnetFilter::start()
{
    release();
    broken_ = false;
    stopped_ = false;
    reason_ = nullptr;
    fault_ = nullptr;
    comPortTaken_ = false;
    settingsOwed_ = false;
    telnetHeard_ = false;
    suspended_ = false;
    pendingErrors_ = 0;
    formatReplies_.clear();
    telnet_ = calls_->init(kTelnetOptions, &TelnetFilter::onTelnetEvent, 0, this);
    if (telnet_ == nullptr) {
        line_->lose(std::strerror(ENOMEM), nullptr);
        return;
    }
    intoTelnet([this] {
        calls_->negotiate(telnet_, TELNET_WILL, com_port::kOption);
        calls_->negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        calls_->negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    });
}

void TelnetFilter::stop()
{
    comPortTaken_ = false;
    suspended_ = false;
    pendingErrors_ = 0;
    if (depth_ != 0) {
        stopped_ = true; // freed once libtelnet has returned
        return;
    }
    release();
}

void TelnetFilter::release()
{
    if (telnet_ != nullptr) {
        calls_->free(telnet_);
        telnet_ = nullptr;
    }
}

template <typename Call>
void TelnetFilter::intoTelnet(Call call)
{
    ++depth_;
    call();
    --depth_;
    if (depth_ != 0) {
        return;
    }
    if (stopped_) {
        stopped_ = false;
        release();
        return;
    }
    if (broken_) {
        broken_ = false;
        line_->lose(reason_, fault_);
    }
}

void TelnetFilter::onTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self)
{
    (void)telnet;
    static_cast<TelnetFilter*>(self)->telnetEvent(*event);
}

void TelnetFilter::fail(const char* reason, const char* fault)
{
    // The first reason found is the one told.
    if (broken_ || stopped_) {
        return;
    }
    reason_ = reason;
    fault_ = fault;
    if (depth_ != 0) {
        broken_ = true;
        return;
    }
    line_->lose(reason, fault);
}

size_t TelnetFilter::readLimit(size_t receiveRoom, size_t transmitRoom) const
{
    // Telnet gives no more data than it is fed (compression is refused),
    // so a read of at most the room left always fits. While the transmit
    // queue lacks room for the answers the socket is left unread (and
    // unpolled) until the server has taken some: a server that reads
    // nothing is held by the connection's own flow control.
    const size_t answers = transmitRoom > kCommandReserve ? transmitRoom - kCommandReserve : 0;
    return receiveRoom < answers ? receiveRoom : answers;
}

void TelnetFilter::received(const uint8_t* bytes, size_t size)
{
    if (telnet_ == nullptr) {
        return;
    }
    intoTelnet([&] {
        calls_->recv(telnet_, reinterpret_cast<const char*>(bytes), size);
        settleComPort();
    });
}

void TelnetFilter::send(uint8_t byte)
{
    if (telnet_ != nullptr) {
        intoTelnet([&] { calls_->send(telnet_, reinterpret_cast<const char*>(&byte), 1); });
    }
}

void TelnetFilter::telnetEvent(const telnet_event_t& event)
{
    // Nothing more the server sent counts once the session has ended:
    // libtelnet goes on through the rest of what it was given (and would
    // inflate it after a compression marker).
    if (broken_ || stopped_) {
        return;
    }
    switch (event.type) {
    case TELNET_EV_DATA:
        deliver(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
        break;
    case TELNET_EV_SEND:
        line_->queueOut(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size);
        break;
    case TELNET_EV_DO:
        telnetHeard_ = true;
        // libtelnet passes on a DO only when it turns the option on: a server
        // that says DO again and again gets nothing more (DONT and DO in turn
        // get the settings once a read).
        if (event.neg.telopt == com_port::kOption) {
            comPortTaken_ = true;
            settingsOwed_ = true;
        }
        break;
    case TELNET_EV_DONT:
        telnetHeard_ = true;
        if (event.neg.telopt == com_port::kOption) {
            comPortTaken_ = false; // settings from now on would be refused
        }
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_IAC:
        telnetHeard_ = true;
        break;
    case TELNET_EV_SUBNEGOTIATION: {
        telnetHeard_ = true;
        if (event.sub.telopt == TELNET_TELOPT_COMPRESS2) {
            // What follows the marker is compressed, which we refuse and never
            // ask for; libtelnet reports it before it inflates anything.
            fail(kCompressed, kCompressed);
            break;
        }
        if (event.sub.telopt != com_port::kOption) {
            break;
        }
        const auto* payload = reinterpret_cast<const uint8_t*>(event.sub.buffer);
        takeFormatReply(payload, event.sub.size);
        const com_port::Notice notice = com_port::noticeOf(payload, event.sub.size);
        switch (notice.kind) {
        case com_port::Notice::Kind::Suspend:
            suspended_ = true;
            break;
        case com_port::Notice::Kind::Resume:
            suspended_ = false;
            break;
        case com_port::Notice::Kind::RxErrors:
            pendingErrors_ |= notice.rxErrors;
            break;
        case com_port::Notice::Kind::None:
            break;
        }
        break;
    }
    case TELNET_EV_COMPRESS:
        if (event.compress.state != 0) {
            fail(kCompressed, kCompressed);
        }
        break;
    case TELNET_EV_WARNING:
        telnetWarning(event.error.msg);
        break;
    case TELNET_EV_ERROR:
        fail(kNotTelnet, kNotTelnet);
        break;
    default:
        break;
    }
}

void TelnetFilter::telnetWarning(const char* message)
{
    if (message == nullptr) {
        return;
    }
    for (const WarningFault& warning : kWarningFaults) {
        if (std::strncmp(message, warning.begins, std::strlen(warning.begins)) == 0) {
            fail(warning.fault != nullptr ? warning.fault : std::strerror(ENOMEM), warning.fault);
            return;
        }
    }
}

void TelnetFilter::deliver(const uint8_t* bytes, size_t size)
{
    ReceiveQueue& queue = line_->receiveQueue();
    // Never more than the ring has room for (see readLimit); should telnet
    // give more all the same, the connection goes, not the ring's contents.
    if (size > queue.room()) {
        fail(kTooMuch, kTooMuch);
        return;
    }
    if (size == 0) {
        return;
    }
    if (pendingErrors_ != 0) {
        queue.append(RxChar{bytes[0], pendingErrors_});
        pendingErrors_ = 0;
        ++bytes;
        --size;
    }
    queue.appendPlain(bytes, size);
}

void TelnetFilter::settleComPort()
{
    // A DONT after the DO in the same read leaves nothing owed.
    const bool owed = settingsOwed_ && comPortTaken_ && !broken_;
    settingsOwed_ = false;
    if (owed) {
        sendSessionSettings();
    }
}

void TelnetFilter::sendCommands(const com_port::Command* commands, size_t count)
{
    intoTelnet([&] {
        for (size_t i = 0; i < count; ++i) {
            calls_->subnegotiation(telnet_, com_port::kOption, reinterpret_cast<const char*>(commands[i].bytes),
                                   commands[i].size);
        }
    });
}

void TelnetFilter::sendSessionSettings()
{
    com_port::Command session[com_port::kSessionCommands];
    com_port::sessionCommands(session);
    sendCommands(session, com_port::kSessionCommands);
    const AskedSettings& asked = line_->asked();
    LineFormat format{};
    uint8_t fields = 0;
    if (asked.upFormat(format, fields) && telnet_ != nullptr) {
        sendFormat(format, fields);
    }
    if (asked.controlSet && telnet_ != nullptr) {
        sendControl(asked.control);
    }
}

void TelnetFilter::setFormat(const LineFormat& format, uint8_t fields)
{
    if (comPortTaken_ && telnet_ != nullptr) {
        sendFormat(format, fields);
    }
}

bool TelnetFilter::setControl(const ControlLines& lines)
{
    if (comPortTaken_ && telnet_ != nullptr) {
        sendControl(lines);
    }
    return true;
}

void TelnetFilter::sendFormat(const LineFormat& format, uint8_t fields)
{
    com_port::Command commands[com_port::kFormatCommands];
    sendCommands(commands, com_port::formatCommands(format, fields, commands));
    formatReplies_.sent(com_port::farFormat(format), fields);
}

void TelnetFilter::sendControl(const ControlLines& lines)
{
    com_port::Command commands[com_port::kControlCommands];
    com_port::controlCommands(lines, commands);
    sendCommands(commands, com_port::kControlCommands);
}

void TelnetFilter::takeFormatReply(const uint8_t* payload, size_t size)
{
    LineFormat asked{};
    LineFormat held{};
    uint8_t fields = 0;
    if (formatReplies_.take(payload, size, asked, held, fields)) {
        line_->formatHeld(asked, held, true, fields);
    }
}

} // namespace tavlin
