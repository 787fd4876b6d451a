// The keyboard of the Linux host: bytes from the user's terminal, decoded
// into raw key codes, waiting in a bounded queue for the keyboard ports.
//
// The queue holds kQueueLimit codes. It never drops one: the terminal is
// read only while the queue has room for everything one read can give
// (two codes a byte at most), and while it has not, the bytes wait in the
// terminal, and the terminal makes the user wait.
//
// Bytes are decoded by when they reached the host, not by when the program
// got round to them: a read takes all that waits, as far as the queue has
// room, and bytes left waiting in the terminal for want of room count as
// come by the time they were seen waiting. So a key behind a paste is still
// the key, however long the program takes over the paste, and a lone ESC is
// never given while its next byte waits.
//
// Standard input that is no terminal (a pipe, a file) is a script: its
// bytes are keys as a terminal's are, through the same decoder, but none is
// dropped (every byte is meant for the line, so the program's flush of its
// type-ahead leaves them), none is read before that flush at the start (so
// the start-up answers come first), and its end is no hang-up: the last
// byte decides at once (a lone ESC at the end is the ESC key, a sequence
// cut off there gives nothing), and the input is not looked at again, for a
// pipe at its end is always readable.
#pragma once

#include <stdint.h>

#include "platform/devices/keyboard_device.h"
#include "platform/key_codes.h"
#include "platform/linux/console/key_decoder.h"
#include "platform/linux/console/terminal_tap.h"
#include "platform/linux/event_loop.h"

namespace tavlin {

class HostKeyboard final : public KeySource, public EventSource {
public:
    static constexpr uint8_t kQueueLimit = 64;

    enum class ReadResult : uint8_t {
        Read,    // bytes came (perhaps no key yet)
        Nothing, // interrupted, or nothing there after all
        Gone,    // the terminal has hung up
        Ended,   // a script's end
    };

    // What the keys come from.
    enum class Source : uint8_t { Terminal, Script };

    explicit HostKeyboard(int fd, Source source = Source::Terminal)
        : fd_(fd), source_(source), reading_(source == Source::Terminal)
    {
    }

    // KeySource
    bool keyWaiting() override { return count_ != 0; }
    uint8_t takeKey() override;

    // True while the queue has room for one more read.
    bool wantsInput() const { return kQueueLimit - count_ >= 2; }
    // Reads what the terminal has, as far as the queue has room, decoded at
    // nowNanos. Call only when the terminal is readable (it blocks
    // otherwise) and wantsInput().
    ReadResult readTerminal(uint64_t nowNanos, int& error);
    // Gives a lone ESC once its time is up and no byte behind it waits; ends
    // a terminal's answer cut off so long.
    void expire(uint64_t nowNanos);
    // When expire() next has something to do.
    bool deadline(uint64_t& atNanos) const { return mayExpire() && decoder_.deadline(atNanos); }
    // Drops every key not yet taken, decoded or not: the queue, a partial
    // sequence, and what the terminal has but was not yet read. A script's
    // keys stay, and are read from the first flush on.
    void flush();
    // Codes that go into the queue as if typed, behind those waiting; as
    // many as it has room for.
    void type(const KeyCode* codes, uint8_t count);
    // True while codes that type() put in wait to be taken.
    bool typedWaiting() const { return typedLeft_ != 0; }

    uint8_t waiting() const { return count_; }

    // EventSource: the terminal while the queue has room, in every wait; the
    // lone ESC's deadline. What a wait reads is stamped with the host's
    // clock. A terminal that has hung up or failed is noted for the machine
    // (gone(), failure()).
    Want want(const WaitKind& kind) override;
    void woken(const WaitKind& kind, short revents) override;
    // The terminal has hung up.
    bool gone() const { return gone_; }
    // A script has ended: every key it gave is decoded (and perhaps taken).
    bool ended() const { return ended_; }
    // The terminal could not be polled at all: its errno, or 0.
    int failure() const { return failure_; }
    // Where the bytes of each read are shown (null: nowhere).
    void setTap(TerminalTap* tap) { tap_ = tap; }

private:
    // A byte behind the wait waits already: it decides, not the clock. A
    // lone ESC needs a place in the queue; the end of an answer gives no
    // code and needs none.
    bool mayExpire() const { return heldMarks_ == 0 && (count_ < kQueueLimit || !decoder_.escWaiting()); }
    void push(const DecodedKeys& keys);
    // When the next byte read came: the oldest mark's time, or now.
    uint64_t takeArrival(uint64_t nowNanos);
    // `waiting` bytes wait in the terminal at nowNanos; those not marked
    // yet came by then.
    void markWaiting(int waiting, uint64_t nowNanos);

    // Bytes seen waiting in the terminal when the queue had no room, and
    // when they were seen, oldest first: the times the next reads decode
    // them at. Each look that finds more adds a mark, so that a key typed
    // while a paste waits keeps its own time; beyond kHeldMarkLimit looks
    // the last mark takes the newcomers at its earlier time.
    struct HeldMark {
        int bytes;
        uint64_t sinceNanos;
    };
    static constexpr uint8_t kHeldMarkLimit = 8;

    // A script's end: what waits in the decoder is decided now.
    void end();

    int fd_;
    Source source_;
    bool reading_;
    TerminalTap* tap_ = nullptr;
    bool gone_ = false;
    bool ended_ = false;
    int failure_ = 0;
    KeyDecoder decoder_;
    HeldMark held_[kHeldMarkLimit]{};
    uint8_t heldMarks_ = 0;
    uint8_t queue_[kQueueLimit]{};
    uint8_t head_ = 0;
    uint8_t count_ = 0;
    // The codes type() put in that are not yet taken, and how many codes
    // stand before them.
    uint8_t typedLeft_ = 0;
    uint8_t beforeTyped_ = 0;
};

} // namespace tavlin
