// The telnet COM-PORT option (RFC 2217) as the rfc2217 line speaks it: the
// commands that give the far serial port the controller's format and modem
// lines, and what the server's notifications mean for the line. Only the
// payloads are built here (command byte and value); the telnet layer wraps
// them in IAC SB 44 ... IAC SE and escapes them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin::com_port {

inline constexpr uint8_t kOption = 44;

// Client to server; the server answers and notifies with the code plus 100.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t kNoFlowControl = 1;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;

// Line-state bits.
inline constexpr uint8_t kOverrunError = 0x02;
inline constexpr uint8_t kParityError = 0x04;
inline constexpr uint8_t kFramingError = 0x08;
inline constexpr uint8_t kBreakDetect = 0x10;
// The line states worth hearing of: those that mark the next character.
inline constexpr uint8_t kErrorStates = kOverrunError | kParityError | kFramingError | kBreakDetect;

// One command's payload.
struct Command {
    uint8_t bytes[5];
    uint8_t size;
};

// What every connection starts with: line-state reports of errors and
// breaks only, no modem-state reports, no flow control on the far port.
inline constexpr size_t kSessionCommands = 3;
void sessionCommands(Command (&out)[kSessionCommands]);

// The format as the far port is asked for it, and as the server's replies
// name it: the rate in whole bit/s (134.5 bit/s as 134), 1.5 stop bits as
// 1.5.
LineFormat farFormat(const LineFormat& format);

// Rate, data size, parity, stop size, as farFormat has them: those of the
// `fields` (kField* bits) given, in that order. How many there are.
inline constexpr size_t kFormatCommands = 4;
size_t formatCommands(const LineFormat& format, uint8_t fields, Command (&out)[kFormatCommands]);

// DTR, then RTS.
inline constexpr size_t kControlCommands = 2;
void controlCommands(const ControlLines& lines, Command (&out)[kControlCommands]);

// The most one command takes on the wire: IAC SB 44, the payload with every
// byte doubled at worst (IAC), IAC SE.
inline constexpr size_t kMostCommandBytes = 3 + 2 * sizeof(Command{}.bytes) + 2;
// The most a connection's settings take on the wire: the session's commands,
// then the format and the modem lines (what the line answers the server's DO
// with).
inline constexpr size_t kMostSettingsBytes =
    (kSessionCommands + kFormatCommands + kControlCommands) * kMostCommandBytes;

// What a subnegotiation from the server asks of the line.
struct Notice {
    enum class Kind : uint8_t { None, Suspend, Resume, RxErrors };
    Kind kind;
    uint8_t rxErrors; // for RxErrors: kRx... bits for the next character
};
Notice noticeOf(const uint8_t* payload, size_t size);

// What the server's replies to the format commands say the far port holds.
// Replies come in the order the commands went, but a server may leave one
// unanswered (ser2net leaves 1.5 stop bits): a reply to a part that is not
// among the parts still owed of the oldest format sent, in their order,
// belongs to a later format, and the rest of the oldest gets none. A part
// left unanswered, and a reply with a value that names no format (mark
// parity, say), count as the value asked.
class FormatReplies {
public:
    // The formats owed replies that are kept apart; a server that answers
    // none has the oldest passed over.
    static constexpr size_t kOwedLimit = 8;

    // A format went out, as farFormat gives it: the commands of `fields`.
    void sent(const LineFormat& asked, uint8_t fields);
    // A subnegotiation from the server. True when it is a reply and every
    // part of the last format sent is settled; `asked` and `held` are then
    // that format and what the replies say the far port holds, `fields`
    // the fields it was sent with.
    bool take(const uint8_t* payload, size_t size, LineFormat& asked, LineFormat& held, uint8_t& fields);
    // A new connection: nothing is owed.
    void clear();

private:
    void passOldest();

    bool sentAny_ = false;
    LineFormat asked_{};
    LineFormat held_{};
    uint8_t fields_ = 0;
    // The fields of the formats sent whose replies have not all come or
    // been passed over, oldest first (a ring), and the part of the oldest
    // that the next reply may be for.
    uint8_t owed_[kOwedLimit] = {};
    size_t oldest_ = 0;
    size_t owedCount_ = 0;
    size_t nextPart_ = 0;
};

} // namespace tavlin::com_port
