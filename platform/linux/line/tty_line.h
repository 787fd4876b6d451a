// The line controller's far side on a real terminal device: a serial port
// or the slave side of a pseudo-terminal. A queued line (queued_line.h)
// over the device as its transport and port (tty_transport.h), with the
// device's error marks and overrun counts as its filter (marked_bytes.h).
#pragma once

#include <memory>
#include <string>

#include "platform/linux/line/marked_bytes.h"
#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/tty_transport.h"

namespace tavlin {

// The parts a tty line sits on, made before the line itself.
struct TtyLineParts {
    TtyLineParts(std::string path, TtyDevice::Refusal refused)
        : transport(std::move(path), refused), marks(transport.device())
    {
    }
    TtyTransport transport;
    MarkedBytes marks;
};

class TtyLine final : private TtyLineParts, public QueuedLine {
public:
    // Opens, locks and sets up the device at `path`, its format as `start`
    // says. On failure returns null with `error` set as TtyDevice::open
    // says, or as TtyTransport::tookFormat says of a format given. The same
    // look is taken at every reopen.
    static std::unique_ptr<TtyLine> open(const char* path, std::string& error, TtyDevice::Refusal refused = nullptr,
                                         const LineStart& start = {});

    ~TtyLine() override;

    const std::string& path() const { return transport.device().path(); }

private:
    TtyLine(std::string path, TtyDevice::Refusal refused, const LineStart& start);
};

} // namespace tavlin
