#include "platform/linux/files/line_log.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/linux/line/format_text.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {

namespace {

constexpr char kReceivedMark = '<';
constexpr char kSentMark = '>';
constexpr char kEventMark = '*';
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Stamp, blank, mark, blank, sixteen bytes in hex with one blank more in
// the middle, the printable ones between bars, the line end.
constexpr size_t kHexLineLimit =
    LogStamps::kLimit + 3 + 3 * LineLog::kBytesPerLine + 1 + 2 + LineLog::kBytesPerLine + 1;

// "9600 bit/s 8N1", "134.5 bit/s 7E1.5".
size_t formatText(const LineFormat& format, char* into, size_t room)
{
    const int size =
        snprintf(into, room, "%s bit/s %u%c%s", rateText(format.rateTenths).text,
                 static_cast<unsigned>(format.dataBits), parityLetter(format.parity), stopBitsText(format.stopBits));
    return size > 0 ? static_cast<size_t>(size) : 0;
}

bool printable(uint8_t byte)
{
    return byte >= kFirstPrintable && byte <= kLastPrintable;
}

} // namespace

LineLog::LineLog(int fd, const char* path, Form form, StampForm stamps, Clock& clock, uint64_t startNanos)
    : form_(form), clock_(clock), stamps_(stamps, startNanos), file_(fd, path, kLogWording, clock)
{
}

void LineLog::writeEntry(char mark, const char* text, size_t size, uint64_t atNanos)
{
    uint8_t* room = file_.reserve(LogStamps::kLimit + 3 + size + 1);
    // An entry without room is lost whole and its characters are counted. An empty line has none,
    // so it counts as one and its loss still shows.
    if (room == nullptr) {
        file_.drop(size != 0 ? size : 1);
        return;
    }
    char* at = reinterpret_cast<char*>(room);
    at += stamps_.write(atNanos, at);
    *at++ = ' ';
    *at++ = mark;
    if (size != 0) {
        *at++ = ' ';
        memcpy(at, text, size);
        at += size;
    }
    *at++ = '\n';
    file_.commit(static_cast<size_t>(at - reinterpret_cast<char*>(room)));
}

// Writes one entry over as many lines as the bytes need, all under one reservation, so that it is
// kept or dropped as a whole. An empty run writes nothing, which lets callers flush without
// looking first.
void LineLog::writeHex(char mark, const uint8_t* bytes, size_t count, uint64_t atNanos)
{
    if (count == 0) {
        return;
    }
    // Rounded up: 20 bytes give (20 + 15) / 16 = 2 lines, the second with 4 bytes and 12 blank
    // places.
    const size_t lines = (count + kBytesPerLine - 1) / kBytesPerLine;
    uint8_t* room = file_.reserve(lines * kHexLineLimit);
    if (room == nullptr) {
        file_.drop(count);
        return;
    }
    char stamp[LogStamps::kLimit];
    // The stamp is made once for the entry; its size is also the width of the blank margin on the
    // lines that follow.
    const size_t stampSize = stamps_.write(atNanos, stamp);
    char* at = reinterpret_cast<char*>(room);
    for (size_t line = 0; line < lines; ++line) {
        const uint8_t* from = bytes + line * kBytesPerLine;
        const size_t left = count - line * kBytesPerLine;
        const size_t here = left < kBytesPerLine ? left : kBytesPerLine;
        // The lines after the first leave the stamp's place blank.
        if (line == 0) {
            memcpy(at, stamp, stampSize);
        } else {
            memset(at, ' ', stampSize);
        }
        at += stampSize;
        *at++ = ' ';
        *at++ = mark;
        *at++ = ' ';
        for (size_t i = 0; i < kBytesPerLine; ++i) {
            if (i == kBytesPerLine / 2) {
                *at++ = ' ';
            }
            if (i < here) {
                // The high half comes first: 0x6C is written as "6C".
                at[0] = kHexDigits[from[i] >> 4];
                at[1] = kHexDigits[from[i] & 0x0F];
            } else {
                // Places past the last byte are filled with blanks, so that the opening bar stands
                // in the same column on a short line.
                at[0] = ' ';
                at[1] = ' ';
            }
            at[2] = ' ';
            at += 3;
        }
        *at++ = '|';
        for (size_t i = 0; i < here; ++i) {
            *at++ = printable(from[i]) ? static_cast<char>(from[i]) : '.';
        }
        *at++ = '|';
        *at++ = '\n';
    }
    file_.commit(static_cast<size_t>(at - reinterpret_cast<char*>(room)));
}

