/*
 * Writes the session as lines of JSON: a header when the object is made, then an event for each
 * piece of output, input or change of size. Every line is built in room reserved from the gathered
 * file and counts only once committed, so a line goes in whole or not at all. Output and input
 * each have a decoder that carries an incomplete UTF-8 sequence from one event to the next.
 * finish() must come after the last bytes, to flush what the decoders still hold.
 */
#include "platform/linux/files/screen_recording.h"

#include <stdio.h>
#include <string.h>

#include <array>

namespace tavlin {

namespace {

// What a byte below 0x80 becomes in a JSON string: 0 for itself, else the
// letter after the backslash ('u' for \u00XX).
constexpr std::array<char, 0x80> kJsonEscapes = [] {
    // Entries left at 0 stand for themselves. The named letters below must come after the loop,
    // which marks all of 0x00 to 0x1F as 'u'.
    std::array<char, 0x80> escapes{};
    for (int byte = 0; byte < 0x20; ++byte) {
        escapes[static_cast<size_t>(byte)] = 'u';
    }
    escapes['\b'] = 'b';
    escapes['\t'] = 't';
    escapes['\n'] = 'n';
    escapes['\f'] = 'f';
    escapes['\r'] = 'r';
    escapes['"'] = '"';
    escapes['\\'] = '\\';
    return escapes;
}();
constexpr char kHexDigits[] = "0123456789abcdef";
// Each byte gives six at most (\u00XX); a sequence held from before gives
// its U+FFFD once.
constexpr size_t kJsonPerByte = 6;
// The stamp, the punctuation (12 characters: "[", the 8 around the kind, and the 3 that close the
// line) and what the decoder may still give.
constexpr size_t kEventFrame = LogStamps::kLimit + 16 + Utf8Bytes::kLimit;

char* jsonAscii(char* into, uint8_t byte)
{
    // The table has 0x80 entries, so the byte must be below 0x80.
    const char escape = kJsonEscapes[byte];
    if (escape == 0) {
        *into++ = static_cast<char>(byte);
    } else if (escape == 'u') {
        memcpy(into, "\\u00", 4);
        into[4] = kHexDigits[byte >> 4];
        into[5] = kHexDigits[byte & 0x0F];
        into += 6;
    } else {
        into[0] = '\\';
        into[1] = escape;
        into += 2;
    }
    return into;
}

char* jsonBytes(char* into, const Utf8Bytes& bytes)
{
    for (uint8_t i = 0; i < bytes.count; ++i) {
        if (bytes.bytes[i] < 0x80) {
            into = jsonAscii(into, bytes.bytes[i]);
        } else {
            *into++ = static_cast<char>(bytes.bytes[i]);
        }
    }
    return into;
}

// `bytes` as the inside of a JSON string, valid UTF-8.
char* jsonText(char* into, const uint8_t* bytes, size_t size, Utf8Decoder& decoder)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        // With a sequence pending, even an ASCII byte must go through the decoder, for it cuts
        // that sequence short.
        if (byte < 0x80 && decoder.atRest()) {
            into = jsonAscii(into, byte);
        } else {
            into = jsonBytes(into, decoder.feed(byte));
        }
    }
    return into;
}

char* jsonString(char* into, const char* text)
{
    Utf8Decoder decoder;
    *into++ = '"';
    into = jsonText(into, reinterpret_cast<const uint8_t*>(text), strlen(text), decoder);
    // The text is complete, so a sequence cut off at its end is flushed here rather than held.
    into = jsonBytes(into, decoder.finish());
    *into++ = '"';
    return into;
}

} // namespace

ScreenRecording::ScreenRecording(int fd, const char* path, const Header& header, Clock& clock, uint64_t startNanos)
    : clock_(clock), times_(StampForm::SinceStart, startNanos), file_(fd, path, kWording, clock)
{
    const size_t termSize = header.term != nullptr ? strlen(header.term) : 0;
    const size_t shellSize = header.shell != nullptr ? strlen(header.shell) : 0;
    // The worst case, reserved up front, as the writes below do not check for room: 192 for the
    // fixed text and numbers, and six for each byte of the two strings.
    uint8_t* room = file_.reserve(192 + kJsonPerByte * (termSize + shellSize + 2 * Utf8Bytes::kLimit));
    if (room == nullptr) {
        return;
    }
    char* at = reinterpret_cast<char*>(room);
    // snprintf returns the length it wanted, so `at` is right only if nothing is cut: the longest
    // numbers give 101 characters, within 128.
    at += snprintf(at, 128, "{\"version\": 2, \"width\": %u, \"height\": %u, \"timestamp\": %lld, \"env\": {",
                   header.width, header.height, static_cast<long long>(header.unixSeconds));
    const char* separator = "";
    if (header.term != nullptr) {
        memcpy(at, "\"TERM\": ", 8);
        at = jsonString(at + 8, header.term);
        separator = ", ";
    }
    if (header.shell != nullptr) {
        at += snprintf(at, 16, "%s\"SHELL\": ", separator);
        at = jsonString(at, header.shell);
    }
    memcpy(at, "}}\n", 3);
    at += 3;
    file_.commit(static_cast<size_t>(at - reinterpret_cast<char*>(room)));
    // A file that is valid from the start.
    file_.writeOut();
}

void ScreenRecording::events(char kind, const uint8_t* bytes, size_t size, Utf8Decoder& decoder)
{
    while (size != 0) {
        // A write of 25000 bytes becomes events of 10000, 10000 and 5000. A character split at
        // such an edge is held by the decoder and shown in the later event.
        const size_t here = size < kEventLimit ? size : kEventLimit;
        event(kind, bytes, here, decoder, false);
        bytes += here;
        size -= here;
    }
}

void ScreenRecording::event(char kind, const uint8_t* bytes, size_t size, Utf8Decoder& decoder, bool last)
{
    uint8_t* room = file_.reserve(kEventFrame + kJsonPerByte * size);
    if (room == nullptr) {
        file_.drop(1);
        return;
    }
    char* at = reinterpret_cast<char*>(room);
    *at++ = '[';
    at += times_.write(clock_.nowNanos(), at);
    memcpy(at, ", \"o\", \"", 8);
    // Index 3 is the "o" of the text just copied; the kind replaces it.
    at[3] = kind;
    const char* text = at + 8;
    at = jsonText(at + 8, bytes, size, decoder);
    if (last) {
        at = jsonBytes(at, decoder.finish());
    }
    // Returning before commit() leaves no empty event behind, though the stamp is already in the
    // room.
    if (at == text) {
        return; // all of it held: it is shown with what completes it
    }
    memcpy(at, "\"]\n", 3);
    at += 3;
    file_.commit(static_cast<size_t>(at - reinterpret_cast<char*>(room)));
}

void ScreenRecording::resized(unsigned columns, unsigned rows)
{
    char size[32];
    const int length = snprintf(size, sizeof(size), "%ux%u", columns, rows);
    // A decoder of its own, so that a sequence pending in the output is not disturbed. Two
    // 10-digit numbers and the "x" take 21 characters of the 32.
    Utf8Decoder decoder;
    event('r', reinterpret_cast<const uint8_t*>(size), static_cast<size_t>(length), decoder, false);
}

void ScreenRecording::finish()
{
    if (!screen_.atRest()) {
        // No bytes are passed, so the event holds just what the decoder gives at its end.
        event('o', nullptr, 0, screen_, true);
    }
    if (!keys_.atRest()) {
        event('i', nullptr, 0, keys_, true);
    }
}

} // namespace tavlin
