// Who sets the far serial port: the device itself (a tty, through termios
// and its modem lines) or the server in front of it (RFC 2217's COM-PORT
// option, in-band). A byte stream (tcp://) has nobody: its format and modem
// lines stay in the controller model, as on a pseudo-terminal's modem lines.
#pragma once

#include <stdint.h>

#include "platform/devices/wire.h"

namespace tavlin {

class PortSettings {
public:
    // The port is to get the `fields` (kField* bits) of `format`, and keep
    // the others as it has them; what it holds is told to the line
    // (LineSink::formatHeld) when known.
    virtual void setFormat(const LineFormat& format, uint8_t fields) = 0;
    // The receiver, DTR and RTS as `lines` have them; false where the port
    // has no modem lines.
    virtual bool setControl(const ControlLines& lines) = 0;
    // The far side has come up (again): the settings asked so far, where
    // the port takes them at once (a device; a server is given them when it
    // takes the option).
    virtual void cameUp() {}

protected:
    ~PortSettings() = default;
};

} // namespace tavlin