void LineLog::event(const char* text, size_t size, uint64_t atNanos)
{
    // Whatever is open began no later than now, and goes first.
    settleBefore(atNanos + 1, nullptr);
    writeEntry(kEventMark, text, size, atNanos);
}

// An entry that began exactly at atNanos stays open, since equal stamps are in order either way.
// That is why event() passes its own time plus one: it wants those written too.
void LineLog::settleBefore(uint64_t atNanos, const TextLine* except)
{
    if (form_ == Form::Hex) {
        // In hex form only sent bytes can be open here; received() writes out its own before it
        // returns.
        if (sentRun_.open && sentRun_.since < atNanos) {
            closeSentRun();
        }
        return;
    }
    for (const Side side : {Side::Received, Side::Sent}) {
        TextLine& line = lines_[static_cast<int>(side)];
        if (&line == except || !line.open || line.since >= atNanos) {
            continue;
        }
        if (line.size != 0) {
            cutLine(side);
        } else {
            // Only sequences so far: what comes next is stamped anew.
            line.open = false;
        }
    }
}

// Settles the other side first if it began earlier. With a sent line open since 50 and a received
// one since 100, ending the received line first writes the sent piece; had the sent line begun at
// 150, it would stay open. The call back through cutLine() goes no deeper, because each step needs
// a strictly earlier start.
void LineLog::writeLine(Side side)
{
    TextLine& line = lines_[static_cast<int>(side)];
    settleBefore(line.since, &line);
    writeEntry(side == Side::Received ? kReceivedMark : kSentMark, line.text, line.size, line.since);
}

void LineLog::cutLine(Side side)
{
    TextLine& line = lines_[static_cast<int>(side)];
    writeLine(side);
    line.open = false;
    line.size = 0;
    // Remembered until the line end arrives. If 1024 plain characters fill the line and a CR
    // follows directly, the piece is already written and the CR adds no empty entry. The next byte
    // of text reopens the line with a stamp of its own.
    line.cut = true;
}

void LineLog::addText(TextLine& line, const Utf8Bytes& bytes)
{
    for (uint8_t i = 0; i < bytes.count; ++i) {
        line.text[line.size++] = static_cast<char>(bytes.bytes[i]);
    }
}

