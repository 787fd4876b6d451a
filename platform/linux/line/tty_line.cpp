#include "platform/linux/line/tty_line.h"

#include <utility>

namespace tavlin {

TtyLine::TtyLine(std::string path, TtyDevice::Refusal refused)
    : TtyLineParts(std::move(path), refused), QueuedLine(transport, marks, &transport)
{
    transport.serve(sink());
    marks.serve(sink());
}

// Out of line, so that the line's tables are made here, with the library.
TtyLine::~TtyLine()
{
    close();
}

std::unique_ptr<TtyLine> TtyLine::open(const char* path, std::string& error, TtyDevice::Refusal refused)
{
    std::unique_ptr<TtyLine> line(new TtyLine(path, refused));
    if (!line->transport.open(error)) {
        return nullptr;
    }
    line->cameUp();
    return line;
}

} // namespace tavlin
