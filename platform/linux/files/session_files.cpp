/*
 * Owns the files a session writes, a raw log or a line log and a recording, and passes the
 * session's events to those that exist. The constructor decides which are made; the other methods
 * test each pointer, so a session without files needs no special case. Notes about start and end
 * go to the line log alone. Normal endings format with snprintf, while faulted() runs in a signal
 * handler and keeps to append() and the writers meant for it. Draining comes last, after any
 * closing note.
 */
#include "platform/linux/files/session_files.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

namespace tavlin {

namespace {

const char* logFormName(LogForm form)
{
    switch (form) {
    case LogForm::Text:
        return "text";
    case LogForm::Hex:
        return "hex";
    case LogForm::Raw:
        break;
    }
    return "raw";
}

const char* stampFormName(StampForm form)
{
    switch (form) {
    case StampForm::IsoMicro:
        return "iso-us";
    case StampForm::SinceStart:
        return "start";
    case StampForm::SinceLast:
        return "delta";
    case StampForm::Iso:
        break;
    }
    return "iso";
}

// `text` put at `at` in `into` (room bytes in all) as far as it fits, and
// terminated: where it ends. Async-signal-safe.
size_t append(char* into, size_t at, size_t room, const char* text)
{
    // Stops one short of `room` to leave space for the terminator, so `at` must be below `room`.
    // The returned index is where the next call goes on.
    for (; *text != '\0' && at + 1 < room; ++text) {
        into[at++] = *text;
    }
    into[at] = '\0';
    return at;
}

// "SIGTERM"; async-signal-safe (the name is in a table of the C library's).
const char* signalName(int signal, char* into, size_t room)
{
    // The name comes without its prefix, "TERM" for SIGTERM, and null for a number it does not
    // know.
    const char* abbreviation = sigabbrev_np(signal);
    if (abbreviation == nullptr) {
        return "a signal";
    }
    // The inner call runs first and gives the place to go on from: "SIG" ends at 3, and "TERM"
    // follows there. Callers must use the returned pointer, since `into` stays unset for an
    // unknown signal.
    append(into, append(into, 0, room, "SIG"), room, abbreviation);
    return into;
}

} // namespace

SessionFiles::SessionFiles(const SessionFileSetup& setup, uint16_t controllerBase, Clock& clock) : setup_(setup)
{
    // Read once and shared, so that times in the line log and in the recording count from the same
    // moment.
    const uint64_t start = clock.nowNanos();
    const SessionFileOptions& options = setup.options;
    GatheredFile* log = nullptr;
    // At most one of raw_ and lines_ is made, and neither with a negative descriptor.
    if (setup.logFd >= 0 && options.logForm == LogForm::Raw) {
        raw_ = std::make_unique<ReceiveLog>(setup.logFd, controllerBase, clock, setup.logPath);
        log = &raw_->file();
    } else if (setup.logFd >= 0) {
        lines_ = std::make_unique<LineLog>(setup.logFd, setup.logPath,
                                           options.logForm == LogForm::Hex ? LineLog::Form::Hex : LineLog::Form::Text,
                                           options.stamps, clock, start);
        log = &lines_->file();
    }
    if (log != nullptr && options.rotateSize != 0) {
        log->rotateAt(options.rotateSize, options.rotateCount);
    }
    if (log != nullptr && setup.logIsRegular) {
        // Without inotify the log is not followed; it is written all the same.
        (void)log->follow();
    }
    if (setup.recordFd >= 0 && options.recordPath != nullptr) {
        recording_ = std::make_unique<ScreenRecording>(setup.recordFd, options.recordPath, setup.header, clock, start);
    }
}

void SessionFiles::addTo(EventLoop& loop, Notices& notices)
{
    if (raw_) {
        loop.add(raw_->file());
        notices.watchFile(raw_->file());
    }
    if (lines_) {
        // The line log is itself the event source here, where the other two give the loop their
        // gathered file; the notices watch the file in each case.
        loop.add(*lines_);
        notices.watchFile(lines_->file());
    }
    if (recording_) {
        loop.add(recording_->file());
        notices.watchFile(recording_->file());
    }
}

void SessionFiles::note(const char* text)
{
    // A raw log holds the characters alone, so a note has no place in it and is passed over.
    if (lines_) {
        lines_->note(text);
    }
}

void SessionFiles::started()
{
    if (!lines_) {
        return;
    }
    char text[LineLog::kEventLimit];
    snprintf(text, sizeof(text), "start: %s %s on %s; log format %s, stamps %s", setup_.programName, setup_.version,
             setup_.lineName != nullptr ? setup_.lineName : "the loopback plug", logFormName(setup_.options.logForm),
             stampFormName(setup_.options.stamps));
    note(text);
}

void SessionFiles::programEnded(uint8_t status)
{
    char text[64];
    snprintf(text, sizeof(text), "exit: the program ended, status %u", static_cast<unsigned>(status));
    note(text);
}

void SessionFiles::endedBySignal(int signal, const char* cause)
{
    char name[32];
    char text[LineLog::kEventLimit];
    // With a cause the signal comes after a comma, "exit: cause, SIGTERM"; without one it is
    // "exit: SIGTERM".
    snprintf(text, sizeof(text), "exit: %s%s%s", cause != nullptr ? cause : "", cause != nullptr ? ", " : "",
             signalName(signal, name, sizeof(name)));
    note(text);
}

void SessionFiles::endedByFault(const char* what, int error)
{
    char text[LineLog::kEventLimit];
    snprintf(text, sizeof(text), "exit: %s: %s", what, strerror(error));
    note(text);
}

void SessionFiles::faulted(int signal) const
{
    if (raw_) {
        raw_->file().writeFromSignal();
    }
    if (lines_) {
        char name[32];
        char text[64];
        // Built with append() because snprintf is not async-signal-safe. Both buffers are on the
        // stack, and a text too long for them is cut.
        append(text, append(text, 0, sizeof(text), "exit: a fault, "), sizeof(text),
               signalName(signal, name, sizeof(name)));
        lines_->noteFromSignal(text);
    }
    if (recording_) {
        // The decoders are not flushed here, so a character still incomplete is left out of the
        // recording.
        recording_->file().writeFromSignal();
    }
}

void SessionFiles::resized(unsigned columns, unsigned rows)
{
    if (recording_) {
        recording_->resized(columns, rows);
    }
}

void SessionFiles::drainLog(uint64_t limitNanos)
{
    if (raw_) {
        raw_->file().drain(limitNanos);
    }
    if (lines_) {
        // Must come before the drain, so that the line still open is among what is written out.
        lines_->writeOpen();
        // The limit holds for this file alone; drainRecording() takes its own, so draining both
        // can last as long as the two together.
        lines_->file().drain(limitNanos);
    }
}

void SessionFiles::drainRecording(uint64_t limitNanos, bool last)
{
    if (recording_) {
        // Flushing earlier would turn a character whose remaining bytes are still to come into
        // U+FFFD.
        if (last) {
            recording_->finish();
        }
        recording_->file().drain(limitNanos);
    }
}

} // namespace tavlin