void LineLog::feedText(Side side, uint8_t byte, uint64_t atNanos)
{
    TextLine& line = lines_[static_cast<int>(side)];
    const ReadableText::Step step = line.reader.feed(byte);
    if (step == ReadableText::Step::LineEnd) {
        // CR LF and LF CR end one line, as do CRs one after another.
        if (line.lastEnd != 0 && byte != line.lastEnd) {
            // The second half of a pair clears the memory, so that in LF CR LF the last LF ends a
            // line of its own. In CR CR LF the second CR leaves lastEnd as it was, and the LF
            // still counts as its partner.
            line.lastEnd = 0;
            return;
        }
        if (line.lastEnd == kCr && byte == kCr) {
            return;
        }
        line.lastEnd = byte;
        if (!line.open) {
            line.open = true; // an empty line
            line.since = atNanos;
        }
        // A sequence still unfinished at the line end is closed into this line, or its remains
        // would run into the next.
        if (!line.utf8.atRest()) {
            addText(line, line.utf8.finish());
        }
        // The end of a line cut before, with nothing after the cut, ends it
        // without an empty entry.
        if (line.size != 0 || !line.cut) {
            writeLine(side);
        }
        line.open = false;
        line.size = 0;
        line.cut = false;
        return;
    }
    // Any byte other than a line end breaks the pairing, even one that adds no text, so a later CR
    // or LF ends a line again.
    line.lastEnd = 0;
    if (!line.open) {
        line.open = true;
        line.since = atNanos;
    }
    if (step == ReadableText::Step::Keep) {
        // Plain ASCII skips the decoder only while no sequence is under way; otherwise the decoder
        // must see the byte to settle what it holds.
        if (byte < 0x80 && line.utf8.atRest()) {
            line.text[line.size++] = static_cast<char>(byte);
        } else {
            addText(line, line.utf8.feed(byte));
        }
        // Looked at after the whole character is added, so a cut never splits one and a piece may
        // run a little past the limit.
        if (line.size >= kLineLimit) {
            cutLine(side);
        }
    } else if (!line.utf8.atRest()) {
        addText(line, line.utf8.finish()); // a sequence broken off
    }
}

void LineLog::closeSentRun()
{
    if (sentRun_.open) {
        sentRun_.open = false;
        writeHex(kSentMark, sentRun_.bytes, sentRun_.count, sentRun_.since);
    }
}

// Writes the events for a character's error marks, before the character itself is logged. An
// overrun and a receive error on the same character make two events.
void LineLog::characterErrors(RxChar character, uint64_t atNanos)
{
    char text[kEventLimit];
    // Skipped when happened() has already told of an overrun with its count, so that one loss is
    // not reported twice.
    if ((character.errors & kRxOverrun) != 0 && !overrunTold_) {
        const int size = snprintf(text, sizeof(text), "overrun: characters lost before 0x%02X",
                                  static_cast<unsigned>(character.byte));
        event(text, static_cast<size_t>(size), atNanos);
    }
    const uint8_t errors = character.errors & (kRxParityError | kRxFramingError);
    if (errors == 0) {
        return;
    }
    int size = 0;
    // A framing error alone on a zero byte is how a break on the line shows up, so it gets its own
    // name. With a parity error as well it is told as a receive error.
    if (errors == kRxFramingError && character.byte == kNul) {
        size = snprintf(text, sizeof(text), "break");
    } else {
        const char* what = errors == kRxParityError    ? "parity"
                           : errors == kRxFramingError ? "framing"
                                                       : "parity and framing";
        size =
            snprintf(text, sizeof(text), "receive error (%s) on 0x%02X", what, static_cast<unsigned>(character.byte));
    }
    event(text, static_cast<size_t>(size), atNanos);
}

void LineLog::received(const ReceivedRuns& runs, uint64_t atNanos)
{
    // The read comes in two runs, taken in order. In hex form the pending bytes carry over from
    // the first into the second, so the seam does not show in the entry.
    const RxChar* const froms[2] = {runs.first, runs.second};
    const size_t counts[2] = {runs.firstCount, runs.secondCount};
    if (form_ == Form::Text) {
        for (int run = 0; run < 2; ++run) {
            for (size_t i = 0; i < counts[run]; ++i) {
                const RxChar character = froms[run][i];
                if (character.errors != 0) {
                    characterErrors(character, atNanos);
                }
                feedText(Side::Received, character.byte, atNanos);
            }
        }
        // The suppression covers one read only; overrun marks in later reads are told again.
        overrunTold_ = false;
        return;
    }
    closeSentRun(); // it began before this read
    size_t pending = 0;
    for (int run = 0; run < 2; ++run) {
        for (size_t i = 0; i < counts[run]; ++i) {
            const RxChar character = froms[run][i];
            if (character.errors != 0) {
                // The event between the bytes before and the character.
                writeHex(kReceivedMark, readBytes_, pending, atNanos);
                pending = 0;
                characterErrors(character, atNanos);
            }
            readBytes_[pending++] = character.byte;
            // A long read is split when the buffer is full: 5000 bytes without errors make entries
            // of 4096 and 904, both with the same stamp.
            if (pending == kSentRunLimit) {
                writeHex(kReceivedMark, readBytes_, pending, atNanos);
                pending = 0;
            }
        }
    }
    writeHex(kReceivedMark, readBytes_, pending, atNanos);
    overrunTold_ = false;
}

