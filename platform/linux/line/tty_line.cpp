#include "platform/linux/line/tty_line.h"

#include <utility>

namespace tavlin {

TtyLine::TtyLine(std::string path, TtyDevice::Refusal refused, const LineStart& start)
    : TtyLineParts(std::move(path), refused), QueuedLine(transport, marks, &transport, start)
{
    transport.serve(sink());
    marks.serve(sink());
}

// Out of line, so that the line's tables are made here, with the library.
TtyLine::~TtyLine()
{
    close();
}

std::unique_ptr<TtyLine> TtyLine::open(const char* path, std::string& error, TtyDevice::Refusal refused,
                                       const LineStart& start)
{
    std::unique_ptr<TtyLine> line(new TtyLine(path, refused, start));
    if (!line->transport.open(error)) {
        return nullptr;
    }
    line->cameUp();
    // A format given for the run that the device does not take ends the
    // start: the run would not be on the line the user asked for.
    if (start.format == LineStart::Format::Given && !line->transport.tookFormat(error)) {
        return nullptr;
    }
    return line;
}

} // namespace tavlin
