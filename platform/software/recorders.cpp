#include "platform/software/recorders.h"

namespace tavlin {

void ConsoleRecorder::record(ConsoleService service, uint8_t byte)
{
    text_.push_back(static_cast<char>(byte));
    if (writes_.empty() || writes_.back().service != service) {
        writes_.push_back(ConsoleWrite{service, std::string()});
    }
    writes_.back().bytes.push_back(static_cast<char>(byte));
}

} // namespace tavlin