void LineLog::sent(uint8_t byte, uint64_t atNanos)
{
    if (form_ == Form::Text) {
        feedText(Side::Sent, byte, atNanos);
        return;
    }
    // The gap is measured from the last byte, not from the start of the run. Exactly 1,000,000 ns
    // still joins the run; one more begins a new entry.
    if (sentRun_.open && (atNanos - sentRun_.last > kSentRunNanos || sentRun_.count == kSentRunLimit)) {
        closeSentRun();
    }
    if (!sentRun_.open) {
        sentRun_.open = true;
        sentRun_.since = atNanos;
        sentRun_.count = 0;
    }
    sentRun_.bytes[sentRun_.count++] = byte;
    sentRun_.last = atNanos;
}

void LineLog::describe(const LineEvent& event, char* text, size_t room, size_t& size)
{
    int written = 0;
    char format[64];
    switch (event.kind) {
    case LineEvent::Kind::FormatSet:
        formatText(event.format, format, sizeof(format));
        written = snprintf(text, room, "format set: %s%s", format,
                           event.settable ? "" : " (in the controller only: nobody sets the far port)");
        break;
    case LineEvent::Kind::FormatHeld: {
        formatText(event.format, format, sizeof(format));
        written = snprintf(text, room, "format held: %s", format);
        // The parts not kept are gathered first, because the joining words depend on how many
        // there are. With all three it reads " (did not keep the rate, the data bits and parity
        // and the stop bits)"; a single part gets both the opening and the closing bracket.
        const char* parts[3] = {};
        size_t count = 0;
        if ((event.notKept & kFormatRate) != 0) {
            parts[count++] = "the rate";
        }
        if ((event.notKept & kFormatCharacter) != 0) {
            parts[count++] = "the data bits and parity";
        }
        if ((event.notKept & kFormatStopBits) != 0) {
            parts[count++] = "the stop bits";
        }
        // snprintf returns the length it wanted, which may exceed the room. The loop stops then,
        // before room - written could wrap round.
        for (size_t i = 0; i < count && written > 0 && static_cast<size_t>(written) < room; ++i) {
            written += snprintf(text + written, room - static_cast<size_t>(written), "%s%s%s",
                                i == 0           ? " (did not keep "
                                : i + 1 == count ? " and "
                                                 : ", ",
                                parts[i], i + 1 == count ? ")" : "");
        }
        break;
    }
    case LineEvent::Kind::Control:
        written = snprintf(text, room, "DTR %s, RTS %s%s", event.control.dtr ? "on" : "off",
                           event.control.rts ? "on" : "off", event.settable ? "" : " (in the controller only)");
        break;
    case LineEvent::Kind::Gone:
        written = event.reason != nullptr ? snprintf(text, room, "line gone: %s", event.reason)
                                          : snprintf(text, room, "line gone");
        break;
    case LineEvent::Kind::Back:
        written = snprintf(text, room, "line back");
        break;
    case LineEvent::Kind::Overrun:
        written = event.lost == 0
                      ? snprintf(text, room, "overrun: characters lost")
                      : snprintf(text, room, "overrun: %u character%s lost", event.lost, event.lost == 1 ? "" : "s");
        break;
    }
    // A text cut short is reported at the length really stored, room - 1 without the terminator; a
    // failed one as empty.
    size = written <= 0 ? 0 : static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
}

