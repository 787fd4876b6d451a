/*
 * Appends bytes to logs whose last entry grows while the kind stays the same, so a new entry marks
 * a change of kind.
 */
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

void recordEvent(EventLog& log, MachineEvent::Kind kind, uint8_t byte)
{
    // A flush carries no byte and is never joined, so two in a row stay two entries.
    if (kind == MachineEvent::Flush) {
        log.push_back(MachineEvent{kind, std::string()});
        return;
    }
    if (log.empty() || log.back().kind != kind) {
        log.push_back(MachineEvent{kind, std::string()});
    }
    log.back().bytes.push_back(static_cast<char>(byte));
}

} // namespace tavlin