void LineLog::happened(const LineEvent& event)
{
    if (event.kind == LineEvent::Kind::Control) {
        // Every command write reaches the pins; only a change is news.
        if (controlTold_ && event.control.dtr == control_.dtr && event.control.rts == control_.rts) {
            return;
        }
        controlTold_ = true;
        control_ = event.control;
    }
    // Without a count the mark on the next character is still told, since it says which byte the
    // loss came before.
    if (event.kind == LineEvent::Kind::Overrun && event.lost != 0) {
        overrunTold_ = true;
    }
    char text[kEventLimit];
    size_t size = 0;
    describe(event, text, sizeof(text), size);
    this->event(text, size, event.atNanos);
}

void LineLog::note(const char* text)
{
    const size_t size = strlen(text);
    // Longer notes are cut to 256 characters.
    event(text, size < kEventLimit ? size : kEventLimit, clock_.nowNanos());
}

void LineLog::noteFromSignal(const char* text)
{
    // What is gathered goes first, to keep the order. The new entry is built on the stack and
    // written straight to the descriptor, because the signal may have struck while file_'s buffer
    // was being changed.
    file_.writeFromSignal();
    char entry[LogStamps::kLimit + 3 + kEventLimit + 1];
    char* at = entry;
    at += stamps_.write(clock_.nowNanos(), at, false);
    *at++ = ' ';
    *at++ = kEventMark;
    *at++ = ' ';
    for (size_t i = 0; text[i] != '\0' && i < kEventLimit; ++i) {
        *at++ = text[i];
    }
    *at++ = '\n';
    (void)!write(file_.fd(), entry, static_cast<size_t>(at - entry));
}

// Gives the earliest time at which something open must be written, or false with atNanos
// untouched. Times count from the first byte, so a steady trickle cannot put the writing off. An
// open line without text has nothing to write and sets no deadline.
bool LineLog::openDeadline(uint64_t& atNanos) const
{
    bool any = false;
    const auto earliest = [&](uint64_t due) {
        if (!any || due < atNanos) {
            atNanos = due;
            any = true;
        }
    };
    if (form_ == Form::Hex) {
        if (sentRun_.open) {
            // A sent run waits half a second at most, against a whole second for a text line.
            earliest(sentRun_.since + GatheredFile::kWriteAfterNanos);
        }
        return any;
    }
    for (const TextLine& line : lines_) {
        if (line.open && line.size != 0) {
            earliest(line.since + kOpenLineNanos);
        }
    }
    return any;
}

void LineLog::settleDue(uint64_t nowNanos)
{
    // No look at the time is needed in hex form: there is only one run, and woken() calls this
    // once it is due.
    if (form_ == Form::Hex) {
        closeSentRun();
    } else {
        for (const Side side : {Side::Received, Side::Sent}) {
            const TextLine& line = lines_[static_cast<int>(side)];
            if (line.open && line.size != 0 && line.since + kOpenLineNanos <= nowNanos) {
                cutLine(side);
            }
        }
    }
    // Written now rather than left to the file's own deadline, as this text has already waited its
    // time.
    file_.writeOut();
}

EventSource::Want LineLog::want(const WaitKind& kind)
{
    Want want = file_.want(kind);
    uint64_t due = 0;
    // The earlier of the two times wins: with the file due at 800 and an open line at 600, the
    // wait ends at 600. A Peek takes no deadline from here, and woken() makes the same exception.
    if (kind.why != WaitKind::Why::Peek && openDeadline(due) && (!want.timed || due < want.atNanos)) {
        want.timed = true;
        want.atNanos = due;
    }
    return want;
}

void LineLog::woken(const WaitKind& kind, short revents)
{
    uint64_t due = 0;
    if (kind.why != WaitKind::Why::Peek && openDeadline(due)) {
        const uint64_t now = clock_.nowNanos();
        if (due <= now) {
            settleDue(now);
        }
    }
    file_.woken(kind, revents);
}

} // namespace tavlin
